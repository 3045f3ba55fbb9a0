#pragma once
// The TCP (optionally TLS) front of the server core. Sockets live on the thread
// that owns the NetServer; every command runs on a pool thread, one at a time per
// connection, so a slow query never stalls the other clients.
//
// Limits: connections not yet logged in are capped per address and in all, and get
// a short time to log in; login attempts of one address are spaced out after
// failures (LoginThrottle); connections beyond the descriptor budget wait in the
// listen backlog.

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <functional>
#include <memory>

#include "bnet/net_export.h"
#include "bnet/loginchecker.h"
#include "bnet/loginthrottle.h"
#include "bnet/serverconfig.h"
#include "remote/remoteserver.h"

class QTcpServer;

namespace bnet {

class ClientConnection;
class ErrorFilter;
class RequestBudget;
struct ConnectionContext;

class BNET_NET_EXPORT NetServer : public QObject {
    Q_OBJECT
public:
    struct OpenedSession {
        std::shared_ptr<remote::RemoteServer> session;
        // From any thread: stops what the session runs now, for a client that went away.
        std::function<void()> interrupt;
    };
    // Called on a pool thread after a successful login, with the peer's address:port (the
    // workstation the audit trail records); may throw to refuse.
    using SessionFactory = std::function<OpenedSession(const QString& user, const QString& peer)>;

    // hiddenPaths: files whose paths never reach a client (the databases).
    NetServer(const ServerConfig& config, SessionFactory factory, const QStringList& hiddenPaths = {},
              QObject* parent = nullptr);
    ~NetServer() override;

    // Throws std::runtime_error with the reason when the port cannot be opened or
    // the TLS certificate or key cannot be read.
    void listen();
    quint16 port() const;
    QHostAddress address() const;
    int connectionCount() const { return static_cast<int>(m_connections.size()); }

    // Stops accepting; running commands get the configured time to finish, then they
    // are interrupted (their work rolled back); every connection closes and its
    // session goes (an open transaction is rolled back). Emits stopped(), with clean
    // false when a command was still running at the end.
    void shutdown();

Q_SIGNALS:
    void stopped(bool clean);

private:
    void acceptPending();
    void connectionClosed(ClientConnection* connection);
    void connectionLoggedIn(ClientConnection* connection);
    void leaveUnauthenticated(ClientConnection* connection);
    void resumeAccepting();

    ServerConfig m_config;
    SessionFactory m_factory;
    LoginChecker m_login;
    std::unique_ptr<LoginThrottle> m_throttle;
    std::unique_ptr<ErrorFilter> m_errors;
    std::unique_ptr<RequestBudget> m_budget;
    std::unique_ptr<ConnectionContext> m_context;
    QThreadPool m_pool;
    QTcpServer* m_server = nullptr;
    QSet<ClientConnection*> m_connections;
    QSet<ClientConnection*> m_unauthenticated;
    QHash<QString, int> m_unauthenticatedByPeer;
    bool m_stopping = false;
    bool m_paused = false;
};

}  // namespace bnet
