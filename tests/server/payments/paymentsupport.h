/*
 * Starts the real programs, learns their ports from what they print, talks HTTP to them and looks
 * into the database file they work on. A test makes a PaymentDatabase first, passes its path to
 * startServer(), and gives that server's second port to startSandbox(), so the order is fixed.
 * HTTP calls and waits run a local event loop, which keeps Qt's sockets and timers going
 * meanwhile. The database helpers open a fresh connection per call and close it again, so they see
 * what the server has committed by then.
 */
#pragma once
// What the payment tests share: real processes on loopback (balance-server with its payments
// listener, balance-paysandbox), a bounded HTTP client, and a settlement database holding the
// pending rows the recharge forms write.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>

#include "bstore/database.h"
#include "bstore/ledger.h"

// Contains a letter outside ASCII, so it must be handled as UTF-8 on its way through the
// environment, as paymentEnvironment() does.
inline const QByteArray kPaymentSecret = QByteArrayLiteral("sandbox-secret-Ω-0123456789");
inline const QString kLoginPassword = QStringLiteral("pw-pay-4711");

// A program that prints "… listening on ADDRESS:PORT" lines; ports() holds them in order.
class Program {
public:
    // Blocks until the program has printed as many lines as it has listeners, for at most 5 s to
    // start and 15 s to print. A failure is not thrown: the ports stay missing, and ready() tells.
    Program(const QString& path, const QStringList& args, int listeners, QProcessEnvironment env = {}) {
        if (env.isEmpty()) env = QProcessEnvironment::systemEnvironment();
        m_process.setProcessEnvironment(env);
        m_process.start(path, args);
        if (!m_process.waitForStarted(5000)) return;
        QByteArray out;
        QElapsedTimer t;
        t.start();
        // Counts line ends, not listening lines, and also stops when the program exits early, so a
        // failed start does not cost the full 15 s.
        while (out.count('\n') < listeners && t.elapsed() < 15000 && m_process.state() == QProcess::Running)
            if (m_process.waitForReadyRead(500)) out += m_process.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n'))
            if (line.contains("listening on"))
                m_ports.append(quint16(line.mid(line.lastIndexOf(':') + 1).trimmed().toUInt()));
    }
    ~Program() {
        // Kills instead of asking, so a program that hangs cannot outlive its test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Gives 0 for a listener that did not report, so a failed start shows as port 0 and not as a
    // bad index.
    quint16 port(int i = 0) const { return i < m_ports.size() ? m_ports[i] : 0; }
    bool ready(int listeners) const { return m_ports.size() == listeners && !m_ports.contains(0); }
    QByteArray log() {
        // Reading empties the pipe, so the text is collected and later calls still return the
        // earlier part. This is standard error; the port lines went to standard output.
        m_log += m_process.readAllStandardError();
        return m_log;
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QList<quint16> m_ports;
    QByteArray m_log;
};

inline QProcessEnvironment paymentEnvironment(const QByteArray& secret = kPaymentSecret) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BALANCE_LOGIN_PASSWORD", kLoginPassword);
    env.insert("BALANCE_PAYMENT_SECRET", QString::fromUtf8(secret));
    // A login user set in the environment of whoever runs the tests would otherwise be passed on
    // to the programs.
    env.remove("BALANCE_LOGIN_USER");
    return env;
}

// balance-server with its payment listener: port(0) the workstation port, port(1) payments.
inline std::unique_ptr<Program> startServer(const QString& db) {
    return std::make_unique<Program>(QStringLiteral(BALANCE_SERVER_PATH),
                                     QStringList{"--db", db, "--port", "0", "--payments-port", "0"}, 2,
                                     paymentEnvironment());
}

// Needs the port of a server that is already up, since the notify address is fixed when the
// program starts. Port 0 lets the system pick a free one for the sandbox itself.
inline std::unique_ptr<Program> startSandbox(quint16 paymentsPort) {
    return std::make_unique<Program>(
        QStringLiteral(BALANCE_PAYSANDBOX_PATH),
        QStringList{"--port", "0", "--notify", QStringLiteral("http://127.0.0.1:%1/payments/notify").arg(paymentsPort)},
        1, paymentEnvironment());
}

struct HttpAnswer {
    int status = 0;  // 0: no answer
    QByteArray body;
    QByteArray location;
    QByteArray contentType;
};

// One request, answered or given up after ms; redirects are not followed.
inline HttpAnswer http(const QByteArray& method, const QString& url, const QByteArray& body = {}, int ms = 10000) {
    QNetworkAccessManager net;
    // Strict parsing leaves a malformed URL invalid instead of quietly correcting it, so the
    // request goes out as the test wrote it or not at all.
    QNetworkRequest request{QUrl(url, QUrl::StrictMode)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!body.isEmpty() || method == "POST")
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = net.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The answer or the timer ends the loop, whichever comes first; without the timer a silent
    // server would block the test for good.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer a;
    // After a timeout the fields keep their defaults. A refused connection does finish, but
    // carries no HTTP status, so it gives 0 as well.
    if (reply->isFinished()) {
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        a.location = reply->rawHeader("Location");
        a.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    }
    // Deleting a reply that is still running aborts it, which ends the request after a timeout.
    delete reply;
    return a;
}

// Waits, letting the event loop run, until done() or ms have passed.
inline bool eventually(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds returns at once, even
    // with ms at 0. Between tests a 20 ms loop lets pending events be handled.
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The settlement database with one enabled account ("中心A", "网点1") and the pending rows a
// wallet recharge, a bank card recharge and a goods payment write.
class PaymentDatabase {
public:
    PaymentDatabase() {
        m_path = m_dir.filePath(QStringLiteral("balance.db"));
        // This connection closes at the end of the constructor, before a server is started on the
        // file.
        bstore::Database db(m_path.toStdString());
        db.init();
        db.exec(
            "INSERT INTO TAB_SITE (SITE_NAME, TYPE) VALUES ('中心A', '财务中心'), ('网点1', '网点');"
            "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, CLOSE_MONEY)"
            " VALUES ('中心A', '网点1', 1, '2026-01-01 00:00:00', 50);");
    }
    const QString& path() const { return m_path; }
    QString dir() const { return m_dir.path(); }

    // Recharge row and fee row of -2, each with its key map row; `remark` verbatim.
    void addWalletOrder(const std::string& key1, const std::string& key2, const std::string& amount,
                        const std::string& remark = "") {
        // Only the remark is escaped; keys and amount go into the SQL as given. The ID is the
        // first ten characters of the key, so "ABCDEFGHIJKL" is mapped by "ABCDEFGHIJ".
        exec(detail(key1, "支付宝充值", amount, remark) + detail(key2, "收支付宝手续费", "-2", remark) +
             "INSERT INTO TAB_TENPAY_GUID (GUID, ID) VALUES ('" + key1 + "', '" + key1.substr(0, 10) + "'), ('" + key2 +
             "', '" + key2.substr(0, 10) + "');");
    }
    void addBankOrder(const std::string& key, const std::string& amount, const std::string& timeout) {
        // Writes the pending detail and its trade row with the same GUID, which is what links
        // them. The timeout is stored as the text passed in.
        exec(detail(key, "银联充值", amount, "") +
             "INSERT INTO TAB_UNIONPAY_TRADE (GUID, ORDERID, TXNTIME, FINE_MONEY, PAYTIMEOUT, STATUS) VALUES ('" + key +
             "', '898000000000001', '2026-03-05 10:00:00', 360, '" + timeout + "', 0);");
    }
    void addGoodsOrder(const std::string& key, const std::string& amount) {
        // Goes into TAB_BALANCE_DETAIL1, so confirmed(), which reads TAB_BALANCE_DETAIL, does not
        // find this row; use scalar() for it.
        exec(
            "INSERT INTO TAB_BALANCE_DETAIL1 (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
            "BALANCE_CONFIRM_MONEY,"
            " CENTER_NAME, SITE_NAME, BL_CONFIRM) VALUES ('" +
            key + "', '2026-03-05 10:00:00', '存款', " + amount + ", " + amount + ", '中心A', '网点1', 0);");
    }

    // Gives the first column of the first row as text. A missing row and a NULL come back as two
    // different markers, so a test can tell them apart from an empty string.
    std::string scalar(const std::string& sql) const {
        bstore::OpenOptions o;
        o.create = false;
        bstore::Database db(m_path.toStdString(), o);
        sqlite3_stmt* stmt = nullptr;
        bstore::check(db.handle(), sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &stmt, nullptr), sql);
        std::string result = "<no row>";
        if (sqlite3_step(stmt) == SQLITE_ROW)
            result = sqlite3_column_type(stmt, 0) == SQLITE_NULL
                         ? "<null>"
                         : reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return result;
    }
    std::string balance() const {
        // The result is SQLite's text for the number, so a test compares strings, not amounts.
        return scalar(
            "SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE CENTER_NAME = '中心A' AND SITE_NAME = '网点1'");
    }
    std::string confirmed(const std::string& guid) const {
        return scalar("SELECT BL_CONFIRM FROM TAB_BALANCE_DETAIL WHERE GUID = '" + guid + "'");
    }
    // Booked rows so far: the ledger's running number of the account.
    std::string lastOrder() const {
        return scalar("SELECT LAST_BALANCE_ORDER FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点1'");
    }
    bool verifyClean() const {
        bstore::OpenOptions o;
        o.create = false;
        bstore::Database db(m_path.toStdString(), o);
        const auto report = bstore::verifyLedger(db.handle());
        // The problems are added as test failures, so the output names them and not just the false
        // result.
        for (const auto& p : report.problems) ADD_FAILURE() << p;
        return report.ok();
    }
    void exec(const std::string& sql) {
        bstore::OpenOptions o;
        o.create = false;
        bstore::Database db(m_path.toStdString(), o);
        db.exec(sql);
    }

private:
    static std::string detail(const std::string& key, const std::string& type, const std::string& amount,
                              const std::string& remark) {
        auto quoted = [](std::string s) {
            // Doubles single quotes, it's becoming it''s. The step of 2 passes the inserted quote
            // and the old one; with 1 the loop would find the same quote again without end.
            for (size_t i = 0; (i = s.find('\'', i)) != std::string::npos; i += 2) s.insert(i, 1, '\'');
            return "'" + s + "'";
        };
        // The statement ends in a semicolon so that several can be joined and run by one exec().
        // The row is unconfirmed, and the amount stands in both money columns.
        return "INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, REMARK, BILL_CODE, BALANCE_CUR_MONEY,"
               " BALANCE_CONFIRM_MONEY, FINANCE_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BL_CONFIRM, BALANCE_MAN,"
               " BALANCE_MAN_CODE, BALANCE_SITE, OPERATA_DATE) VALUES ('" +
               key + "', '2026-03-05 10:00:00', '" + type + "', " + quoted(remark) + ", '2026351000', " + amount +
               ", " + amount +
               ", '2026-03-05 10:00:00', '用户', '中心A', '网点1', 0, '张三', '1001', '网点1', '2026-03-05 10:00:00');";
    }

    // The directory is deleted together with this object, so declare it before the programs that
    // use the file; they are then destroyed first.
    QTemporaryDir m_dir;
    QString m_path;
};
