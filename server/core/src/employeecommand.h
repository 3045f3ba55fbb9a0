#pragma once
// One employee-administration command carried out on a directory of either database (the
// SQLite file's bauth::EmployeeDirectory or PostgreSQL's): the same rules, refusals and answers
// whichever database keeps the employees. The caller checks the right and catches the refusals.

#include "bauth/employeedirectory.h"
#include "bsrv/session.h"
#include "remote/remoteserver.h"

namespace bsrv {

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
    return "?";
}

template <class Directory>
remote::EmployeeCommandResult runEmployeeCommand(Directory& directory, const remote::EmployeeCommand& command,
                                                 const SessionActor& actor) {
    using A = remote::EmployeeCommand::Action;
    remote::EmployeeCommandResult result;
    const QString code = command.code.trimmed();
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
        if (!command.userType.isEmpty()) employee.userType = command.userType;
        employee.administrator = command.administrator;
        directory.add(employee, command.password);
        result.message = QStringLiteral("已添加职员 %1（%2），首次登录须修改密码").arg(code, employee.site);
        break;
    }
    case A::SetPassword:
        directory.setPassword(code, command.password);
        result.message = QStringLiteral("职员 %1 的密码已重设，下次登录须修改密码").arg(code);
        break;
    case A::Disable:
    case A::Enable:
        if (command.action == A::Disable && self) throw bauth::EmployeeRefusal(QStringLiteral("不能停用自己的登录"));
        directory.setOpen(code, command.action == A::Enable);
        result.message = QStringLiteral("职员 %1 已%2")
                             .arg(code, command.action == A::Enable ? QStringLiteral("启用") : QStringLiteral("停用"));
        break;
    case A::Unlock:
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
