#include "failuretable.h"


#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace bauth {

namespace {

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("login table: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, int value) { sqlite3_bind_int(m_stmt, index, value); }
    void bindNull(int index) { sqlite3_bind_null(m_stmt, index); }
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw std::runtime_error(std::string("login table: ") + sqlite3_errmsg(m_db));
    }
    int integer(int column) const { return sqlite3_column_int(m_stmt, column); }
    QString text(int column) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString();
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// BEGIN IMMEDIATE, rolled back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db) : m_db(db)
    {
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("login table: ") + sqlite3_errmsg(db));
    }
    ~WriteTransaction()
    {
        if (!m_done)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("login table: ") + sqlite3_errmsg(m_db));
        m_done = true;
    }

private:
    sqlite3* m_db;
    bool m_done = false;
};

} // namespace

FailureTable::FailureTable(sqlite3* db) : m_db(db) { ensureTable(); }

void FailureTable::exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("login table: " + message);
    }
}

void FailureTable::ensureTable()
{
    // The server's own bookkeeping; clients cannot send DDL, so nothing else creates it.
    exec("CREATE TABLE IF NOT EXISTS TAB_EMPLOYEE_LOGIN_FAIL ("
         " EMPLOYEE_CODE VARCHAR2(30) NOT NULL PRIMARY KEY,"
         " FAIL_COUNT NUMBER NOT NULL DEFAULT 0,"
         " LAST_FAIL_TIME DATE,"
         " LOCKED_UNTIL DATE)");
}

QString FailureTable::timeText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QDateTime FailureTable::parseTime(const QString& text)
{
    return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

FailureTable::State FailureTable::read(const QString& employeeCode)
{
    Statement s(m_db, "SELECT FAIL_COUNT, LOCKED_UNTIL FROM TAB_EMPLOYEE_LOGIN_FAIL WHERE EMPLOYEE_CODE = ?1");
    s.bind(1, employeeCode);
    State state;
    if (s.step()) {
        state.failures = s.integer(0);
        state.lockedUntil = parseTime(s.text(1));
    }
    return state;
}

FailureTable::State FailureTable::recordFailure(const QString& employeeCode, const QDateTime& now, int maxFailures,
                                                int lockSeconds)
{
    WriteTransaction tx(m_db);
    State state = read(employeeCode);
    if (state.lockedUntil.isValid() && state.lockedUntil <= now) {
        state.failures = 0;
        state.lockedUntil = QDateTime();
    }
    ++state.failures;
    if (state.failures >= maxFailures)
        state.lockedUntil = now.addSecs(lockSeconds);
    Statement w(m_db,
                "INSERT INTO TAB_EMPLOYEE_LOGIN_FAIL (EMPLOYEE_CODE, FAIL_COUNT, LAST_FAIL_TIME, LOCKED_UNTIL)"
                " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (EMPLOYEE_CODE) DO UPDATE SET"
                " FAIL_COUNT = excluded.FAIL_COUNT, LAST_FAIL_TIME = excluded.LAST_FAIL_TIME,"
                " LOCKED_UNTIL = excluded.LOCKED_UNTIL");
    w.bind(1, employeeCode);
    w.bind(2, state.failures);
    w.bind(3, timeText(now));
    if (state.lockedUntil.isValid())
        w.bind(4, timeText(state.lockedUntil));
    else
        w.bindNull(4);
    w.step();
    tx.commit();
    return state;
}

void FailureTable::clear(const QString& employeeCode)
{
    WriteTransaction tx(m_db);
    Statement w(m_db, "DELETE FROM TAB_EMPLOYEE_LOGIN_FAIL WHERE EMPLOYEE_CODE = ?1");
    w.bind(1, employeeCode);
    w.step();
    tx.commit();
}

} // namespace bauth
