#pragma once
// The count of wrong passwords in a row per employee and the end of a lock, in the server's
// own table. Every change runs in one immediate transaction, so two servers counting the same
// employee at once never lose a failure.

#include <QDateTime>
#include <QString>

struct sqlite3;

namespace bauth {

class FailureTable {
public:
    struct State {
        int failures = 0;
        QDateTime lockedUntil;  // invalid: not locked
    };

    explicit FailureTable(sqlite3* db);

    State read(const QString& employeeCode);
    // Counts one more failure; at `maxFailures` the employee is locked until now + lockSeconds.
    // A lock that has run out starts the count afresh.
    State recordFailure(const QString& employeeCode, const QDateTime& now, int maxFailures, int lockSeconds);
    void clear(const QString& employeeCode);

    static QString timeText(const QDateTime& t);
    static QDateTime parseTime(const QString& text);

private:
    void ensureTable();
    void exec(const char* sql);

    sqlite3* m_db;
};

} // namespace bauth
