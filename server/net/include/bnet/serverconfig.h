#pragma once
// Settings of one balance-server process, read from a small INI file:
//
//   [server]  port=8866  listen=127.0.0.1  tls_cert=…  tls_key=…  frame_limit=16777216
//             write_wait_ms=5000  threads=64  statement_limit_ms=300000  idle_transaction_ms=120000
//             login_wait_ms=10000  unauthenticated_per_peer=16  unauthenticated_total=256
//             db_connections=0  result_limit=268435456  shutdown_wait_ms=10000  request_memory=0
//   [login]   user=ST  password=…        (BALANCE_LOGIN_PASSWORD overrides the file)
//   [databases] 1=/path/other.db …      (numbers without an entry use the main database)

#include <QMap>
#include <QString>
#include <QStringList>

#include "bnet/net_export.h"

namespace bnet {

class BNET_NET_EXPORT ServerConfig {
public:
    quint16 port = 8866;
    QString listenAddress = QStringLiteral("127.0.0.1");
    QString tlsCertificate;
    QString tlsKey;
    qint64 frameLimit = 16 * 1024 * 1024;
    int writeWaitMs = 5000;
    int threads = 64;
    // One command's longest run; 0: none.
    int statementLimitMs = 300000;
    // A transaction without a request for this long is rolled back and its connection closed.
    int idleTransactionMs = 120000;
    // Time a new connection has to log in.
    int loginWaitMs = 10000;
    // Connections not yet logged in, from one address and in all.
    int unauthenticatedPerPeer = 16;
    int unauthenticatedTotal = 256;
    // SQLite connections per database file shared by the sessions; 0: threads + 8.
    int dbConnections = 0;
    // Bytes of large requests (over 256 KiB) read or run at once over all connections;
    // 0: frame_limit. Others wait unread.
    qint64 requestMemory = 0;
    // A version 1 client gets its result whole; larger ones are refused.
    qint64 resultLimit = 256 * 1024 * 1024;
    // After SIGTERM: how long running commands get after they were told to stop.
    int shutdownWaitMs = 10000;
    // Set at start from the descriptor limit: connections beyond it wait in the backlog.
    int connectionLimit = 0;
    // Things to say at start (a configuration file others may read).
    QStringList warnings;
    QString loginUser = QStringLiteral("ST");
    QString loginPassword;
    QMap<int, QString> databases;

    bool tlsEnabled() const { return !tlsCertificate.isEmpty() || !tlsKey.isEmpty(); }

    // Reads the file (when given) and then the environment. Throws std::runtime_error
    // naming the key of any value it cannot use.
    static ServerConfig load(const QString& iniPath);
    // For the server: a file holding the login password that every user of the computer
    // may read stops the start (std::runtime_error); one its group may read adds a warning.
    void requirePrivateFile(const QString& iniPath);
};

}  // namespace bnet
