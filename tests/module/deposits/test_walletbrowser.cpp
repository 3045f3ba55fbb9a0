// The wallet recharge paid in a real browser: the recharge dialog writes its order through a real
// balance-server on a real database, the desktop opener hands the address it opens to headless
// chromium (driven by puppeteer-core), which presses 确认付款 on the sandbox's cashier page; the
// sandbox notifies the server. The order's two rows are booked once, the site is no longer below
// its closing amount, a replayed notification changes nothing, and the ledger verifies clean.
#include "rechargefixture.h"

#include "ufrm_BalanceDeposit1.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbediteh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/socketconnection.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

using namespace rechargetest;
using Button = platform::MessageService::Button;

namespace {

class WalletBrowser : public RechargeTest {};

TEST_F(WalletBrowser, ChromiumPaysTheOrderTheRechargeDialogWroteAndItIsBookedOnce) {
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral(BROWSER_SCRIPT_DIR "/node_modules/puppeteer-core/package.json")))
        << "puppeteer-core is not installed: run npm ci in " BROWSER_SCRIPT_DIR;
    {
        // The clerk's password record (form-pass), which the server checks.
        bstore::OpenOptions o;
        o.create = false;
        bstore::Database file(env.databaseFile().toStdString(), o);
        file.exec(
            "UPDATE TAB_EMPLOYEE SET PASSWORD_HASH = 'pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$"
            "447325b36f42383fed0fe0b6f5299e3cba38a4288599e329e7a65dea62d7d721' WHERE EMPLOYEE_CODE = '2001'");
    }
    const std::unique_ptr<Program> server = startServer(env.databaseFile());
    ASSERT_TRUE(server->ready(2)) << server->log().toStdString();
    startSandbox(server->port(1));
    auto connection = std::make_unique<platform::SocketConnection>();
    connection->setLoginPassword(kLoginPassword);
    connection->open(QStringLiteral("tcp://127.0.0.1:%1").arg(server->port(0)));
    const FormTestEnvironment::Login clerk = FormTestEnvironment::siteLogin();
    ASSERT_TRUE(connection->loginEmployee(clerk.site, clerk.employeeCode, QStringLiteral("form-pass")).accepted);
    env.useConnection(std::move(connection));
    auto dialog = openDialog<Tfrm_BalanceDeposit1>(clerk);

    const double before = confirmMoney(QStringLiteral("甲站"));
    // Below its closing amount by 200: the forced dialog's condition.
    env.otherWorkstation().execute(QStringLiteral("update tab_balance_account set CLOSE_MONEY=") +
                                       QString::number(before + 200) +
                                       QStringLiteral(" where center_name='divido' and site_name='甲站'"),
                                   0);
    const auto forced = [&] {
        return env
            .scalar(QStringLiteral("select count(*) from tab_balance_account a where a.CENTER_NAME <> SITE_NAME"
                                   " and nvl(a.CLOSE_MONEY,0)>nvl(a.CONFIRM_MONEY,0) and site_name='甲站'"
                                   " and BL_OPEN=1"))
            .toInt();
    };
    ASSERT_EQ(forced(), 1);

    dialog->c.DBNumberEditEh2->setValue(300);
    dialog->c.DBEditEh5->setPlainText(QStringLiteral("浏览器付款 O'Neil"));
    env.answer(Button::Ok);  // the question
    env.answer(Button::Ok);  // submitted
    dialog->c.Button1->click();
    expectNoFailures();
    ASSERT_EQ(opened.size(), 1);
    const QString page = opened.first();
    ASSERT_TRUE(page.startsWith(sandboxUrl(QStringLiteral("wallet/pay?WIDout_trade_no=")))) << page.toStdString();
    const auto rows = [&](const QString& confirmed) {
        return countDetails(QStringLiteral("BALANCE_TYPE in ('支付宝充值','收支付宝手续费') and BL_CONFIRM=") +
                            confirmed);
    };
    ASSERT_EQ(rows("0"), 2);  // written by the dialog, waiting for the payment
    EXPECT_DOUBLE_EQ(confirmMoney(QStringLiteral("甲站")), before);

    QString shots = qEnvironmentVariable("BALANCE_SHOT_DIR");
    QTemporaryDir scratch;
    if (shots.isEmpty()) shots = scratch.path();
    QDir().mkpath(shots);
    QProcess node;
    node.start(QStringLiteral(NODE_PROGRAM),
               {QStringLiteral(BROWSER_SCRIPT_DIR "/pay.mjs"), page, shots, QStringLiteral(CHROMIUM_PROGRAM)});
    ASSERT_TRUE(node.waitForFinished(60000)) << "chromium did not finish";
    const QString out = QString::fromUtf8(node.readAllStandardOutput());
    ASSERT_EQ(node.exitCode(), 0) << out.toStdString() << node.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("amount: ¥300.00 元"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("state: 支付成功，结算系统已入帐"))) << out.toStdString();
    EXPECT_GT(QFileInfo(shots + QStringLiteral("/cashier.png")).size(), 0);

    EXPECT_EQ(rows("1"), 2);
    EXPECT_EQ(rows("0"), 0);
    EXPECT_DOUBLE_EQ(confirmMoney(QStringLiteral("甲站")), before + 298);
    EXPECT_EQ(forced(), 0);  // the site can work again
    const bstore::VerifyReport paid = verify();
    EXPECT_TRUE(paid.ok()) << problems(paid);

    // The provider sends the notification again: accepted as already paid, nothing booked twice.
    const QString key =
        env.scalar(QStringLiteral("select GUID from tab_balance_detail where BALANCE_TYPE='支付宝充值'")).toString();
    const QJsonObject order =
        QJsonDocument::fromJson(http("GET", sandboxUrl(QStringLiteral("sandbox/order?guid=")) + key).body).object();
    const QString id = order.value("id").toString();
    ASSERT_FALSE(id.isEmpty()) << key.toStdString();
    EXPECT_EQ(http("POST", sandboxUrl(QStringLiteral("sandbox/resend?id=")) + id).status, 200);
    ASSERT_TRUE(eventually([&] { return server->log().count("already paid") == 1; })) << server->log().toStdString();
    EXPECT_EQ(rows("1"), 2);
    EXPECT_DOUBLE_EQ(confirmMoney(QStringLiteral("甲站")), before + 298);
    const bstore::VerifyReport replayed = verify();
    EXPECT_TRUE(replayed.ok()) << problems(replayed);
}

}  // namespace
