/*
 * Runs the blocking get call against a small server on loopback that returns one prepared answer.
 * The server lives in the test's own thread, so it can answer only while get keeps processing that
 * thread's events. The tests then compare the decoded body or the HttpError text with what the
 * server sent, and the received request head with the address asked for. Failures covered are an
 * error status, a refused port, a silent server and unusable addresses.
 */
#include <platform/httpclient.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include "qtprint.h"

using platform::HttpClient;
using platform::HttpError;

namespace {

// Answers every request on loopback with one canned response, and keeps the request head.
class CannedServer {
public:
    // With answer set to false the server still accepts and reads, but never replies, which leaves
    // the client waiting until its time limit.
    explicit CannedServer(QByteArray response, bool answer = true) : m_response(std::move(response)), m_answer(answer) {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    // A request may arrive in pieces. The blank line marks the end of the head,
                    // and nothing is sent before it.
                    if (m_answer && m_request.contains("\r\n\r\n")) {
                        socket->write(m_response);
                        // Qt closes the socket only after the pending bytes are written, so the
                        // answer is not cut off.
                        socket->disconnectFromHost();
                    }
                });
            }
        });
        // Port 0 lets the system choose a free port, which base() then reads back. EXPECT is used
        // because ASSERT returns from the function, which a constructor does not allow.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    QByteArray request() const { return m_request; }

private:
    QTcpServer m_server;
    QByteArray m_response;
    QByteArray m_request;
    bool m_answer;
};

// Content-Length counts bytes, not characters: "0\n" plus four Chinese characters in UTF-8 is 2 +
// 12 = 14.
QByteArray response(const QByteArray& status, const QByteArray& contentType, const QByteArray& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Only HttpError is caught; another exception type goes on to gtest. If nothing is thrown, the
// failure is recorded here and the empty text is returned.
QString messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const HttpError& e) {
        return e.message();
    }
    ADD_FAILURE() << "no HttpError";
    return QString();
}

TEST(HttpClient, ReturnsTheBodyTextAndSendsTheRequestAsComposed) {
    CannedServer server(response("200 OK", "text/plain; charset=utf-8", "0\n充值成功"));
    const QString url = server.base() + "TenPayInterface/getStatus.do?partner=P1&&key=K2&&guid={AB-CD}";
    EXPECT_EQ(HttpClient::get(url, 5000), QStringLiteral("0\n充值成功"));
    const QByteArray head = server.request();
    // The doubled "&&" separators reach the service unchanged.
    EXPECT_TRUE(head.startsWith("GET /TenPayInterface/getStatus.do?partner=P1&&key=K2&&guid=")) << head.constData();
    EXPECT_TRUE(head.contains("Accept: text/html, */*\r\n")) << head.constData();
}

TEST(HttpClient, DecodesTheCharsetTheAnswerNames) {
    // The four bytes are two characters in GBK and are not valid UTF-8, so the expected text
    // appears only if the named charset is used.
    CannedServer server(response("200 OK", "text/html; charset=GBK", QByteArray::fromHex("d6d0cec4")));
    EXPECT_EQ(HttpClient::get(server.base() + "qry", 5000), QStringLiteral("中文"));
}

TEST(HttpClient, ErrorStatusIsAnErrorNamingTheStatus) {
    CannedServer server(response("500 Internal Server Error", "text/plain", "boom"));
    const QString message = messageOf([&] { HttpClient::get(server.base() + "RZYLInterface/qryYLUrl.do?", 5000); });
    EXPECT_TRUE(message.contains("500")) << message.toStdString();
    EXPECT_TRUE(message.contains("RZYLInterface/qryYLUrl.do")) << message.toStdString();
}

TEST(HttpClient, RefusedPortGivesAClearErrorWithoutTheQuery) {
    // The probe obtains a port that was free a moment ago, and leaving its scope closes it, so
    // connecting there is refused.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }  // closed again: nothing listens there now
    const QString url = QStringLiteral("http://127.0.0.1:%1/pay?Key=SECRET-VALIDATE-CODE").arg(port);
    const QString message = messageOf([&] { HttpClient::get(url, 5000); });
    EXPECT_TRUE(message.contains(QStringLiteral("127.0.0.1:%1/pay").arg(port))) << message.toStdString();
    EXPECT_TRUE(message.contains("refused", Qt::CaseInsensitive)) << message.toStdString();
    // The query can carry keys, so the message may name host, port and path but nothing after the
    // question mark.
    EXPECT_FALSE(message.contains("SECRET")) << message.toStdString();
}

TEST(HttpClient, SilentServerTimesOut) {
    // The connection succeeds and the request is read, so only the 200 ms limit can end the call.
    CannedServer server(QByteArray(), /*answer=*/false);
    const QString message = messageOf([&] { HttpClient::get(server.base() + "slow", 200); });
    EXPECT_TRUE(message.contains(QStringLiteral("超时"))) << message.toStdString();
}

TEST(HttpClient, AddressesThatAreNotHttpAreRefusedBeforeAnyRequest) {
    // In turn: no address, text without a scheme, a scheme other than http, and http without a
    // host.
    for (const QString& bad : {QString(), QStringLiteral("not an address"), QStringLiteral("ftp://127.0.0.1/x"),
                               QStringLiteral("http://")}) {
        EXPECT_THROW(HttpClient::get(bad, 1000), HttpError) << bad.toStdString();
    }
}

}  // namespace
