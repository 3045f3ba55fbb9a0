#pragma once
// One client socket: reads frames, checks the login (at the throttle's pace), hands
// each request to the pool and writes the replies back (at the client's pace).
// Never deleted while a request is running.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

#include "bnet/framecodec.h"
#include "bnet/loginchecker.h"
#include "bnet/loginthrottle.h"
#include "bnet/netserver.h"
#include "clienttext.h"
#include "requestbudget.h"

class QThreadPool;

namespace bnet {

class OutputWindow;

// What every connection of one server shares.
struct ConnectionContext {
    const LoginChecker& login;
    LoginThrottle& throttle;
    NetServer::SessionFactory factory;
    QThreadPool& pool;
    const ServerConfig& config;
    const ErrorFilter& errors;
    RequestBudget& budget;
};

class ClientConnection : public QObject {
    Q_OBJECT
public:
    ClientConnection(QTcpSocket* socket, const ConnectionContext& context, QObject* parent);
    ~ClientConnection() override;

    // Finish the running request, then close.
    void stop();
    // The running request stops now (its work is rolled back); for a shutdown that waited.
    void interruptRunning();
    // Refuses the connection before anything is read (too many connections).
    void turnAway(const QString& message);

    bool loggedIn() const { return m_loggedIn; }
    bool busy() const { return m_busy; }
    const QString& peerAddress() const { return m_peerAddress; }

Q_SIGNALS:
    void loggedInNow(bnet::ClientConnection* self);
    void closed(bnet::ClientConnection* self);

private:
    void onReadyRead();
    // Feeds the codec up to the end of the current frame at a time; false while a large
    // frame waits for room in the request budget.
    bool readFrames();
    void giveBackBudget();
    void processNext();
    void runLogin(const QCborMap& request);
    void checkLogin(const QCborMap& request);
    void runRequest(QByteArray payload);
    void jobFinished();
    void idleTransactionExpired();
    void refuse(const QString& message);
    void dropNow(const QString& reason);
    void finish();

    QTcpSocket* m_socket;
    const ConnectionContext& m_ctx;
    FrameCodec m_codec;
    std::shared_ptr<remote::RemoteServer> m_session;
    std::function<void()> m_interrupt;
    std::shared_ptr<OutputWindow> m_window;
    QList<QByteArray> m_pending;  // request frames, not yet decoded
    QTimer m_loginTimer;
    QTimer m_idleTimer;
    QElapsedTimer m_since;
    QString m_peer;         // address:port, for the log
    QString m_peerAddress;  // address, for the throttle and the limits
    QString m_user;
    int m_clientVersion = 1;
    qint64 m_frameLeft = 0;  // bytes of the current frame (length and payload) not yet read
    qint64 m_charged = 0;    // taken from the request budget for the frame being read or run
    bool m_busy = false;
    bool m_loggedIn = false;
    bool m_closing = false;
    bool m_finished = false;
};

}  // namespace bnet
