/*
 * Converts between connection text and ConnectionString. parse handles the embedded form first,
 * then leaves host and port syntax to QUrl, and sends bad input to refuse, which throws; toString
 * writes the matching form back.
 */
#include "platform/connectionstring.h"

#include <QUrl>

#include "remote/remoteserver.h"

namespace platform {

namespace {
// Being noreturn, it lets parse go on after a check as if the value were good.
[[noreturn]] void refuse(const QString& text, const QString& why) {
    throw RemoteError(QStringLiteral("connection string \"%1\" %2; expected embedded:/path/balance.db or "
                                     "tcp://host:8866 (tls://host:8866 for TLS)")
                          .arg(text, why)
                          .toStdString());
}
}  // namespace

ConnectionString ConnectionString::parse(const QString& text) {
    const QString t = text.trimmed();
    ConnectionString c;
    if (t.startsWith(QLatin1StringView("embedded:"), Qt::CaseInsensitive)) {
        c.kind = Kind::Embedded;
        c.path = t.mid(9);
        if (c.path.startsWith(QLatin1StringView("//"))) c.path = c.path.mid(2);  // embedded:///abs/path
        if (c.path.isEmpty()) refuse(text, QStringLiteral("names no database file"));
        return c;
    }
    const qsizetype sep = t.indexOf(QLatin1StringView("://"));
    if (sep < 0) refuse(text, QStringLiteral("has no scheme"));
    const QString scheme = t.left(sep).toLower();
    if (scheme == QLatin1StringView("tcp"))
        c.kind = Kind::Tcp;
    else if (scheme == QLatin1StringView("tls"))
        c.kind = Kind::Tls;
    else
        refuse(text, QStringLiteral("has an unknown scheme"));
    // The scheme is already decided, so both kinds are parsed under tcp. Strict mode rejects
    // malformed text instead of repairing it.
    const QUrl url(QStringLiteral("tcp://") + t.mid(sep + 3), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1StringView("/")) ||
        url.hasQuery() || !url.userInfo().isEmpty())
        refuse(text, QStringLiteral("is not host:port"));
    c.host = url.host();
    const int port = url.port(kDefaultPort);
    // A missing port has become 8866 by now; an explicit 0 is refused.
    if (port <= 0 || port > 65535) refuse(text, QStringLiteral("has a bad port"));
    c.port = static_cast<quint16>(port);
    return c;
}

QString ConnectionString::toString() const {
    const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    switch (kind) {
    case Kind::Embedded:
        return QLatin1StringView("embedded:") + path;
    case Kind::Tcp:
        return QStringLiteral("tcp://%1:%2").arg(h).arg(port);
    case Kind::Tls:
        return QStringLiteral("tls://%1:%2").arg(h).arg(port);
    }
    return QString();
}

}  // namespace platform
