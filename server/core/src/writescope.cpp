#include "writescope.h"

#include "sqlitestatement.h"
#include "statementguard.h"

namespace bsrv {

WriteScope::WriteScope(sqlite3* db, StatementGuard& guard, Mode mode) : m_db(db), m_guard(guard), m_mode(mode)
{
    StatementGuard::Internal internal(m_guard);
    runInternal(m_db, m_mode == Mode::OwnTransaction ? "BEGIN IMMEDIATE" : "SAVEPOINT bsrv_write");
}

WriteScope::~WriteScope()
{
    if (!m_open)
        return;
    StatementGuard::Internal internal(m_guard);
    if (m_mode == Mode::OwnTransaction) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        sqlite3_exec(m_db, "ROLLBACK TO bsrv_write", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "RELEASE bsrv_write", nullptr, nullptr, nullptr);
    }
}

void WriteScope::commit()
{
    StatementGuard::Internal internal(m_guard);
    runInternal(m_db, m_mode == Mode::OwnTransaction ? "COMMIT" : "RELEASE bsrv_write");
    m_open = false;
}

} // namespace bsrv
