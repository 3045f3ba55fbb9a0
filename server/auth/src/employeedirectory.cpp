/*
 * Lists and edits the rows of TAB_EMPLOYEE: adding people, resetting passwords, opening and
 * closing, the administrator flag and unlocking. Each edit checks its arguments first and throws
 * EmployeeRefusal with text for the user; it then changes the row and calls the audit hook inside
 * one WriteTransaction, so both are kept or both are lost. Failure counts are reached through
 * EmployeeAuthenticator and not by SQL of this class. m_flags, worked out once at construction,
 * picks the SQL for files with or without the flag columns.
 */
#include "bauth/employeedirectory.h"

#include "bauth/employeeauthenticator.h"
#include "bauth/passwordrecord.h"
#include "bauth/passwordrules.h"
#include "sqlitework.h"

namespace bauth {

using detail::Statement;
using detail::WriteTransaction;

namespace {

QString keyOf(const QString& code) {
    return QStringLiteral("EMPLOYEE_CODE=") + code;
}

void checkPassword(const QString& password, const QString& code) {
    const QString problem = passwordProblem(password, code);
    if (!problem.isEmpty()) throw EmployeeRefusal(problem);
}

}  // namespace

// BL_CHANGE_PASSWORD alone is looked up, and its presence stands for BL_ADMIN as well. The answer
// is kept for the object's life, so columns added later are noticed only by a new object.
EmployeeDirectory::EmployeeDirectory(sqlite3* db, AuditHook audit)
    : m_db(db),
      m_audit(std::move(audit)),
      m_iterations(PasswordRecord::kDefaultIterations),
      m_flags(detail::hasColumn(db, "TAB_EMPLOYEE", "BL_CHANGE_PASSWORD")) {}

QList<EmployeeEntry> EmployeeDirectory::list() const {
    QList<EmployeeEntry> out;
    // Both SELECTs give nine columns in the same order, with constant zeros for the flags an older
    // file lacks, because the loop below reads by position.
    Statement s(m_db, m_flags ? "SELECT EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE, USER_TYPE, BL_OPEN,"
                                " PASSWORD_HASH, BL_ADMIN, BL_CHANGE_PASSWORD FROM TAB_EMPLOYEE"
                                " ORDER BY OWNER_SITE, EMPLOYEE_CODE"
                              : "SELECT EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE, USER_TYPE, BL_OPEN,"
                                " PASSWORD_HASH, 0, 0 FROM TAB_EMPLOYEE ORDER BY OWNER_SITE, EMPLOYEE_CODE");
    while (s.step()) {
        EmployeeEntry e;
        e.code = s.text(0);
        e.name = s.text(1);
        e.site = s.text(2);
        e.type = s.text(3);
        e.userType = s.text(4);
        // NULL counts as open, the same reading as COALESCE(BL_OPEN, 1) in isAdministrator; only a
        // stored 0 closes an employee.
        e.open = s.isNull(5) || s.integer(5) != 0;
        // Only the presence of a hash is handed out, and NULL and empty text both mean there is
        // none.
        e.hasPassword = !s.text(6).isEmpty();
        e.administrator = s.integer(7) != 0;
        e.mustChangePassword = s.integer(8) != 0;
        out.append(e);
    }
    // The counts the server keeps beside the file (once it has checked a password).
    for (EmployeeEntry& e : out) {
        const auto failures = EmployeeAuthenticator::failuresOf(m_db, e.code);
        e.failures = failures.failures;
        e.lockedUntil = failures.lockedUntil;
    }
    return out;
}

bool EmployeeDirectory::exists(const QString& code) const {
    Statement s(m_db, "SELECT 1 FROM TAB_EMPLOYEE WHERE EMPLOYEE_CODE = ?1");
    s.bind(1, code);
    return s.step();
}

void EmployeeDirectory::requireEmployee(const QString& code) const {
    if (!exists(code)) throw EmployeeRefusal(QStringLiteral("职员编号“%1”不存在 (no such employee)").arg(code));
}

void EmployeeDirectory::add(const NewEmployee& employee, const QString& password) {
    const QString code = employee.code.trimmed();
    // SQLite does not enforce declared text lengths, so the limit has to be checked here. The
    // trimmed code is the one checked, stored and audited.
    if (code.isEmpty() || code.size() > 30 || employee.name.trimmed().isEmpty())
        throw EmployeeRefusal(QStringLiteral("职员编号（最多 30 个字符）和姓名不能为空"));
    if (employee.administrator && !m_flags)
        throw EmployeeRefusal(QStringLiteral("数据库结构较旧，没有管理员标记；请先运行 balance-db upgrade"));
    {
        Statement s(m_db, "SELECT 1 FROM TAB_SITE WHERE SITE_NAME = ?1");
        s.bind(1, employee.site);
        if (!s.step()) throw EmployeeRefusal(QStringLiteral("网点“%1”不存在 (no such site)").arg(employee.site));
    }
    if (exists(code))
        throw EmployeeRefusal(QStringLiteral("职员编号“%1”已存在，不能重复添加 (exists already)").arg(code));
    checkPassword(password, code);
    // PBKDF2 is slow by design, so the record is made before the transaction begins; inside it,
    // the write lock would be held for the whole derivation.
    const QString record = PasswordRecord::make(password.toUtf8(), m_iterations);
    WriteTransaction tx(m_db);
    // NULLIF stores an empty type as NULL. In the longer form the closing 1 sets
    // BL_CHANGE_PASSWORD, since someone else chose this first password.
    Statement s(m_db, m_flags ? "INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE,"
                                " USER_TYPE, PASSWORD_HASH, BL_OPEN, BL_ADMIN, BL_CHANGE_PASSWORD)"
                                " VALUES (?1, ?2, ?3, NULLIF(?4, ''), ?5, ?6, 1, ?7, 1)"
                              : "INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE,"
                                " USER_TYPE, PASSWORD_HASH, BL_OPEN) VALUES (?1, ?2, ?3, NULLIF(?4, ''), ?5, ?6, 1)");
    s.bind(1, code).bind(2, employee.name.trimmed()).bind(3, employee.site).bind(4, employee.type);
    s.bind(5, employee.userType.isEmpty() ? QStringLiteral("1") : employee.userType).bind(6, record);
    // Only the longer statement has a ?7 to bind.
    if (m_flags) s.bind(7, employee.administrator ? 1LL : 0LL);
    s.step();
    // Called before the commit, so an exception from the hook also undoes the insert.
    m_audit(m_db, QStringLiteral("TAB_EMPLOYEE"), keyOf(code), "insert", QString());
    tx.commit();
}

// Sets a password without asking for the old one. The failure counts are cleared only after the
// commit, because clearFailures opens a WriteTransaction of its own on this connection and SQLite
// cannot nest BEGIN.
void EmployeeDirectory::setPassword(const QString& code, const QString& password) {
    requireEmployee(code);
    checkPassword(password, code);
    const QString record = PasswordRecord::make(password.toUtf8(), m_iterations);
    WriteTransaction tx(m_db);
    Statement s(m_db, m_flags ? "UPDATE TAB_EMPLOYEE SET PASSWORD_HASH = ?2, BL_CHANGE_PASSWORD = 1"
                                " WHERE EMPLOYEE_CODE = ?1"
                              : "UPDATE TAB_EMPLOYEE SET PASSWORD_HASH = ?2 WHERE EMPLOYEE_CODE = ?1");
    s.bind(1, code).bind(2, record);
    s.step();
    // The entry names the changed columns and leaves out the hash itself.
    m_audit(m_db, QStringLiteral("TAB_EMPLOYEE"), keyOf(code), "update",
            m_flags ? QStringLiteral("PASSWORD_HASH,BL_CHANGE_PASSWORD") : QStringLiteral("PASSWORD_HASH"));
    tx.commit();
    clearFailures(code);  // a new password is a fresh start
}

bool EmployeeDirectory::setOpen(const QString& code, bool open) {
    requireEmployee(code);
    WriteTransaction tx(m_db);
    // IS NOT compares NULL like a value: a row already at ?2 is not matched, while a NULL is
    // replaced and counts as a change even when the employee already read as open.
    Statement s(m_db, "UPDATE TAB_EMPLOYEE SET BL_OPEN = ?2 WHERE EMPLOYEE_CODE = ?1 AND BL_OPEN IS NOT ?2");
    s.bind(1, code).bind(2, open ? 1LL : 0LL);
    s.step();
    // Taken before the audit hook runs, since the count belongs to the connection and a statement
    // of the hook could replace it.
    const bool changed = s.changes() > 0;
    if (changed) m_audit(m_db, QStringLiteral("TAB_EMPLOYEE"), keyOf(code), "update", QStringLiteral("BL_OPEN"));
    tx.commit();
    return changed;
}

// Works like setOpen, except that a file without the flag column is refused outright, so false
// always means that the flag already had this value.
bool EmployeeDirectory::setAdministrator(const QString& code, bool administrator) {
    requireEmployee(code);
    if (!m_flags) throw EmployeeRefusal(QStringLiteral("数据库结构较旧，没有管理员标记；请先运行 balance-db upgrade"));
    WriteTransaction tx(m_db);
    Statement s(m_db, "UPDATE TAB_EMPLOYEE SET BL_ADMIN = ?2 WHERE EMPLOYEE_CODE = ?1 AND BL_ADMIN IS NOT ?2");
    s.bind(1, code).bind(2, administrator ? 1LL : 0LL);
    s.step();
    const bool changed = s.changes() > 0;
    if (changed) m_audit(m_db, QStringLiteral("TAB_EMPLOYEE"), keyOf(code), "update", QStringLiteral("BL_ADMIN"));
    tx.commit();
    return changed;
}

bool EmployeeDirectory::unlock(const QString& code) {
    requireEmployee(code);
    return clearFailures(code);
}

// The counts live in a file of their own (FailureTable): cleared there first, then entered.
bool EmployeeDirectory::clearFailures(const QString& code) {
    // With nothing to clear there is no audit entry either, and unlock passes this false on to its
    // caller.
    if (!EmployeeAuthenticator::clearFailures(m_db, code)) return false;
    WriteTransaction tx(m_db);
    m_audit(m_db, QStringLiteral("TAB_EMPLOYEE_LOGIN_FAIL"), keyOf(code), "delete", QString());
    tx.commit();
    return true;
}

// A closed administrator does not count as one, and in a file without the flag columns nobody
// does.
bool EmployeeDirectory::isAdministrator(const QString& code) const {
    if (!m_flags) return false;
    Statement s(m_db,
                "SELECT 1 FROM TAB_EMPLOYEE WHERE EMPLOYEE_CODE = ?1 AND BL_ADMIN = 1 AND COALESCE(BL_OPEN, 1) <> 0");
    s.bind(1, code);
    return s.step();
}

}  // namespace bauth
