// The bank card recharge on a real database and a real payment sandbox: the detail and its trade
// row together or not at all, the address of the recharge-URL service, the minimum of the owner
// site, and a card payment on the sandbox's page booked once by a real balance-server.
#include "rechargefixture.h"

#include "ufrm_BankRecharge_OL.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

using namespace rechargetest;
using Button = platform::MessageService::Button;

namespace {

class BankRecharge : public RechargeTest {
protected:
    std::unique_ptr<Tfrm_BankRecharge_OL> open() {
        return openDialog<Tfrm_BankRecharge_OL>(FormTestEnvironment::siteLogin());
    }
    void recharge(Tfrm_BankRecharge_OL* dialog, double amount, const QString& remark = QString()) {
        dialog->c.DBNumberEditEh2->setValue(amount);
        dialog->c.DBEditEh5->setPlainText(remark);
        env.answer(Button::Ok);
        env.answer(Button::Ok);
        dialog->c.Button1->click();
    }
    qint64 trades() { return env.scalar(QStringLiteral("select count(*) from TAB_UNIONPAY_TRADE")).toLongLong(); }
};

TEST_F(BankRecharge, WritesTheDetailAndItsTradeAndOpensTheCardPage) {
    startSandbox();
    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("银联充值"));
    EXPECT_EQ(dialog->c.GroupBox1->title(), QStringLiteral("第三方支付充值(您的存款须经结算中心确认后才能生效)"));
    EXPECT_EQ(dialog->c.Label8->text(), QStringLiteral("预付款银联充值"));
    EXPECT_EQ(dialog->c.cbbDepositType->currentText(), QStringLiteral("银联充值"));
    recharge(dialog.get(), 1000.5, QStringLiteral("卡号 '6222'"));
    EXPECT_EQ(env.lastMessage(), recharge::Submitted);
    expectNoFailures();

    const QVariantMap row = firstRow(QStringLiteral("select * from tab_balance_detail where BALANCE_TYPE='银联充值'"));
    ASSERT_FALSE(row.isEmpty());
    const QString key = row.value("GUID").toString();
    EXPECT_EQ(row.value("BALANCE_CONFIRM_MONEY").toDouble(), 1000.5);
    EXPECT_EQ(row.value("BL_CONFIRM").toInt(), 0);
    EXPECT_EQ(row.value("REMARK").toString(), QStringLiteral("卡号 '6222'"));
    const QVariantMap trade = firstRow(QStringLiteral("select * from TAB_UNIONPAY_TRADE where GUID=") + sq(key));
    ASSERT_FALSE(trade.isEmpty());
    EXPECT_EQ(trade.value("ORDERID").toString(), QStringLiteral("898000000000001"));
    EXPECT_EQ(trade.value("FINE_MONEY").toInt(), 360);
    EXPECT_EQ(trade.value("STATUS").toInt(), 0);
    EXPECT_EQ(trade.value("TXNTIME").toDateTime().addDays(1), trade.value("PAYTIMEOUT").toDateTime());

    // "&out_trade_no=" follows directly on the "?" of the service path.
    ASSERT_EQ(opened.size(), 1);
    const QString expected = sandboxUrl(QStringLiteral("RZYLInterface/qryYLUrl.do?&out_trade_no=")) + key +
                             QStringLiteral("&product_fee=1000.5");
    EXPECT_EQ(opened.first(), expected);
    EXPECT_EQ(urlIni(key, QStringLiteral("Url")), expected);
    // The service sends the browser on to the card cashier page.
    const HttpAnswer answer = http("GET", expected);
    EXPECT_EQ(answer.status, 302);
    EXPECT_TRUE(answer.location.startsWith("/unionpay/pay?order=")) << answer.location.toStdString();
}

// The owner site's 银联 minimum (50 at divido) counts, not the chosen center's (上海 has 100000).
TEST_F(BankRecharge, MinimumOfTheOwnerSite) {
    auto dialog = open();
    const struct {
        double amount;
        QString message;
    } cases[] = {
        {49.99, QStringLiteral("详细：存款金额(49.99)低于最低限额(50),不允许充值!")},
        {50, QStringLiteral("详细：您确定要往\"divido\"存入\"50.00\"吗？")},
    };
    for (const auto& c : cases) {
        env.messages().clearLog();
        dialog->c.DBNumberEditEh2->setValue(c.amount);
        env.answer(c.message.contains(QStringLiteral("您确定")) ? Button::Cancel : Button::Ok);
        dialog->c.Button1->click();
        EXPECT_EQ(env.lastMessage(), c.message);
    }
    dialog->c.cbbDepositType->setCurrentText(QStringLiteral("支付宝充值"));  // not this dialog's type
    env.messages().clearLog();
    dialog->c.Button1->click();
    EXPECT_EQ(messageCount(), 0);
    EXPECT_EQ(trades(), 0);
    expectNoFailures();
}

// A trade row that cannot be written takes its detail with it.
TEST_F(BankRecharge, NoDetailWithoutItsTrade) {
    {
        bstore::OpenOptions o;
        o.create = false;
        bstore::Database db(env.databaseFile().toStdString(), o);
        db.exec(
            "CREATE TRIGGER trade_refused BEFORE INSERT ON TAB_UNIONPAY_TRADE BEGIN"
            " SELECT RAISE(ABORT, '交易表写入失败'); END;");
    }
    auto dialog = open();
    recharge(dialog.get(), 300);
    EXPECT_TRUE(env.lastMessage().contains(QStringLiteral("交易表写入失败"))) << env.lastMessage().toStdString();
    EXPECT_EQ(countDetails(QStringLiteral("BALANCE_TYPE='银联充值'")), 0);
    EXPECT_TRUE(opened.isEmpty());
}

// No browser could be started: the order stands (unpaid), its page is in Url.ini and the clerk
// is given the address.
TEST_F(BankRecharge, WithoutABrowserTheAddressIsShown) {
    openSucceeds = false;
    auto dialog = open();
    dialog->c.DBNumberEditEh2->setValue(300);
    env.answer(Button::Ok);
    env.answer(Button::Ok);
    env.answer(Button::Ok);
    dialog->c.Button1->click();
    const QString key = env.scalar(QStringLiteral("select GUID from TAB_UNIONPAY_TRADE")).toString();
    ASSERT_FALSE(key.isEmpty());
    const QString url = urlIni(key, QStringLiteral("Url"));
    EXPECT_TRUE(url.contains(key));
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：无法打开浏览器，请在浏览器中打开支付页面：") + url);
    expectNoFailures();
}

// Paid on the sandbox's card page: booked once, the trade marked paid.
TEST_F(BankRecharge, PaidOnTheSandboxBooksOnce) {
    const std::unique_ptr<Program> server = startServer(env.databaseFile());
    ASSERT_TRUE(server->ready(2)) << server->log().toStdString();
    startSandbox(server->port(1));
    auto dialog = open();
    const double before = confirmMoney(QStringLiteral("甲站"));
    recharge(dialog.get(), 700);
    ASSERT_EQ(opened.size(), 1);
    const HttpAnswer redirect = http("GET", opened.first());
    ASSERT_EQ(redirect.status, 302);
    const QString id = sandboxOrderId(sandboxUrl() + QString::fromLatin1(redirect.location.mid(1)));
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(http("POST", sandboxUrl(QStringLiteral("order/pay")), "id=" + id.toLatin1()).status, 303);
    ASSERT_TRUE(eventually([&] {
        return env.scalar(QStringLiteral("select STATUS from TAB_UNIONPAY_TRADE")).toInt() == 1;
    })) << server->log().toStdString();
    EXPECT_EQ(countDetails(QStringLiteral("BALANCE_TYPE='银联充值' and BL_CONFIRM=1")), 1);
    EXPECT_DOUBLE_EQ(confirmMoney(QStringLiteral("甲站")), before + 700);
    http("POST", sandboxUrl(QStringLiteral("sandbox/resend?id=")) + id);
    QTest::qWait(300);
    EXPECT_DOUBLE_EQ(confirmMoney(QStringLiteral("甲站")), before + 700);
    const bstore::VerifyReport report = verify();
    EXPECT_TRUE(report.ok()) << problems(report);
}

}  // namespace
