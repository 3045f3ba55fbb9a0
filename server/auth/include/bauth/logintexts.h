/*
 * Stateless builders of message text, each returning a finished Chinese sentence or, in the case
 * of until(), the time put inside one. The caller decides what went wrong and chooses the builder
 * that fits; nothing here checks that the two agree. Lock times all pass through until(), so they
 * look alike in every message.
 */
#pragma once
// What an employee reads when a login or a password change is refused: the same words whichever
// database keeps the employees (the SQLite file's authenticator and PostgreSQL's login).

#include <QDateTime>
#include <QString>

namespace bauth::texts {

// An invalid time gives an empty string, which would leave a gap in the sentence, so callers pass
// a lock that is set.
inline QString until(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

inline QString unknownEmployee(const QString& code) {
    return QStringLiteral("职员编号\"%1\"不存在！").arg(code);
}
inline QString stillLocked(const QString& code, const QDateTime& lockedUntil) {
    // Both values go in with one arg() call, so a code that itself contains "%2" is shown as
    // typed.
    return QStringLiteral("职员\"%1\"因密码连续错误已锁定至%2，请稍后再试！").arg(code, until(lockedUntil));
}
inline QString wrongSite(const QString& code, const QString& site) {
    return QStringLiteral("职员\"%1\"不属于网点\"%2\"！").arg(code, site);
}
inline QString disabled(const QString& code) {
    return QStringLiteral("职员\"%1\"已停用！").arg(code);
}
inline QString noPassword(const QString& code) {
    return QStringLiteral("职员\"%1\"没有可用的登录密码，请管理员设置后再登录！").arg(code);
}
inline QString busy(const QString& code) {
    return QStringLiteral("职员\"%1\"的其他登录正在核对密码，请稍后再试！").arg(code);
}
inline QString lockedNow(int failures, const QString& code, const QDateTime& lockedUntil) {
    // The number is filled in first; the remaining markers then take the code and the time in one
    // pass.
    return QStringLiteral("密码连续错误%1次，职员\"%2\"已锁定至%3！").arg(failures).arg(code, until(lockedUntil));
}
inline QString wrongPassword(int triesLeft, int lockSeconds) {
    // Seconds are rounded up to whole minutes: 900 gives 15, 61 gives 2, 30 gives 1.
    return QStringLiteral("密码错误！再错%1次将锁定%2分钟。").arg(triesLeft).arg((lockSeconds + 59) / 60);
}
inline QString mustChange(const QString& code) {
    return QStringLiteral("职员\"%1\"的密码由管理员设置，首次登录须先修改密码！").arg(code);
}
inline QString newPasswordRefused(const QString& problem) {
    return QStringLiteral("新密码不符合要求：") + problem;
}
inline QString newPasswordSame() {
    return QStringLiteral("新密码不能与原密码相同 (must differ from the old one)");
}
inline QString changedMeanwhile() {
    return QStringLiteral("密码刚被管理员修改过，请用新密码重新登录");
}

}  // namespace bauth::texts
