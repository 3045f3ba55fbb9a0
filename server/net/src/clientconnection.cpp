/*
 * Serves one client socket from its first byte to its close. Incoming bytes are cut into frames
 * that queue in m_pending, and processNext takes them one at a time: first a throttled login, then
 * requests that run on a pool thread and send their frames and completion back as queued calls.
 * m_busy marks a login delay, a session being opened or a running request; m_closing stops new
 * work. Closing while busy leaves finish() to whatever clears m_busy, so the object outlasts its
 * job, and finish() takes effect once.
 */
#include "clientconnection.h"

#include <QLoggingCategory>
#include <QThreadPool>
#include <QtEndian>

#include "bnet/protocol.h"
#include "outputwindow.h"
#include "requestdecoder.h"
#include "requesthandler.h"

Q_LOGGING_CATEGORY(lcConnection, "balance.net")

namespace bnet {

namespace {
// Before login nobody has a reason to send more than a login.
constexpr qint64 kLoginFrameLimit = 64 * 1024;
// Requests are answered one at a time; a client that piles up more is not ours.
constexpr qsizetype kMaxPending = 64;
// Reply bytes on their way to one client before the command producing them waits.
constexpr qint64 kOutputWindow = 4 * 1024 * 1024;
// A client that takes nothing of its reply for this long is given up.
constexpr std::chrono::seconds kStalledReader{120};
}  // namespace

ClientConnection::ClientConnection(QTcpSocket* socket, const ConnectionContext& context, QObject* parent)
    : QObject(parent),
      m_socket(socket),
      m_ctx(context),
      m_codec(std::min(context.config.frameLimit, kLoginFrameLimit)),
      m_window(std::make_shared<OutputWindow>(kOutputWindow, kStalledReader)) {
    m_socket->setParent(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Unread requests stay in the kernel, not in this process (see readFrames).
    m_socket->setReadBufferSize(256 * 1024);
    m_peerAddress = m_socket->peerAddress().toString();
    m_peer = m_peerAddress + QLatin1Char(':') + QString::number(m_socket->peerPort());
    qCInfo(lcConnection, "connection from %s", qPrintable(m_peer));
    connect(m_socket, &QTcpSocket::readyRead, this, &ClientConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) { m_window->written(n); });
    // A job on the pool still uses this object, so a busy connection is only marked closed here;
    // the job's queued completion, or the login delay's timer, calls finish() later.
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_closing = true;
        m_window->close();
        if (m_busy) {
            // Whatever it runs is for nobody now; it stops and rolls back.
            if (m_interrupt) m_interrupt();
            return;
        }
        finish();
    });
    m_loginTimer.setSingleShot(true);
    connect(&m_loginTimer, &QTimer::timeout, this, [this] {
        if (!m_loggedIn) refuse(QStringLiteral("登录超时 (login required)"));
    });
    m_loginTimer.start(m_ctx.config.loginWaitMs);
    m_since.start();
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &ClientConnection::idleTransactionExpired);
    // Bytes that arrived before readyRead was connected raise no new signal of their own. The call
    // is queued so that it runs after the constructor has returned and the creator can connect to
    // this object's signals.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ClientConnection::onReadyRead, Qt::QueuedConnection);
}

ClientConnection::~ClientConnection() = default;

void ClientConnection::turnAway(const QString& message) {
    qCWarning(lcConnection, "%s: turned away: %s", qPrintable(m_peer), qPrintable(message));
    refuse(message);
}

// Moves bytes from the socket to the codec without crossing a frame boundary. m_frameLeft counts
// what the current frame still lacks, header included: a length of 1000 sets it to 1004, and
// reading 600 bytes leaves 404. False means that a large frame has to wait; its header was only
// peeked at, so the next call starts again from the same four bytes.
bool ClientConnection::readFrames() {
    while (m_socket->bytesAvailable() > 0) {
        if (m_frameLeft == 0) {
            if (m_socket->bytesAvailable() < 4) return true;  // the rest of the length comes with the next readyRead
            const QByteArray head = m_socket->peek(4);
            const qint64 length = qFromBigEndian<quint32>(head.constData());
            // Lengths above the codec's limit are not charged to the budget, since such a frame is
            // never going to run; feeding it lets the codec report the error.
            const bool large = m_loggedIn && length > RequestBudget::kSmallRequest && length <= m_codec.limit();
            if (large && m_charged > 0)
                return false;  // after the large request before it has run (jobFinished reads on)
            if (large) {
                // The budget may call back after this connection is gone, hence the QPointer. The
                // callback only queues another onReadyRead, which asks for the budget again.
                QPointer<ClientConnection> self(this);
                if (!m_ctx.budget.take(length, [self] {
                        if (self) QMetaObject::invokeMethod(self, &ClientConnection::onReadyRead, Qt::QueuedConnection);
                    })) {
                    return false;
                }
                m_charged = length;
            }
            m_frameLeft = 4 + length;
        }
        const QByteArray bytes = m_socket->read(std::min(m_frameLeft, m_socket->bytesAvailable()));
        m_frameLeft -= bytes.size();
        m_codec.feed(bytes);
        if (m_codec.failed()) return true;
        if (m_frameLeft == 0 && m_charged > 0) return true;  // one large request at a time per connection
    }
    return true;
}

// Zeroing m_charged makes a second call harmless: both jobFinished and finish come here, and the
// same bytes must not be returned twice.
void ClientConnection::giveBackBudget() {
    if (m_charged > 0) {
        m_ctx.budget.giveBack(m_charged);
        m_charged = 0;
    }
}

void ClientConnection::onReadyRead() {
    if (m_closing) return;
    readFrames();
    while (auto payload = m_codec.nextPayload()) m_pending.append(*payload);
    if (m_codec.failed()) {
        // The oversize case is recognised by the opening words of the codec's message, so the two
        // texts must stay in step. It gets an explanation before the close; other framing errors
        // cut the connection without a reply.
        if (m_codec.error().startsWith(QLatin1StringView("frame of"))) {
            qCWarning(lcConnection, "%s: %s", qPrintable(m_peer), qPrintable(m_codec.error()));
            refuse(QStringLiteral("请求过大：超过服务器允许的 %1 字节，连接已关闭；请分批提交 (request too large)")
                       .arg(m_codec.limit()));
            return;
        }
        dropNow(m_codec.error());
        return;
    }
    if (m_pending.size() > kMaxPending) {
        dropNow(QStringLiteral("more than %1 requests waiting").arg(kMaxPending));
        return;
    }
    processNext();
}

void ClientConnection::processNext() {
    // Does nothing while a job runs, which keeps replies in request order; callers may therefore
    // call it freely after any change of state.
    if (m_busy || m_closing || m_pending.isEmpty()) return;
    QByteArray payload = m_pending.takeFirst();
    if (m_loggedIn) {
        runRequest(std::move(payload));  // decoded on the pool thread: it may be large
        return;
    }
    QCborMap request;
    try {
        request = decodeRequest(payload).members;
    } catch (const std::exception& e) {
        dropNow(QString::fromUtf8(e.what()));
        return;
    }
    if (request.value(Protocol::kOp).toString() != Protocol::kLogin) {
        qCWarning(lcConnection, "%s: request before login refused", qPrintable(m_peer));
        refuse(QStringLiteral("login required"));
        return;
    }
    runLogin(request);
}

// The time left is what remains of the login limit less 100 ms, so that a granted turn comes
// before the login timer fires. With a limit of 10000 ms and 3000 ms gone, a turn up to 6900 ms
// away is accepted.
void ClientConnection::runLogin(const QCborMap& request) {
    // Attempts of one address are checked one after another, spaced out after failures.
    const auto left =
        std::chrono::milliseconds(std::max<qint64>(0, m_ctx.config.loginWaitMs - m_since.elapsed() - 100));
    const std::optional<std::chrono::milliseconds> wait = m_ctx.throttle.reserve(m_peerAddress, left);
    if (!wait) {
        qCWarning(lcConnection, "%s: login attempt refused unchecked: too many from this address", qPrintable(m_peer));
        refuse(QStringLiteral("登录尝试过于频繁，请稍后再试 (too many login attempts)"));
        return;
    }
    if (wait->count() <= 0) {
        checkLogin(request);
        return;
    }
    // Busy during the delay: further frames only queue, and a disconnect leaves the finishing to
    // this timer.
    m_busy = true;
    QTimer::singleShot(*wait, this, [this, request] {
        m_busy = false;
        if (m_closing)
            finish();
        else
            checkLogin(request);
    });
}

void ClientConnection::checkLogin(const QCborMap& request) {
    const QString user = request.value(Protocol::kUser).toString();
    const QString password = request.value(Protocol::kPassword).toString();
    if (!m_ctx.login.check(user, password)) {
        m_ctx.throttle.failed(m_peerAddress);
        qCWarning(lcConnection, "%s: login refused for user \"%s\"", qPrintable(m_peer), qPrintable(logSafe(user)));
        refuse(QStringLiteral("login refused: unknown user or wrong password"));
        return;
    }
    m_ctx.throttle.succeeded(m_peerAddress);
    // Stopped before the session is opened, so a slow factory does not count against the client's
    // time to log in.
    m_loginTimer.stop();
    m_busy = true;
    m_user = user.trimmed().toUpper();
    // A login that names no version is taken as version 1.
    m_clientVersion = static_cast<int>(request.value(Protocol::kVersionKey).toInteger(1));
    m_ctx.pool.start([this, user = m_user, peer = m_peer] {
        NetServer::OpenedSession opened;
        QString error;
        try {
            opened = m_ctx.factory(user, peer);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // Back to the connection's thread, where the members may be changed. The session is stored
        // even if the connection began closing meanwhile, and finish() then releases it.
        QMetaObject::invokeMethod(
            this,
            [this, opened, error] {
                m_busy = false;
                if (!opened.session) {
                    // The reason may name the server's files: the log has it, the client does not.
                    qCWarning(lcConnection, "%s: no session: %s", qPrintable(m_peer), qPrintable(error));
                    refuse(ErrorFilter::genericMessage());
                    return;
                }
                m_session = opened.session;
                m_interrupt = opened.interrupt;
                m_loggedIn = true;
                // The small pre-login frame limit ends here, before processNext can start a
                // request.
                m_codec.setLimit(m_ctx.config.frameLimit);
                qCInfo(lcConnection, "%s: user \"%s\" logged in", qPrintable(m_peer), qPrintable(logSafe(m_user)));
                Q_EMIT loggedInNow(this);
                QCborMap ok;
                ok.insert(Protocol::kOk, true);
                ok.insert(Protocol::kInTransaction, false);
                ok.insert(Protocol::kVersionKey, Protocol::kVersion);
                m_socket->write(FrameCodec::encode(ok));
                m_socket->flush();
                if (m_closing)
                    finish();
                else
                    processNext();
            },
            Qt::QueuedConnection);
    });
}

void ClientConnection::runRequest(QByteArray payload) {
    m_busy = true;
    m_idleTimer.stop();
    // The job holds its own reference, so the session survives until the command ends even if
    // m_session is reset.
    std::shared_ptr<remote::RemoteServer> session = m_session;
    std::shared_ptr<OutputWindow> window = m_window;
    // Shared because copies of the sink must see the same flag. The first refused frame throws to
    // end the command; later ones, such as the error reply that follows, are dropped quietly
    // instead of throwing again.
    auto abandoned = std::make_shared<bool>(false);
    const RequestHandler::FrameSink sink = [this, window, abandoned](QByteArray frame) {
        if (*abandoned) return;
        if (!window->admit(frame.size())) {
            *abandoned = true;
            // Ends the command that produces the rows; its work is rolled back.
            throw remote::RemoteError("the client stopped reading its reply");
        }
        // Frames are posted to the same object as jobFinished, and Qt delivers such events in
        // posting order, so the whole reply is written before the next request starts.
        QMetaObject::invokeMethod(
            this,
            [this, frame, window] {
                if (m_socket->state() == QAbstractSocket::ConnectedState) {
                    m_socket->write(frame);
                    m_socket->flush();  // now, not on the event loop's next round
                } else {
                    // No bytesWritten will come for a frame that is not sent, so its size is
                    // credited to the window by hand.
                    window->written(frame.size());
                }
            },
            Qt::QueuedConnection);
    };
    m_ctx.pool.start([this, session, payload = std::move(payload), sink, version = m_clientVersion]() mutable {
        // Each early return has to call this as well; without it m_busy stays set and the
        // connection neither goes on nor finishes.
        const auto finished = [this] {
            QMetaObject::invokeMethod(this, &ClientConnection::jobFinished, Qt::QueuedConnection);
        };
        DecodedRequest request;
        try {
            request = decodeRequest(payload);
        } catch (const MalformedRequest& e) {
            // Queued ahead of jobFinished: dropNow aborts the socket while m_busy is still set,
            // then jobFinished finds it unconnected and finishes.
            QMetaObject::invokeMethod(
                this, [this, why = QString::fromUtf8(e.what())] { dropNow(why); }, Qt::QueuedConnection);
            finished();
            return;
        } catch (const remote::RemoteError& e) {
            sink(RequestHandler::errorFrame(QString::fromUtf8(e.what()), session->inTransaction()));
            finished();
            return;
        }
        payload = QByteArray();  // only the decoded form from here on
        const QString op = request.members.value(Protocol::kOp).toString().left(20);
        if (op == Protocol::kLogin) {
            QMetaObject::invokeMethod(
                this, [this] { refuse(QStringLiteral("already logged in")); }, Qt::QueuedConnection);
            finished();
            return;
        }
        RequestHandler::Limits limits;
        limits.resultBytes = m_ctx.config.resultLimit;
        const bool ok = RequestHandler::handle(*session, request, sink, version, m_ctx.errors, limits);
        // The reason went to the client; it may quote row contents, so it is not logged.
        if (!ok) qCInfo(lcConnection, "%s: %s failed", qPrintable(m_peer), qPrintable(logSafe(op, 20)));
        finished();
    });
}

void ClientConnection::jobFinished() {
    m_busy = false;
    // The large frame is the last one read; once nothing waits behind it, it has run.
    if (m_frameLeft == 0 && m_pending.isEmpty()) giveBackBudget();
    if (m_window->stalled() && !m_closing) {
        dropNow(QStringLiteral("the client read nothing of its reply for %1 s").arg(kStalledReader.count()));
        return;
    }
    if (!m_closing) {
        // Started before processNext, because runRequest stops the timer again when another
        // request is already waiting.
        if (m_session && m_session->inTransaction()) m_idleTimer.start(m_ctx.config.idleTransactionMs);
        processNext();
        // Bytes left in the socket raise no further readyRead by themselves, so reading has to be
        // resumed here.
        if (!m_busy && m_socket->bytesAvailable() > 0) onReadyRead();  // what waited behind a large request
        return;
    }
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        finish();
    else
        m_socket->disconnectFromHost();  // flushes the last reply; disconnected() finishes
}

void ClientConnection::idleTransactionExpired() {
    if (m_busy || m_closing || !m_session || !m_session->inTransaction()) return;
    qCWarning(lcConnection, "%s: transaction idle for %d ms; rolled back and closed", qPrintable(m_peer),
              m_ctx.config.idleTransactionMs);
    // Rolled back now, not when the socket is finally gone: other writers are waiting.
    m_session.reset();
    refuse(QStringLiteral("事务超过 %1 秒没有操作，服务器已回滚该事务，本次事务的修改均未保存 (idle transaction "
                          "rolled back)")
               .arg(m_ctx.config.idleTransactionMs / 1000.0));
}

// Sends one last error and closes once it is written. m_closing is set first, because
// disconnectFromHost may emit disconnected() before it returns; if that already led to finish(),
// the call below does nothing.
void ClientConnection::refuse(const QString& message) {
    m_closing = true;
    m_pending.clear();
    m_socket->write(RequestHandler::errorFrame(message, false));
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState && !m_busy) finish();
}

void ClientConnection::dropNow(const QString& reason) {
    qCWarning(lcConnection, "%s: connection dropped: %s", qPrintable(m_peer), qPrintable(reason));
    m_closing = true;
    m_pending.clear();
    m_window->close();
    // Unlike disconnectFromHost, abort discards unsent output, so a peer that does not read cannot
    // delay the close.
    m_socket->abort();
    if (!m_busy) finish();
}

void ClientConnection::stop() {
    m_closing = true;
    // Requests still queued are discarded; only the one already running gets its reply.
    m_pending.clear();
    if (m_busy) return;  // jobFinished() closes after the reply
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        finish();
    else
        m_socket->disconnectFromHost();
}

void ClientConnection::interruptRunning() {
    if (!m_busy) return;
    m_window->close();
    // Empty during a login delay or while the session is being opened, when m_busy is set too.
    if (m_interrupt) m_interrupt();
}

void ClientConnection::finish() {
    if (m_finished) return;
    m_finished = true;
    giveBackBudget();
    m_loginTimer.stop();
    m_idleTimer.stop();
    m_window->close();
    // Asked before the reset, since afterwards there is no session to ask.
    const bool hadTransaction = m_session && m_session->inTransaction();
    m_session.reset();  // the session's destructor rolls back what is still open
    if (hadTransaction) qCWarning(lcConnection, "%s: closed with an open transaction; rolled back", qPrintable(m_peer));
    qCInfo(lcConnection, "%s: closed", qPrintable(m_peer));
    Q_EMIT closed(this);
}

}  // namespace bnet
