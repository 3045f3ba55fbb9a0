#pragma once
// The administrator's work on the employee logins of TAB_EMPLOYEE: list, add, set a password,
// disable and enable, unlock, grant or take the administrator's right. Shared by balance-db on the
// file and by the server for an administrator's request. Each change runs in one immediate
// transaction on the caller's connection, and the audit hook enters it in the trail inside it:
// an entry exists exactly when its change does. A password an administrator gives is one the
// employee must change at the next login. Passwords are never kept, logged or returned; only their
// records are stored.
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <stdexcept>
struct sqlite3;
namespace bauth {

// One entry for the audit trail: table, key text ("EMPLOYEE_CODE=…"), kind (insert, update,
// delete) and the changed columns of an update. Called inside the change's transaction.
using AuditHook = std::function<void(sqlite3* db, const QString& table, const QString& key, const char* kind,
                                     const QString& columns)>;

// A refusal for the administrator to read (no such employee, a password breaking the rules, …).
class EmployeeRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit EmployeeRefusal(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct EmployeeEntry {
    QString code;
    QString name;
    QString site;
    QString type;
    QString userType;
    bool open = true;
    bool administrator = false;
    bool mustChangePassword = false;
    bool hasPassword = false;
    int failures = 0;       // wrong passwords in a row
    QDateTime lockedUntil;  // invalid: not locked
};

struct NewEmployee {
    QString site;
    QString code;
    QString name;
    QString type;
    QString userType = QStringLiteral("1");
    bool administrator = false;
};

class EmployeeDirectory {
public:
    // The handle stays the caller's.
    EmployeeDirectory(sqlite3* db, AuditHook audit);

    QList<EmployeeEntry> list() const;
    // Throws EmployeeRefusal; std::runtime_error when the file cannot be read or written.
    void add(const NewEmployee& employee, const QString& password);
    void setPassword(const QString& code, const QString& password);
    // False when nothing changed (the employee was so already).
    bool setOpen(const QString& code, bool open);
    bool setAdministrator(const QString& code, bool administrator);
    bool unlock(const QString& code);
    bool exists(const QString& code) const;
    // Whether the employee may administer (enabled and flagged); false for an unknown code.
    bool isAdministrator(const QString& code) const;

    // PBKDF2 rounds of the records made here; tests make cheap ones.
    void setRecordIterations(int iterations) { m_iterations = iterations; }

private:
    void requireEmployee(const QString& code) const;
    bool clearFailures(const QString& code);
    sqlite3* m_db;
    AuditHook m_audit;
    int m_iterations;
    bool m_flags;  // the file has the administrator and forced-change columns
};

}  // namespace bauth
