#pragma once
// The rules a password an employee logs in with must meet, wherever it is set: by the administrator
// on the file or through the server, or by the employee changing it.
#include <QString>
namespace bauth {
// The reason in the clerk's words (with an English gloss), or empty when the password is fine.
QString passwordProblem(const QString& password, const QString& employeeCode);
}  // namespace bauth
