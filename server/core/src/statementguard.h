#pragma once
// The last line behind the translator: an SQLite authorizer on every session
// connection. Whatever text reaches prepare, it may only read and write the
// schema's tables; schema changes, PRAGMA, ATTACH, transaction control and
// extension loading are refused while compiling. The core's own transaction
// statements pass only inside an Internal scope.

#include <sqlite3.h>

namespace bsrv {

class StatementGuard {
public:
    explicit StatementGuard(sqlite3* db);
    ~StatementGuard();
    StatementGuard(const StatementGuard&) = delete;
    StatementGuard& operator=(const StatementGuard&) = delete;

    class Internal {
    public:
        explicit Internal(StatementGuard& g) : m_guard(g) { ++m_guard.m_internal; }
        ~Internal() { --m_guard.m_internal; }
        Internal(const Internal&) = delete;
        Internal& operator=(const Internal&) = delete;

    private:
        StatementGuard& m_guard;
    };

private:
    static int authorize(void* self, int action, const char* a, const char* b, const char* dbName,
                         const char* trigger);
    sqlite3* m_db;
    int m_internal = 0;
};

} // namespace bsrv
