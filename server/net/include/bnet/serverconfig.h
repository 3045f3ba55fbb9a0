#pragma once
// Settings of one balance-server process, read from a small INI file:
//
//   [server]  port=8866  listen=127.0.0.1  tls_cert=…  tls_key=…  frame_limit=67108864
//             write_wait_ms=5000  threads=64
//   [login]   user=ST  password=…        (BALANCE_LOGIN_PASSWORD overrides the file)
//   [databases] 1=/path/other.db …      (numbers without an entry use the main database)

#include <QMap>
#include <QString>

#include "bnet/net_export.h"

namespace bnet {

class BNET_NET_EXPORT ServerConfig {
public:
    quint16 port = 8866;
    QString listenAddress = QStringLiteral("127.0.0.1");
    QString tlsCertificate;
    QString tlsKey;
    qint64 frameLimit = 64 * 1024 * 1024;
    int writeWaitMs = 5000;
    int threads = 64;
    QString loginUser = QStringLiteral("ST");
    QString loginPassword;
    QMap<int, QString> databases;

    bool tlsEnabled() const { return !tlsCertificate.isEmpty() || !tlsKey.isEmpty(); }

    // Reads the file (when given) and then the environment. Throws std::runtime_error
    // naming the key of any value it cannot use.
    static ServerConfig load(const QString& iniPath);
};

} // namespace bnet
