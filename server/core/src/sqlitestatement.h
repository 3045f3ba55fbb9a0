#pragma once
// A prepared statement that finalizes itself, plus the error texts the core turns
// into remote::RemoteError.

#include <sqlite3.h>
#include <string>
#include <string_view>

namespace bsrv {

class StatementGuard;

class SqliteStatement {
public:
    SqliteStatement() = default;
    enum Lifetime { Once, Persistent };
    // Prepares exactly one statement; throws remote::RemoteError on failure or
    // when anything but blanks and one ';' follows it. With the connection's guard,
    // a refusal says why instead of SQLite's bare "not authorized".
    SqliteStatement(sqlite3* db, std::string_view sql, const StatementGuard* guard = nullptr, Lifetime lifetime = Once);
    ~SqliteStatement() { sqlite3_finalize(m_stmt); }
    SqliteStatement(SqliteStatement&& o) noexcept : m_db(o.m_db), m_guard(o.m_guard), m_stmt(o.m_stmt) {
        o.m_stmt = nullptr;
    }
    SqliteStatement& operator=(SqliteStatement&&) = delete;
    SqliteStatement(const SqliteStatement&) = delete;

    sqlite3_stmt* get() const { return m_stmt; }
    // SQLITE_ROW or SQLITE_DONE; anything else throws.
    int step();

private:
    sqlite3* m_db = nullptr;
    const StatementGuard* m_guard = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

// Runs internal text (transaction control); throws remote::RemoteError.
void runInternal(sqlite3* db, const char* sql);

// The error of db for rc as a message a clerk can act on; busy gets its own words,
// and so does a refusal of the guard (when given).
std::string sqliteMessage(sqlite3* db, int rc, const StatementGuard* guard = nullptr);

}  // namespace bsrv
