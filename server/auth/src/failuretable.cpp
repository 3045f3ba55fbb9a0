/*
 * Moves an employee's failure row through reserve and then settleWrong or settleRight. Each of
 * them reads the row, works out the new values in memory and writes them back inside one
 * WriteTransaction, so concurrent callers queue at its BEGIN. In a Row, failures includes pending,
 * and the State given to callers shows the difference, the settled failures. A row with nothing
 * left to remember is deleted, and a missing row reads as zeros.
 */
#include "failuretable.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace bauth {

namespace {

// An attempt still "being checked" after this long belongs to a process that died while checking;
// it stays counted as a failure.
constexpr int kPendingSeconds = 60;

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_db(db) {
        // On an error SQLite leaves m_stmt null, so nothing leaks although the destructor does not
        // run after a throwing constructor.
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("login table: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    void bind(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when
        // this method returns.
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, int value) { sqlite3_bind_int(m_stmt, index, value); }
    // An invalid time is stored as NULL, which text and parseTime turn back into an invalid time.
    void bindTime(int index, const QDateTime& t) {
        if (t.isValid())
            bind(index, FailureTable::timeText(t));
        else
            sqlite3_bind_null(m_stmt, index);
    }
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw std::runtime_error(std::string("login table: ") + sqlite3_errmsg(m_db));
    }
    int integer(int column) const { return sqlite3_column_int(m_stmt, column); }
    QString text(int column) const {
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
    explicit WriteTransaction(sqlite3* db) : m_db(db) {
        // IMMEDIATE takes the write lock before the row is read. Otherwise two processes could
        // read the same count and one of the two increments would be lost.
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("login table: ") + sqlite3_errmsg(db));
    }
    ~WriteTransaction() {
        // Also ends the paths that return without a commit, such as the early Locked and Busy
        // answers in reserve.
        if (!m_done) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("login table: ") + sqlite3_errmsg(m_db));
        // Set only after COMMIT succeeded, so a failed one is still rolled back by the destructor.
        m_done = true;
    }

private:
    sqlite3* m_db;
    bool m_done = false;
};

}  // namespace

QString FailureTable::fileFor(const QString& settlementPath) {
    return settlementPath + QStringLiteral("-logins");
}

FailureTable::FailureTable(sqlite3* settlement) {
    const char* main = sqlite3_db_filename(settlement, "main");
    // A database in memory has no file name. The caller's connection is then shared, and m_own
    // stays false so that the destructor leaves it open.
    if (!main || !*main) {
        m_db = settlement;
    } else {
        const QByteArray path = fileFor(QString::fromUtf8(main)).toUtf8();
        // Readable by the server's owner only, like the settlement file.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) ::close(fd);
        // NOMUTEX turns off SQLite's own locking of the connection, so one FailureTable must not
        // be used by two threads at once.
        if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            // SQLite can return a handle even when opening fails. The message is copied before the
            // close because it belongs to that handle.
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            throw std::runtime_error("login table: " + message);
        }
        m_own = true;
        // Set before the first statement, so that the switch to WAL also waits up to ten seconds
        // for another process instead of failing at once.
        sqlite3_busy_timeout(m_db, 10000);
        try {
            exec("PRAGMA journal_mode=WAL");
            // In WAL mode FULL syncs the log at each commit, so a counted failure survives a power
            // cut.
            exec("PRAGMA synchronous=FULL");
        } catch (...) {
            sqlite3_close(m_db);
            throw;
        }
    }
    // The server's own bookkeeping; no client statement reaches this file (or, in memory, this
    // table: the statement guard refuses its name).
    exec(
        "CREATE TABLE IF NOT EXISTS TAB_EMPLOYEE_LOGIN_FAIL ("
        " EMPLOYEE_CODE VARCHAR2(30) NOT NULL PRIMARY KEY,"
        " FAIL_COUNT NUMBER NOT NULL DEFAULT 0,"
        " LAST_FAIL_TIME DATE,"
        " LOCKED_UNTIL DATE,"
        " PENDING_COUNT NUMBER NOT NULL DEFAULT 0,"
        " PENDING_UNTIL DATE)");
}

FailureTable::~FailureTable() {
    if (m_own) sqlite3_close(m_db);
}

void FailureTable::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        // SQLite allocated the text, so it is copied into message first and freed before the
        // throw.
        sqlite3_free(error);
        throw std::runtime_error("login table: " + message);
    }
}

// The text has whole seconds and no time zone, and parseTime reads it back as local time. Times
// passed in as `now` are compared with such values, so they have to be local too.
QString FailureTable::timeText(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime FailureTable::parseTime(const QString& text) {
    return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

FailureTable::Row FailureTable::readRow(const QString& employeeCode) {
    Statement s(m_db,
                "SELECT FAIL_COUNT, PENDING_COUNT, PENDING_UNTIL, LOCKED_UNTIL FROM TAB_EMPLOYEE_LOGIN_FAIL"
                " WHERE EMPLOYEE_CODE = ?1");
    s.bind(1, employeeCode);
    Row row;
    if (s.step()) {
        row.failures = s.integer(0);
        row.pending = s.integer(1);
        row.pendingUntil = parseTime(s.text(2));
        row.lockedUntil = parseTime(s.text(3));
    }
    return row;
}

void FailureTable::writeRow(const QString& employeeCode, const Row& row, const QDateTime* failedAt) {
    // pendingUntil means nothing without pending attempts, so it does not keep a row alive.
    // LAST_FAIL_TIME goes with the deleted row.
    if (row.failures <= 0 && row.pending <= 0 && !row.lockedUntil.isValid()) {
        Statement w(m_db, "DELETE FROM TAB_EMPLOYEE_LOGIN_FAIL WHERE EMPLOYEE_CODE = ?1");
        w.bind(1, employeeCode);
        w.step();
        return;
    }
    // One statement inserts or updates. Without failedAt, ?6 is NULL and coalesce keeps the time
    // already stored, so reserving or a right password does not touch LAST_FAIL_TIME.
    Statement w(
        m_db,
        "INSERT INTO TAB_EMPLOYEE_LOGIN_FAIL (EMPLOYEE_CODE, FAIL_COUNT, PENDING_COUNT, PENDING_UNTIL,"
        " LOCKED_UNTIL, LAST_FAIL_TIME) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (EMPLOYEE_CODE) DO UPDATE SET"
        " FAIL_COUNT = excluded.FAIL_COUNT, PENDING_COUNT = excluded.PENDING_COUNT,"
        " PENDING_UNTIL = excluded.PENDING_UNTIL, LOCKED_UNTIL = excluded.LOCKED_UNTIL,"
        " LAST_FAIL_TIME = coalesce(excluded.LAST_FAIL_TIME, LAST_FAIL_TIME)");
    w.bind(1, employeeCode);
    w.bind(2, row.failures);
    w.bind(3, row.pending);
    w.bindTime(4, row.pendingUntil);
    w.bindTime(5, row.lockedUntil);
    w.bindTime(6, failedAt ? *failedAt : QDateTime());
    w.step();
}

bool FailureTable::clear(const QString& employeeCode) {
    WriteTransaction tx(m_db);
    Statement w(m_db, "DELETE FROM TAB_EMPLOYEE_LOGIN_FAIL WHERE EMPLOYEE_CODE = ?1");
    w.bind(1, employeeCode);
    w.step();
    const bool cleared = sqlite3_changes(m_db) > 0;
    tx.commit();
    return cleared;
}

FailureTable::State FailureTable::read(const QString& employeeCode) {
    const Row row = readRow(employeeCode);
    return State{std::max(0, row.failures - row.pending), row.lockedUntil};
}

// With maxFailures 5 and four settled failures, the first caller is admitted and leaves failures
// 5, pending 1; a second one arriving before it settles gets Busy. An admitted caller has to
// settle once, or its attempt stays counted.
FailureTable::Admission FailureTable::reserve(const QString& employeeCode, const QDateTime& now, int maxFailures,
                                              int lockSeconds, State* state) {
    WriteTransaction tx(m_db);
    Row row = readRow(employeeCode);
    // Captures row by reference, so the state reports the values at the moment of the answer,
    // including changes made further down.
    auto answer = [&](Admission a) {
        *state = State{std::max(0, row.failures - row.pending), row.lockedUntil};
        return a;
    };
    if (row.lockedUntil.isValid() && row.lockedUntil > now) return answer(Admission::Locked);
    if (row.lockedUntil.isValid()) {  // a lock that has run out starts the count afresh
        // Attempts still being checked are carried over: failures 5 with pending 1 becomes 1, not
        // 0.
        row.failures = row.pending;
        row.lockedUntil = QDateTime();
    }
    // The row has one deadline for all pending attempts, and each reserve moves it forward, so
    // they expire together.
    if (row.pending > 0 && row.pendingUntil.isValid() && row.pendingUntil < now) {
        row.pending = 0;  // their process died mid-check: they stay failures
        // Expired attempts can complete the series: failures 5 with pending 2 showed three
        // settled, now shows five, and with a limit of 5 the lock starts here.
        if (row.failures >= maxFailures) {
            row.lockedUntil = now.addSecs(lockSeconds);
            writeRow(employeeCode, row, nullptr);
            tx.commit();
            return answer(Admission::Locked);
        }
    }
    // Nothing is written on this path. A lock that was dropped in memory above is still stored and
    // is dropped again by the next call.
    if (row.failures >= maxFailures) return answer(Admission::Busy);
    ++row.failures;
    ++row.pending;
    row.pendingUntil = now.addSecs(kPendingSeconds);
    writeRow(employeeCode, row, nullptr);
    tx.commit();
    return answer(Admission::Admitted);
}

FailureTable::State FailureTable::settleWrong(const QString& employeeCode, const QDateTime& now, int maxFailures,
                                              int lockSeconds) {
    WriteTransaction tx(m_db);
    Row row = readRow(employeeCode);
    // The row may have been cleared or its pending attempts expired since reserve, hence the floor
    // at zero.
    row.pending = std::max(0, row.pending - 1);
    // Normally reserve has already counted this failure and only pending falls: 3 and 1 become 3
    // and 0, three settled. If the row was cleared meanwhile, 0 and 0 become 1 and 0, so the wrong
    // password still counts.
    row.failures = std::max(row.failures, row.pending + 1);
    const int settled = row.failures - row.pending;
    // Only settled failures can lock, and a lock still running is not extended.
    if (settled >= maxFailures && !(row.lockedUntil.isValid() && row.lockedUntil > now))
        row.lockedUntil = now.addSecs(lockSeconds);
    writeRow(employeeCode, row, &now);
    tx.commit();
    return State{settled, row.lockedUntil};
}

bool FailureTable::settleRight(const QString& employeeCode, const QDateTime& now, State* state) {
    WriteTransaction tx(m_db);
    Row row = readRow(employeeCode);
    row.pending = std::max(0, row.pending - 1);
    // Admission keeps a lock from being reached while this check ran; should one stand anyway
    // (another server with a lower limit), the right password does not lift it.
    const bool locked = row.lockedUntil.isValid() && row.lockedUntil > now;
    // Under a lock only this attempt's advance count is taken back. Otherwise all settled failures
    // go: failures 4 with pending 2 becomes 1 and 1, none settled.
    if (locked)
        row.failures = std::max(0, row.failures - 1);
    else
        row.failures = row.pending;
    if (!locked) row.lockedUntil = QDateTime();
    writeRow(employeeCode, row, nullptr);
    tx.commit();
    *state = State{std::max(0, row.failures - row.pending), row.lockedUntil};
    return !locked;
}

}  // namespace bauth
