#pragma once
// The count of wrong passwords in a row per employee and the end of a lock. They live in a small
// database file of their own next to the settlement file ("<file>-logins"), so that a session
// holding the settlement file's write lock can never keep a wrong password from being counted;
// a database without a file (in memory) keeps them in its own table.
//
// A password is checked only after its attempt is counted as a failure in advance (reserve); the
// outcome then settles it. An attempt is admitted only while the failures counted so far,
// including those still being checked, stay below the limit, so any number of simultaneous
// guesses gets exactly as many checks as the limit leaves. Every change runs in one immediate
// transaction, shared by every process on the file.
#include <QDateTime>
#include <QString>
struct sqlite3;
namespace bauth {
class FailureTable {
public:
    struct State {
        int failures = 0;       // wrong passwords in a row, settled
        QDateTime lockedUntil;  // invalid: not locked
    };
    enum class Admission { Admitted, Locked, Busy };

    // `settlement` is the employee file's connection; the table uses its own connection.
    explicit FailureTable(sqlite3* settlement);
    ~FailureTable();
    FailureTable(const FailureTable&) = delete;
    FailureTable& operator=(const FailureTable&) = delete;

    State read(const QString& employeeCode);
    // Counts the attempt as a failure until settled; refuses it while locked (Locked) or while
    // the attempts being checked already reach the limit (Busy).
    Admission reserve(const QString& employeeCode, const QDateTime& now, int maxFailures, int lockSeconds,
                      State* state);
    // The password was wrong: at `maxFailures` settled failures the employee is locked until
    // now + lockSeconds.
    State settleWrong(const QString& employeeCode, const QDateTime& now, int maxFailures, int lockSeconds);
    // The password was right: the series ends (attempts still being checked stay counted).
    // False when a lock stands all the same; the login is then refused.
    bool settleRight(const QString& employeeCode, const QDateTime& now, State* state);

    // Forgets the employee's count and lock; true when there was one.
    bool clear(const QString& employeeCode);

    static QString timeText(const QDateTime& t);
    static QDateTime parseTime(const QString& text);
    // Where the counts of a settlement file live.
    static QString fileFor(const QString& settlementPath);

private:
    struct Row {
        int failures = 0;  // settled and pending
        int pending = 0;
        QDateTime pendingUntil;
        QDateTime lockedUntil;
    };
    Row readRow(const QString& employeeCode);
    void writeRow(const QString& employeeCode, const Row& row, const QDateTime* failedAt);
    void exec(const char* sql);

    sqlite3* m_db = nullptr;
    bool m_own = false;
};
}  // namespace bauth
