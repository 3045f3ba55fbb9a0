/*
 * Prepares and steps SQLite statements and turns each failure into a remote::RemoteError. Texts
 * for SQLite's own error codes come from sqliteMessage, which picks the wording by primary code
 * and falls back to refusalMessage.
 */
#include "sqlitestatement.h"

#include "remote/remoteserver.h"
#include "refusals.h"
#include "statementguard.h"

namespace bsrv {

std::string sqliteMessage(sqlite3* db, int rc, const StatementGuard* guard) {
    // Extended result codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT, 517,
    // becomes 5, SQLITE_BUSY.
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return "数据库忙：其他用户正在写入，请稍后再试 (database busy)";
    if (primary == SQLITE_INTERRUPT)
        return "语句运行超过服务器的时间限制，该语句已中止 (statement time limit exceeded)";
    if (primary == SQLITE_AUTH && guard && !guard->refusal().empty()) return guard->refusal();
    return refusalMessage(db, rc);
}

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql, const StatementGuard* guard, Lifetime lifetime)
    : m_db(db), m_guard(guard) {
    const char* tail = nullptr;
    // A statement kept for the connection's life tells SQLite so: its memory is not
    // taken from the lookaside the short-lived ones share.
    const unsigned flags = lifetime == Persistent ? SQLITE_PREPARE_PERSISTENT : 0;
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        const std::string msg = sqliteMessage(db, rc, guard);
        // The destructor does not run when a constructor throws, so each failing path after the
        // prepare finalizes by hand.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw remote::RemoteError(msg);
    }
    // SQLite reports success with a null statement for text holding only blanks or comments.
    if (!m_stmt) throw remote::RemoteError("empty statement");
    const char* end = sql.data() + sql.size();
    bool semicolon = false;
    // The tail starts where the first statement ended. "SELECT 1; SELECT 2" is refused at the
    // second S, and a trailing comment is refused too.
    for (const char* p = tail; p && p < end; ++p) {
        if (*p == ';' && !semicolon) {
            semicolon = true;
            continue;
        }
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw remote::RemoteError("only one statement may be sent at a time");
        }
    }
}

int SqliteStatement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rc;
    // A statement SQLite compiles again (the schema changed) meets the guard again.
    throw remote::RemoteError(sqliteMessage(m_db, rc, m_guard));
}

void runInternal(sqlite3* db, const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        // This text is a separate allocation; the message below is read from the connection.
        sqlite3_free(err);
        const std::string msg = sqliteMessage(db, rc);
        throw remote::RemoteError(msg);
    }
}

}  // namespace bsrv
