// Payment notifications per second that balance-server accepts over loopback (each signed, each
// booking its order's recharge and fee rows through the ledger), beside single-row confirmed
// applies through the same server in the same run, with the ratio.
// The notifications are timed twice: posted straight to the server by this program (the server's
// own rate), and sent by balance-paysandbox as payers press 确认付款 on its cashier pages (the whole
// loop over loopback).
// The three run in turns (--rounds), so that a change in the machine's load meets all of them.
// bench_payments [--orders N] [--applies N] [--parallel K] [--rounds R]
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <thread>

#include "bpay/notification.h"
#include "bstore/database.h"
#include "bstore/ledger.h"
#include "platform/socketconnection.h"

namespace {

// The server receives this through its environment and the applying clients log in with it, so
// both sides have to use the same constant.
const QString kPassword = QStringLiteral("bench-pw-4711");
// Shared by three parties: the server and the sandbox get it through their environment, and
// notifyAll signs its own notifications with it.
const QByteArray kSecret = QByteArrayLiteral("bench-payment-secret-0123456789");

// Takes the word after the first occurrence of the name. A missing name, or a name that is the
// last argument, yields the fallback; a value that is not a number becomes 0, not the fallback.
int option(const QStringList& args, const QString& name, int fallback) {
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

// The zero-padded number comes first and the prefix second, then zeros fill up to 32 characters:
// key("1A", 12) starts with 000000121A. The first ten characters stay unique only while i has at
// most eight digits.
QString key(const char* prefix, int i) {
    // Unique in its first ten characters, as the short keys are.
    return QStringLiteral("%1%2")
        .arg(i, 8, 10, QLatin1Char('0'))
        .arg(QLatin1String(prefix))
        .leftJustified(32, QLatin1Char('0'));
}

// The orders as the wallet recharge leaves them: recharge row, fee row of -2, their key maps.
void seed(const QString& path, int orders, int sandboxOrders) {
    bstore::Database db(path.toStdString());
    db.init();
    db.exec(
        "INSERT INTO TAB_SITE (SITE_NAME, TYPE) VALUES ('中心A', '财务中心');"
        "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN) VALUES ('中心A', '网点1', 1),"
        " ('中心A', '网点2', 1), ('中心A', '网点3', 1), ('中心A', '网点4', 1)");
    // One transaction around all the orders spares SQLite a commit for each statement.
    bstore::Transaction tx(db);
    // The two groups of orders share one numbering: notifyAll pays 0 to orders - 1, and
    // payThroughSandbox pays the ones from orders upward. No order is thus paid by both paths.
    for (int i = 0; i < orders + sandboxOrders; ++i) {
        // Spreads the orders over the four accounts inserted above: i = 5 goes to 网点2.
        const std::string site = "网点" + std::to_string(1 + i % 4);
        for (const auto& [k, type, money] :
             {std::tuple{key("1A", i), "支付宝充值", "100"}, std::tuple{key("1F", i), "收支付宝手续费", "-2"}}) {
            // The same key serves as the detail's GUID and, cut to ten characters, as its ID in
            // the map table. Notifications and cashier links carry only the short form, so both
            // inserts must use the same key.
            const std::string g = k.toStdString();
            db.exec(
                "INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
                "BALANCE_CONFIRM_MONEY,"
                " CENTER_NAME, SITE_NAME, BL_CONFIRM, SOURCE_TYPE) VALUES ('" +
                g + "', '2026-03-05 10:00:00', '" + type + "', " + money + ", " + money + ", '中心A', '" + site +
                "', 0, '用户');"
                "INSERT INTO TAB_TENPAY_GUID (GUID, ID) VALUES ('" +
                g + "', '" + g.substr(0, 10) + "')");
        }
    }
    tx.commit();
}

// Runs balance-server as a child process for as long as the object lives. A port that could not be
// read stays 0, which main takes as a failed start.
struct Server {
    QProcess process;
    quint16 port = 0;
    quint16 paymentsPort = 0;
    explicit Server(const QString& db) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BALANCE_LOGIN_PASSWORD", kPassword);
        env.insert("BALANCE_PAYMENT_SECRET", QString::fromLatin1(kSecret));
        env.insert("QT_LOGGING_RULES", "balance.*.info=false");
        process.setProcessEnvironment(env);
        // Only the error channel is passed on to this program's own; standard output stays piped
        // because the ports are read from it below.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(BALANCE_SERVER_PATH), {"--db", db, "--port", "0", "--payments-port", "0"});
        process.waitForStarted();
        // Two lines are expected, one per listener. The 10 seconds limit each wait for more
        // output, not the whole start, and the loop also ends when the process exits early.
        QByteArray out;
        while (out.count('\n') < 2 && process.waitForReadyRead(10000)) out += process.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n')) {
            if (!line.contains("listening on")) continue;
            const quint16 p = quint16(line.mid(line.lastIndexOf(':') + 1).trimmed().toUInt());
            (line.contains("payments") ? paymentsPort : port) = p;
        }
    }
    // Waiting after the terminate request gives the process up to 10 seconds to end before main's
    // temporary folder, declared earlier and so destroyed later, is removed.
    ~Server() {
        process.terminate();
        process.waitForFinished(10000);
    }
};

// Runs balance-paysandbox in the same way, pointed at the server's payments port. That port must
// be known first, so a Server has to be up before this is constructed.
struct Sandbox {
    QProcess process;
    quint16 port = 0;
    Sandbox(quint16 paymentsPort) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BALANCE_PAYMENT_SECRET", QString::fromLatin1(kSecret));
        env.insert("QT_LOGGING_RULES", "paysandbox*.info=false");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(
            QStringLiteral(BALANCE_PAYSANDBOX_PATH),
            {"--port", "0", "--notify", QStringLiteral("http://127.0.0.1:%1/payments/notify").arg(paymentsPort)});
        process.waitForStarted();
        QByteArray out;
        while (!out.contains('\n') && process.waitForReadyRead(10000)) out += process.readAllStandardOutput();
        // With no output at all this parses an empty string and leaves the port at 0.
        port = quint16(out.mid(out.lastIndexOf(':') + 1).trimmed().toUInt());
    }
    ~Sandbox() {
        process.terminate();
        process.waitForFinished(10000);
    }
};

// Runs `requests` (method, url, body) with `parallel` in flight; returns their bodies.
QList<QByteArray> run(QNetworkAccessManager& net, const QList<std::tuple<QByteArray, QUrl, QByteArray>>& requests,
                      int parallel) {
    // Sized in advance so that each reply lands at its request's index, whatever order the replies
    // arrive in. Callers can pair answers with requests by position.
    QList<QByteArray> answers(requests.size());
    int next = 0, done = 0;
    QEventLoop loop;
    // The reply handlers call this again and hold the locals by reference; that works because run
    // does not return until the loop has seen the last reply.
    std::function<void()> sendOne = [&] {
        if (next >= requests.size()) return;
        // The index is copied into the handler, since next will have moved on by the time the
        // reply finishes.
        const int i = next++;
        const auto& [method, url, body] = requests[i];
        QNetworkRequest r(url);
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        QNetworkReply* reply = net.sendCustomRequest(r, method, body);
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply, i] {
            // The body is kept without looking at the status, so a failed request shows up as
            // whatever body it had, possibly an empty one.
            answers[i] = reply->readAll();
            // The reply is still emitting its signal here, so it may be deleted only once control
            // is back in the event loop.
            reply->deleteLater();
            if (++done == requests.size())
                loop.quit();
            else
                sendOne();
        });
    };
    // Starts the first few; after that each finished reply sends the next, which keeps the number
    // in flight level. Surplus calls return at once when there are fewer requests than parallel.
    for (int k = 0; k < parallel; ++k) sendOne();
    // With no requests no reply would ever quit the loop, so it must not be entered.
    if (!requests.isEmpty()) loop.exec();
    return answers;
}

// Payers press 确认付款 on `count` cashier pages opened beforehand; timed until the sandbox has
// had every notification accepted. Returns seconds, or -1 when some were not.
double payThroughSandbox(const Sandbox& sb, int first, int count, int parallel) {
    QNetworkAccessManager net;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(sb.port);
    QList<std::tuple<QByteArray, QUrl, QByteArray>> pages;
    for (int i = first; i < first + count; ++i)
        pages.append({"GET",
                      QUrl(base + QStringLiteral("/wallet/pay?WIDout_trade_no=") + key("1A", i).left(10) + ';' +
                           key("1F", i).left(10) + QStringLiteral("&WIDtotal_fee=100")),
                      QByteArray()});
    // The pages are fetched before the timer starts, so only the presses and the notifications
    // they cause are measured.
    const QList<QByteArray> html = run(net, pages, parallel);
    QList<std::tuple<QByteArray, QUrl, QByteArray>> presses;
    const QByteArray marker = "name=\"id\" value=\"";
    for (const QByteArray& page : html) {
        // Cuts out the text between the marker and the next quote: value="42" after the name gives
        // the form body id=42.
        const qsizetype at = page.indexOf(marker) + marker.size();
        presses.append(
            {"POST", QUrl(base + QStringLiteral("/order/pay")), "id=" + page.mid(at, page.indexOf('"', at) - at)});
    }
    // A reply that is not a JSON object turns into an empty one, whose counters all read as 0.
    auto stats = [&] {
        return QJsonDocument::fromJson(
                   run(net, {{"GET", QUrl(base + QStringLiteral("/sandbox/stats")), QByteArray()}}, 1).value(0))
            .object();
    };
    // The baseline is taken before the presses, so earlier rounds do not count: with 600 accepted
    // before and 600 presses, the wait ends at 1200.
    const int before = stats().value("accepted").toInt();
    QElapsedTimer t;
    t.start();
    run(net, presses, parallel);
    // The presses being answered is not enough, so the counters are polled until the accepted ones
    // catch up. Full acceptance is checked first; after that any refused or abandoned
    // notification, or 120 seconds, ends the wait with -1.
    for (;;) {
        const QJsonObject o = stats();
        if (o.value("accepted").toInt() == before + count) return t.nsecsElapsed() / 1e9;
        if (o.value("refused").toInt() + o.value("gave_up").toInt() > 0 || t.elapsed() > 120000) return -1;
        // A nested loop pauses for 2 ms without blocking Qt's events. The pause limits how finely
        // the measured time can resolve.
        QEventLoop pause;
        QTimer::singleShot(2, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

// Keeps `parallel` notifications in flight until all are answered; returns seconds, counts refusals.
double notifyAll(const Server& s, int first, int orders, int parallel, int& refused) {
    // All bodies are encoded and signed before the timer starts, so the cost of signing on this
    // side stays out of the server's rate.
    QList<QByteArray> bodies;
    for (int i = first; i < first + orders; ++i)
        bodies.append(bpay::encodeSigned(
            {bpay::OrderKind::Wallet, key("1A", i).left(10) + ';' + key("1F", i).left(10), QStringLiteral("100"),
             QStringLiteral("P%1").arg(i), QStringLiteral("2026-03-05 10:01:00")},
            kSecret));
    QNetworkAccessManager net;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/payments/notify").arg(s.paymentsPort));
    int next = 0, done = 0;
    QEventLoop loop;
    std::function<void()> sendOne = [&] {
        if (next >= bodies.size()) return;
        QNetworkRequest r(url);
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        QNetworkReply* reply = net.post(r, bodies[next++]);
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
            // A request that got no HTTP answer has no status, which reads as 0 and so counts as
            // refused too.
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) ++refused;
            reply->deleteLater();
            if (++done == bodies.size())
                loop.quit();
            else
                sendOne();
        });
    };
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < parallel; ++k) sendOne();
    loop.exec();
    return t.nsecsElapsed() / 1e9;
}

// `parallel` clients, each applying one confirmed detail insert at a time.
double applyAll(const Server& s, int first, int applies, int parallel, std::atomic<int>& failed) {
    std::vector<std::thread> threads;
    // A shared counter hands out the row numbers, so each is taken by exactly one thread and the
    // keys do not repeat. Faster clients simply take more of them.
    std::atomic<int> next{first};
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < parallel; ++k)
        threads.emplace_back([&, k] {
            // Each thread makes a connection of its own, and opening it falls within the measured
            // time.
            platform::SocketConnection c;
            c.setLoginPassword(kPassword);
            c.open(QStringLiteral("tcp://127.0.0.1:%1").arg(s.port));
            platform::ApplyRequest r;
            r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
            // The values of each change below are listed in this same order, so the two lists must
            // be changed together.
            for (const char* n : {"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY",
                                  "CENTER_NAME", "SITE_NAME", "BL_CONFIRM"})
                r.fields.append({QString::fromLatin1(n), platform::FieldType::String, true, false});
            for (int i = next++; i < first + applies; i = next++) {
                platform::ChangeRecord ch;
                // Adding the thread's number varies the account between clients: i = 5 in thread 2
                // goes to 网点4.
                ch.newValues = {key("AP", i),
                                QDateTime::currentDateTime(),
                                QStringLiteral("存款"),
                                1.5,
                                1.5,
                                QStringLiteral("中心A"),
                                QStringLiteral("网点%1").arg(1 + (i + k) % 4),
                                qint64(1)};
                r.changes = {ch};
                try {
                    if (!c.apply(r).refused.isEmpty()) ++failed;
                } catch (const std::exception&) {
                    // The exception is counted here because one that left the thread's function
                    // would end the whole program; the client then goes on with the next row.
                    ++failed;
                }
            }
        });
    // The threads use this function's locals by reference, so they must all have ended before it
    // returns; joining first also makes the time cover the slowest client.
    for (auto& th : threads) th.join();
    return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int orders = option(args, QStringLiteral("--orders"), 3000);
    const int applies = option(args, QStringLiteral("--applies"), 3000);
    // Qt's network manager opens at most six HTTP connections to one host, so a higher value
    // queues notifications inside it, while applyAll really does start that many clients.
    const int parallel = option(args, QStringLiteral("--parallel"), 6);
    const int sandboxOrders = option(args, QStringLiteral("--sandbox-orders"), orders);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("bench.db"));
    // The file is filled before the server is started on it, so seeding is not part of any
    // measurement.
    seed(db, orders, sandboxOrders);
    Server server(db);
    if (!server.port || !server.paymentsPort) {
        std::fprintf(stderr, "balance-server did not start\n");
        return 1;
    }
    // At least one round, because the shares below divide by this number.
    const int rounds = std::max(1, option(args, QStringLiteral("--rounds"), 5));
    Sandbox sandbox(server.paymentsPort);
    if (!sandbox.port) {
        std::fprintf(stderr, "balance-paysandbox did not start\n");
        return 1;
    }
    int refused = 0;
    std::atomic<int> failed{0};
    double notifySeconds = 0, sandboxSeconds = 0, applySeconds = 0;
    for (int r = 0; r < rounds; ++r) {
        // Taking differences of running totals loses nothing to rounding: 10 orders in 3 rounds
        // give shares of 3, 3 and 4, starting at 0, 3 and 6.
        auto share = [&](int total) { return total * (r + 1) / rounds - total * r / rounds; };
        auto start = [&](int total) { return total * r / rounds; };
        notifySeconds += notifyAll(server, start(orders), share(orders), parallel, refused);
        const double s = payThroughSandbox(sandbox, orders + start(sandboxOrders), share(sandboxOrders), parallel);
        // Once a round has failed the total stays at -1, so later good rounds cannot hide it.
        sandboxSeconds = s < 0 || sandboxSeconds < 0 ? -1 : sandboxSeconds + s;
        applySeconds += applyAll(server, start(applies), share(applies), parallel, failed);
    }
    const double notifyRate = orders / notifySeconds;
    const double applyRate = applies / applySeconds;
    // The row rate is twice the order rate because each order has a recharge row and a fee row.
    std::printf("payment notifications: %d in %.2f s = %.0f/s (%.0f rows booked/s), %d refused, %d in flight\n", orders,
                notifySeconds, notifyRate, 2 * notifyRate, refused, parallel);
    std::printf("confirmed single-row applies: %d in %.2f s = %.0f/s, %d failed, %d clients\n", applies, applySeconds,
                applyRate, failed.load(), parallel);
    std::printf("ratio notifications / applies: %.2fx (target >= 0.5x)\n", notifyRate / applyRate);
    if (sandboxSeconds > 0)
        std::printf("paid on the sandbox's pages, notified by it: %d in %.2f s = %.0f/s, ratio to applies %.2fx\n",
                    sandboxOrders, sandboxSeconds, sandboxOrders / sandboxSeconds,
                    sandboxOrders / sandboxSeconds / applyRate);
    else
        std::printf("paid on the sandbox's pages: not every notification was accepted\n");

    // The server is still running here; the check reads its database file through a second handle.
    bstore::OpenOptions o;
    o.create = false;
    bstore::Database check(db.toStdString(), o);
    const auto report = bstore::verifyLedger(check.handle());
    std::printf("ledger: %lld booked details, verify %s\n", static_cast<long long>(report.bookedDetails),
                report.ok() ? "clean" : "FAILED");
    // The exit code reflects correctness only: a failed verify, a refusal, a failed apply or an
    // incomplete sandbox run gives 1, while missing the target ratio does not.
    return report.ok() && refused == 0 && failed == 0 && sandboxSeconds > 0 ? 0 : 1;
}
