// The wallet deposit query on a real database and a real payment sandbox: the union of a
// second-level finance center, the status button's answers (it never writes), mark-paid refused
// for a paid or unpaid order and booked for a paid one, reopening a page from Url.ini; and the
// statements of the recharge forms compared with the corpus, byte for byte.
#include "rechargefixture.h"

#include "ufrm_BalanceDeposit2.h"
#include "ufrm_BankRecharge_OL.h"
#include "ufrm_SiteDepositQuery1.h"

#include "frame_DataView.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>

#include <QFile>
#include <QMdiArea>
#include <QPushButton>

using namespace rechargetest;
using Button = platform::MessageService::Button;
using Icon = platform::MessageService::Icon;

namespace {

// The statement under "-- @@ tag " in the corpus.
QString corpus(const QString& tag) {
    // A missing file or tag comes back as a marker text, not as an empty string, so the comparison
    // fails and its output says why.
    QFile file(QStringLiteral(STATEMENT_CORPUS));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<no corpus>");
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A statement is the single line after its tag line, so a tag on the last line has none and is
    // not matched. The space after the tag in the prefix keeps walletrecharge.insert_recharge from
    // matching the line of walletrecharge.insert_recharge.quotes.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith(QStringLiteral("-- @@ ") + tag + QLatin1Char(' '))) return lines[i + 1];
    return QStringLiteral("<no statement ") + tag + QLatin1Char('>');
}

TEST(RechargeStatements, AreTheCorpusTexts) {
    using Q = Tfrm_SiteDepositQuery1;
    const QString s = QStringLiteral("2014-06-01 00:00:00"), e = QStringLiteral("2014-06-30 23:59:59");
    const QString hz2 = QStringLiteral("杭州二级财务中心"), hd = QStringLiteral("华东财务中心");
    const QString xh = QStringLiteral("杭州西湖网点");
    // Fixes the dates and centers, so the cases built with it differ only in type, site and
    // status.
    const auto scope = [&](const QString& type, const QString& site, const QString& status) {
        return Q::QueryScope{s, e, hz2, type, hd, hz2, site, status};
    };
    // The type text decides the shape of the statement: with union2 the texts are compared with
    // the union tags, with plain the single ones.
    const QString union2 = QStringLiteral("二级财务中心"), plain = QStringLiteral("中心");
    // Each row pairs a corpus tag with the text the form code builds for it. An empty site stands
    // for all sites, and names such as O'Neill and 王'五 test how an apostrophe is written inside a
    // literal. The value 2014612101530 is beyond 32 bits, so the parameter that takes it must be
    // wider.
    const struct {
        const char* tag;
        QString built;
    } cases[] = {
        {"walletquery.union.all", Q::QueryText(scope(union2, QString(), QStringLiteral("全部")))},
        {"walletquery.union.site_waiting", Q::QueryText(scope(union2, xh, QStringLiteral("等待支付")))},
        {"walletquery.union.paid", Q::QueryText(scope(union2, QString(), QStringLiteral("支付成功")))},
        {"walletquery.plain.all", Q::QueryText(scope(plain, QString(), QStringLiteral("全部")))},
        {"walletquery.plain.site_paid", Q::QueryText(scope(plain, xh, QStringLiteral("支付成功")))},
        {"walletquery.plain.quoted_site_waiting",
         Q::QueryText({s, e, QStringLiteral("华南财务中心"), plain, hd, hz2, QStringLiteral("广州O'Neill网点"),
                       QStringLiteral("等待支付")})},
        {"walletquery.mark_paid", Q::MarkPaidStatement(QStringLiteral("9F2C4A7E1B3D4E5F8A6B7C8D9E0F1A2B"),
                                                       QStringLiteral("李四"), QStringLiteral("0571002"), hz2)},
        {"walletquery.mark_paid.quotes",
         Q::MarkPaidStatement(QStringLiteral("0A1B2C3D4E5F60718293A4B5C6D7E8F9"), QStringLiteral("王'五"),
                              QStringLiteral("0200001"), QStringLiteral("广州O'Neill网点"))},
        {"walletrecharge.status.all", Tfrm_BalanceDeposit2::StatusQueryText(s, e, hz2, xh, QStringLiteral("全部"))},
        {"walletrecharge.status.waiting",
         Tfrm_BalanceDeposit2::StatusQueryText(s, e, hz2, xh, QStringLiteral("等待支付"))},
        {"walletrecharge.status.paid",
         Tfrm_BalanceDeposit2::StatusQueryText(s, e, hz2, xh, QStringLiteral("支付成功"))},
        {"walletrecharge.insert_recharge",
         recharge::DetailInsert(QStringLiteral("tab_balance_detail"),
                                QStringLiteral("9F2C4A7E1B3D4E5F8A6B7C8D9E0F1A2B"), QStringLiteral("支付宝充值"),
                                QStringLiteral("网上充值"), 201465937, 500, hz2, xh, QStringLiteral("张三"),
                                QStringLiteral("0571001"))},
        {"walletrecharge.insert_fee",
         recharge::DetailInsert(QStringLiteral("tab_balance_detail"),
                                QStringLiteral("0A1B2C3D4E5F60718293A4B5C6D7E8F9"), QStringLiteral("收支付宝手续费"),
                                QStringLiteral("网上充值"), 201465937, -2, hz2, xh, QStringLiteral("张三"),
                                QStringLiteral("0571001"))},
        {"walletrecharge.insert_recharge.quotes",
         recharge::DetailInsert(QStringLiteral("tab_balance_detail"),
                                QStringLiteral("B2A1F0E9D8C7B6A8F5E4D3B1E7A4C2F9"), QStringLiteral("支付宝充值"),
                                QStringLiteral("老板's 充值"), 201465937, 88.8, QStringLiteral("华南财务中心"),
                                QStringLiteral("广州O'Neill网点"), QStringLiteral("王'五"), QStringLiteral("0200001"))},
        {"walletrecharge.tenpay_guid.1", recharge::KeyMapInsert(QStringLiteral("9F2C4A7E1B3D4E5F8A6B7C8D9E0F1A2B"))},
        {"walletrecharge.emp.insert_recharge",
         recharge::EmployeeInsert(QStringLiteral("1C2D3E4F5A6B7C8D9E0F1A2B3C4D5E6F"), QStringLiteral("支付宝充值"),
                                  QStringLiteral("网上充值"), 500, xh, QStringLiteral("张三"),
                                  QStringLiteral("0571001"))},
        {"walletrecharge.emp.insert_fee",
         recharge::EmployeeInsert(QStringLiteral("2D3E4F5A6B7C8D9E0F1A2B3C4D5E6F70"), QStringLiteral("收支付宝手续费"),
                                  QStringLiteral("网上充值"), -2, xh, QStringLiteral("张三"),
                                  QStringLiteral("0571001"))},
        {"walletrecharge.goods.insert",
         recharge::DetailInsert(QStringLiteral("tab_balance_detail1"),
                                QStringLiteral("9f2c4a7e1b3d4e5f8a6b7c8d9e0f1a2b"), QStringLiteral("存款"),
                                QStringLiteral("货款充值"), 201465937, 2000, hz2, xh, QStringLiteral("张三"),
                                QStringLiteral("0571001"))},
        {"bankrecharge.insert_detail",
         recharge::DetailInsert(QStringLiteral("tab_balance_detail"),
                                QStringLiteral("5A6B7C8D9E0F1A2B3C4D5E6F70819203"), QStringLiteral("银联充值"),
                                QStringLiteral("银联在线"), 2014612101530, 1000, hz2, xh, QStringLiteral("张三"),
                                QStringLiteral("0571001"))},
        {"bankrecharge.insert_trade",
         Tfrm_BankRecharge_OL::TradeInsert(QStringLiteral("5A6B7C8D9E0F1A2B3C4D5E6F70819203"),
                                           QStringLiteral("898330148160001"))},
    };
    // EXPECT lets the loop go on, so one run reports every statement that differs, each with its
    // tag.
    for (const auto& c : cases) EXPECT_EQ(c.built, corpus(QString::fromLatin1(c.tag))) << c.tag;
}

// The answer is matched as text, not as a number: "00" gives no message although its value is
// zero. "1" and an empty answer give none either, and callers read the empty result as nothing to
// show.
TEST(RechargeStatements, StatusAnswersAndTheirMessages) {
    const struct {
        const char* answer;
        QString message;
    } cases[] = {
        {"0", QStringLiteral("详细：财付通充值成功!")},
        {"-1", QStringLiteral("详细：财付通不存在该GUID（商户订单号）的订单记录!")},
        {"-2", QStringLiteral("详细：调用财付通订单查询接口失败!")},
        {"-3", QStringLiteral("详细：请求参数有误!")},
        {"1", QString()},
        {"", QString()},
        {"00", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tfrm_SiteDepositQuery1::StatusMessage(QString::fromLatin1(c.answer)), c.message) << c.answer;
}

class DepositQuery1 : public RechargeTest {
protected:
    DepositQuery1() {
        env.execute(
            QStringLiteral("insert into tab_balance_account (CENTER_NAME,SITE_NAME,BL_OPEN,START_DATE) values"
                           "('voziva','庚站',1,sysdate)"));
        env.execute(
            QStringLiteral("insert into tab_balance_account (CENTER_NAME,SITE_NAME,BL_OPEN,START_DATE) values"
                           "('voziva','己站',1,sysdate)"));
        // Q-OWN1 and Q-OWN2 lie at voziva as center, Q-UP has voziva as the site under 上海. The
        // other two must never be listed for voziva: Q-DECOY is another site's row at 上海, and
        // Q-WALLET has a fitting center and site but the type 支付宝充值.
        addRow("Q-OWN1", "财付通充值", "voziva", "庚站");
        addRow("Q-OWN2", "财付通充值", "voziva", "己站");
        addRow("Q-UP", "财付通充值", "上海", "voziva");
        addRow("Q-DECOY", "财付通充值", "上海", "divido");
        addRow("Q-WALLET", "支付宝充值", "voziva", "庚站");
        // addRow writes each row unconfirmed, so the one paid row is made by a later update.
        env.execute(QStringLiteral("update tab_balance_detail set BL_CONFIRM=1 where GUID='Q-OWN2'"));
    }
    // Inserts an unconfirmed row of 88 dated today at 09:00. The tests here never set the form's
    // dates, so a row must fall within the range the form opens with. The texts come as UTF-8
    // literals and are quoted by sq, which is why the statement has no quotes around them.
    void addRow(const char* guid, const char* type, const char* center, const char* site) {
        env.execute(
            QStringLiteral("insert into tab_balance_detail (GUID,BALANCE_DATE,BALANCE_TYPE,BALANCE_CONFIRM_MONEY,"
                           "BALANCE_CUR_MONEY,CENTER_NAME,SITE_NAME,BL_CONFIRM,REMARK) values(") +
            sq(QString::fromUtf8(guid)) + QStringLiteral(",to_date(") +
            sq(deposittest::todayAt(QStringLiteral("09:00:00"))) + QStringLiteral(",'yyyy-mm-dd hh24:mi:ss'),") +
            sq(QString::fromUtf8(type)) + QStringLiteral(",88,88,") + sq(QString::fromUtf8(center)) + QLatin1Char(',') +
            sq(QString::fromUtf8(site)) + QStringLiteral(",0,'网上')"));
    }
    // Site, code and name return in the remark that the mark-paid test expects, so a change here
    // has to be made there too.
    static FormTestEnvironment::Login vozivaLogin() {
        return {QStringLiteral("voziva"), QStringLiteral("3001"), QStringLiteral("voziva会计"), QStringLiteral("2")};
    }
    // The login comes first because the site box, the mark-paid button and the rows all depend on
    // who is logged in. The form belongs to the MDI area, so tests do not delete it.
    Tfrm_SiteDepositQuery1* openQuery(const FormTestEnvironment::Login& login) {
        loginAs(login);
        auto* form = new Tfrm_SiteDepositQuery1(env.host().mdiArea());
        form->ShowInMdiArea(env.host().mdiArea());
        env.host().show();
        return form;
    }
    // Walks the dataset to its end, so the cursor no longer stands on a row of the test's
    // choosing; call select before using a button that acts on the current row.
    QStringList listed(Tfrm_SiteDepositQuery1* form) {
        QStringList guids;
        for (form->cds->first(); !form->cds->eof(); form->cds->next())
            guids.append(form->cds->asString(QStringLiteral("GUID")));
        // Makes the comparison independent of the query's order; expected lists must therefore be
        // written in sorted order.
        guids.sort();
        return guids;
    }
    // Opens the sandbox's cashier page for a 财付通 order and, when asked, pays it there.
    void openOnSandbox(const QString& guid, bool pay) {
        // The row's GUID serves as the order number at the sandbox, and the fee of 88 is the
        // amount addRow gives each row.
        const QString id = sandboxOrderId(sandboxUrl(QStringLiteral("wallet/pay?WIDout_trade_no=")) + guid +
                                          QStringLiteral("&WIDtotal_fee=88"));
        // An ASSERT in a helper leaves only the helper. The failure is recorded, but the calling
        // test runs on, so later failures may just follow from this one.
        ASSERT_FALSE(id.isEmpty());
        if (pay) {
            // Payment is answered with a redirect, so 303 is the success here, not 200.
            ASSERT_EQ(http("POST", sandboxUrl(QStringLiteral("order/pay")), "id=" + id.toLatin1()).status, 303);
        }
    }
    void select(Tfrm_SiteDepositQuery1* form, const QString& guid) {
        // The status button, the mark-paid button and the double click all work on the dataset's
        // current row, which this sets.
        ASSERT_TRUE(form->cds->locate(QStringLiteral("GUID"), guid)) << guid.toStdString();
    }
};

TEST_F(DepositQuery1, SecondLevelCenterSeesItsOwnAndItsRowsAtTheSuperior) {
    Tfrm_SiteDepositQuery1* form = openQuery(vozivaLogin());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("财付通存款查询"));
    EXPECT_TRUE(form->DBLookupComboboxEh1->text().isEmpty());  // level 1: all sites
    EXPECT_TRUE(form->btModify->isVisible());
    // With a blank site, 全部 gives both own rows and Q-UP; 等待支付 drops Q-OWN2, whose BL_CONFIRM is
    // 1, and 支付成功 leaves only that one. Choosing voziva itself finds Q-UP, where it is the site.
    // 己站 with 等待支付 is empty, because its single row is already paid.
    const struct {
        QString site, status;
        QStringList guids;
    } cases[] = {
        {QString(), QStringLiteral("全部"), {"Q-OWN1", "Q-OWN2", "Q-UP"}},
        {QStringLiteral("庚站"), QStringLiteral("全部"), {"Q-OWN1"}},
        {QString(), QStringLiteral("等待支付"), {"Q-OWN1", "Q-UP"}},
        {QString(), QStringLiteral("支付成功"), {"Q-OWN2"}},
        {QStringLiteral("voziva"), QStringLiteral("等待支付"), {"Q-UP"}},
        {QStringLiteral("己站"), QStringLiteral("等待支付"), {}},
    };
    // One form serves all cases, so both filters are set on each pass and nothing carries over
    // from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(QString(c.site + QLatin1Char('/') + c.status).toStdString());
        form->DBLookupComboboxEh1->setText(c.site);
        form->DBComboBoxEh1->setCurrentText(c.status);
        form->Button1->click();
        EXPECT_EQ(listed(form), c.guids);
    }
    expectNoFailures();
}

// A plain site sees its own rows at its finance center; its site box is fixed and it may not
// mark rows paid.
TEST_F(DepositQuery1, PlainSiteIsLimitedToItself) {
    // The fixture has neither an account nor a row for 甲站, so both are added before the form
    // opens. Q-UP and Q-DECOY lie at the same center 上海, so listing Q-JIA alone shows that the
    // site limits the result, not just the center.
    env.execute(
        QStringLiteral("insert into tab_balance_account (CENTER_NAME,SITE_NAME,BL_OPEN,START_DATE) values"
                       "('上海','甲站',1,sysdate)"));
    addRow("Q-JIA", "财付通充值", "上海", "甲站");
    Tfrm_SiteDepositQuery1* form = openQuery(FormTestEnvironment::siteLogin());
    EXPECT_EQ(form->DBLookupComboboxEh1->text(), QStringLiteral("甲站"));
    EXPECT_FALSE(form->DBLookupComboboxEh1->isEnabled());
    EXPECT_FALSE(form->btModify->isVisible());
    form->Button1->click();
    EXPECT_EQ(listed(form), QStringList{QStringLiteral("Q-JIA")});
}

// The status button reports what the sandbox answers and never changes the row; an answer that
// is none of the four shows nothing.
TEST_F(DepositQuery1, StatusButtonReportsTheServiceAnswer) {
    // The sandbox has to run before orders are opened on it. Q-OWN1 is paid there, Q-UP only
    // opened, and Q-OWN2 left unknown to it, which gives three different answers.
    startSandbox();
    openOnSandbox(QStringLiteral("Q-OWN1"), true);
    openOnSandbox(QStringLiteral("Q-UP"), false);
    Tfrm_SiteDepositQuery1* form = openQuery(vozivaLogin());
    form->Button1->click();
    // Q-OWN2 is confirmed in the table yet reported as having no order, so the message comes from
    // the service and not from BL_CONFIRM. Q-OWN1 is asked twice to show that an outage changes
    // the answer for a paid order.
    const struct {
        QString guid;
        bool outage;
        QString message;
    } cases[] = {
        {QStringLiteral("Q-OWN1"), false, QStringLiteral("详细：财付通充值成功!")},
        {QStringLiteral("Q-OWN2"), false, QStringLiteral("详细：财付通不存在该GUID（商户订单号）的订单记录!")},
        {QStringLiteral("Q-UP"), false, QString()},  // opened, not paid: "1"
        {QStringLiteral("Q-OWN1"), true, QStringLiteral("详细：调用财付通订单查询接口失败!")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.guid.toStdString());
        // Set on each pass, so the state of an earlier case cannot leak into the next.
        http("POST", sandboxUrl(QStringLiteral("sandbox/outage?on=")) + (c.outage ? u'1' : u'0'));
        select(form, c.guid);
        // Without this, Q-UP, which expects no message, would still find the one left by Q-OWN2.
        env.messages().clearLog();
        // An answer is queued only where a message is due, so none is left over from a silent
        // case.
        if (!c.message.isEmpty()) env.answer(Button::Ok);
        form->btn1->click();
        EXPECT_EQ(env.lastMessage(), c.message);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(env.lastRecord()->icon, Icon::Warning);
            EXPECT_EQ(env.lastRecord()->caption, QStringLiteral("财付通存款查询"));
        }
    }
    // The outage is ended first; otherwise the next message could come from it instead of from the
    // missing parameters.
    http("POST", sandboxUrl(QStringLiteral("sandbox/outage?on=0")));
    // Without the site's payee row the request lacks its parameters.
    dm_GlobalData->cdsSiteAccount->close();
    // The condition 1=0 matches no row, so the dataset is open but empty.
    dm_GlobalData->cdsSiteAccount->setCommandText(QStringLiteral("select * from tab_site_account where 1=0"));
    dm_GlobalData->cdsSiteAccount->open();
    select(form, QStringLiteral("Q-OWN1"));
    env.answer(Button::Ok);
    form->btn1->click();
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：请求参数有误!"));
    EXPECT_EQ(detail(QStringLiteral("Q-OWN1")).value("BL_CONFIRM").toInt(), 0);  // nothing written
    expectNoFailures();
}

// Mark paid: refused for a paid row and for an order the provider has not been paid for; a paid
// order is marked with the clerk in its remark and booked by the ledger.
TEST_F(DepositQuery1, MarkPaidOnlyForAnOrderPaidAtTheProvider) {
    startSandbox();
    openOnSandbox(QStringLiteral("Q-OWN1"), true);
    openOnSandbox(QStringLiteral("Q-UP"), false);
    Tfrm_SiteDepositQuery1* form = openQuery(vozivaLogin());
    form->Button1->click();
    // Taken before any click, so that the later check measures the change and does not depend on
    // the opening balance.
    const double before = confirmMoney(QStringLiteral("庚站"), QStringLiteral("voziva"));

    // The two refusals have different grounds: Q-OWN2 is already confirmed in the table, while
    // Q-UP is unconfirmed there but its order at the sandbox was opened and not paid.
    const struct {
        QString guid;
        QString message;
    } refused[] = {
        {QStringLiteral("Q-OWN2"), Tfrm_SiteDepositQuery1::AlreadyPaid},
        {QStringLiteral("Q-UP"), Tfrm_SiteDepositQuery1::NotPaid},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.guid.toStdString());
        // The whole row is kept and compared, so a refusal that touched any column, not just
        // BL_CONFIRM, would fail.
        const QVariantMap was = detail(c.guid);
        select(form, c.guid);
        env.answer(Button::Ok);
        form->btModify->click();
        EXPECT_EQ(env.lastMessage(), c.message);
        EXPECT_EQ(detail(c.guid), was);
    }

    select(form, QStringLiteral("Q-OWN1"));
    // Unlike the refused clicks, this one has no answer queued, as no message is expected when the
    // mark succeeds.
    form->btModify->click();
    const QVariantMap marked = detail(QStringLiteral("Q-OWN1"));
    EXPECT_EQ(marked.value("BL_CONFIRM").toInt(), 1);
    // The remark 网上 written by addRow stays in front, and the clerk's name, code and site are
    // appended to it.
    EXPECT_EQ(marked.value("REMARK").toString(),
              QStringLiteral("网上 ;修改人：voziva会计，修改编号：3001，修改网点：voziva"));
    // Exactly one amount of 88 is added to the balance of 庚站 at voziva, so a missed or a double
    // booking would show.
    EXPECT_DOUBLE_EQ(confirmMoney(QStringLiteral("庚站"), QStringLiteral("voziva")), before + 88);
    EXPECT_EQ(form->cds->asString(QStringLiteral("GUID")), QStringLiteral("Q-OWN1"));  // list reopened
    // Read from the list, not the table, so it shows that the form has fetched the new state.
    EXPECT_EQ(form->cds->asFloat(QStringLiteral("BL_CONFIRM")), 1);
    // Marked once: a second try is refused.
    env.answer(Button::Ok);
    // There is no select before this click: it relies on the reopened list still standing on
    // Q-OWN1, as checked above.
    form->btModify->click();
    EXPECT_EQ(env.lastMessage(), Tfrm_SiteDepositQuery1::AlreadyPaid);
    const bstore::VerifyReport report = verify();
    EXPECT_TRUE(report.ok()) << problems(report);
    expectNoFailures();
}

// A double click reopens the page Url.ini holds for the row; without a section nothing opens.
TEST_F(DepositQuery1, DoubleClickReopensThePaymentPage) {
    // Only Q-OWN1 gets a section, and it has to be there before the double click. The address is
    // merely compared as text with what was opened.
    ASSERT_TRUE(recharge::WriteUrlIni(QStringLiteral("Q-OWN1"), QStringLiteral("http://127.0.0.1:1/wallet/pay?x=1")));
    Tfrm_SiteDepositQuery1* form = openQuery(vozivaLogin());
    form->Button1->click();
    select(form, QStringLiteral("Q-OWN1"));
    // The handler is called directly, without a mouse event, and works on the row chosen by
    // select.
    form->DataView1DataViewGridDblClick();
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://127.0.0.1:1/wallet/pay?x=1")});
    select(form, QStringLiteral("Q-UP"));
    form->DataView1DataViewGridDblClick();
    // The count stays at the one page from Q-OWN1, so the double click on Q-UP added nothing.
    EXPECT_EQ(opened.size(), 1);
    expectNoFailures();
}

}  // namespace
