#pragma once
// Decides an employee login against TAB_EMPLOYEE: the employee must exist, belong to the
// site, be enabled and give the password of the stored PBKDF2 record. Wrong passwords in a
// row are counted (FailureTable: a file of its own next to the settlement file, so no open write
// transaction on the settlement file keeps a guess from being counted); the fifth locks the
// employee for a while, during which even the right password is refused. Each check is counted
// before the password is hashed, so simultaneous guesses get no more checks than the lock leaves.
// A right password clears the count and rewrites a record made with fewer iterations than today's.
// Attempts are also throttled per employee code and per peer with a growing wait (LoginThrottle).
#include "bauth/employeedirectory.h"
#include "bauth/loginthrottle.h"
#include "bauth/passwordrecord.h"
#include <QDateTime>
#include <QString>
#include <functional>
struct sqlite3;
namespace bauth {
struct EmployeeFacts {
    QString code;                     // EMPLOYEE_CODE
    QString name;                     // EMPLOYEE_NAME
    QString type;                     // EMPLOYEE_TYPE
    QString userType;                 // USER_TYPE
    QString site;                     // OWNER_SITE
    bool administrator = false;       // BL_ADMIN: may administer the employee logins
    bool mustChangePassword = false;  // BL_CHANGE_PASSWORD: the password was an administrator's
};
struct LoginOptions {
    int maxFailures = 5;
    int lockSeconds = 15 * 60;
    // Server clock; empty: the local time.
    std::function<QDateTime()> clock;
    // The client's address (without port) for the per-peer throttle; empty: not throttled by peer.
    QString peer;
    // The throttles to count attempts in; null: none.
    LoginThrottle* codeThrottle = &LoginThrottle::employeeCodes();
    LoginThrottle* peerThrottle = &LoginThrottle::employeePeers();
    // Records with fewer iterations are rewritten with this many after a right password.
    int recordIterations = PasswordRecord::kDefaultIterations;
};
struct LoginResult {
    enum class Status {
        Accepted,
        UnknownEmployee,
        WrongSite,
        Disabled,
        NoPassword,
        WrongPassword,
        Locked,
        Throttled,
        Busy,
        // The password was right, but it is one an administrator gave: the employee must choose
        // a new one (changePassword) before the login is accepted.
        MustChangePassword,
        // changePassword: the old password was right, the new one breaks the rules.
        PasswordRefused
    };
    Status status = Status::UnknownEmployee;
    EmployeeFacts employee;  // filled when accepted
    QString message;         // the refusal a clerk reads; empty when accepted
    int failures = 0;        // wrong passwords in a row after this attempt
    QDateTime lockedUntil;   // set when locked
    bool accepted() const { return status == Status::Accepted; }
};
class EmployeeAuthenticator {
public:
    // The handle stays the caller's. The counts are written through a connection of their own.
    explicit EmployeeAuthenticator(sqlite3* db, LoginOptions options = {});
    // Throws std::runtime_error when the database cannot be read or written.
    LoginResult login(const QString& site, const QString& employeeCode, const QString& password);
    // The employee's own change: the old password is checked as a login checks it (counted,
    // locked, throttled), the new one against the rules and against the old. Accepted, the new
    // record replaces the old, the forced change is over, and `audit` enters the change inside
    // the same transaction on this handle; the answer is then an accepted login.
    LoginResult changePassword(const QString& site, const QString& employeeCode, const QString& oldPassword,
                               const QString& newPassword, const AuditHook& audit);
    const LoginOptions& options() const { return m_options; }

    // For the administrator's tools: the wrong passwords in a row and the lock of an employee
    // (kept beside the settlement file), and clearing them. True when there was anything to clear.
    struct FailureState {
        int failures = 0;
        QDateTime lockedUntil;
    };
    static FailureState failuresOf(sqlite3* db, const QString& employeeCode);
    static bool clearFailures(sqlite3* db, const QString& employeeCode);

private:
    // The login's checks; Accepted when the password is right, whatever the forced change says.
    LoginResult check(const QString& site, const QString& employeeCode, const QString& password, bool rewrite,
                      QString* record);
    QDateTime now() const;
    void rewriteRecord(const QString& code, const QString& oldRecord, const QByteArray& password);
    sqlite3* m_db;
    LoginOptions m_options;
};
}  // namespace bauth
