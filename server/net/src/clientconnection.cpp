#include "clientconnection.h"

#include <QLoggingCategory>
#include <QThreadPool>

#include "bnet/protocol.h"
#include "requesthandler.h"

Q_LOGGING_CATEGORY(lcConnection, "balance.net")

namespace bnet {

namespace {
constexpr int kLoginWaitMs = 30000;
// Before login nobody has a reason to send more than a login.
constexpr qint64 kLoginFrameLimit = 64 * 1024;
// Requests are answered one at a time; a client that piles up more is not ours.
constexpr qsizetype kMaxPending = 64;
} // namespace

ClientConnection::ClientConnection(QTcpSocket* socket, const LoginChecker& login,
                                   NetServer::SessionFactory factory, QThreadPool& pool, qint64 frameLimit,
                                   QObject* parent)
    : QObject(parent), m_socket(socket), m_login(login), m_factory(std::move(factory)), m_pool(pool),
      m_codec(std::min(frameLimit, kLoginFrameLimit)), m_frameLimit(frameLimit)
{
    m_socket->setParent(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_peer = m_socket->peerAddress().toString() + QLatin1Char(':') + QString::number(m_socket->peerPort());
    qCInfo(lcConnection, "connection from %s", qPrintable(m_peer));
    connect(m_socket, &QTcpSocket::readyRead, this, &ClientConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_closing = true;
        if (!m_busy)
            finish();
    });
    m_loginTimer.setSingleShot(true);
    connect(&m_loginTimer, &QTimer::timeout, this, [this] {
        if (!m_loggedIn)
            refuse(QStringLiteral("login required"));
    });
    m_loginTimer.start(kLoginWaitMs);
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ClientConnection::onReadyRead, Qt::QueuedConnection);
}

ClientConnection::~ClientConnection() = default;

void ClientConnection::onReadyRead()
{
    if (m_closing)
        return;
    m_codec.feed(m_socket->readAll());
    while (auto frame = m_codec.next())
        m_pending.append(*frame);
    if (m_codec.failed()) {
        dropNow(m_codec.error());
        return;
    }
    if (m_pending.size() > kMaxPending) {
        dropNow(QStringLiteral("more than %1 requests waiting").arg(kMaxPending));
        return;
    }
    processNext();
}

void ClientConnection::processNext()
{
    if (m_busy || m_closing || m_pending.isEmpty())
        return;
    const QCborValue frame = m_pending.takeFirst();
    if (!frame.isMap()) {
        dropNow(QStringLiteral("malformed request: not a map"));
        return;
    }
    const QCborMap request = frame.toMap();
    if (!m_loggedIn) {
        if (request.value(Protocol::kOp).toString() != Protocol::kLogin) {
            qCWarning(lcConnection, "%s: request before login refused", qPrintable(m_peer));
            refuse(QStringLiteral("login required"));
            return;
        }
        runLogin(request);
        return;
    }
    if (request.value(Protocol::kOp).toString() == Protocol::kLogin) {
        refuse(QStringLiteral("already logged in"));
        return;
    }
    runRequest(request);
}

void ClientConnection::runLogin(const QCborMap& request)
{
    const QString user = request.value(Protocol::kUser).toString();
    const QString password = request.value(Protocol::kPassword).toString();
    if (!m_login.check(user, password)) {
        qCWarning(lcConnection, "%s: login refused for user \"%s\"", qPrintable(m_peer), qPrintable(user));
        refuse(QStringLiteral("login refused: unknown user or wrong password"));
        return;
    }
    m_loginTimer.stop();
    m_busy = true;
    m_user = user.trimmed().toUpper();
    m_clientVersion = static_cast<int>(request.value(Protocol::kVersionKey).toInteger(1));
    m_pool.start([this, user = m_user, peer = m_peer] {
        std::shared_ptr<remote::RemoteServer> session;
        QString error;
        try {
            session = m_factory(user, peer);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, session, error] {
                if (session) {
                    m_session = session;
                    m_loggedIn = true;
                    m_codec.setLimit(m_frameLimit);
                    qCInfo(lcConnection, "%s: user \"%s\" logged in", qPrintable(m_peer), qPrintable(m_user));
                    QCborMap ok;
                    ok.insert(Protocol::kOk, true);
                    ok.insert(Protocol::kInTransaction, false);
                    ok.insert(Protocol::kVersionKey, Protocol::kVersion);
                    m_socket->write(FrameCodec::encode(ok));
                    m_busy = false;
                    if (m_closing)
                        finish();
                    else
                        processNext();
                } else {
                    m_busy = false;
                    qCWarning(lcConnection, "%s: no session: %s", qPrintable(m_peer), qPrintable(error));
                    refuse(QStringLiteral("server cannot open a session: ") + error);
                }
            },
            Qt::QueuedConnection);
    });
}

void ClientConnection::runRequest(const QCborMap& request)
{
    m_busy = true;
    std::shared_ptr<remote::RemoteServer> session = m_session;
    m_pool.start([this, session, request, version = m_clientVersion] {
        const bool ok = RequestHandler::handle(
            *session, request,
            [this](QByteArray frame) {
                QMetaObject::invokeMethod(
                    this,
                    [this, frame] {
                        if (m_socket->state() == QAbstractSocket::ConnectedState)
                            m_socket->write(frame);
                    },
                    Qt::QueuedConnection);
            },
            version);
        // The reason went to the client; it may quote row contents, so it is not logged.
        if (!ok)
            qCInfo(lcConnection, "%s: %s failed", qPrintable(m_peer),
                   qPrintable(request.value(Protocol::kOp).toString().left(20)));
        QMetaObject::invokeMethod(this, &ClientConnection::jobFinished, Qt::QueuedConnection);
    });
}

void ClientConnection::jobFinished()
{
    m_busy = false;
    if (!m_closing) {
        processNext();
        return;
    }
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        finish();
    else
        m_socket->disconnectFromHost(); // flushes the last reply; disconnected() finishes
}

void ClientConnection::refuse(const QString& message)
{
    m_closing = true;
    m_pending.clear();
    m_socket->write(RequestHandler::errorFrame(message, false));
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState && !m_busy)
        finish();
}

void ClientConnection::dropNow(const QString& reason)
{
    qCWarning(lcConnection, "%s: connection dropped: %s", qPrintable(m_peer), qPrintable(reason));
    m_closing = true;
    m_pending.clear();
    m_socket->abort();
    if (!m_busy)
        finish();
}

void ClientConnection::stop()
{
    m_closing = true;
    m_pending.clear();
    if (m_busy)
        return; // jobFinished() closes after the reply
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        finish();
    else
        m_socket->disconnectFromHost();
}

void ClientConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_loginTimer.stop();
    const bool hadTransaction = m_session && m_session->inTransaction();
    m_session.reset(); // the session's destructor rolls back what is still open
    if (hadTransaction)
        qCWarning(lcConnection, "%s: closed with an open transaction; rolled back", qPrintable(m_peer));
    qCInfo(lcConnection, "%s: closed", qPrintable(m_peer));
    Q_EMIT closed(this);
}

} // namespace bnet
