// The transfer voucher's own rules on a real database: what it shows, its chains and center
// list, the input checks in their order, the fee, the limits, the password and a second press.
#include <bstore/database.h>
#include "transferfixture.h"

#include "utransferposting.h"

using namespace transfertest;
using Button = platform::MessageService::Button;
using Icon = platform::MessageService::Icon;

namespace {

const QString Waybill = QStringLiteral("880000000001");
const QString Success = QStringLiteral("详细：转帐已成功！");
const QString Required = QStringLiteral("详细：转帐金额及转对方网点(不能转入自己帐户)必须填写，并且金额必须大于零！");

class VoucherTest : public TransferTest {
protected:
    // Fills the voucher; the press answers the question with `answer` and proves the password.
    QString send(Tfrm_BalanceTransfer* v, const QString& other, double amount, const QString& waybill = Waybill,
                 const QString& feeType = QString()) {
        chooseOtherSite(v, other);
        v->DBNumberEditEh2->setValue(amount);
        v->DBEditEh6->setText(waybill);
        if (!feeType.isEmpty()) {
            v->DBLookupComboboxEh2->setText(feeType);
            v->DBLookupComboboxEh2Exit();
        }
        env.messages().clearLog();
        confirmAndProve();
        v->Button1->click();
        return env.lastMessage();
    }
    qint64 transfersOut() {
        return env.scalar(QStringLiteral("select count(*) from tab_balance_detail where BALANCE_TYPE='转出'"))
            .toLongLong();
    }
};

TEST_F(VoucherTest, OpensWithTheLoginAndBothChains) {
    auto v = openVoucher(siteLogin());
    EXPECT_EQ(v->size(), QSize(573, 271));
    EXPECT_TRUE(v->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(v->GroupBox1->title(), QStringLiteral("开户站点转帐单"));
    EXPECT_EQ(v->Label20->text(), QStringLiteral("转账说明：单笔最高金额不超过500元，当天转账总费用不超过1000元。"));
    EXPECT_EQ(v->DBComboBoxEh1->text(), QStringLiteral("voziva"));
    EXPECT_EQ(v->DBEditEh1->text(), QStringLiteral("庚站"));
    EXPECT_EQ(v->DBEditEh2->text(), QStringLiteral("庚站出纳"));
    EXPECT_EQ(v->DBEditEh3->text(), QStringLiteral("3001"));
    EXPECT_EQ(v->DBEditEh4->text(), QStringLiteral("PC-FORMTEST"));
    // The chain panel lies beyond the dialog's right edge.
    EXPECT_GE(v->Panel1->x(), 575);
    EXPECT_FALSE(v->rect().intersects(v->Panel1->geometry()));
    EXPECT_EQ(v->DBNumberEditEh2->maxValue(), 100000.0);

    const TFinanceChain out{QStringLiteral("庚站"), QStringLiteral("voziva"), QStringLiteral("上海")};
    EXPECT_EQ(v->OutChain(), out);
    // The in chain follows the other-site box: worked out on leaving it, emptied first.
    const QList<std::pair<QString, TFinanceChain>> chains = {
        {QStringLiteral("辛站"), {QStringLiteral("辛站"), QStringLiteral("海淀"), QStringLiteral("北京")}},
        {QStringLiteral("壬站"), {QStringLiteral("壬站"), QStringLiteral("北京"), QStringLiteral("北京")}},
        {QStringLiteral("海淀"), {QStringLiteral("海淀"), QStringLiteral("海淀"), QStringLiteral("北京")}},
        {QStringLiteral("北京"), {QStringLiteral("北京"), QStringLiteral("北京"), QStringLiteral("北京")}},
        {QStringLiteral("己站"), {QStringLiteral("己站"), QStringLiteral("voziva"), QStringLiteral("上海")}},
        {QStringLiteral("甲站"), {QStringLiteral("甲站"), QStringLiteral("上海"), QStringLiteral("上海")}},
        {QStringLiteral("没有这个站"), {}},  // resolved away: empty box, empty chain
    };
    for (const auto& [site, chain] : chains) {
        chooseOtherSite(v.get(), site);
        EXPECT_EQ(v->InChain(), chain) << site.toStdString();
        EXPECT_EQ(v->dbe_site2->text(), chain.site);
        EXPECT_EQ(v->dbe_center2->text(), chain.second);
        EXPECT_EQ(v->dbe_Finance2->text(), chain.first);
        EXPECT_EQ(v->dbe_site1->text(), QStringLiteral("庚站"));
    }
    expectNoFailures();
}

// The other site's centers with their positions; the one its finance center names is chosen.
TEST_F(VoucherTest, OtherCentersPreferTheSitesFinanceCenter) {
    auto v = openVoucher(siteLogin());
    chooseOtherSite(v.get(), QStringLiteral("辛站"));
    QStringList offered = v->DBComboBoxEh2->items();
    offered.sort();
    EXPECT_EQ(offered, QStringList({QStringLiteral("北京(08)"), QStringLiteral("海淀(上海系统)")}));
    EXPECT_EQ(v->DBComboBoxEh2->text(), QStringLiteral("海淀(上海系统)"));
    chooseOtherSite(v.get(), QStringLiteral("己站"));
    EXPECT_EQ(v->DBComboBoxEh2->text(), QStringLiteral("voziva(上海系统)"));
    chooseOtherSite(v.get(), QStringLiteral("丙站"));  // no center offered
    EXPECT_TRUE(v->DBComboBoxEh2->items().isEmpty());
    EXPECT_EQ(v->DBComboBoxEh2->text(), QString());
    expectNoFailures();
}

// The checks before the question, each with its message; nothing asked, nothing written.
TEST_F(VoucherTest, InputChecksInTheirOrder) {
    auto v = openVoucher(siteLogin());
    struct Case {
        const char* name;
        std::function<void()> fill;
        QString message;
        Icon icon;
    };
    const QString remark175 = QString(175, QChar(0x8D27));
    const QList<Case> cases = {
        {"remark of 176 characters", [&] { v->DBEditEh5->setText(remark175 + QChar(0x8D27)); },
         QStringLiteral("详细：\"备注\"最多只能是400个字符，或200个汉字！"), Icon::Warning},
        {"empty amount", [&] { v->DBNumberEditEh2->clearValue(); }, QStringLiteral("详细：转帐金额不可为空或零！"),
         Icon::Information},
        {"zero amount", [&] { v->DBNumberEditEh2->setText(QStringLiteral("0")); },
         QStringLiteral("详细：转帐金额不可为空或零！"), Icon::Information},
        {"no waybill", [&] { v->DBEditEh6->setText(QStringLiteral("   ")); },
         QStringLiteral("详细：运单编号必须填写请输入！"), Icon::Information},
        {"unknown waybill", [&] { v->DBEditEh6->setText(QStringLiteral("88'--/*x")); },
         QStringLiteral("详细：运单编号在系统中不存在请重新输入！"), Icon::Information},
        {"no other site", [&] { chooseOtherSite(v.get(), QString()); }, Required, Icon::Warning},
        {"own site", [&] { chooseOtherSite(v.get(), QStringLiteral("庚站")); }, Required, Icon::Warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chooseOtherSite(v.get(), QStringLiteral("己站"));
        v->DBNumberEditEh2->setValue(200);
        v->DBEditEh6->setText(Waybill);
        v->DBEditEh5->setText(remark175);  // 175 characters pass
        c.fill();
        env.messages().clearLog();
        answerOk(1);
        v->Button1->click();
        ASSERT_EQ(env.messages().log().size(), 1);
        EXPECT_EQ(env.lastMessage(), c.message);
        EXPECT_EQ(env.lastRecord()->icon, c.icon);
        EXPECT_EQ(env.lastRecord()->caption, QStringLiteral("开户站点转帐单"));
    }
    // The unknown waybill is emptied, the zero amount too.
    EXPECT_EQ(transfersOut(), 0);
    expectNoFailures();
}

// The question names both centers, the site and the absolute amount; a negative amount books its
// absolute value, one above the box's maximum is the maximum.
TEST_F(VoucherTest, QuestionAndAmountRules) {
    auto v = openVoucher(siteLogin());
    chooseOtherSite(v.get(), QStringLiteral("己站"));
    v->DBEditEh6->setText(Waybill);
    v->DBNumberEditEh2->setText(QStringLiteral("150000"));
    env.messages().clearAnswers();
    env.answer(Button::Cancel);
    v->Button1->click();
    EXPECT_EQ(env.lastMessage(),
              QStringLiteral(
                  "详细：您确定要从您\"voziva\"中心户头中往\"voziva(上海系统)\"中心下的\"己站\"转入\"100000.00\"吗？"));
    EXPECT_EQ(env.lastRecord()->icon, Icon::Question);
    EXPECT_EQ(env.lastRecord()->defaultButton, Button::Cancel);
    EXPECT_EQ(transfersOut(), 0);

    EXPECT_EQ(send(v.get(), QStringLiteral("己站"), -200), Success);
    EXPECT_EQ(env.scalar(QStringLiteral("select BALANCE_CONFIRM_MONEY from tab_balance_detail where "
                                        "BALANCE_TYPE='转出' and SITE_NAME='庚站'"))
                  .toDouble(),
              -200);
    expectNoFailures();
}

// Enter moves from box to box; Enter in the remark presses 转帐 (here: the question, cancelled).
TEST_F(VoucherTest, EnterInTheRemarkPressesTransfer) {
    auto v = openVoucher(siteLogin());
    chooseOtherSite(v.get(), QStringLiteral("己站"));
    v->DBNumberEditEh2->setValue(20);
    v->DBEditEh6->setText(Waybill);
    v->DBEditEh6->setFocus();
    QTest::keyClick(v->DBEditEh6, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), v->DBLookupComboboxEh2);
    v->DBEditEh5->setFocus();
    env.messages().clearAnswers();
    env.answer(Button::Cancel);
    env.messages().clearLog();
    QTest::keyClick(v->DBEditEh5, Qt::Key_Return);
    ASSERT_EQ(env.messages().log().size(), 1);
    EXPECT_EQ(env.lastRecord()->icon, Icon::Question);
    EXPECT_EQ(v->DBEditEh5->toPlainText(), QString());  // no line break
    EXPECT_EQ(transfersOut(), 0);
    expectNoFailures();
}

// Quotes and comment markers go in verbatim (a site under divido needs no waybill in the system).
TEST_F(VoucherTest, QuotesAndCommentMarkersAreStoredVerbatim) {
    auto v = openVoucher({QStringLiteral("己站"), QStringLiteral("3001"), QStringLiteral("O'Brien -- /*x*/")});
    const QString remark = QStringLiteral("it's -- /* not */ a comment; drop table x");
    const QString waybill = QStringLiteral("88'0--1/*");
    chooseOtherSite(v.get(), QStringLiteral("庚站"));
    v->DBNumberEditEh2->setValue(10);
    v->DBEditEh6->setText(waybill);
    v->DBEditEh5->setText(remark);
    confirmAndProve();
    v->Button1->click();
    ASSERT_EQ(env.lastMessage(), Success);
    const platform::RowSet rows =
        env.query(QStringLiteral("select distinct REMARK, BILL_CODE, BALANCE_MAN from tab_balance_detail where "
                                 "BALANCE_TYPE in ('转出','转入')"));
    ASSERT_EQ(rows.rows.size(), 1);
    EXPECT_EQ(rows.rows[0].value(0).toString(), remark + QStringLiteral("(己站-庚站)"));
    EXPECT_EQ(rows.rows[0].value(1).toString(), waybill);
    EXPECT_EQ(rows.rows[0].value(2).toString(), QStringLiteral("O'Brien -- /*x*/"));
    EXPECT_EQ(verify(), "");
    expectNoFailures();
}

// The fee: an open fee type, an amount above its start amount, a charge above 0, and a site login.
TEST_F(VoucherTest, FeeRules) {
    struct Case {
        FormTestEnvironment::Login login;
        QString other, feeType;
        double amount, fee;
    };
    const QList<Case> cases = {
        {siteLogin(), QStringLiteral("己站"), QStringLiteral("货款"), 1000, 0},  // equal to the start amount
        {siteLogin(), QStringLiteral("己站"), QStringLiteral("货款"), 1000.01, 2},
        {siteLogin(), QStringLiteral("己站"), QStringLiteral("04"), 600, 1},           // found by its code
        {siteLogin(), QStringLiteral("己站"), QStringLiteral("罚款"), 600, 0},         // closed
        {siteLogin(), QStringLiteral("己站"), QStringLiteral("不存在"), 600, 0},       // not in the list
        {secondLevelLogin(), QStringLiteral("己站"), QStringLiteral("其他"), 600, 0},  // not a site
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.feeType + QLatin1Char(' ') + QString::number(c.amount)).toStdString());
        env.execute(QStringLiteral("delete from tab_balance_detail where BALANCE_TYPE='转账手续费' and BL_CONFIRM=0"));
        auto v = openVoucher(c.login);
        const qint64 feesBefore =
            env.scalar(QStringLiteral("select count(*) from tab_balance_detail where BALANCE_TYPE='转账手续费'"))
                .toLongLong();
        const double feeMoney = env.scalar(QStringLiteral("select coalesce(sum(BALANCE_CONFIRM_MONEY),0) from "
                                                          "tab_balance_detail where BALANCE_TYPE='转账手续费'"))
                                    .toDouble();
        ASSERT_EQ(send(v.get(), c.other, c.amount, Waybill, c.feeType), Success);
        const qint64 feeRows =
            env.scalar(QStringLiteral("select count(*) from tab_balance_detail where BALANCE_TYPE='转账手续费'"))
                .toLongLong() -
            feesBefore;
        const double charged = env.scalar(QStringLiteral("select coalesce(sum(BALANCE_CONFIRM_MONEY),0) from "
                                                         "tab_balance_detail where BALANCE_TYPE='转账手续费'"))
                                   .toDouble() -
                               feeMoney;
        const qint64 legsWithFee = c.login.site == QStringLiteral("庚站") ? 3 : 2;
        EXPECT_EQ(feeRows, c.fee > 0 ? legsWithFee : 0);
        EXPECT_NEAR(charged, -c.fee * (c.fee > 0 ? legsWithFee : 0), 1e-9);
    }
    EXPECT_EQ(verify(), "");
    expectNoFailures();
}

// The fee type's default amount fills an empty amount when the box is left.
TEST_F(VoucherTest, FeeTypeFillsAnEmptyAmount) {
    auto v = openVoucher(siteLogin());
    v->DBLookupComboboxEh2->setText(QStringLiteral("02"));
    v->DBLookupComboboxEh2Exit();
    EXPECT_EQ(v->DBLookupComboboxEh2->text(), QStringLiteral("押金"));
    EXPECT_EQ(v->DBNumberEditEh2->value(), 500);
    v->DBNumberEditEh2->setValue(20);
    v->DBLookupComboboxEh2->setText(QStringLiteral("货款"));
    v->DBLookupComboboxEh2Exit();
    EXPECT_EQ(v->DBNumberEditEh2->value(), 20);
}

TEST_F(VoucherTest, LimitsSingleDayAndMonth) {
    {
        auto v = openVoucher(siteLogin(), QStringLiteral("500;1000;0"));
        EXPECT_EQ(send(v.get(), QStringLiteral("己站"), 600),
                  QStringLiteral("详细：转账单笔金额不能大于500元，请重新输入！"));
        EXPECT_EQ(env.lastRecord()->icon, Icon::Information);
        EXPECT_EQ(send(v.get(), QStringLiteral("己站"), 400), Success);
        EXPECT_EQ(send(v.get(), QStringLiteral("己站"), 400), Success);
        EXPECT_EQ(send(v.get(), QStringLiteral("己站"), 400),
                  QStringLiteral("详细：当天转账总金额为1200元，不能大于1000元，请重新输入！"));
        EXPECT_EQ(env.lastRecord()->icon, Icon::Information);
        EXPECT_EQ(v->focusWidget(), v->DBNumberEditEh2);
        EXPECT_EQ(transfersOut(), 4);  // two transfers, two legs out each
    }
    {
        auto v = openVoucher(siteLogin(), QStringLiteral("0;0;1000"));
        EXPECT_EQ(send(v.get(), QStringLiteral("己站"), 200.5),
                  QStringLiteral("详细：本月转账总金额为1000.5元，不能大于1000元，请重新输入！"));
    }
    {
        // A site under divido is not limited.
        auto v = openVoucher({QStringLiteral("己站"), QStringLiteral("3001"), QStringLiteral("己站出纳")},
                             QStringLiteral("500;1000;0"));
        EXPECT_EQ(send(v.get(), QStringLiteral("庚站"), 600, QString()), Success);
        // Without a waybill the transfer code stands in.
        EXPECT_EQ(
            env
                .scalar(QStringLiteral(
                    "select length(BILL_CODE) from tab_balance_detail where SITE_NAME='己站' and BALANCE_TYPE='转出'"))
                .toInt(),
            20);
    }
    {
        // A value that is not three numbers ends the press without a word.
        auto v = openVoucher(siteLogin(), QStringLiteral("500;abc"));
        chooseOtherSite(v.get(), QStringLiteral("己站"));
        v->DBNumberEditEh2->setValue(10);
        v->DBEditEh6->setText(Waybill);
        env.messages().clearLog();
        answerOk(0);
        v->Button1->click();
        EXPECT_TRUE(env.messages().log().isEmpty());
    }
    EXPECT_EQ(verify(), "");
    expectNoFailures();
}

// What the site sent meanwhile (between the voucher's first look at the totals and the posting)
// counts: the day total is read again inside the transaction.
TEST_F(VoucherTest, TheDayTotalIsReadAgainBeforePosting) {
    auto v = openVoucher(siteLogin(), QStringLiteral("500;1000;0"));
    ASSERT_EQ(send(v.get(), QStringLiteral("己站"), 400), Success);
    chooseOtherSite(v.get(), QStringLiteral("己站"));
    v->DBNumberEditEh2->setValue(400);
    v->DBEditEh6->setText(Waybill);
    answerOk(2);
    whenPasswordShown([&](Tfrm_InputZFPwd* pwd) {
        // Another workstation of the site sends 300 while the clerk types the password.
        try {
            env.otherWorkstation().execute(
                QStringLiteral(
                    "insert into tab_balance_detail (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
                    "BALANCE_CONFIRM_MONEY, FINANCE_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BL_CONFIRM, "
                    "BALANCE_SITE, OPERATA_DATE) values ('{MEANWHILE}', sysdate, '转出', -300, -300, sysdate, "
                    "'用户', 'voziva', '庚站', 1, '庚站', sysdate)"),
                0);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        pwd->edtPwd->setText(DemoPassword);
        pwd->btnOk->click();
    });
    v->Button1->click();
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：当天转账总金额为1100元，不能大于1000元，请重新输入！"));
    EXPECT_EQ(env.lastRecord()->icon, Icon::Information);
    EXPECT_EQ(transfersOut(), 3);  // the first transfer's two and the one booked meanwhile
    EXPECT_EQ(v->DBNumberEditEh2->value(), 400);
    EXPECT_EQ(verify(), "");
    expectNoFailures();
}

TEST_F(VoucherTest, PasswordTries) {
    auto v = openVoucher(siteLogin());
    auto press = [&](const QStringList& tries) {
        chooseOtherSite(v.get(), QStringLiteral("己站"));
        v->DBNumberEditEh2->setValue(10);
        v->DBEditEh6->setText(Waybill);
        env.messages().clearLog();
        answerOk(2 + int(tries.size()));
        typePasswords(tries);
        v->Button1->click();
        return env.messageTexts();
    };
    const QString wrong = QStringLiteral("详细：密码不正确，请重新输入！");
    // The second wrong password still allows a third try.
    EXPECT_EQ(press({QStringLiteral("1"), QStringLiteral("12345"), DemoPassword}).mid(1),
              QStringList({wrong, wrong, Success}));
    EXPECT_EQ(transfersOut(), 2);
    EXPECT_EQ(press({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("123456 ")}).mid(1),
              QStringList({wrong, wrong, QStringLiteral("详细：密码输入次数已经超过3次，本次转账将取消！")}));
    EXPECT_EQ(transfersOut(), 2);
    // Cancel proves nothing.
    EXPECT_EQ(press({}).size(), 1);
    EXPECT_EQ(transfersOut(), 2);
    // No password set: nothing to prove against.
    {
        // on the file, as the site's own maintenance does: no workstation statement may change it
        bstore::OpenOptions o;
        o.create = false;
        bstore::Database file(env.databaseFile().toStdString(), o);
        file.exec("UPDATE TAB_SITE SET JY_PWD = '  ' WHERE SITE_NAME = '庚站'");
    }
    EXPECT_EQ(press({DemoPassword}).mid(1),
              QStringList({QStringLiteral(
                  "详细：网点转账密码未设置，请到【基本资料】-【本网点资料维护】设置后再进行该操作！")}));
    EXPECT_EQ(env.lastRecord()->caption, QStringLiteral("开户网点"));
    EXPECT_EQ(transfersOut(), 2);
    expectNoFailures();
}

TEST(TransferPassword, DigestsCompareWhole) {
    const QString h = DemoHash;
    EXPECT_TRUE(Tfrm_InputZFPwd::SameDigest(h, h));
    EXPECT_FALSE(Tfrm_InputZFPwd::SameDigest(h, h.toUpper()));  // case counts
    EXPECT_FALSE(Tfrm_InputZFPwd::SameDigest(h, h.left(31)));
    EXPECT_FALSE(Tfrm_InputZFPwd::SameDigest(h, h.left(31) + QLatin1Char('f')));
    EXPECT_FALSE(Tfrm_InputZFPwd::SameDigest(QString(), QString()));  // no hash, no password
}

// A second press while the first transfer waits for its password books nothing more; a press
// after the success finds the emptied voucher.
TEST_F(VoucherTest, ASecondPressDoesNotBookTwice) {
    auto v = openVoucher(siteLogin());
    chooseOtherSite(v.get(), QStringLiteral("己站"));
    v->DBNumberEditEh2->setValue(100);
    v->DBEditEh6->setText(Waybill);
    answerOk(2);
    whenPasswordShown([&](Tfrm_InputZFPwd* pwd) {
        v->Button1->click();  // the clerk presses again behind the dialog
        QTest::mouseDClick(v->Button1, Qt::LeftButton);
        pwd->edtPwd->setText(DemoPassword);
        pwd->btnOk->click();
    });
    v->Button1->click();
    EXPECT_EQ(env.lastMessage(), Success);
    answerOk(1);
    v->Button1->click();
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：转帐金额不可为空或零！"));
    EXPECT_EQ(transfersOut(), 2);
    EXPECT_EQ(verify(), "");
}

}  // namespace
