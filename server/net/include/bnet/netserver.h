#pragma once
// The TCP (optionally TLS) front of the server core. Sockets live on the thread
// that owns the NetServer; every command runs on a pool thread, one at a time per
// connection, so a slow query never stalls the other clients.

#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <functional>
#include <memory>

#include "bnet/net_export.h"
#include "bnet/loginchecker.h"
#include "bnet/serverconfig.h"
#include "remote/remoteserver.h"

class QTcpServer;

namespace bnet {

class ClientConnection;

class BNET_NET_EXPORT NetServer : public QObject {
    Q_OBJECT
public:
    // Called on a pool thread after a successful login, with the peer's address:port (the
    // workstation the audit trail records); may throw to refuse.
    using SessionFactory =
        std::function<std::shared_ptr<remote::RemoteServer>(const QString& user, const QString& peer)>;

    NetServer(const ServerConfig& config, SessionFactory factory, QObject* parent = nullptr);
    ~NetServer() override;

    // Throws std::runtime_error with the reason when the port cannot be opened or
    // the TLS certificate or key cannot be read.
    void listen();
    quint16 port() const;
    QHostAddress address() const;
    int connectionCount() const { return static_cast<int>(m_connections.size()); }

    // Stops accepting; running commands finish, then every connection closes and
    // its session goes (an open transaction is rolled back). Emits stopped().
    void shutdown();

Q_SIGNALS:
    void stopped();

private:
    void acceptPending();
    void connectionClosed(ClientConnection* connection);

    ServerConfig m_config;
    SessionFactory m_factory;
    LoginChecker m_login;
    QThreadPool m_pool;
    QTcpServer* m_server = nullptr;
    QSet<ClientConnection*> m_connections;
    bool m_stopping = false;
};

} // namespace bnet
