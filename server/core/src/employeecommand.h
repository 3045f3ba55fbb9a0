/*
 * Written as templates over the core and the directory, so that each database can plug in its own
 * classes. administratorLogin checks a name and password against the core's options and reports
 * the outcome back to the core. runEmployeeCommand turns one command into a directory call and a
 * message for the user; refusals leave it as exceptions, so a returned result means the directory
 * call went through.
 */
#pragma once
// What the sessions of either database (the SQLite file's and PostgreSQL's) do alike for the
// administrators: the login of one the configuration names, and one employee-administration
// command carried out on the database's directory, with the same rules, refusals and answers.

#include "bauth/employeedirectory.h"
#include "bauth/passwordrecord.h"
#include "bsrv/session.h"
#include "remote/remoteserver.h"

#include <thread>

namespace bsrv {

// An administrator named in the core's configuration. An unknown name costs the same check as a
// known one, and the core spaces the tries of each name.
template <class Core>
remote::EmployeeLogin administratorLogin(Core& core, const QString& name, const QString& password) {
    remote::EmployeeLogin answer;
    const QString login = name.trimmed();
    const auto& administrators = core.options().administrators;
    const auto it = administrators.constFind(login);
    // Made once, on the first login, and then kept. An unknown name is verified against it, so
    // that the password check takes place either way.
    static const QString decoy = bauth::PasswordRecord::make(QByteArrayLiteral("no administrator"));
    // Blocks the calling thread before the password is looked at, so right and wrong passwords
    // wait alike.
    std::this_thread::sleep_for(core.administratorDelay(login));
    const bool known = it != administrators.cend();
    const bool right = bauth::PasswordRecord::verify(password.toUtf8(), known ? it.value() : decoy);
    // The password can match the decoy, so the name must also be known. An empty name is refused
    // even if the configuration holds one.
    const bool accepted = known && right && !login.isEmpty();
    // Reported on success as well as failure, and under the trimmed name, the same key the delay
    // was asked for.
    core.administratorChecked(login, accepted);
    if (!accepted) {
        // One text for an unknown name and for a wrong password, so the answer does not tell which
        // it was.
        answer.message = QStringLiteral("管理员登录被拒绝：名称或口令不对");
        return answer;
    }
    answer.accepted = true;
    answer.code = login;
    answer.name = login;
    answer.type = QStringLiteral("管理员");
    return answer;
}

inline const char* employeeActionName(remote::EmployeeCommand::Action a) {
    using A = remote::EmployeeCommand::Action;
    switch (a) {
    case A::List:
        return "list";
    case A::Add:
        return "add";
    case A::SetPassword:
        return "set-password";
    case A::Disable:
        return "disable";
    case A::Enable:
        return "enable";
    case A::Unlock:
        return "unlock";
    case A::GrantAdministrator:
        return "grant-admin";
    case A::RevokeAdministrator:
        return "revoke-admin";
    }
    // Reached only by a value outside the enumerators; without a default label the compiler can
    // warn when a new action is not handled.
    return "?";
}

template <class Directory>
remote::EmployeeCommandResult runEmployeeCommand(Directory& directory, const remote::EmployeeCommand& command,
                                                 const SessionActor& actor) {
    using A = remote::EmployeeCommand::Action;
    remote::EmployeeCommandResult result;
    const QString code = command.code.trimmed();
    // Only an actor logged in as an employee can be "self"; a configured administrator whose name
    // equals an employee's code is not. The command's code is trimmed first, so " 007 " still
    // matches actor code "007".
    const bool self = actor.kind == SessionActor::Kind::Employee && code == actor.code;
    switch (command.action) {
    case A::List:
        for (const bauth::EmployeeEntry& e : directory.list())
            result.employees.append(remote::EmployeeEntry{e.code, e.name, e.site, e.type, e.userType, e.open,
                                                          e.administrator, e.mustChangePassword, e.hasPassword,
                                                          e.failures, e.lockedUntil});
        break;
    case A::Add: {
        bauth::NewEmployee employee;
        employee.site = command.site.trimmed();
        employee.code = code;
        employee.name = command.name;
        employee.type = command.type;
        // When the command gives no user type, the default of NewEmployee stays.
        if (!command.userType.isEmpty()) employee.userType = command.userType;
        employee.administrator = command.administrator;
        directory.add(employee, command.password);
        // Both values go into one arg call, which substitutes in a single pass: a "%2" inside the
        // code is not replaced by the site.
        result.message = QStringLiteral("已添加职员 %1（%2），首次登录须修改密码").arg(code, employee.site);
        break;
    }
    case A::SetPassword:
        directory.setPassword(code, command.password);
        result.message = QStringLiteral("职员 %1 的密码已重设，下次登录须修改密码").arg(code);
        break;
    case A::Disable:
    case A::Enable:
        // Tested before setOpen, so a refusal changes nothing. Enabling oneself is let through.
        if (command.action == A::Disable && self) throw bauth::EmployeeRefusal(QStringLiteral("不能停用自己的登录"));
        directory.setOpen(code, command.action == A::Enable);
        result.message = QStringLiteral("职员 %1 已%2")
                             .arg(code, command.action == A::Enable ? QStringLiteral("启用") : QStringLiteral("停用"));
        break;
    case A::Unlock:
        // Unlocking an employee who was not locked is no error; only the message differs.
        result.message = directory.unlock(code) ? QStringLiteral("职员 %1 已解锁").arg(code)
                                                : QStringLiteral("职员 %1 没有被锁定").arg(code);
        break;
    case A::GrantAdministrator:
    case A::RevokeAdministrator:
        if (command.action == A::RevokeAdministrator && self)
            throw bauth::EmployeeRefusal(QStringLiteral("不能取消自己的管理员权限"));
        directory.setAdministrator(code, command.action == A::GrantAdministrator);
        result.message = command.action == A::GrantAdministrator ? QStringLiteral("职员 %1 已有管理员权限").arg(code)
                                                                 : QStringLiteral("职员 %1 已没有管理员权限").arg(code);
        break;
    }
    return result;
}

}  // namespace bsrv
