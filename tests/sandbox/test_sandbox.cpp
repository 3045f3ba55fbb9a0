// balance-paysandbox as a process over loopback: the status service's answers to the request the
// deposit query sends (with its doubled "&&"), the bank card recharge-URL service, the cashier
// pages, and paying through it into a real balance-server: booked once, retried while the server
// cannot be reached, refused when the amount is not the order's.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <gtest/gtest.h>

#include "paymentsupport.h"

namespace {

// The first ten characters of this key and of kKey2 reappear in kShortKeys, so all three constants
// have to change together.
const std::string kKey1 = "C0FFEE0000111122223333444455556666";
const std::string kKey2 = "D00D000000111122223333444455556666";
const QString kShortKeys = QStringLiteral("C0FFEE0000;D00D000000");

// The sandbox pointer is empty until startSandbox() has run, and url() dereferences it, so a test
// must start the sandbox before it uses any of the other helpers.
class Sandbox : public ::testing::Test {
protected:
    // Notifications go to `paymentsPort` (nothing listens there unless a test starts a server).
    void startSandbox(quint16 paymentsPort = 1) {
        // The leading :: selects the free function from paymentsupport.h; unqualified, the name
        // would find this void method instead. A failed ASSERT in here leaves just this helper,
        // and the test body carries on.
        sandbox = ::startSandbox(paymentsPort);
        ASSERT_TRUE(sandbox->ready(1)) << sandbox->log().toStdString();
    }
    QString url(const QString& pathAndQuery) const {
        return QStringLiteral("http://127.0.0.1:%1").arg(sandbox->port()) + pathAndQuery;
    }
    // What the deposit query sends: partner, key and guid joined by "&&".
    QByteArray status(const QString& partner, const QString& key, const QString& guid) {
        // The values are joined in as they stand, so a caller has to pass text that is already fit
        // for a URL. An empty argument still sends its name, as in "partner=&&key=k3y".
        const HttpAnswer a = http("GET", url(QStringLiteral("/TenPayInterface/getStatus.do?partner=") + partner +
                                             QStringLiteral("&&key=") + key + QStringLiteral("&&guid=") + guid));
        EXPECT_EQ(a.status, 200);
        return a.body;
    }
    // Opens the cashier page as the payer would and reads the order id out of its form. The keys
    // are the short ones joined by ";", not the full keys.
    QString openWallet(const QString& keys, const QString& amount) {
        const HttpAnswer page = http("GET", url(QStringLiteral("/wallet/pay?WIDout_trade_no=") + keys +
                                                QStringLiteral("&WIDtotal_fee=") + amount));
        EXPECT_EQ(page.status, 200) << page.body.toStdString();
        const QByteArray marker = "name=\"id\" value=\"";
        // The id runs from the end of the 17-character marker to the next quote. With the marker
        // at 200 and that quote at 227, mid(217, 10) yields a ten-character id.
        const qsizetype at = page.body.indexOf(marker);
        EXPECT_GE(at, 0);
        return QString::fromLatin1(
            page.body.mid(at + marker.size(), page.body.indexOf('"', at + marker.size()) - at - marker.size()));
    }
    // The button name is the last part of the path, "pay" or "cancel". The answer is the redirect
    // itself, since http() hands back the 303 instead of following it.
    HttpAnswer press(const char* button, const QString& id) {
        return http("POST", url(QStringLiteral("/order/") + QLatin1String(button)), "id=" + id.toLatin1());
    }
    // Each call fetches the order afresh, which is what makes it usable inside eventually(). A
    // body that is not a JSON object gives an empty one, whose fields read as "" or 0.
    QJsonObject order(const QString& id) {
        return QJsonDocument::fromJson(http("GET", url(QStringLiteral("/sandbox/order?id=") + id)).body).object();
    }
    std::unique_ptr<Program> sandbox;
};

TEST_F(Sandbox, StatusServiceAnswersWhatTheDepositQueryExpects) {
    // With the default port no notification gets through, yet the paid order below answers "0":
    // the status depends on the payment, not on its delivery.
    startSandbox();
    const QString fullKey = QString::fromStdString(kKey1);
    EXPECT_EQ(status("merchant", "k3y", fullKey), "-1");  // never opened
    const QString id = openWallet(kShortKeys, QStringLiteral("100"));
    EXPECT_EQ(status("merchant", "k3y", fullKey), "1");  // opened, not paid: none of the four
    EXPECT_EQ(press("pay", id).status, 303);
    const struct {
        const char* partner;
        const char* key;
        QString guid;
        const char* answer;
    } cases[] = {
        {"merchant", "k3y", fullKey, "0"},
        {"merchant", "k3y", QString::fromStdString(kKey2), "0"},  // the fee row's key names the same payment
        {"", "k3y", fullKey, "-3"},
        {"merchant", "", fullKey, "-3"},
        {"merchant", "k3y", QString(), "-3"},
        {"merchant", "k3y", QStringLiteral("FFFFFFFFFF000000"), "-1"},
    };
    // The other rows each change one argument of the first row, so a different answer can be put
    // down to that argument.
    for (const auto& c : cases)
        EXPECT_EQ(status(QString::fromLatin1(c.partner), QString::fromLatin1(c.key), c.guid), c.answer)
            << c.partner << "/" << c.key << "/" << c.guid.toStdString();
    // The outage hides even a paid order behind -2. Asking again after it is switched off shows
    // that the payment was kept meanwhile.
    EXPECT_EQ(http("POST", url(QStringLiteral("/sandbox/outage?on=1"))).status, 200);
    EXPECT_EQ(status("merchant", "k3y", fullKey), "-2");
    http("POST", url(QStringLiteral("/sandbox/outage?on=0")));
    EXPECT_EQ(status("merchant", "k3y", fullKey), "0");
}

TEST_F(Sandbox, RechargeUrlServiceLeadsToTheBankCardPage) {
    startSandbox();
    // As the bank card recharge builds it: "&out_trade_no=" straight after the "?".
    const HttpAnswer a =
        http("GET", url(QStringLiteral(
                        "/RZYLInterface/qryYLUrl.do?&out_trade_no=BA9C0000111122223333444455556666&product_fee=12.5")));
    EXPECT_EQ(a.status, 302);
    // This stops the test on a mismatch because the next request is built from the location, a
    // path without host that url() completes.
    ASSERT_TRUE(a.location.startsWith("/unionpay/pay?order=SB")) << a.location.toStdString();
    const HttpAnswer page = http("GET", url(QString::fromLatin1(a.location)));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("银联在线支付"));
    EXPECT_TRUE(page.body.contains("BA9C0000111122223333444455556666"));
    EXPECT_TRUE(page.body.contains("¥12.50 元"));
    // The first three have an order number but a zero, empty or negative amount; the last has a
    // good amount and no order number.
    for (const char* bad : {"&out_trade_no=K&product_fee=0",
                            "&out_trade_no=K&product_fee=", "&out_trade_no=K&product_fee=-5", "&product_fee=5"}) {
        const HttpAnswer refused = http("GET", url(QStringLiteral("/RZYLInterface/qryYLUrl.do?") + QLatin1String(bad)));
        EXPECT_EQ(refused.status, 400) << bad;
        EXPECT_TRUE(refused.body.contains("订单号或金额不对")) << bad;
    }
}

TEST_F(Sandbox, CashierPagesAreReadableHtmlAndEscapeWhatTheMerchantSent) {
    startSandbox();
    const HttpAnswer wallet = http(
        "GET", url(QStringLiteral("/wallet/pay?WIDout_trade_no=") + kShortKeys + QStringLiteral("&WIDtotal_fee=100")));
    EXPECT_EQ(wallet.status, 200);
    EXPECT_EQ(wallet.contentType, "text/html; charset=utf-8");
    for (const char* part :
         {"<meta charset=\"utf-8\">", "支付宝充值", "C0FFEE0000;D00D000000", "¥100.00 元",
          "id=\"pay\" type=\"submit\">确认付款</button>", "id=\"cancel\" type=\"submit\">取消</button>"})
        EXPECT_TRUE(wallet.body.contains(part)) << part;

    // Goods payment: the gateway answers the redirect argument; the redirect page shows the order
    // with the remark exactly as typed, quotes and all, but as text.
    const QString remark = QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("老王's \"<b>货款</b>\"")));
    const HttpAnswer gateway =
        http("GET", url(QStringLiteral("/gateway/pay?spbill_create_ip=127.0.0.1&out_trade_no=600D&body=") + remark +
                        QStringLiteral("&product_fee=66&ACCOUNT_NAME=收款人&Key=k&siteCode=0101")));
    EXPECT_EQ(gateway.status, 200);
    // The whole body, token= included, becomes the query string of the redirect page, so its form
    // matters as much as its value.
    ASSERT_TRUE(gateway.body.startsWith("token=SB")) << gateway.body.toStdString();
    const HttpAnswer goods = http("GET", url(QStringLiteral("/tiaozhuan.aspx?") + QString::fromLatin1(gateway.body)));
    EXPECT_EQ(goods.status, 200);
    EXPECT_TRUE(goods.body.contains("老王&#39;s &quot;&lt;b&gt;货款&lt;/b&gt;&quot;")) << goods.body.toStdString();
    // Finding the escaped remark does not rule out a second, raw copy elsewhere on the page, so
    // that is checked separately.
    EXPECT_FALSE(goods.body.contains("<b>货款"));
    EXPECT_TRUE(goods.body.contains("收款人"));
    EXPECT_EQ(http("GET", url(QStringLiteral("/tiaozhuan.aspx?token=SBNOSUCH"))).status, 404);
    EXPECT_EQ(http("GET", url(QStringLiteral("/wallet/pay?WIDout_trade_no=&WIDtotal_fee=100"))).status, 400);

    // Cancelled: the page says so and paying it afterwards does nothing.
    const QString id = openWallet(QStringLiteral("AAAA000000;BBBB000000"), QStringLiteral("5"));
    EXPECT_EQ(press("cancel", id).status, 303);
    EXPECT_TRUE(http("GET", url(QStringLiteral("/order?id=") + id)).body.contains("已取消支付"));
    press("pay", id);
    EXPECT_EQ(order(id).value("state").toString(), "cancelled");
}

// Members are destroyed in reverse order, so the server handle goes before the database it was
// started on, and the base class's sandbox goes last.
class SandboxAndServer : public Sandbox {
protected:
    void SetUp() override { db.addWalletOrder(kKey1, kKey2, "100"); }
    void startBoth() {
        server = startServer(db.path());
        ASSERT_TRUE(server->ready(2)) << server->log().toStdString();
        // The sandbox is told its notification target at launch, so the server must be up first
        // and its second port, index 1, known.
        startSandbox(server->port(1));
    }
    PaymentDatabase db;
    std::unique_ptr<Program> server;
};

TEST_F(SandboxAndServer, PayingBooksTheOrderOnceAndAResendChangesNothing) {
    startBoth();
    const QString id = openWallet(kShortKeys, QStringLiteral("100"));
    const HttpAnswer paid = press("pay", id);
    EXPECT_EQ(paid.status, 303);
    EXPECT_EQ(paid.location, "/order?id=" + id.toLatin1());
    // The 303 does not wait for the notification to be delivered, so the database may be checked
    // only once the order reads "accepted".
    ASSERT_TRUE(eventually([&] { return order(id).value("delivery").toString() == "accepted"; }))
        << sandbox->log().toStdString();
    EXPECT_TRUE(http("GET", url(QStringLiteral("/order?id=") + id)).body.contains("支付成功，结算系统已入帐"));
    EXPECT_EQ(db.confirmed(kKey1), "1");
    EXPECT_EQ(db.confirmed(kKey2), "1");
    // The account starts at 0, so the two confirmed rows together add 98, not the full 100 that
    // was paid.
    EXPECT_EQ(db.balance(), "98");

    EXPECT_EQ(press("pay", id).status, 303);  // pressed again: already paid
    EXPECT_EQ(http("POST", url(QStringLiteral("/sandbox/resend?id=") + id)).status, 200);
    ASSERT_TRUE(eventually([&] {
        const QJsonObject o = order(id);
        return o.value("delivery").toString() == "accepted" && o.value("attempts").toInt() == 1;
    }));
    EXPECT_EQ(db.balance(), "98");
    EXPECT_EQ(db.lastOrder(), "2");
    EXPECT_TRUE(db.verifyClean());
}

TEST_F(SandboxAndServer, NotificationIsSentAgainUntilTheServerAnswers) {
    QTcpServer probe;  // a free port for the server to take later
    // Port 0 lets the system choose a free port. The number has to be read before close(), and the
    // close must come before the late server tries to bind it.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 paymentsPort = probe.serverPort();
    probe.close();
    startSandbox(paymentsPort);
    const QString id = openWallet(kShortKeys, QStringLiteral("100"));
    press("pay", id);
    // Two attempts prove a retry, as one could be just the first send. The order stays at
    // "sending" between them.
    ASSERT_TRUE(eventually([&] { return order(id).value("attempts").toInt() >= 2; }));
    EXPECT_EQ(order(id).value("delivery").toString(), "sending");
    EXPECT_EQ(db.confirmed(kKey1), "0");

    // The server is built by hand here because its payments port must be the one the sandbox
    // already targets; its other port is still left to the system.
    Program late(QStringLiteral(BALANCE_SERVER_PATH),
                 {"--db", db.path(), "--port", "0", "--payments-port", QString::number(paymentsPort)}, 2,
                 paymentEnvironment());
    ASSERT_TRUE(late.ready(2)) << late.log().toStdString();
    ASSERT_TRUE(eventually([&] { return order(id).value("delivery").toString() == "accepted"; }, 15000));
    EXPECT_EQ(db.balance(), "98");
    EXPECT_TRUE(db.verifyClean());
}

TEST_F(SandboxAndServer, APageOpenedWithAnotherAmountIsPaidButRefused) {
    startBoth();
    // The booked order is for 100, but the cashier page takes the 1000 from its link. The mismatch
    // therefore surfaces when the server checks the notification, after payment.
    const QString id = openWallet(kShortKeys, QStringLiteral("1000"));
    press("pay", id);
    ASSERT_TRUE(eventually([&] { return order(id).value("delivery").toString() == "refused"; }));
    EXPECT_TRUE(order(id).value("answer").toString().contains(QStringLiteral("金额不符")));
    EXPECT_TRUE(http("GET", url(QStringLiteral("/order?id=") + id)).body.contains("结算系统拒绝"));
    // A refusal leaves the row unconfirmed and the balance at its starting 0; the amount is not
    // booked in part.
    EXPECT_EQ(db.confirmed(kKey1), "0");
    EXPECT_EQ(db.balance(), "0");
    EXPECT_TRUE(server->log().contains("payment notification refused"));
}

}  // namespace

int main(int argc, char** argv) {
    // Qt's process and event handling need an application object, so it is created before the
    // tests run and outlives them.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
