#include "statementguard.h"

#include <cstring>
#include <strings.h>

namespace bsrv {

namespace {
bool isSystemTable(const char* name)
{
    return name && strncasecmp(name, "sqlite_", 7) == 0;
}

bool isForbiddenFunction(const char* name)
{
    static const char* const names[] = {"load_extension", "readfile", "writefile", "edit", "fts3_tokenizer",
                                         "sqlite_offset"};
    for (const char* n : names)
        if (name && strcasecmp(name, n) == 0)
            return true;
    return false;
}
// The server's login bookkeeping: never the client's to read or change.
bool isLoginTable(const char* name)
{
    return name && strcasecmp(name, "TAB_EMPLOYEE_LOGIN_FAIL") == 0;
}

// The stored password records: read as NULL, never written by a client.
bool isPasswordColumn(const char* table, const char* column)
{
    return table && column && strcasecmp(table, "TAB_EMPLOYEE") == 0 && strcasecmp(column, "PASSWORD_HASH") == 0;
}
} // namespace

StatementGuard::StatementGuard(sqlite3* db) : m_db(db)
{
    sqlite3_set_authorizer(m_db, &StatementGuard::authorize, this);
}

StatementGuard::~StatementGuard() { sqlite3_set_authorizer(m_db, nullptr, nullptr); }

int StatementGuard::authorize(void* self, int action, const char* a, const char* b, const char* dbName,
                              const char* trigger)
{
    auto* guard = static_cast<StatementGuard*>(self);
    (void)b;
    // Only the main schema: no temp tables, no attached files.
    // Only the main schema: no attached files, no temp tables of the client's.
    // Trigger bodies are the schema's own (the store adds temp triggers).
    if (dbName && strcmp(dbName, "main") != 0 && !guard->m_internal && !trigger)
        return SQLITE_DENY;
    if (!guard->m_internal && !trigger) {
        if ((action == SQLITE_READ || action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE)
            && isLoginTable(a))
            return SQLITE_DENY;
        if (action == SQLITE_READ && isPasswordColumn(a, b))
            return SQLITE_IGNORE;
        if (action == SQLITE_UPDATE && isPasswordColumn(a, b))
            return SQLITE_DENY;
    }
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        // Ledger triggers keep their own bookkeeping tables; only the client's
        // own text is kept away from SQLite's tables.
        if (!trigger && isSystemTable(a))
            return SQLITE_DENY;
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        return isForbiddenFunction(b) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return guard->m_internal ? SQLITE_OK : SQLITE_DENY;
    default:
        // DDL, PRAGMA, ATTACH/DETACH, ANALYZE, REINDEX, virtual tables.
        return SQLITE_DENY;
    }
}

} // namespace bsrv
