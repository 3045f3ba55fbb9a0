/*
 * Compares a login with the one configured user and password by their SHA-256 digests. The user
 * name is trimmed and upper-cased on both sides, so " anna" matches "ANNA"; the password is taken
 * exactly as given.
 */
#include "bnet/loginchecker.h"

#include <QCryptographicHash>

namespace bnet {

namespace {
QByteArray digest(const QString& text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

bool sameDigest(const QByteArray& a, const QByteArray& b) {
    // Digests always have the same length; accumulate instead of returning early.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
}  // namespace

// m_userDigest is computed from m_user, so m_user has to be declared before it in the class.
LoginChecker::LoginChecker(const QString& user, const QString& password)
    : m_user(user.trimmed().toUpper()),
      m_userDigest(digest(m_user)),
      m_passwordDigest(digest(password)),
      m_configured(!m_user.isEmpty() && !password.isEmpty()) {}

bool LoginChecker::check(const QString& user, const QString& password) const {
    const bool userOk = sameDigest(digest(user.trimmed().toUpper()), m_userDigest);
    const bool passwordOk = sameDigest(digest(password), m_passwordDigest);
    // Both comparisons have already run here, so a wrong user name doesn't skip the password
    // check. Without a configured login the answer is false, even for empty input.
    return m_configured && userOk && passwordOk;
}

}  // namespace bnet
