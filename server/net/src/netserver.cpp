/*
 * Accepts client sockets, plain or TLS, and wraps each in a ClientConnection that shares the
 * server's pool, throttle, budget and error filter through one context. Connections count as
 * unauthenticated until they log in or close, with limits per address and in total. At the overall
 * connection limit accepting pauses, and a closing connection resumes it. Shutdown goes in stages:
 * stop, wait, interrupt, wait again, then report through stopped().
 */
#include "bnet/netserver.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <stdexcept>

#include "clientconnection.h"
#include "clienttext.h"

Q_LOGGING_CATEGORY(lcServer, "balance.server")

namespace bnet {

namespace {
// After the interrupt, what a command still needs to roll back and return.
constexpr int kInterruptWaitMs = 5000;

QByteArray readFile(const QString& path, const char* what) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("cannot read the TLS ") + what + " " + path.toStdString() + ": " +
                                 f.errorString().toStdString());
    return f.readAll();
}
}  // namespace

// Without a configured requestMemory the budget equals the frame limit.
NetServer::NetServer(const ServerConfig& config, SessionFactory factory, const QStringList& hiddenPaths,
                     QObject* parent)
    : QObject(parent),
      m_config(config),
      m_factory(std::move(factory)),
      m_login(config.loginUser, config.loginPassword),
      m_throttle(std::make_unique<GrowingDelayThrottle>()),
      m_errors(std::make_unique<ErrorFilter>(hiddenPaths)),
      m_budget(std::make_unique<RequestBudget>(config.requestMemory > 0 ? config.requestMemory : config.frameLimit)) {
    // The context holds references to the server's own members, so no connection may outlive the
    // server.
    m_context = std::unique_ptr<ConnectionContext>(
        new ConnectionContext{m_login, *m_throttle, m_factory, m_pool, m_config, *m_errors, *m_budget});
    m_pool.setMaxThreadCount(config.threads);
    m_pool.setExpiryTimeout(60000);
}

// Order matters: connections are told to stop and interrupt first, then the pool drains, and only
// then are they deleted, because a running request may still need its connection. waitForDone()
// has no time limit here.
NetServer::~NetServer() {
    for (ClientConnection* c : std::as_const(m_connections)) {
        c->stop();
        c->interruptRunning();
    }
    m_pool.waitForDone();
    qDeleteAll(m_connections);
}

// Throws std::runtime_error when the login, address, TLS files or port can't be used. The login is
// checked first, so a server without a password doesn't open a port.
void NetServer::listen() {
    if (!m_login.configured())
        throw std::runtime_error("no login password configured: set BALANCE_LOGIN_PASSWORD or [login] password");
    QHostAddress address;
    if (!address.setAddress(m_config.listenAddress))
        throw std::runtime_error("listen address \"" + m_config.listenAddress.toStdString() +
                                 "\" is not an IP address");
    if (m_config.tlsEnabled()) {
        if (!QSslSocket::supportsSsl()) throw std::runtime_error("TLS is configured but this Qt has no TLS backend");
        QSslCertificate cert(readFile(m_config.tlsCertificate, "certificate"), QSsl::Pem);
        QSslKey key(readFile(m_config.tlsKey, "key"), QSsl::Rsa, QSsl::Pem);
        // QSslKey must be told the algorithm and is null when it doesn't fit, so a key that isn't
        // RSA is tried again as EC.
        if (key.isNull()) key = QSslKey(readFile(m_config.tlsKey, "key"), QSsl::Ec, QSsl::Pem);
        if (cert.isNull() || key.isNull()) throw std::runtime_error("the TLS certificate or key is not valid PEM");
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(cert);
        ssl.setPrivateKey(key);
        // Clients aren't asked for a certificate; they identify themselves by the login.
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto* sslServer = new QSslServer(this);
        sslServer->setSslConfiguration(ssl);
        connect(sslServer, &QSslServer::errorOccurred, this, [](QSslSocket* s, QAbstractSocket::SocketError) {
            qCWarning(lcServer, "TLS error from %s: %s", qPrintable(s->peerAddress().toString()),
                      qPrintable(s->errorString()));
        });
        m_server = sslServer;
    } else {
        m_server = new QTcpServer(this);
    }
    // Fires once a socket is in the pending queue, which for TLS is after the handshake.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &NetServer::acceptPending);
    // Out of descriptors Qt stops accepting for good; try again shortly instead.
    connect(m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        qCWarning(lcServer, "accepting a connection failed: %s", qPrintable(m_server->errorString()));
        m_server->pauseAccepting();
        m_paused = true;
        QTimer::singleShot(200, this, &NetServer::resumeAccepting);
    });
    if (!m_server->listen(address, m_config.port))
        throw std::runtime_error("cannot listen on " + m_config.listenAddress.toStdString() + ":" +
                                 std::to_string(m_config.port) + ": " + m_server->errorString().toStdString());
    qCInfo(lcServer, "listening on %s:%u%s", qPrintable(address.toString()), unsigned(m_server->serverPort()),
           m_config.tlsEnabled() ? " (TLS)" : "");
}

// 0 before listen(). With a configured port of 0 this gives the port the system picked.
quint16 NetServer::port() const {
    return m_server ? m_server->serverPort() : 0;
}

QHostAddress NetServer::address() const {
    return m_server ? m_server->serverAddress() : QHostAddress();
}

void NetServer::acceptPending() {
    while (m_server->hasPendingConnections()) {
        // A connectionLimit of 0 or less means no limit. Refused connections count too until their
        // closed signal has been handled.
        if (m_config.connectionLimit > 0 && m_connections.size() >= m_config.connectionLimit) {
            // The rest wait in the backlog until a connection closes.
            if (!m_paused)
                qCWarning(lcServer, "%d connections open: not accepting more for now", int(m_connections.size()));
            m_server->pauseAccepting();
            m_paused = true;
            return;
        }
        QTcpSocket* socket = m_server->nextPendingConnection();
        // A socket that was still queued when shutdown began is dropped without a reply.
        if (m_stopping) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* c = new ClientConnection(socket, *m_context, this);
        m_connections.insert(c);
        // Queued, so the connection is removed and scheduled for deletion from the event loop, not
        // while its own code is still emitting the signal.
        connect(c, &ClientConnection::closed, this, &NetServer::connectionClosed, Qt::QueuedConnection);
        connect(c, &ClientConnection::loggedInNow, this, &NetServer::connectionLoggedIn);
        const QString peer = c->peerAddress();
        int& fromPeer = m_unauthenticatedByPeer[peer];
        ++fromPeer;
        m_unauthenticated.insert(c);
        // The count already includes this connection: with a limit of 5, the sixth is turned away.
        // It stays registered until it reports closed.
        if (fromPeer > m_config.unauthenticatedPerPeer)
            c->turnAway(
                QStringLiteral("来自该地址的未登录连接过多，请稍后再试 (too many connections from this address)"));
        else if (m_unauthenticated.size() > m_config.unauthenticatedTotal)
            c->turnAway(QStringLiteral("服务器的未登录连接过多，请稍后再试 (too many connections)"));
    }
}

void NetServer::leaveUnauthenticated(ClientConnection* connection) {
    // Runs at login and again at close; the second call stops here, so the address is counted down
    // once.
    if (!m_unauthenticated.remove(connection)) return;
    auto it = m_unauthenticatedByPeer.find(connection->peerAddress());
    // Dropping an address at zero keeps the map from growing with each new client address.
    if (it != m_unauthenticatedByPeer.end() && --it.value() <= 0) m_unauthenticatedByPeer.erase(it);
}

void NetServer::connectionLoggedIn(ClientConnection* connection) {
    leaveUnauthenticated(connection);
}

// Reached from the retry timer and from each closed connection. If the limit still holds, m_paused
// stays set and the next close tries again.
void NetServer::resumeAccepting() {
    if (!m_paused || m_stopping || !m_server) return;
    if (m_config.connectionLimit > 0 && m_connections.size() >= m_config.connectionLimit) return;
    m_paused = false;
    m_server->resumeAccepting();
    // Sockets already in the queue send no new signal, so they are fetched here.
    acceptPending();
}

void NetServer::connectionClosed(ClientConnection* connection) {
    // Needs the connection's peer address, so it comes before the deletion is scheduled.
    leaveUnauthenticated(connection);
    if (m_connections.remove(connection)) connection->deleteLater();
    if (m_stopping && m_connections.isEmpty())
        Q_EMIT stopped(true);
    else
        resumeAccepting();
}

void NetServer::shutdown() {
    if (m_stopping) return;
    m_stopping = true;
    if (m_server) m_server->close();
    qCInfo(lcServer, "shutting down: %d connection(s) open", int(m_connections.size()));
    if (m_connections.isEmpty()) {
        // Queued, so stopped() arrives after shutdown() has returned, as it does when connections
        // are open.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT stopped(true); }, Qt::QueuedConnection);
        return;
    }
    // Walks a copy, so changes to m_connections can't invalidate the loop.
    for (ClientConnection* c : QSet<ClientConnection*>(m_connections)) c->stop();
    // With a shutdownWaitMs of 10000, commands are interrupted after 10 s and stopped(false)
    // follows at 15 s if a connection is still open. Once the last one closes, connectionClosed()
    // emits stopped(true), and the timers then find nothing to do.
    QTimer::singleShot(m_config.shutdownWaitMs, this, [this] {
        if (m_connections.isEmpty()) return;
        qCWarning(lcServer, "shutdown: %d command(s) still running; stopping them", int(m_connections.size()));
        for (ClientConnection* c : QSet<ClientConnection*>(m_connections)) c->interruptRunning();
        QTimer::singleShot(kInterruptWaitMs, this, [this] {
            if (m_connections.isEmpty()) return;
            qCWarning(lcServer, "shutdown: %d connection(s) still busy; giving up waiting", int(m_connections.size()));
            Q_EMIT stopped(false);
        });
    });
}

}  // namespace bnet
