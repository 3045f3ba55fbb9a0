#pragma once
// The administrator's work on the employee logins on PostgreSQL, with the rules and refusals of
// bauth::EmployeeDirectory on SQLite: list, add, set a password, disable and enable, unlock, grant
// or take the administrator's right. Each change is one transaction on the caller's connection
// with its audit entry inside it. A password an administrator gives is one the employee must
// change at the next login; passwords are never kept, logged or returned, only their records.

#include <QList>
#include <QString>

#include "bauth/employeedirectory.h"
#include "bauth/passwordrecord.h"
#include "pgconn.h"
#include "pglogin.h"

namespace bpg {

class PgEmployeeDirectory {
public:
    PgEmployeeDirectory(PgConn& c, PgAuditHook audit) : m_c(c), m_audit(std::move(audit)) {}

    // Throw bauth::EmployeeRefusal for the administrator to read; PgError when the database fails.
    QList<bauth::EmployeeEntry> list() const;
    void add(const bauth::NewEmployee& employee, const QString& password);
    void setPassword(const QString& code, const QString& password);
    // False when nothing changed (the employee was so already).
    bool setOpen(const QString& code, bool open);
    bool setAdministrator(const QString& code, bool administrator);
    // The wrong passwords in a row and the lock cleared; false when there were none.
    bool unlock(const QString& code);
    bool exists(const QString& code) const;
    // Enabled and flagged; false for an unknown code.
    bool isAdministrator(const QString& code) const;

    void setRecordIterations(int iterations) { m_iterations = iterations; }

private:
    void requireEmployee(const QString& code) const;
    bool clearFailures(const QString& code);
    // One change and its trail entry, committed together.
    template <typename F>
    auto change(F&& f);

    PgConn& m_c;
    PgAuditHook m_audit;
    int m_iterations = bauth::PasswordRecord::kDefaultIterations;
};

}  // namespace bpg
