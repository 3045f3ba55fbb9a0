#pragma once
// Decides an employee login against TAB_EMPLOYEE: the employee must exist, belong to the
// site, be enabled and give the password of the stored PBKDF2 record. Wrong passwords in a
// row are counted in the server's own table TAB_EMPLOYEE_LOGIN_FAIL (created at first use);
// the fifth locks the employee for a while, during which even the right password is refused.
// A right password clears the count. The count lives in the database, so it survives server
// restarts and is shared by every server process on the file.

#include <QDateTime>
#include <QString>
#include <functional>

struct sqlite3;

namespace bauth {

struct EmployeeFacts {
    QString code;      // EMPLOYEE_CODE
    QString name;      // EMPLOYEE_NAME
    QString type;      // EMPLOYEE_TYPE
    QString userType;  // USER_TYPE
    QString site;      // OWNER_SITE
};

struct LoginOptions {
    int maxFailures = 5;
    int lockSeconds = 15 * 60;
    // Server clock; empty: the local time.
    std::function<QDateTime()> clock;
};

struct LoginResult {
    enum class Status { Accepted, UnknownEmployee, WrongSite, Disabled, NoPassword, WrongPassword, Locked };
    Status status = Status::UnknownEmployee;
    EmployeeFacts employee;  // filled when accepted
    QString message;         // the refusal a clerk reads; empty when accepted
    int failures = 0;        // wrong passwords in a row after this attempt
    QDateTime lockedUntil;   // set when locked

    bool accepted() const { return status == Status::Accepted; }
};

class EmployeeAuthenticator {
public:
    static constexpr const char* kFailureTable = "TAB_EMPLOYEE_LOGIN_FAIL";

    // The handle stays the caller's; it must be a connection of its own (not inside a
    // transaction of somebody else's work), as the count is written in its own transaction.
    explicit EmployeeAuthenticator(sqlite3* db, LoginOptions options = {});

    // Throws std::runtime_error when the database cannot be read or written.
    LoginResult login(const QString& site, const QString& employeeCode, const QString& password);

    const LoginOptions& options() const { return m_options; }

private:
    QDateTime now() const;

    sqlite3* m_db;
    LoginOptions m_options;
};

} // namespace bauth
