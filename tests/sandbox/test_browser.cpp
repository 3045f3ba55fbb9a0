// The whole loop in a real browser: a pending wallet recharge in a real database, balance-server
// with its payments listener, the sandbox, and headless chromium (driven by puppeteer-core) opening
// the cashier page the recharge links to and pressing 确认付款. The order's rows are booked once,
// the account is no longer below its closing amount, and a replayed notification changes nothing.
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "paymentsupport.h"

namespace {

const std::string kKey1 = "E2E00000111122223333444455556666";
const std::string kKey2 = "E2EFEE00111122223333444455556666";

TEST(BrowserPayment, ChromiumPaysTheCashierPageAndTheRowsAreBookedOnce) {
    const QString script = QStringLiteral(BROWSER_SCRIPT_DIR "/pay.mjs");
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral(BROWSER_SCRIPT_DIR "/node_modules/puppeteer-core/package.json")))
        << "puppeteer-core is not installed: run npm ci in " BROWSER_SCRIPT_DIR;
    PaymentDatabase db;
    db.addWalletOrder(kKey1, kKey2, "100", "首充 'O''Neil'");
    const std::string belowClosing =
        "SELECT count(*) FROM TAB_BALANCE_ACCOUNT a WHERE a.CENTER_NAME <> a.SITE_NAME AND"
        " COALESCE(a.CLOSE_MONEY, 0) > COALESCE(a.CONFIRM_MONEY, 0) AND a.SITE_NAME = '网点1' AND a.BL_OPEN = 1";
    ASSERT_EQ(db.scalar(belowClosing), "1");

    auto server = startServer(db.path());
    ASSERT_TRUE(server->ready(2)) << server->log().toStdString();
    auto sandbox = startSandbox(server->port(1));
    ASSERT_TRUE(sandbox->ready(1)) << sandbox->log().toStdString();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(sandbox->port());
    // The address the wallet recharge opens: PAY_BY_USER_SHOW + the two short keys + the amount.
    const QString cashier = base + QStringLiteral("/wallet/pay?WIDout_trade_no=E2E0000011;E2EFEE0011&WIDtotal_fee=100");

    QString shots = qEnvironmentVariable("BALANCE_SHOT_DIR");
    QTemporaryDir scratch;
    if (shots.isEmpty()) shots = scratch.path();
    QDir().mkpath(shots);
    QProcess node;
    node.setProcessChannelMode(QProcess::SeparateChannels);
    node.start(QStringLiteral(NODE_PROGRAM), {script, cashier, shots, QStringLiteral(CHROMIUM_PROGRAM)});
    ASSERT_TRUE(node.waitForFinished(60000)) << "chromium did not finish";
    const QString out = QString::fromUtf8(node.readAllStandardOutput());
    ASSERT_EQ(node.exitCode(), 0) << out.toStdString() << node.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("amount: ¥100.00 元"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("state: 支付成功，结算系统已入帐"))) << out.toStdString();
    EXPECT_TRUE(QFileInfo(shots + QStringLiteral("/cashier.png")).size() > 0);

    EXPECT_EQ(db.confirmed(kKey1), "1");
    EXPECT_EQ(db.confirmed(kKey2), "1");
    EXPECT_EQ(db.balance(), "98");
    EXPECT_EQ(db.lastOrder(), "2");
    EXPECT_EQ(db.scalar(belowClosing), "0");
    EXPECT_TRUE(db.verifyClean());

    // The provider sends the same notification again: accepted, nothing booked.
    const QJsonObject before =
        QJsonDocument::fromJson(
            http("GET", base + QStringLiteral("/sandbox/order?guid=") + QString::fromStdString(kKey1)).body)
            .object();
    const QString id = before.value("id").toString();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(http("POST", base + QStringLiteral("/sandbox/resend?id=") + id).status, 200);
    ASSERT_TRUE(eventually([&] {
        const QJsonObject o =
            QJsonDocument::fromJson(http("GET", base + QStringLiteral("/sandbox/order?id=") + id).body).object();
        return o.value("delivery").toString() == "accepted";
    }));
    EXPECT_TRUE(eventually([&] { return server->log().count("already paid") == 1; })) << server->log().toStdString();
    EXPECT_EQ(db.balance(), "98");
    EXPECT_EQ(db.lastOrder(), "2");
    EXPECT_TRUE(db.verifyClean());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
