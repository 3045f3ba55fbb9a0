#pragma once
// One client socket: reads frames, checks the login, hands each request to the
// pool and writes the replies back. Never deleted while a request is running.

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

#include "bnet/framecodec.h"
#include "bnet/loginchecker.h"
#include "bnet/netserver.h"

class QThreadPool;

namespace bnet {

class ClientConnection : public QObject {
    Q_OBJECT
public:
    ClientConnection(QTcpSocket* socket, const LoginChecker& login, NetServer::SessionFactory factory,
                     QThreadPool& pool, qint64 frameLimit, QObject* parent);
    ~ClientConnection() override;

    // Finish the running request (if any), then close.
    void stop();

Q_SIGNALS:
    void closed(bnet::ClientConnection* self);

private:
    void onReadyRead();
    void processNext();
    void runLogin(const QCborMap& request);
    void runRequest(const QCborMap& request);
    void jobFinished();
    void refuse(const QString& message);
    void dropNow(const QString& reason);
    void finish();

    QTcpSocket* m_socket;
    const LoginChecker& m_login;
    NetServer::SessionFactory m_factory;
    QThreadPool& m_pool;
    FrameCodec m_codec;
    qint64 m_frameLimit;
    std::shared_ptr<remote::RemoteServer> m_session;
    QList<QCborValue> m_pending;
    QTimer m_loginTimer;
    QString m_peer;
    QString m_user;
    int m_clientVersion = 1;
    bool m_busy = false;
    bool m_loggedIn = false;
    bool m_closing = false;
    bool m_finished = false;
};

} // namespace bnet
