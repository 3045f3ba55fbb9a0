// The employee logins' own requests of a session: the employee's password change and the
// administrator's commands. Both work on a connection of their own (the client's statement guard
// is for client text; these are the server's statements on its own tables) and enter every change
// in the audit trail inside the change's transaction. Passwords are never logged.
#include "bsrv/session.h"

#include <QLoggingCategory>
#include <sqlite3.h>

#include "bauth/employeeauthenticator.h"
#include "bauth/employeedirectory.h"
#include "bsrv/servercore.h"
#include "bstore/database.h"
#include "databasefile.h"
#include "employeecommand.h"
#include "refusals.h"

Q_LOGGING_CATEGORY(lcEmployees, "balance.core")

namespace bsrv {

using remote::RemoteError;

namespace {

// The trail's entry for a change the server's own statements make.
bauth::AuditHook auditAs(const SessionActor& actor, const QString& workstation, const QDateTime& at) {
    return [actor, workstation, at](sqlite3* db, const QString& table, const QString& key, const char* kind,
                                    const QString& columns) {
        sqlite3_stmt* s = nullptr;
        const char* sql =
            "INSERT INTO TAB_AUDIT_TRAIL (AUDIT_TIME, ACTOR_KIND, EMPLOYEE_CODE, EMPLOYEE_NAME, SITE_NAME, "
            "WORKSTATION, TABLE_NAME, KEY_TEXT, CHANGE_KIND, CHANGED_COLUMNS) "
            "VALUES (?1, ?2, ?3, ?4, NULLIF(?5, ''), NULLIF(?6, ''), ?7, ?8, ?9, NULLIF(?10, ''))";
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("audit trail: ") + sqlite3_errmsg(db));
        const QByteArray values[] = {at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8(),
                                     actor.kind == SessionActor::Kind::Administrator ? "administrator" : "employee",
                                     actor.code.toUtf8(),
                                     actor.name.toUtf8(),
                                     actor.site.toUtf8(),
                                     workstation.toUtf8(),
                                     table.toUtf8(),
                                     key.toUtf8(),
                                     QByteArray(kind),
                                     columns.toUtf8()};
        for (int i = 0; i < 10; ++i)
            sqlite3_bind_text(s, i + 1, values[i].constData(), int(values[i].size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(s);
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) throw std::runtime_error(std::string("audit trail: ") + sqlite3_errmsg(db));
    };
}

QString employeeName(sqlite3* db, const QString& code) {
    sqlite3_stmt* s = nullptr;
    QString name;
    if (sqlite3_prepare_v2(db, "SELECT EMPLOYEE_NAME FROM TAB_EMPLOYEE WHERE EMPLOYEE_CODE = ?1", -1, &s, nullptr) ==
        SQLITE_OK) {
        const QByteArray c = code.toUtf8();
        sqlite3_bind_text(s, 1, c.constData(), int(c.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
            name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    sqlite3_finalize(s);
    return name;
}

}  // namespace

remote::EmployeeLogin Session::changePassword(const QString& site, const QString& code, const QString& oldPassword,
                                              const QString& newPassword) {
    // The change commits on a connection of its own; this session's transaction could hold the
    // write lock it waits for.
    if (m_inTransaction) throw RemoteError("请先结束当前事务再修改密码 (a transaction is open)");
    remote::EmployeeLogin answer;
    bool administrator = false;
    try {
        const auto db = m_core.file(0)->openConnection();
        bauth::EmployeeAuthenticator authenticator(db->handle(), loginOptions());
        // The trail names the employee, who is not bound to the session yet.
        const auto audit = [this, site, code](sqlite3* h, const QString& table, const QString& key, const char* kind,
                                              const QString& columns) {
            auditAs(SessionActor{SessionActor::Kind::Employee, code.trimmed(), employeeName(h, code.trimmed()),
                                 site.trimmed(), false},
                    m_workstation, m_core.now())(h, table, key, kind, columns);
        };
        const bauth::LoginResult r = authenticator.changePassword(site, code, oldPassword, newPassword, audit);
        answer = loginAnswer(r);
        administrator = r.employee.administrator;
    } catch (const std::exception& e) {
        throw RemoteError(serverFailure("password change failed", e.what()));
    }
    if (answer.accepted) {
        qCInfo(lcEmployees, "employee \"%s\" changed the password from %s", qPrintable(answer.code),
               qPrintable(m_workstation));
        bindEmployee(answer, administrator);
    }
    return answer;
}

void Session::requireAdministrator(sqlite3* db) const {
    if (m_actor.kind == SessionActor::Kind::Administrator) return;
    // The right is looked up again at each command: one taken away (or an employee disabled)
    // counts from then on, not from the next login.
    if (m_actor.kind == SessionActor::Kind::Employee &&
        bauth::EmployeeDirectory(db, nullptr).isAdministrator(m_actor.code))
        return;
    qCWarning(lcEmployees, "employee administration refused for \"%s\" from %s", qPrintable(m_actor.code),
              qPrintable(m_workstation));
    throw RemoteError("只有管理员可以维护职员和登录密码 (administrators only)");
}

remote::EmployeeCommandResult Session::administerEmployees(const remote::EmployeeCommand& command) {
    requireLogin();
    // The change commits on its own connection; a transaction of this session could hold the
    // write lock it waits for.
    if (m_inTransaction) throw RemoteError("请先结束当前事务再维护职员 (a transaction is open)");
    using A = remote::EmployeeCommand::Action;
    remote::EmployeeCommandResult result;
    const QString code = command.code.trimmed();
    try {
        const auto db = m_core.file(0)->openConnection();
        requireAdministrator(db->handle());
        bauth::EmployeeDirectory directory(db->handle(), auditAs(m_actor, m_workstation, m_core.now()));
        result = bsrv::runEmployeeCommand(directory, command, m_actor);
    } catch (const bauth::EmployeeRefusal& e) {
        throw RemoteError(e.what());
    } catch (const RemoteError&) {
        throw;
    } catch (const std::exception& e) {
        throw RemoteError(serverFailure("employee administration failed", e.what()));
    }
    if (command.action != A::List)
        qCInfo(lcEmployees, "%s \"%s\": employee %s %s",
               m_actor.kind == SessionActor::Kind::Administrator ? "administrator" : "employee",
               qPrintable(m_actor.code), bsrv::employeeActionName(command.action), qPrintable(code));
    return result;
}

}  // namespace bsrv
