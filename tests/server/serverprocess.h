#pragma once
// A real balance-server process on loopback for a test, and a raw socket client
// for sending frames no well-behaved client would send.

#include <QCborMap>
#include <QCborValue>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QtEndian>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>

#include "bnet/framecodec.h"

inline const QString kTestPassword = QStringLiteral("pw-Ωtest-4711");

class ServerProcess {
public:
    // descriptorLimit: "SOFT:HARD" for the server's open files (prlimit), empty: inherited.
    ServerProcess(const QString& db, QStringList extra = {}, const QString& password = kTestPassword,
                  const QString& descriptorLimit = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BALANCE_LOGIN_PASSWORD", password);
        env.remove("BALANCE_LOGIN_USER");
        m_process.setProcessEnvironment(env);
        // BALANCE_SERVER_UNDER_TEST runs the tests against another build of the server.
        const QString program = qEnvironmentVariable("BALANCE_SERVER_UNDER_TEST", QStringLiteral(BALANCE_SERVER_PATH));
        // Tests run in parallel: a free port unless the test names one.
        if (!extra.contains("--port"))
            extra << "--port"
                  << "0";
        if (descriptorLimit.isEmpty()) {
            m_process.setProgram(program);
            m_process.setArguments(QStringList{"--db", db} + extra);
        } else {
            m_process.setProgram(QStringLiteral("prlimit"));
            m_process.setArguments(QStringList{"--nofile=" + descriptorLimit, "--", program, "--db", db} + extra);
        }
        m_process.start();
        if (!m_process.waitForStarted(5000)) return;
        // The server prints its address once it listens.
        QByteArray out;
        while (!out.contains('\n') && m_process.waitForReadyRead(10000)) out += m_process.readAllStandardOutput();
        const qsizetype colon = out.lastIndexOf(':');
        if (out.contains("listening on") && colon > 0)
            m_port = static_cast<quint16>(out.mid(colon + 1).trimmed().toUInt());
    }
    ~ServerProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    quint16 port() const { return m_port; }
    // Resident memory of the server now, and its peak so far (kB), from /proc.
    long residentKb(const char* field = "VmRSS:") const {
        QFile f(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!f.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
        return -1;
    }
    QString url() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port); }
    qint64 pid() const { return m_process.processId(); }
    void signal(int sig) { ::kill(static_cast<pid_t>(m_process.processId()), sig); }
    bool waitForExit(int ms = 10000) { return m_process.waitForFinished(ms); }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QByteArray log() {
        m_log += m_process.readAllStandardError();
        return m_log;
    }
    // Reads what the server logged so far without waiting: a server whose log pipe is full
    // stops at its next line, so long runs call this now and then.
    void drainLog(int waitMs = 0) {
        m_process.waitForReadyRead(waitMs);
        log();
    }
    // Waits up to ms for the server to have logged text.
    bool logContains(const QByteArray& text, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (!log().contains(text) && t.elapsed() < ms) m_process.waitForReadyRead(50);
        return m_log.contains(text);
    }

private:
    QProcess m_process;
    QByteArray m_log;
    quint16 m_port = 0;
};

class RawClient {
public:
    explicit RawClient(quint16 port) {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        m_socket.waitForConnected(5000);
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void sendRaw(const QByteArray& bytes) {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(5000);
    }
    void send(const QCborMap& m) { sendRaw(bnet::FrameCodec::encode(m)); }
    std::optional<QCborMap> reply(int ms = 5000) {
        for (;;) {
            if (auto f = m_codec.next()) return f->toMap();
            if (!m_socket.waitForReadyRead(ms) && m_socket.bytesAvailable() == 0) return std::nullopt;
            m_codec.feed(m_socket.readAll());
        }
    }
    // True when the server closes the connection within ms.
    bool closedByServer(int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (m_socket.state() == QAbstractSocket::UnconnectedState) return true;
            m_socket.waitForReadyRead(100);
            m_codec.feed(m_socket.readAll());
        }
        return m_socket.state() == QAbstractSocket::UnconnectedState;
    }
    bool bytesWaiting() { return m_socket.waitForReadyRead(0) || m_socket.bytesAvailable() > 0; }
    void login(const QString& user = QStringLiteral("ST"), const QString& password = kTestPassword) {
        QCborMap m;
        m.insert(QStringLiteral("op"), QStringLiteral("login"));
        m.insert(QStringLiteral("user"), user);
        m.insert(QStringLiteral("password"), password);
        send(m);
    }
    // The employee login a session needs before anything else (E1 of TestDatabase).
    void employeeLogin(const QString& site = QStringLiteral("网点1"), const QString& code = QStringLiteral("E1"),
                       const QString& password = QStringLiteral("e1-pass")) {
        QCborMap m;
        m.insert(QStringLiteral("op"), QStringLiteral("employee-login"));
        m.insert(QStringLiteral("site"), site);
        m.insert(QStringLiteral("code"), code);
        m.insert(QStringLiteral("password"), password);
        send(m);
    }
    QTcpSocket& socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    bnet::FrameCodec m_codec;
};

inline QCborMap op(const char* name, const QString& sql = {}) {
    QCborMap m;
    m.insert(QStringLiteral("op"), QString::fromLatin1(name));
    if (!sql.isEmpty()) m.insert(QStringLiteral("sql"), sql);
    return m;
}
