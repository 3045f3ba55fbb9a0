/*
 * Administers employee logins with SQL on one borrowed connection. Reads are single statements;
 * each change goes through change(), which puts the write and its audit call in one transaction.
 * Input is checked before that transaction opens, so most refusals leave nothing to roll back.
 * Wrong-password counts sit in BALANCE_LOGIN_FAILURES rather than in TAB_EMPLOYEE, so setting a
 * password takes two transactions, one per table. The connection must not be inside a transaction
 * when a change is called, because change() sends its own BEGIN and COMMIT.
 */
#include "pgemployees.h"

#include "bauth/passwordrules.h"

namespace bpg {

namespace {
using bauth::EmployeeRefusal;

// Builds the row key for audit entries: code 1001 gives EMPLOYEE_CODE=1001.
QString keyOf(const QString& code) {
    return QStringLiteral("EMPLOYEE_CODE=") + code;
}

// An empty answer from passwordProblem means the password is acceptable; any other text becomes
// the refusal itself.
void checkPassword(const QString& password, const QString& code) {
    const QString problem = bauth::passwordProblem(password, code);
    if (!problem.isEmpty()) throw EmployeeRefusal(problem);
}

std::string s(const QString& q) {
    return q.toStdString();
}

// Keeps the first 19 characters, so 2024-05-01 08:30:00.25 reads as 08:30:00. NULL gives an
// invalid QDateTime, which stands for "not set".
QDateTime timeOf(const PgResult& r, int row, int col) {
    if (r.isNull(row, col)) return {};
    return QDateTime::fromString(QString::fromStdString(r.text(row, col)).left(19),
                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// NULL counts as false here. BL_OPEN has the opposite default, so list() tests that column by
// hand.
bool flag(const PgResult& r, int row, int col) {
    return !r.isNull(row, col) && r.text(row, col) != "0";
}
}  // namespace

template <typename F>
auto PgEmployeeDirectory::change(F&& f) {
    // The result of f is stored before the COMMIT, so f must return a value; that is why callers
    // with nothing to report return true.
    m_c.exec("BEGIN");
    try {
        auto r = f();
        m_c.exec("COMMIT");
        return r;
    } catch (...) {
        // An error from the ROLLBACK is swallowed so that the first exception reaches the caller;
        // add() depends on that to read its sqlstate.
        try {
            if (m_c.ok()) m_c.exec("ROLLBACK");
        } catch (...) {}
        throw;
    }
}

// The LEFT JOIN keeps employees who have no counter row yet; they show 0 failures and no lock.
QList<bauth::EmployeeEntry> PgEmployeeDirectory::list() const {
    // The counts every server on the database keeps, beside each employee.
    const PgResult r = m_c.exec(
        "SELECT e.\"EMPLOYEE_CODE\", e.\"EMPLOYEE_NAME\", e.\"OWNER_SITE\", e.\"EMPLOYEE_TYPE\", e.\"USER_TYPE\","
        " e.\"BL_OPEN\"::text, e.\"PASSWORD_HASH\", e.\"BL_ADMIN\"::text, e.\"BL_CHANGE_PASSWORD\"::text,"
        " coalesce(f.\"FAILURES\", 0), f.\"LOCKED_UNTIL\"::text"
        " FROM \"TAB_EMPLOYEE\" e LEFT JOIN \"BALANCE_LOGIN_FAILURES\" f ON f.\"EMPLOYEE_CODE\" = e.\"EMPLOYEE_CODE\""
        " ORDER BY e.\"OWNER_SITE\", e.\"EMPLOYEE_CODE\"");
    QList<bauth::EmployeeEntry> out;
    for (int i = 0; i < r.rows(); ++i) {
        auto t = [&](int col) { return QString::fromStdString(r.text(i, col)); };
        bauth::EmployeeEntry e;
        e.code = t(0);
        e.name = t(1);
        e.site = t(2);
        e.type = t(3);
        e.userType = t(4);
        // A NULL BL_OPEN means enabled, the same reading as the coalesce in isAdministrator().
        e.open = r.isNull(i, 5) || t(5) != QLatin1StringView("0");
        // Only whether a record is present leaves this method, not the record text.
        e.hasPassword = !t(6).isEmpty();
        e.administrator = flag(r, i, 7);
        e.mustChangePassword = flag(r, i, 8);
        e.failures = t(9).toInt();
        e.lockedUntil = timeOf(r, i, 10);
        out.append(e);
    }
    return out;
}

bool PgEmployeeDirectory::exists(const QString& code) const {
    return m_c.exec("SELECT 1 FROM \"TAB_EMPLOYEE\" WHERE \"EMPLOYEE_CODE\" = $1", {s(code)}).rows() > 0;
}

void PgEmployeeDirectory::requireEmployee(const QString& code) const {
    if (!exists(code)) throw EmployeeRefusal(QStringLiteral("职员编号“%1”不存在 (no such employee)").arg(code));
}

void PgEmployeeDirectory::add(const bauth::NewEmployee& employee, const QString& password) {
    const QString code = employee.code.trimmed();
    // The limit of 30 equals the width of EMPLOYEE_CODE in BALANCE_LOGIN_FAILURES, where a login
    // inserts a row under this code.
    if (code.isEmpty() || code.size() > 30 || employee.name.trimmed().isEmpty())
        throw EmployeeRefusal(QStringLiteral("职员编号（最多 30 个字符）和姓名不能为空"));
    if (m_c.exec("SELECT 1 FROM \"TAB_SITE\" WHERE \"SITE_NAME\" = $1", {s(employee.site)}).rows() == 0)
        throw EmployeeRefusal(QStringLiteral("网点“%1”不存在 (no such site)").arg(employee.site));
    // Built early because it is thrown from two places: the check below and the duplicate-key
    // handler. The local hides the method of the same name, hence this->exists.
    const QString exists = QStringLiteral("职员编号“%1”已存在，不能重复添加 (exists already)").arg(code);
    if (this->exists(code)) throw EmployeeRefusal(exists);
    checkPassword(password, code);
    // The record is computed before BEGIN, so its iterations do not lengthen the transaction.
    const QString record = bauth::PasswordRecord::make(password.toUtf8(), m_iterations);
    try {
        change([&] {
            // An empty type is stored as NULL and an empty user type as 1. The new login starts
            // enabled and with the password change forced.
            m_c.exec(
                "INSERT INTO \"TAB_EMPLOYEE\" (\"EMPLOYEE_CODE\", \"EMPLOYEE_NAME\", \"OWNER_SITE\", \"EMPLOYEE_TYPE\","
                " \"USER_TYPE\", \"PASSWORD_HASH\", \"BL_OPEN\", \"BL_ADMIN\", \"BL_CHANGE_PASSWORD\")"
                " VALUES ($1, $2, $3, NULLIF($4, ''), $5, $6, 1, $7, 1)",
                {s(code), s(employee.name.trimmed()), s(employee.site), s(employee.type),
                 s(employee.userType.isEmpty() ? QStringLiteral("1") : employee.userType), s(record),
                 std::string(employee.administrator ? "1" : "0")});
            // Called inside the transaction: if the audit hook throws, the insert is rolled back
            // with it.
            m_audit(m_c, QStringLiteral("TAB_EMPLOYEE"), keyOf(code), "insert", QString());
            return true;
        });
    } catch (const PgError& e) {
        // 23505 is PostgreSQL's unique_violation. change() has already rolled back, so the loser
        // of the race gets the same refusal as the check above; other errors pass through
        // unchanged.
        if (e.sqlstate == "23505") throw EmployeeRefusal(exists);  // added meanwhile on another server
        throw;
    }
}

void PgEmployeeDirectory::setPassword(const QString& code, const QString& password) {
    requireEmployee(code);
    checkPassword(password, code);
    const QString record = bauth::PasswordRecord::make(password.toUtf8(), m_iterations);
    change([&] {
        m_c.exec(
            "UPDATE \"TAB_EMPLOYEE\" SET \"PASSWORD_HASH\" = $2, \"BL_CHANGE_PASSWORD\" = 1"
            " WHERE \"EMPLOYEE_CODE\" = $1",
            {s(code), s(record)});
        m_audit(m_c, QStringLiteral("TAB_EMPLOYEE"), keyOf(code), "update",
                QStringLiteral("PASSWORD_HASH,BL_CHANGE_PASSWORD"));
        return true;
    });
    // Runs after the commit because change() does not nest. If this step throws, the new password
    // already stands.
    clearFailures(code);  // a new password is a fresh start
}

bool PgEmployeeDirectory::setOpen(const QString& code, bool open) {
    requireEmployee(code);
    return change([&] {
        // IS DISTINCT FROM treats NULL as a value of its own, so enabling an employee whose
        // BL_OPEN is NULL writes 1 and returns true. A row that already holds the value is not
        // matched, which gives false.
        const bool changed = m_c.exec(
                                    "UPDATE \"TAB_EMPLOYEE\" SET \"BL_OPEN\" = $2 WHERE \"EMPLOYEE_CODE\" = $1"
                                    " AND \"BL_OPEN\" IS DISTINCT FROM $2::numeric",
                                    {s(code), std::string(open ? "1" : "0")})
                                 .affected() > 0;
        // Only a real change leaves a trail entry; repeating the same call adds none.
        if (changed) m_audit(m_c, QStringLiteral("TAB_EMPLOYEE"), keyOf(code), "update", QStringLiteral("BL_OPEN"));
        return changed;
    });
}

bool PgEmployeeDirectory::setAdministrator(const QString& code, bool administrator) {
    requireEmployee(code);
    return change([&] {
        // Works as in setOpen(): a NULL flag differs from 0, so taking the right from such an
        // employee writes 0 and reports a change.
        const bool changed = m_c.exec(
                                    "UPDATE \"TAB_EMPLOYEE\" SET \"BL_ADMIN\" = $2 WHERE \"EMPLOYEE_CODE\" = $1"
                                    " AND \"BL_ADMIN\" IS DISTINCT FROM $2::numeric",
                                    {s(code), std::string(administrator ? "1" : "0")})
                                 .affected() > 0;
        if (changed) m_audit(m_c, QStringLiteral("TAB_EMPLOYEE"), keyOf(code), "update", QStringLiteral("BL_ADMIN"));
        return changed;
    });
}

bool PgEmployeeDirectory::unlock(const QString& code) {
    requireEmployee(code);
    return clearFailures(code);
}

// The checks running now keep their places: only the wrong passwords and the lock go.
bool PgEmployeeDirectory::clearFailures(const QString& code) {
    return change([&] {
        // The condition skips a row with no failures and no lock, so a missing or already clear
        // row affects nothing and returns false without an audit entry.
        const bool cleared =
            m_c.exec(
                   "UPDATE \"BALANCE_LOGIN_FAILURES\" SET \"FAILURES\" = 0, \"LOCKED_UNTIL\" = NULL"
                   " WHERE \"EMPLOYEE_CODE\" = $1 AND (\"FAILURES\" > 0 OR \"LOCKED_UNTIL\" IS NOT NULL)",
                   {s(code)})
                .affected() > 0;
        // The trail records this as a delete on TAB_EMPLOYEE_LOGIN_FAIL, although the statement
        // updates a row of BALANCE_LOGIN_FAILURES.
        if (cleared) m_audit(m_c, QStringLiteral("TAB_EMPLOYEE_LOGIN_FAIL"), keyOf(code), "delete", QString());
        return cleared;
    });
}

bool PgEmployeeDirectory::isAdministrator(const QString& code) const {
    return m_c.exec(
                  "SELECT 1 FROM \"TAB_EMPLOYEE\" WHERE \"EMPLOYEE_CODE\" = $1 AND \"BL_ADMIN\" = 1"
                  " AND coalesce(\"BL_OPEN\", 1) <> 0",
                  {s(code)})
               .rows() > 0;
}

}  // namespace bpg
