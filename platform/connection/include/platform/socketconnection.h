#pragma once
// The client's connection to a server (our TSocketConnectionEx): the framed protocol to
// balance-server over TCP or TLS. Blocking calls on the caller's thread; no widgets.
// Embedded mode is not a connection: whoever owns the server core hands its data sets
// a bsrv::EmbeddedSession instead.
//
// A dropped connection is re-opened (with a fresh login) before the next request
// when no transaction is open. With a transaction open the server has already
// rolled it back, so the call fails with RemoteError saying so. A write whose reply
// was lost is never repeated: its outcome is reported as unknown.

#include <QCborMap>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/connection_export.h"
#include "platform/connectionstring.h"
#include "remote/remoteserver.h"

class QTcpSocket;

namespace bnet {
class FrameCodec;
}

namespace platform {

class PLATFORM_CONNECTION_EXPORT SocketConnection : public RemoteServer {
public:
    SocketConnection();
    ~SocketConnection() override;
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    // Settings. A connection string (tcp://host:port or tls://host:port) replaces
    // ServerName and Port.
    void setServerName(const QString& host) { m_target.host = host; }
    QString serverName() const { return m_target.host; }
    void setPort(quint16 port) { m_target.port = port; }
    quint16 port() const { return m_target.port; }
    void setLoginUser(const QString& user) { m_user = user; }
    QString loginUser() const { return m_user; }
    void setLoginPassword(const QString& password) { m_password = password; }
    void setConnectionString(const QString& text) { m_target = ConnectionString::parse(text); }
    QString connectionString() const { return m_target.toString(); }
    // TLS: certificates (PEM) trusted for the server besides the system's.
    void setTlsCaCertificates(const QString& pemFile) { m_caFile = pemFile; }
    // How long one request may wait for its reply.
    void setReplyTimeoutMs(int ms) { m_replyTimeoutMs = ms; }
    void setFrameLimit(qint64 bytes) { m_frameLimit = bytes; }

    // Throws RemoteError (server unreachable, login refused, an embedded: target).
    void open();
    void open(const QString& connectionString);
    void close();
    bool connected() const;

    RowSet query(const QString& sql, int dbid = 0) override;
    // Rows reach the sink frame by frame as they arrive; see RowSink.
    void queryInto(const QString& sql, int dbid, RowSink& sink) override;
    qint64 execute(const QString& sql, int dbid = 0) override;
    ApplyResult apply(const ApplyRequest& request) override;
    void startTransaction() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;
    QDateTime serverTime() override;
    // An accepted login binds the server's session to that employee (or administrator); a
    // connection opened again after a drop repeats it before anything else.
    EmployeeLogin loginEmployee(const QString& site, const QString& code, const QString& password) override;
    EmployeeLogin loginAdministrator(const QString& name, const QString& password) override;
    EmployeeLogin changePassword(const QString& site, const QString& code, const QString& oldPassword,
                                 const QString& newPassword) override;
    remote::EmployeeCommandResult administerEmployees(const remote::EmployeeCommand& command) override;

    // The names the forms use.
    void StartTransaction() { startTransaction(); }
    void Commit() { commit(); }
    void Rollback() { rollback(); }

private:
    enum class Retry { Safe, Never };
    QCborMap request(const QCborMap& message, Retry retry, RowSink* rows = nullptr);
    QCborMap roundTrip(const QCborMap& message, RowSink* rows);
    QCborMap readRows(RowSink& rows);
    void connectSocket();
    void dropSocket();
    bool socketAlive();
    QByteArray nextPayload();
    QCborMap readReply();
    void checkOpen() const;
    EmployeeLogin personLogin(const QCborMap& message);

    ConnectionString m_target;
    QString m_user = QStringLiteral("ST");
    QString m_password;
    QString m_caFile;
    int m_replyTimeoutMs = 10 * 60 * 1000;
    qint64 m_frameLimit = 64 * 1024 * 1024;
    bool m_open = false;
    bool m_inTransaction = false;
    QCborMap m_personLogin;  // the accepted employee or administrator login, repeated on reconnect
    std::unique_ptr<QTcpSocket> m_socket;
    std::unique_ptr<bnet::FrameCodec> m_codec;
};

}  // namespace platform
