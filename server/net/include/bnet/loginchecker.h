#pragma once
// Checks a login against the one configured user. Both user and password are
// compared as digests in constant time, so neither the length nor the first
// differing byte shows in the timing. The password is held only here.

#include <QByteArray>
#include <QString>

#include "bnet/net_export.h"

namespace bnet {

class BNET_NET_EXPORT LoginChecker {
public:
    LoginChecker() = default;
    LoginChecker(const QString& user, const QString& password);

    // No password configured: every login is refused.
    bool configured() const { return m_configured; }
    bool check(const QString& user, const QString& password) const;
    const QString& user() const { return m_user; }

private:
    QString m_user;
    QByteArray m_userDigest;
    QByteArray m_passwordDigest;
    bool m_configured = false;
};

}  // namespace bnet
