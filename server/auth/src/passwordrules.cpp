/*
 * Checks a password against four rules in turn and returns the message for the first one broken,
 * or an empty string when all hold.
 */
#include "bauth/passwordrules.h"

namespace bauth {

QString passwordProblem(const QString& password, const QString& employeeCode) {
    if (password.size() < 8) return QStringLiteral("密码至少要有 8 个字符 (at least 8 characters)");
    if (password.size() > 128) return QStringLiteral("密码不能超过 128 个字符 (at most 128 characters)");
    // Case is ignored: Clerk001 is refused for code clerk001.
    if (password.compare(employeeCode.trimmed(), Qt::CaseInsensitive) == 0)
        return QStringLiteral("密码不能与职员编号相同 (must differ from the employee code)");
    if (password.trimmed() != password)
        return QStringLiteral("密码的开头和结尾不能是空格 (no leading or trailing spaces)");
    return {};
}

}  // namespace bauth
