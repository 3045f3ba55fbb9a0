/*
 * Talks to a server over one TCP or TLS socket in CBOR frames, one blocking request at a time.
 * Calls such as query() and apply() build a message and hand it to request(), which reconnects a
 * dead socket, sends through roundTrip() and turns a loss into a RemoteError or a single retry.
 * m_open records that the caller opened the connection; the socket and codec beneath it may be
 * replaced between requests. connectSocket() repeats the stored m_personLogin on a new socket, and
 * m_inTransaction decides whether a loss can be repaired unnoticed.
 */
#include "platform/socketconnection.h"

#include <QCborArray>
#include <QCborMap>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include "bnet/framecodec.h"
#include "bnet/messagecodec.h"
#include "bnet/protocol.h"
#include "bnet/rowcodec.h"
#include "remote/rowsetbuilder.h"

namespace platform {

namespace {
using bnet::MessageCodec;
using bnet::Protocol;

// Covers connecting and, for TLS, the handshake; waiting for replies is governed by
// m_replyTimeoutMs.
constexpr int kConnectTimeoutMs = 10000;

// The socket went away while a request was on it.
struct ConnectionLost {
    // Becomes part of a RemoteError text: connectSocket() and request() catch ConnectionLost, so
    // callers of this class do not see it.
    QString reason;
};

QCborMap op(QLatin1StringView name) {
    QCborMap m;
    m.insert(Protocol::kOp, name);
    return m;
}

std::string text(const QString& s) {
    return s.toStdString();
}
}  // namespace

SocketConnection::SocketConnection() = default;

SocketConnection::~SocketConnection() {
    close();
}

void SocketConnection::open(const QString& connectionString) {
    setConnectionString(connectionString);
    open();
}

void SocketConnection::open() {
    // Also forgets an earlier person login and transaction, so opening again starts from a clean
    // state even if the connect below fails.
    close();
    // The server core in this process is its owner's to hand out (bsrv::EmbeddedSession).
    if (m_target.kind == ConnectionString::Kind::Embedded)
        throw RemoteError(text(QStringLiteral("%1 names a database file; this connection speaks tcp:// and tls:// "
                                              "only, embedded sessions come from whoever runs the server core")
                                   .arg(m_target.toString())));
    if (m_target.host.isEmpty()) throw RemoteError("no server given: set ServerName or a connection string");
    connectSocket();
    // Set only after connectSocket() returned, that is, once the server accepted the login.
    m_open = true;
}

// Unlike dropSocket(), this ends the logical connection: with m_personLogin cleared, a later
// open() does not log the former employee in again.
void SocketConnection::close() {
    m_personLogin = QCborMap();
    dropSocket();
    m_open = false;
    m_inTransaction = false;
}

bool SocketConnection::connected() const {
    // Says whether open() succeeded and close() has not followed. It stays true after the socket
    // is lost, because the next request connects again.
    return m_open;
}

void SocketConnection::checkOpen() const {
    if (!m_open) throw RemoteError("the connection is not open");
}

// Leaves m_open, m_personLogin and m_inTransaction alone, since request() still needs them to
// reconnect or to report a lost transaction. The codec goes with the socket because half a frame
// from the old stream must not be joined to bytes from a new one.
void SocketConnection::dropSocket() {
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    m_codec.reset();
}

// Works in three steps: the transport, the login of the connection itself, then the stored person
// login if there is one. On any failure it throws RemoteError and leaves no socket behind, so the
// next request starts from the beginning.
void SocketConnection::connectSocket() {
    dropSocket();
    const QString where = m_target.host + QLatin1Char(':') + QString::number(m_target.port);
    if (m_target.kind == ConnectionString::Kind::Tls) {
        auto ssl = std::make_unique<QSslSocket>();
        if (!m_caFile.isEmpty()) {
            QFile f(m_caFile);
            if (!f.open(QIODevice::ReadOnly))
                throw RemoteError(text(QStringLiteral("cannot read the TLS certificates %1").arg(m_caFile)));
            QSslConfiguration conf = ssl->sslConfiguration();
            QList<QSslCertificate> cas = conf.caCertificates();
            // The file's certificates are added to those already configured, so servers signed by
            // a known authority are still accepted.
            cas.append(QSslCertificate::fromData(f.readAll(), QSsl::Pem));
            conf.setCaCertificates(cas);
            ssl->setSslConfiguration(conf);
        }
        ssl->connectToHostEncrypted(m_target.host, m_target.port);
        if (!ssl->waitForEncrypted(kConnectTimeoutMs))
            throw RemoteError(
                text(QStringLiteral("cannot reach server %1 over TLS: %2").arg(where, ssl->errorString())));
        // Handed over only after the handshake; on an earlier throw the local pointer destroys the
        // socket and m_socket stays empty.
        m_socket = std::move(ssl);
    } else {
        m_socket = std::make_unique<QTcpSocket>();
        m_socket->connectToHost(m_target.host, m_target.port);
        if (!m_socket->waitForConnected(kConnectTimeoutMs)) {
            const QString why = m_socket->errorString();
            m_socket.reset();
            throw RemoteError(text(QStringLiteral("cannot reach server %1: %2").arg(where, why)));
        }
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Must exist before the login below, whose reply is read through it.
    m_codec = std::make_unique<bnet::FrameCodec>(m_frameLimit);

    QCborMap login = op(Protocol::kLogin);
    login.insert(Protocol::kUser, m_user);
    login.insert(Protocol::kPassword, m_password);
    login.insert(Protocol::kVersionKey, Protocol::kVersion);
    QCborMap reply;
    try {
        // Calls roundTrip() directly, because request() would find a failed socket and call
        // connectSocket() again.
        reply = roundTrip(login, nullptr);
    } catch (const ConnectionLost& lost) {
        dropSocket();
        throw RemoteError(text(QStringLiteral("login to %1 failed: %2").arg(where, lost.reason)));
    }
    if (!reply.value(Protocol::kOk).toBool()) {
        dropSocket();
        throw RemoteError(
            text(QStringLiteral("login to %1 refused: %2").arg(where, reply.value(Protocol::kError).toString())));
    }
    // Empty during open(), which clears it through close(); filled when request() reconnects after
    // an accepted person login.
    if (m_personLogin.isEmpty()) return;
    // The server's new session runs nothing before the employee is logged in again.
    try {
        reply = roundTrip(m_personLogin, nullptr);
    } catch (const ConnectionLost& lost) {
        dropSocket();
        throw RemoteError(text(QStringLiteral("login to %1 failed: %2").arg(where, lost.reason)));
    }
    // A refusal has two forms: ok = false with a text under kError, or ok = true with accepted =
    // false and a text under kMessage.
    if (!reply.value(Protocol::kOk).toBool() || !reply.value(Protocol::kAccepted).toBool()) {
        dropSocket();
        const QString why = reply.value(Protocol::kOk).toBool() ? reply.value(Protocol::kMessage).toString()
                                                                : reply.value(Protocol::kError).toString();
        // The refused login is forgotten, so the next request reconnects without repeating it.
        // That matters because each attempt counts against the employee.
        m_personLogin = QCborMap();
        throw RemoteError(text(QStringLiteral("重新连接服务器后职员登录被拒绝：%1").arg(why)));
    }
}

bool SocketConnection::socketAlive() {
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) return false;
    // Lets a close from the far side (server restarted, idle drop) be noticed
    // before anything is sent.
    m_socket->waitForReadyRead(0);
    if (m_socket->state() != QAbstractSocket::ConnectedState) return false;
    // Between requests nothing should be waiting. Leftover bytes, in the socket or the codec,
    // would be taken for the reply to the next request, so such a socket counts as dead and is
    // replaced.
    return m_socket->bytesAvailable() == 0 && m_codec && m_codec->buffered() == 0;
}

// Returns one complete frame, blocking as long as needed. The timeout applies to each wait, not to
// the whole frame, so a slow reply survives as long as bytes keep coming.
QByteArray SocketConnection::nextPayload() {
    for (;;) {
        // Asked before the socket, since one read may have delivered several frames and waiting
        // for more would then stall.
        if (std::optional<QByteArray> payload = m_codec->nextPayload()) return std::move(*payload);
        if (m_codec->failed()) throw ConnectionLost{QStringLiteral("protocol error: ") + m_codec->error()};
        const bool ready = m_socket->waitForReadyRead(m_replyTimeoutMs);
        // Read even when the wait failed: a server may send its last bytes and close at once, and
        // those bytes can still complete a frame.
        const QByteArray bytes = m_socket->readAll();
        if (!bytes.isEmpty()) {
            m_codec->feed(bytes);
            continue;
        }
        if (!ready) {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                throw ConnectionLost{QStringLiteral("the server closed the connection")};
            throw ConnectionLost{QStringLiteral("no reply from the server within %1 s").arg(m_replyTimeoutMs / 1000)};
        }
    }
}

QCborMap SocketConnection::readReply() {
    const QByteArray payload = nextPayload();
    try {
        return MessageCodec::decodeReply(payload, nullptr);
    } catch (const RemoteError& e) {
        // The stream is out of step now; only a new connection can recover.
        throw ConnectionLost{QString::fromUtf8(e.what())};
    }
}

namespace {
// Keeps a failure of the receiving side (a full data set, no memory) apart from the
// stream's: the remaining frames are still read, so the connection stays in step.
class GuardedSink : public RowSink {
public:
    explicit GuardedSink(RowSink& target) : m_target(target) {}
    std::exception_ptr failure() const { return m_failure; }

    void begin(const QList<FieldDef>& fields, const QString& updateTable, const QList<bool>& openType) override {
        guard([&] { m_target.begin(fields, updateTable, openType); });
    }
    void addNull() override {
        guard([&] { m_target.addNull(); });
    }
    void addInteger(qint64 v) override {
        guard([&] { m_target.addInteger(v); });
    }
    void addReal(double v) override {
        guard([&] { m_target.addReal(v); });
    }
    void addText(QAnyStringView v) override {
        guard([&] { m_target.addText(v); });
    }
    void addDateTime(qint64 ms) override {
        guard([&] { m_target.addDateTime(ms); });
    }
    void addBytes(QByteArrayView v) override {
        guard([&] { m_target.addBytes(v); });
    }
    void endRow() override {
        guard([&] { m_target.endRow(); });
    }
    void finish(const QList<FieldDef>& fields) override {
        guard([&] { m_target.finish(fields); });
    }

private:
    // Keeps the first exception and turns later calls into no-ops. Catching everything here also
    // stops a RemoteError from the target reaching the handler in readRows(), which would mistake
    // it for a broken stream and drop the connection.
    template <typename F>
    void guard(F&& f) {
        if (m_failure) return;
        try {
            f();
        } catch (...) {
            m_failure = std::current_exception();
        }
    }
    RowSink& m_target;
    std::exception_ptr m_failure;
};
}  // namespace

// Reads frames until one has no "more" flag, passing rows to the sink as they arrive. With three
// frames, the first supplies the fields and calls begin(), each adds its rows, and the third calls
// finish(). The returned map is the first head, or the failing one, and request() takes the ok
// flag, the error and the transaction state from it.
QCborMap SocketConnection::readRows(RowSink& target) {
    GuardedSink sink(target);
    QCborMap first;
    QList<FieldDef> fields;
    for (bool started = false;;) {
        const QByteArray payload = nextPayload();
        QCborMap head;
        try {
            qsizetype rowsAt = -1;
            head = bnet::RowCodec::readReplyHead(payload, &rowsAt);
            // Later frames carry no "ok"; a failure after some rows comes as ok = false
            // and makes them void.
            if (started ? head.value(Protocol::kOk).isFalse() : !head.value(Protocol::kOk).toBool()) return head;
            if (!started) {
                QList<bool> openType;
                fields = MessageCodec::decodeFields(head.value(Protocol::kFields), &openType);
                sink.begin(fields, head.value(Protocol::kTable).toString(), openType);
                first = head;
                started = true;
            }
            // rowsAt stays -1 when the head reports no rows; the column count comes from the first
            // frame, as later ones need not repeat the fields.
            if (rowsAt >= 0) bnet::RowCodec::readRows(payload, rowsAt, static_cast<int>(fields.size()), sink);
            if (!head.value(Protocol::kMore).toBool()) {
                // A version 1 server settles the types in the first frame.
                if (head.contains(Protocol::kFields))
                    sink.finish(MessageCodec::decodeFields(head.value(Protocol::kFields)));
                else
                    sink.finish(fields);
            }
        } catch (const RemoteError& e) {
            // A frame that cannot be decoded leaves the position in the stream unknown, so it is
            // handled like a lost connection.
            throw ConnectionLost{QString::fromUtf8(e.what())};
        }
        if (!head.value(Protocol::kMore).toBool()) break;
    }
    // Thrown only after the last frame was read, so the socket is ready for the next request. If
    // the server reported a failure midway, the return above has already happened and its error
    // wins over the sink's.
    if (sink.failure()) std::rethrow_exception(sink.failure());
    return first;
}

// Sends one message and reads its reply. Nothing here numbers requests, so replies are matched by
// order alone: a reply must be read to its end before the next message is sent.
QCborMap SocketConnection::roundTrip(const QCborMap& message, RowSink* rows) {
    m_socket->write(bnet::FrameCodec::encode(message));
    while (m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(m_replyTimeoutMs))
            throw ConnectionLost{QStringLiteral("the request could not be sent: ") + m_socket->errorString()};
    }
    return rows ? readRows(*rows) : readReply();
}

// Sends a message and returns a reply whose ok flag is true; a refusal throws the server's text. A
// socket found dead before sending is replaced whatever the retry mode, as the server has not seen
// the message. After sending, only Retry::Safe outside a transaction allows a second attempt.
QCborMap SocketConnection::request(const QCborMap& message, Retry retry, RowSink* rows) {
    checkOpen();
    const bool isCommit = message.value(Protocol::kOp).toString() == Protocol::kCommit;
    for (int attempt = 0;; ++attempt) {
        if (!socketAlive()) {
            dropSocket();
            // The transaction lived in the lost session, so carrying on over a new socket would
            // run the remaining statements outside it.
            if (m_inTransaction) {
                m_inTransaction = false;
                throw RemoteError(
                    "the connection to the server was lost during an open transaction; the server "
                    "rolled the transaction back");
            }
            connectSocket();
        }
        QCborMap reply;
        try {
            reply = roundTrip(message, rows);
        } catch (const ConnectionLost& lost) {
            dropSocket();
            // Tested before m_inTransaction, which is normally true here as well: once the commit
            // was sent, the claim that the server rolled back might be false.
            if (isCommit) {
                m_inTransaction = false;
                throw RemoteError(text(QStringLiteral("the connection to the server was lost during commit (%1); "
                                                      "whether the transaction was saved is unknown")
                                           .arg(lost.reason)));
            }
            if (m_inTransaction) {
                m_inTransaction = false;
                throw RemoteError(text(QStringLiteral("the connection to the server was lost (%1) during an open "
                                                      "transaction; the server rolled the transaction back")
                                           .arg(lost.reason)));
            }
            // The next pass finds no socket and reconnects. A second loss arrives with attempt = 1
            // and falls through to the error, so a message is sent at most twice.
            if (retry == Retry::Safe && attempt == 0) continue;  // a sink starts over at its next begin

            throw RemoteError(text(QStringLiteral("the connection to the server was lost (%1) while it worked on "
                                                  "the request; its outcome is unknown, check before repeating it")
                                       .arg(lost.reason)));
        }
        // Updated before the ok test, because a refused request also reports the transaction
        // state. A reply without the key counts as no transaction.
        m_inTransaction = reply.value(Protocol::kInTransaction).toBool();
        if (!reply.value(Protocol::kOk).toBool()) throw RemoteError(text(reply.value(Protocol::kError).toString()));
        return reply;
    }
}

RowSet SocketConnection::query(const QString& sql, int dbid) {
    checkOpen();
    RowSet rows;
    RowSetBuilder builder(rows);
    queryInto(sql, dbid, builder);
    return rows;
}

void SocketConnection::queryInto(const QString& sql, int dbid, RowSink& sink) {
    checkOpen();
    QCborMap m = op(Protocol::kQuery);
    m.insert(Protocol::kSql, sql);
    m.insert(Protocol::kDbid, dbid);
    // Safe to repeat because reading again changes nothing; passing the sink makes roundTrip()
    // expect row frames instead of a single reply.
    request(m, Retry::Safe, &sink);
}

qint64 SocketConnection::execute(const QString& sql, int dbid) {
    checkOpen();
    QCborMap m = op(Protocol::kExecute);
    m.insert(Protocol::kSql, sql);
    m.insert(Protocol::kDbid, dbid);
    // Not repeated after a loss: the statement may have run before the reply disappeared, and an
    // insert would then be made twice.
    return request(m, Retry::Never).value(Protocol::kAffected).toInteger();
}

ApplyResult SocketConnection::apply(const ApplyRequest& applyRequest) {
    checkOpen();
    QCborMap m = op(Protocol::kApply);
    m.insert(Protocol::kRequest, MessageCodec::encodeApplyRequest(applyRequest));
    // As with execute(), a lost reply leaves open whether the changes were written, so the caller
    // gets an error instead of a second attempt.
    const QCborMap reply = request(m, Retry::Never);
    return MessageCodec::decodeApplyResult(reply.value(Protocol::kResult));
}

void SocketConnection::startTransaction() {
    checkOpen();
    // May be repeated, since a transaction begun on a lost connection is rolled back by the server
    // and the new one starts empty.
    request(op(Protocol::kBegin), Retry::Safe);
}

void SocketConnection::commit() {
    checkOpen();
    request(op(Protocol::kCommit), Retry::Never);
}

// Does nothing when closed or outside a transaction, where commit() would throw or ask the server,
// so it can be called during cleanup without checking first.
void SocketConnection::rollback() {
    if (!m_open || !m_inTransaction) return;
    if (!socketAlive()) {
        // The server rolls back what a lost connection left open.
        dropSocket();
        m_inTransaction = false;
        return;
    }
    try {
        request(op(Protocol::kRollback), Retry::Never);
    } catch (const RemoteError&) {
        // Cleared for a refusal as well as a loss, so calling rollback() again right after the
        // failure returns at once.
        m_inTransaction = false;
        throw;
    }
}

bool SocketConnection::inTransaction() const {
    return m_inTransaction;
}

QDateTime SocketConnection::serverTime() {
    checkOpen();
    const QCborMap reply = request(op(Protocol::kTime), Retry::Safe);
    return MessageCodec::decodeValue(reply.value(Protocol::kTimeValue)).toDateTime();
}

EmployeeLogin SocketConnection::loginEmployee(const QString& site, const QString& code, const QString& password) {
    checkOpen();
    QCborMap m = op(Protocol::kEmployeeLogin);
    m.insert(Protocol::kSite, site);
    m.insert(Protocol::kCode, code);
    m.insert(Protocol::kPassword, password);
    return personLogin(m);
}

EmployeeLogin SocketConnection::loginAdministrator(const QString& name, const QString& password) {
    checkOpen();
    QCborMap m = op(Protocol::kAdminLogin);
    m.insert(Protocol::kUser, name);
    m.insert(Protocol::kPassword, password);
    return personLogin(m);
}

EmployeeLogin SocketConnection::changePassword(const QString& site, const QString& code, const QString& oldPassword,
                                               const QString& newPassword) {
    checkOpen();
    QCborMap m = op(Protocol::kChangePassword);
    m.insert(Protocol::kSite, site);
    m.insert(Protocol::kCode, code);
    m.insert(Protocol::kPassword, oldPassword);
    m.insert(Protocol::kNewPassword, newPassword);
    // When accepted, personLogin() has just stored this change request as the login to repeat. The
    // block below has to replace it, or a reconnect would try to change the password again using
    // the old one.
    EmployeeLogin answer = personLogin(m);
    if (answer.accepted) {
        // A connection opened again logs in with the password as it is now.
        QCborMap again = op(Protocol::kEmployeeLogin);
        again.insert(Protocol::kSite, site);
        again.insert(Protocol::kCode, code);
        again.insert(Protocol::kPassword, newPassword);
        m_personLogin = again;
    }
    return answer;
}

remote::EmployeeCommandResult SocketConnection::administerEmployees(const remote::EmployeeCommand& command) {
    checkOpen();
    QCborMap m = MessageCodec::encodeEmployeeCommand(command);
    // Set after encoding, so the operation name is in place whatever the encoder put into the map.
    m.insert(Protocol::kOp, Protocol::kEmployeeAdmin);
    // A change whose reply was lost is not made twice; a list may be asked again.
    const QCborMap reply =
        request(m, command.action == remote::EmployeeCommand::Action::List ? Retry::Safe : Retry::Never);
    return MessageCodec::decodeEmployeeResult(reply);
}

// Shared by the employee, administrator and password calls. A login turned down comes back as
// accepted = false with a message, while a lost connection or ok = false throws from request().
EmployeeLogin SocketConnection::personLogin(const QCborMap& message) {
    // Never repeated: each attempt counts against the employee.
    const QCborMap reply = request(message, Retry::Never);
    EmployeeLogin answer;
    answer.accepted = reply.value(Protocol::kAccepted).toBool();
    answer.message = reply.value(Protocol::kMessage).toString();
    answer.code = reply.value(Protocol::kCode).toString();
    answer.name = reply.value(Protocol::kName).toString();
    answer.type = reply.value(Protocol::kType).toString();
    answer.userType = reply.value(Protocol::kUserType).toString();
    answer.site = reply.value(Protocol::kSite).toString();
    answer.mustChangePassword = reply.value(Protocol::kMustChange).toBool();
    // Keeps the whole message, password included, for connectSocket() to repeat. A refused attempt
    // leaves the previously accepted login in place.
    if (answer.accepted) m_personLogin = message;
    return answer;
}

}  // namespace platform
