// The wallet recharge dialogs on a real database and a real payment sandbox: the order number,
// the rows of one order written together or not at all, the address the browser is given, the
// minimum, the deposit types, the forced dialog that only its close button leaves, and a
// recharge paid on the sandbox's page booked once by a real balance-server.
#include "rechargefixture.h"

#include "ufrm_BalanceDeposit1.h"
#include "ufrm_BalanceDeposit2.h"

#include "frame_DataView.h"
#include "udm_BasicData.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>

using namespace rechargetest;
using Button = platform::MessageService::Button;
using Icon = platform::MessageService::Icon;

namespace {

const QString kAmountMissing = QStringLiteral("详细：存款金额必须填写，并且必须大于零！");

TEST(OrderNumber, PartsAreWrittenWithoutLeadingZeros) {
    const struct {
        QDateTime at;
        qint64 number;
    } cases[] = {
        {QDateTime(QDate(2026, 6, 5), QTime(9, 3, 7)), 202665937},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)), 20261231235959},
        {QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0)), 202611000},
        {QDateTime(QDate(2026, 10, 10), QTime(10, 10, 10)), 20261010101010},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recharge::OrderNumber(c.at), c.number) << c.at.toString(Qt::ISODate).toStdString();
}

TEST(OrderKey, IsThirtyTwoHexDigitsAndItsShortFormTen) {
    const QString key = recharge::NewOrderKey();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(key).hasMatch()) << key.toStdString();
    EXPECT_EQ(recharge::ShortKey(key), key.left(10));
    EXPECT_NE(recharge::NewOrderKey(), key);
}

class WalletRecharge : public RechargeTest {
protected:
    std::unique_ptr<Tfrm_BalanceDeposit1> open() {
        return openDialog<Tfrm_BalanceDeposit1>(FormTestEnvironment::siteLogin());
    }
    qint64 walletRows() { return countDetails(QStringLiteral("BALANCE_TYPE in ('支付宝充值','收支付宝手续费')")); }
    qint64 keyMaps() { return env.scalar(QStringLiteral("select count(*) from TAB_TENPAY_GUID")).toLongLong(); }
    void recharge(Tfrm_BalanceDeposit1* dialog, double amount, const QString& remark = QString()) {
        dialog->c.DBNumberEditEh2->setValue(amount);
        dialog->c.DBEditEh5->setPlainText(remark);
        env.answer(Button::Ok);  // the question
        env.answer(Button::Ok);  // submitted
        dialog->c.Button1->click();
    }
};

TEST_F(WalletRecharge, ShowsTheWalletDialog) {
    auto dialog = open();
    EXPECT_EQ(dialog->size(), QSize(576, 250));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("财付通充值"));
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog->c.GroupBox1->title(), QStringLiteral("预付款财付通充值"));
    ASSERT_NE(dialog->c.Label8, nullptr);
    EXPECT_EQ(dialog->c.Label8->text(), QStringLiteral("支付宝财付通充值"));
    EXPECT_EQ(dialog->c.cbbDepositType->currentText(), QStringLiteral("支付宝充值"));
    EXPECT_TRUE(dialog->c.cbbDepositType->isEditable());
    EXPECT_EQ(dialog->c.DBEditEh1->text(), QStringLiteral("甲站"));
    EXPECT_EQ(dialog->c.DBEditEh4->text(), QStringLiteral("PC-FORMTEST"));
    EXPECT_TRUE(dialog->c.DBEditEh2->isReadOnly());
}

// The module entry fills the center list from comm after making the dialog.
TEST_F(WalletRecharge, MakingTheDialogsLeavesTheEntrysListOpen) {
    loginAs(FormTestEnvironment::siteLogin());
    platform::ClientDataSet& comm = *dm_BasicData->comm;
    comm.setCommandText(QStringLiteral("select CENTER_NAME from tab_balance_account where site_name='甲站'"));
    comm.open();
    { Tfrm_BalanceDeposit1 dialog; }
    { Tfrm_BalanceDeposit2 dialog; }
    ASSERT_TRUE(comm.active());
    EXPECT_EQ(comm.recordCount(), 1);
    comm.close();
}

// Enter in the remark starts the recharge (no line break).
TEST_F(WalletRecharge, EnterInTheRemarkStartsTheRecharge) {
    auto dialog = open();
    QApplication::setActiveWindow(dialog.get());
    dialog->c.DBNumberEditEh2->setValue(150);
    dialog->c.DBEditEh5->setFocus();
    dialog->c.DBEditEh5->setPlainText(QStringLiteral("网上"));
    env.answer(Button::Cancel);
    QTest::keyClick(dialog->c.DBEditEh5, Qt::Key_Return);
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：您确定要往\"divido\"存入\"150.00\"吗？"));
    EXPECT_EQ(dialog->c.DBEditEh5->toPlainText(), QStringLiteral("网上"));
    expectNoFailures();
}

// Both rows with their key maps; the sandbox is given the two short keys joined by ";"; Url.ini
// remembers the page under the recharge key; a remark with quotes is stored as typed.
TEST_F(WalletRecharge, WritesTheOrderAndOpensItsPaymentPage) {
    startSandbox();
    auto dialog = open();
    const double balance = confirmMoney(QStringLiteral("甲站"));
    const QString remark = QStringLiteral("老板's \"急\" & 充值");
    recharge(dialog.get(), 500, QStringLiteral("  ") + remark + QStringLiteral(" "));
    EXPECT_EQ(env.lastMessage(), recharge::Submitted);
    EXPECT_EQ(env.lastRecord()->icon, Icon::Information);
    expectNoFailures();

    const QVariantMap row =
        firstRow(QStringLiteral("select * from tab_balance_detail where BALANCE_TYPE='支付宝充值'"));
    const QVariantMap fee =
        firstRow(QStringLiteral("select * from tab_balance_detail where BALANCE_TYPE='收支付宝手续费'"));
    ASSERT_FALSE(row.isEmpty());
    ASSERT_FALSE(fee.isEmpty());
    const QString key1 = row.value("GUID").toString(), key2 = fee.value("GUID").toString();
    EXPECT_EQ(key1.size(), 32);
    EXPECT_NE(key1, key2);
    const struct {
        QVariantMap r;
        double amount;
    } rows[] = {{row, 500}, {fee, -2}};
    for (const auto& [r, amount] : rows) {
        EXPECT_EQ(r.value("BALANCE_CONFIRM_MONEY").toDouble(), amount);
        EXPECT_EQ(r.value("BALANCE_CUR_MONEY").toDouble(), amount);
        EXPECT_EQ(r.value("BL_CONFIRM").toInt(), 0);  // not paid yet
        EXPECT_EQ(r.value("REMARK").toString(), remark);
        EXPECT_EQ(r.value("CENTER_NAME").toString(), QStringLiteral("divido"));
        EXPECT_EQ(r.value("SITE_NAME").toString(), QStringLiteral("甲站"));
        EXPECT_EQ(r.value("BALANCE_SITE").toString(), QStringLiteral("甲站"));
        EXPECT_EQ(r.value("SOURCE_TYPE").toString(), QStringLiteral("用户"));
        EXPECT_EQ(r.value("BALANCE_MAN").toString(), QStringLiteral("甲站出纳"));
        EXPECT_EQ(r.value("BALANCE_MAN_CODE").toString(), QStringLiteral("2001"));
        EXPECT_EQ(
            env.scalar(QStringLiteral("select ID from TAB_TENPAY_GUID where GUID=") + sq(r.value("GUID").toString())),
            r.value("GUID").toString().left(10));
    }
    EXPECT_EQ(row.value("BILL_CODE"), fee.value("BILL_CODE"));  // one order number for the order
    EXPECT_EQ(confirmMoney(QStringLiteral("甲站")), balance);   // nothing booked before payment

    ASSERT_EQ(opened.size(), 1);
    const QString expected = sandboxUrl(QStringLiteral("wallet/pay?WIDout_trade_no=")) + key1.left(10) +
                             QLatin1Char(';') + key2.left(10) + QStringLiteral("&WIDtotal_fee=500");
    EXPECT_EQ(opened.first(), expected);
    EXPECT_EQ(urlIni(key1, QStringLiteral("GUID")), key1);
    EXPECT_EQ(urlIni(key1, QStringLiteral("Url")), expected);
    EXPECT_TRUE(dialog->c.DBNumberEditEh2->text().isEmpty());
    EXPECT_TRUE(dialog->c.DBEditEh5->toPlainText().isEmpty());

    // The sandbox's cashier page for the address shows the order and its amount.
    const HttpAnswer page = http("GET", opened.first());
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("500")) << page.body.toStdString();
}

// The order number is the server's date and time without leading zeros (the host's clock gives
// the minute; the seconds are the workstation's).
TEST_F(WalletRecharge, OrderNumberFollowsTheServerClock) {
    auto dialog = open();
    env.host().setServerDateTime(QDateTime(QDate(2026, 6, 5), QTime(9, 3, 7)));
    recharge(dialog.get(), 120);
    const QString number =
        env.scalar(QStringLiteral("select BILL_CODE from tab_balance_detail where BALANCE_TYPE='支付宝充值'"))
            .toString();
    ASSERT_TRUE(number.startsWith(QStringLiteral("20266593"))) << number.toStdString();
    const QString seconds = number.mid(8);
    EXPECT_EQ(seconds, QString::number(seconds.toInt())) << "seconds with a leading zero: " << number.toStdString();
    EXPECT_LT(seconds.toInt(), 60);
}

// The minimum of the owner site's 支付宝 row: one cent below is refused before the question,
// the minimum itself is asked; missing and zero amounts are refused first.
TEST_F(WalletRecharge, AmountBoundaries) {
    auto dialog = open();
    const struct {
        QString typed;
        QString message;
    } cases[] = {
        {QString(), kAmountMissing},
        {QStringLiteral("0"), kAmountMissing},
        {QStringLiteral("99.99"), QStringLiteral("详细：存款金额(99.99)低于最低限额(100),不允许充值!")},
        {QStringLiteral("100"), QStringLiteral("详细：您确定要往\"divido\"存入\"100.00\"吗？")},
        {QStringLiteral("100.01"), QStringLiteral("详细：您确定要往\"divido\"存入\"100.01\"吗？")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        env.messages().clearLog();
        dialog->c.DBNumberEditEh2->setText(c.typed);
        env.answer(c.message.contains(QStringLiteral("您确定")) ? Button::Cancel : Button::Ok);
        dialog->c.Button1->click();
        ASSERT_EQ(messageCount(), 1);
        EXPECT_EQ(env.lastMessage(), c.message);
        EXPECT_EQ(env.lastRecord()->caption, QStringLiteral("财付通充值"));
    }
    EXPECT_EQ(walletRows(), 0);
    EXPECT_TRUE(opened.isEmpty());
    expectNoFailures();
}

// An empty type is named; a type that is neither 支付宝充值 nor 货款 makes the button do nothing.
TEST_F(WalletRecharge, DepositTypes) {
    auto dialog = open();
    dialog->c.DBNumberEditEh2->setValue(300);
    dialog->c.cbbDepositType->setCurrentText(QStringLiteral("  "));
    env.answer(Button::Ok);
    dialog->c.Button1->click();
    EXPECT_EQ(env.lastMessage(), recharge::TypeMissing);
    env.messages().clearLog();
    dialog->c.cbbDepositType->setCurrentText(QStringLiteral("微信充值"));
    dialog->c.Button1->click();
    EXPECT_EQ(messageCount(), 0);
    EXPECT_EQ(walletRows(), 0);
    EXPECT_TRUE(opened.isEmpty());
    expectNoFailures();
}

// A key map that cannot be written takes the order's detail rows with it.
TEST_F(WalletRecharge, AFailureHalfwayLeavesNothing) {
    {
        bstore::OpenOptions o;
        o.create = false;
        bstore::Database db(env.databaseFile().toStdString(), o);
        db.exec(
            "CREATE TRIGGER keymap_refused BEFORE INSERT ON TAB_TENPAY_GUID BEGIN"
            " SELECT RAISE(ABORT, '键值表写入失败'); END;");
    }
    auto dialog = open();
    dialog->c.DBNumberEditEh2->setValue(200);
    env.answer(Button::Ok);
    env.answer(Button::Ok);
    dialog->c.Button1->click();
    EXPECT_TRUE(env.lastMessage().startsWith(QStringLiteral("详细："))) << env.lastMessage().toStdString();
    EXPECT_TRUE(env.lastMessage().contains(QStringLiteral("键值表写入失败"))) << env.lastMessage().toStdString();
    EXPECT_EQ(env.lastRecord()->icon, Icon::Warning);
    EXPECT_EQ(walletRows(), 0);
    EXPECT_EQ(keyMaps(), 0);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(dialog->c.DBNumberEditEh2->value(), 200);  // kept for another try
}

// A clerk of a contract area gets employee-account rows; a center of type 二级财务中心_DEL gets
// the order's rows again at its superior. All of them or, when one is refused, none.
TEST_F(WalletRecharge, ConditionalRowsStandOrFallWithTheOrder) {
    {
        // Employees and sites are kept by the administrator, on the database itself.
        bstore::OpenOptions o;
        o.create = false;
        bstore::Database db(env.databaseFile().toStdString(), o);
        db.exec(
            "UPDATE TAB_EMPLOYEE SET EMPLOYEE_TYPE='承包区_DEL' WHERE EMPLOYEE_CODE='2001';"
            "UPDATE TAB_SITE SET TYPE='二级财务中心_DEL' WHERE SITE_NAME='divido';");
    }
    const qint64 before = countDetails();
    auto dialog = open();
    recharge(dialog.get(), 400);
    expectNoFailures();
    EXPECT_EQ(countDetails(QStringLiteral("center_name='divido' and site_name='甲站' and BL_CONFIRM=0")), 2);
    EXPECT_EQ(countDetails(QStringLiteral("center_name='上海' and site_name='divido' and BALANCE_TYPE='支付宝充值'"
                                          " and BALANCE_CONFIRM_MONEY=400 and BALANCE_SITE='divido'")),
              1);
    EXPECT_EQ(countDetails(QStringLiteral("center_name='上海' and site_name='divido' and BALANCE_TYPE='收支付宝手续费'"
                                          " and BALANCE_CONFIRM_MONEY=-2")),
              1);
    EXPECT_EQ(env.scalar(QStringLiteral("select count(*) from tab_balance_detail_EMP where CENTER_NAME='甲站'"
                                        " and SITE_NAME='甲站出纳'"))
                  .toLongLong(),
              2);
    EXPECT_EQ(keyMaps(), 6);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().count(u';'), 1);  // the gateway is given the first two keys only

    // The superior's account is disabled meanwhile: the ledger refuses its row, and nothing of
    // the second order stays.
    opened.clear();
    env.otherWorkstation().execute(
        QStringLiteral("update tab_balance_account set BL_OPEN=0 where center_name='上海' and site_name='divido'"), 0);
    const qint64 afterFirst = countDetails();
    EXPECT_EQ(afterFirst, before + 4);
    recharge(dialog.get(), 400);
    EXPECT_TRUE(env.lastMessage().startsWith(QStringLiteral("详细："))) << env.lastMessage().toStdString();
    EXPECT_EQ(countDetails(), afterFirst);
    EXPECT_EQ(env.scalar(QStringLiteral("select count(*) from tab_balance_detail_EMP")).toLongLong(), 2);
    EXPECT_EQ(keyMaps(), 6);
    EXPECT_TRUE(opened.isEmpty());
}

// The goods payment: one staging row, the gateway asked through the network client, the
// cashier page of its answer opened; with the sandbox down a clear message and no page.
TEST_F(WalletRecharge, GoodsPaymentAsksTheGateway) {
    startSandbox();
    auto dialog = open();
    dialog->c.cbbDepositType->setCurrentText(QStringLiteral("货款"));
    dialog->c.DBNumberEditEh2->setValue(2000);
    dialog->c.DBEditEh5->setPlainText(QStringLiteral("货款 O'Neill&Co"));
    env.answer(Button::Ok);
    env.answer(Button::Ok);
    dialog->c.Button1->click();
    expectNoFailures();
    const QVariantMap staged = firstRow(QStringLiteral("select * from tab_balance_detail1"));
    ASSERT_FALSE(staged.isEmpty());
    EXPECT_EQ(staged.value("BALANCE_TYPE").toString(), QStringLiteral("存款"));
    EXPECT_EQ(staged.value("REMARK").toString(), QStringLiteral("货款 O'Neill&Co"));
    EXPECT_EQ(walletRows(), 0);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().startsWith(sandboxUrl(QStringLiteral("tiaozhuan.aspx?token="))))
        << opened.first().toStdString();
    const QString key = staged.value("GUID").toString();
    EXPECT_EQ(urlIni(key, QStringLiteral("Url")), opened.first().mid(opened.first().indexOf(u'?') + 1));
    // The gateway got the remark as typed (quote and "&" encoded on the way) and the payee.
    const HttpAnswer page = http("GET", opened.first());
    EXPECT_EQ(page.status, 200);
    const QString body = QString::fromUtf8(page.body);
    EXPECT_TRUE(body.contains(QStringLiteral("2000"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("货款 O&#39;Neill&amp;Co"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("divido收款"))) << body.toStdString();  // the owner site's payee

    // The provider is down: the clerk is told so before anything is called submitted, the order
    // is withdrawn (no unpaid staging row is left to look payable), the typed amount and remark
    // stay for another try, and no page opens.
    const qint64 stagedRows = env.scalar(QStringLiteral("select count(*) from tab_balance_detail1")).toLongLong();
    sandbox.reset();
    opened.clear();
    env.messages().clearLog();
    dialog->c.DBNumberEditEh2->setValue(10);
    dialog->c.DBEditEh5->setPlainText(QStringLiteral("再试一次"));
    env.answer(Button::Ok);  // the question
    env.answer(Button::Ok);  // the refusal
    dialog->c.Button1->click();
    EXPECT_TRUE(env.lastMessage().startsWith(QStringLiteral("详细：") + recharge::GatewayDown))
        << env.lastMessage().toStdString();
    EXPECT_TRUE(env.lastMessage().contains(QStringLiteral("HTTP 请求失败"))) << env.lastMessage().toStdString();
    EXPECT_EQ(env.lastRecord()->icon, Icon::Warning);
    EXPECT_FALSE(env.messageTexts().contains(recharge::Submitted));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(env.scalar(QStringLiteral("select count(*) from tab_balance_detail1")).toLongLong(), stagedRows);
    EXPECT_EQ(walletRows(), 0);
    EXPECT_EQ(dialog->c.DBNumberEditEh2->value(), 10);
    EXPECT_EQ(dialog->c.DBEditEh5->toPlainText(), QStringLiteral("再试一次"));

    // Back up, the same click goes through with what was kept.
    startSandbox();
    env.host().setValue(QStringLiteral("PayURL"), sandboxUrl(QStringLiteral("gateway/pay?")));
    env.host().setValue(QStringLiteral("PayRedirectHost"), sandboxUrl());
    env.answer(Button::Ok);
    env.answer(Button::Ok);
    dialog->c.Button1->click();
    expectNoFailures();
    EXPECT_EQ(env.lastMessage(), recharge::Submitted);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(
        env.scalar(QStringLiteral("select count(*) from tab_balance_detail1 where REMARK='再试一次'")).toLongLong(), 1);
}

class ForcedRecharge : public RechargeTest {
protected:
    std::unique_ptr<Tfrm_BalanceDeposit2> open() {
        loginAs(FormTestEnvironment::siteLogin());
        auto dialog = std::make_unique<Tfrm_BalanceDeposit2>();
        dialog->centerCombo()->setItemsText(QStringLiteral("divido"));
        dialog->centerCombo()->setKeyItemsText(QStringLiteral("divido"));
        dialog->centerCombo()->setItemIndex(0);
        dialog->setForced(true, -350.5, -300);
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        return dialog;
    }
};

TEST_F(ForcedRecharge, ShowsTheBalanceAndOpensItsStatusPanel) {
    auto dialog = open();
    EXPECT_EQ(dialog->size(), QSize(576, 286));
    EXPECT_EQ(dialog->lbl1->text(), QStringLiteral("账户当前余额:-350.5;关闭结算金额为:-300"));
    EXPECT_FALSE(dialog->Panel2->isVisible());
    dialog->Button4->click();
    EXPECT_EQ(dialog->size(), QSize(576, 456));
    EXPECT_TRUE(dialog->Panel2->isVisible());
    EXPECT_EQ(dialog->DBComboBoxEh2->text(), QStringLiteral("全部"));
    EXPECT_TRUE(dialog->DBDateTimeEditEh1->text().endsWith(QStringLiteral(" 00:00:00")));
    EXPECT_TRUE(dialog->DBDateTimeEditEh2->text().endsWith(QStringLiteral(" 23:59:59")));
}

// While forced, neither Escape, Alt+F4 nor the window menu's close (a close event from the
// window system) leaves the dialog; its close button ends the application.
TEST_F(ForcedRecharge, OnlyTheCloseButtonLeavesAndItEndsTheApplication) {
    auto dialog = open();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    QTest::keyClick(dialog.get(), Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(dialog->isVisible());
    QCloseEvent fromWindowMenu;
    QApplication::sendEvent(dialog.get(), &fromWindowMenu);
    EXPECT_FALSE(fromWindowMenu.isAccepted());
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->Forced());

    // The host's event loop stands in for the application's.
    QEventLoop application;
    QTimer::singleShot(0, dialog.get(), [&] { dialog->c.Button2->click(); });
    QTimer::singleShot(5000, &application, [&] { application.exit(99); });
    EXPECT_EQ(application.exec(), 0);
    EXPECT_FALSE(dialog->Forced());
    EXPECT_FALSE(dialog->isVisible());
}

// The status list: the site's wallet recharge rows at its finance center, by payment state.
TEST_F(ForcedRecharge, StatusQueryListsTheWalletRowsByState) {
    const QString today = deposittest::todayAt(QStringLiteral("10:00:00"));
    env.execute(
        QStringLiteral("insert into tab_balance_account (CENTER_NAME,SITE_NAME,BL_OPEN,START_DATE) values"
                       "('上海','甲站',1,sysdate)"));
    env.execute(
        QStringLiteral("insert into tab_balance_account (CENTER_NAME,SITE_NAME,BL_OPEN,START_DATE) values"
                       "('上海','乙站',1,sysdate)"));
    const struct {
        const char* guid;
        const char* type;
        const char* center;
        const char* site;
        int paid;
    } rows[] = {
        {"W-PAID", "支付宝充值", "上海", "甲站", 1},      {"W-OPEN", "支付宝充值", "上海", "甲站", 0},
        {"W-FEE", "收支付宝手续费", "上海", "甲站", 0},   {"W-OTHERCENTER", "支付宝充值", "divido", "甲站", 0},
        {"W-OTHERSITE", "支付宝充值", "上海", "乙站", 0},
    };
    for (const auto& r : rows)
        env.execute(
            QStringLiteral("insert into tab_balance_detail (GUID,BALANCE_DATE,BALANCE_TYPE,BALANCE_CONFIRM_MONEY,"
                           "BALANCE_CUR_MONEY,CENTER_NAME,SITE_NAME,BL_CONFIRM) values(") +
            sq(QString::fromUtf8(r.guid)) + QStringLiteral(",to_date(") + sq(today) +
            QStringLiteral(",'yyyy-mm-dd hh24:mi:ss'),") + sq(QString::fromUtf8(r.type)) + QStringLiteral(",10,10,") +
            sq(QString::fromUtf8(r.center)) + QLatin1Char(',') + sq(QString::fromUtf8(r.site)) + QStringLiteral(",0)"));
    env.execute(QStringLiteral("update tab_balance_detail set BL_CONFIRM=1 where GUID='W-PAID'"));
    auto dialog = open();
    dialog->Button4->click();
    const struct {
        const char* status;
        QStringList guids;
    } cases[] = {
        {"全部", {"W-PAID", "W-OPEN"}},
        {"支付成功", {"W-PAID"}},
        {"等待支付", {"W-OPEN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        dialog->DBComboBoxEh2->setCurrentText(QString::fromUtf8(c.status));
        dialog->Button3->click();
        EXPECT_EQ(dialog->DBComboBoxEh2->text(), QString::fromUtf8(c.status));
        QStringList got;
        for (dialog->cds->first(); !dialog->cds->eof(); dialog->cds->next())
            got.append(dialog->cds->asString(QStringLiteral("GUID")));
        got.sort();
        QStringList want = c.guids;
        want.sort();
        EXPECT_EQ(got, want);
    }
    expectNoFailures();
}

// Paid on the sandbox's page: the provider notifies balance-server, which books both rows once;
// a replayed notification changes nothing and the ledger verifies clean.
TEST_F(WalletRecharge, PaidOnTheSandboxBooksOnce) {
    const std::unique_ptr<Program> server = startServer(env.databaseFile());
    ASSERT_TRUE(server->ready(2)) << server->log().toStdString();
    startSandbox(server->port(1));
    auto dialog = open();
    const double before = confirmMoney(QStringLiteral("甲站"));
    // Below its closing amount by 200: the forced dialog's condition (the entry's pre-check).
    env.otherWorkstation().execute(QStringLiteral("update tab_balance_account set CLOSE_MONEY=") +
                                       QString::number(before + 200) +
                                       QStringLiteral(" where center_name='divido' and site_name='甲站'"),
                                   0);
    const auto forced = [&] {
        return env
            .scalar(QStringLiteral("select count(*) from tab_balance_account a where a.CENTER_NAME <> SITE_NAME"
                                   "  and nvl(a.CLOSE_MONEY,0)>nvl(a.CONFIRM_MONEY,0) and site_name='甲站'"
                                   " and BL_OPEN=1"))
            .toInt();
    };
    EXPECT_EQ(forced(), 1);
    recharge(dialog.get(), 300);
    expectNoFailures();
    ASSERT_EQ(opened.size(), 1);
    const QString id = sandboxOrderId(opened.first());
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(http("POST", sandboxUrl(QStringLiteral("order/pay")), "id=" + id.toLatin1()).status, 303);
    const auto bookedRows = [&] {
        return countDetails(QStringLiteral("BALANCE_TYPE in ('支付宝充值','收支付宝手续费') and BL_CONFIRM=1"));
    };
    ASSERT_TRUE(eventually([&] { return bookedRows() == 2; })) << server->log().toStdString();
    EXPECT_DOUBLE_EQ(confirmMoney(QStringLiteral("甲站")), before + 298);
    EXPECT_EQ(forced(), 0);  // the site can work again

    EXPECT_EQ(http("POST", sandboxUrl(QStringLiteral("sandbox/resend?id=")) + id).status, 200);
    ASSERT_TRUE(eventually([&] {
        const QJsonObject stats =
            QJsonDocument::fromJson(http("GET", sandboxUrl(QStringLiteral("sandbox/stats"))).body).object();
        return stats.value("accepted").toInt() == 2;
    }));
    EXPECT_EQ(bookedRows(), 2);
    EXPECT_DOUBLE_EQ(confirmMoney(QStringLiteral("甲站")), before + 298);
    const bstore::VerifyReport report = verify();
    EXPECT_TRUE(report.ok()) << problems(report);
}

}  // namespace
