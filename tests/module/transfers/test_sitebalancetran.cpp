// The second-level prepayment adjustment on a real database: the query, the checks in their
// order, the two confirmed rows in one transaction and what a refusal or failure leaves.
#include "transferfixture.h"

#include "frame_DataView.h"
#include "ufrm_SiteBalanceTran.h"

#include <platform/dbgrideh.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMdiArea>

using namespace transfertest;
using Button = platform::MessageService::Button;
using Icon = platform::MessageService::Icon;

namespace {

// 子站 (under 甲站) gets an account at 甲站's center divido with 500 in it; 丑站 one that is closed.
QString adjustSql() {
    // The rows are appended to extraSql(), so whatever that inserts is already in place. Neither
    // account row names CONFIRM_MONEY: the 500 that money() reads for 子站 comes from the confirmed
    // deposit at the end. CLOSE_MONEY -100 is the floor that ChecksInTheirOrder works against, and
    // 丑站 has BL_OPEN 0 and no entry at all.
    return extraSql() +
           QStringLiteral(
               "INSERT INTO TAB_SITE (SITE_NAME, SITE_CODE, TYPE, SUPERIOR_SITE, SUPERIOR_FINANCE_CENTER) VALUES"
               " ('丑站', '100013', '二级网点', '甲站', '上海');"
               "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, WATCH_MONEY, CLOSE_MONEY,"
               " BL_JUDGE_WATCH) VALUES ('divido', '子站', 1, '2024-01-01 08:00:00', 50, -100, 1),"
               " ('divido', '丑站', 0, '2024-01-01 08:00:00', 0, 0, 1);"
               "INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
               "BALANCE_CONFIRM_MONEY,"
               " FINANCE_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BL_CONFIRM, BALANCE_SITE, OPERATA_DATE) VALUES"
               " ('{TF-Z}', '2024-02-01 10:00:00', '存款', 500, 500, '2024-02-01 10:00:00', '用户', 'divido', '子站', "
               "1,"
               "  'divido', '2024-02-01 10:00:00');");
}

// GoogleTest builds a new fixture for each test, so each starts from the balances of adjustSql()
// and no adjustment carries over.
class SiteBalanceTranTest : public ::testing::Test {
protected:
    SiteBalanceTranTest() : env(adjustSql()) {}
    FormTestEnvironment env;

    Tfrm_SiteBalanceTran* open() {
        // The login has to come before the form is built, because the form shows the account and
        // queries the sites of whoever is logged in.
        env.login(FormTestEnvironment::siteLogin());  // 甲站
        auto* form = new Tfrm_SiteBalanceTran(env.host().mdiArea());
        form->ShowInMdiArea(env.host().mdiArea());
        env.host().show();
        return form;
    }
    // Reads the stored balance, not the form's, so a test sees what was booked even while the grid
    // is stale. The center is fixed to divido, where 甲站 and 子站 both have their accounts.
    double money(const char* site) {
        return env
            .scalar(QStringLiteral(
                        "select CONFIRM_MONEY from tab_balance_account where center_name='divido' and site_name='%1'")
                        .arg(QString::fromUtf8(site)))
            .toDouble();
    }
    // One finished adjustment counts as 2, a 转出 and a 转入 row, so 0 after a refusal or a failure
    // means that neither half stayed.
    qint64 adjustments() {
        return env
            .scalar(QStringLiteral("select count(*) from tab_balance_detail where BALANCE_TYPE in ('转出','转入')"))
            .toLongLong();
    }
    // The press with the question answered (and the outcome's box); Button::None: no question comes.
    QString press(Tfrm_SiteBalanceTran* f, Button answer = Button::Yes) {
        // Answers are queued ahead because the boxes come up while click() is still running. Yes
        // queues Yes and then Ok for the outcome; No queues only No, since no box follows; None
        // queues only Ok, for the refusal. Leftovers are dropped first, or an earlier press could
        // answer this one's question.
        env.messages().clearAnswers();
        if (answer != Button::None) env.answer(answer);
        if (answer != Button::No) env.answer(Button::Ok);
        // With the log emptied, lastMessage() belongs to this press; after a No it is the question
        // itself.
        env.messages().clearLog();
        f->Button2->click();
        return env.lastMessage();
    }
    // Checks the ledger over a separate connection to the same file and joins the reported
    // problems, one per line. An empty string means none were found; otherwise the failing
    // EXPECT_EQ prints them all.
    std::string verify() {
        bstore::OpenOptions options;
        options.create = false;
        bstore::Database db(env.databaseFile().toStdString(), options);
        std::string all;
        for (const std::string& p : bstore::verifyLedger(db.handle()).problems) all += p + "\n";
        return all;
    }
};

TEST_F(SiteBalanceTranTest, ShowsTheLoginsAccountAndQueriesItsSecondLevelSites) {
    auto* f = open();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("二级网点预付款调整"));
    EXPECT_EQ(f->Edit1->text(), QStringLiteral("divido"));
    EXPECT_EQ(f->Edit2->text(), QStringLiteral("1500.00"));
    EXPECT_EQ(f->Edit3->text(), QStringLiteral("800.00"));
    f->Button1->click();
    EXPECT_EQ(f->cdsAccount->recordCount(), 2);
    f->dbc1->setText(QStringLiteral("已启用"));
    f->Button1->click();
    ASSERT_EQ(f->cdsAccount->recordCount(), 1);
    EXPECT_EQ(f->cdsAccount->asString(QStringLiteral("SITE_NAME")), QStringLiteral("子站"));
    EXPECT_EQ(f->DBLookupComboboxEh1->text(), QStringLiteral("子站"));
    f->dbc1->setText(QStringLiteral("停用的"));  // any other text: the closed ones
    f->Button1->click();
    ASSERT_EQ(f->cdsAccount->recordCount(), 1);
    EXPECT_EQ(f->cdsAccount->asString(QStringLiteral("SITE_NAME")), QStringLiteral("丑站"));
    f->dbc1->setText(QStringLiteral("全部"));
    // With every state allowed, CheckBox2 alone leaves out both the 500 of 子站 and the account of
    // 丑站 without entries. ChecksInTheirOrder uses this to get an empty result.
    f->CheckBox2->setChecked(true);
    f->Button1->click();
    EXPECT_EQ(f->cdsAccount->recordCount(), 0);
    EXPECT_FALSE(env.messages().failed());
}

// A positive amount takes money from the second-level site; a negative one gives it back.
TEST_F(SiteBalanceTranTest, AdjustsBothAccountsInOneGo) {
    auto* f = open();
    f->dbc1->setText(QStringLiteral("已启用"));
    f->Button1->click();
    f->DBNumberEditEh2->setValue(200);
    // The quote must come back unchanged from the stored rows, while the blanks around the waybill
    // must be gone.
    f->DBEditEh5->setText(QStringLiteral("调整'预付款"));
    f->DBEditEh6->setText(QStringLiteral(" 880000000001 "));
    EXPECT_EQ(press(f), QStringLiteral("详细：金额调整成功！"));
    // 500 - 200 = 300 for the second-level site, and 1500 + 200 = 1700 for the login's own.
    EXPECT_EQ(money("子站"), 300);
    EXPECT_EQ(money("甲站"), 1700);
    // Sorting by amount, largest first, puts the +200 row at index 0 and the -200 row at index 1,
    // whatever order they were inserted in.
    const platform::RowSet rows = env.query(QStringLiteral(
        "select BALANCE_TYPE, SITE_NAME, BALANCE_CONFIRM_MONEY, BL_CONFIRM, RELATIVE_SITE, REMARK, BILL_CODE, "
        "BALANCE_SITE "
        "from tab_balance_detail where BALANCE_TYPE in ('转出','转入') order by BALANCE_CONFIRM_MONEY desc"));
    ASSERT_EQ(rows.rows.size(), 2);
    EXPECT_EQ(rows.rows[0].value(0).toString(), QStringLiteral("转入"));
    EXPECT_EQ(rows.rows[0].value(1).toString(), QStringLiteral("甲站"));
    EXPECT_EQ(rows.rows[0].value(2).toDouble(), 200);
    // RELATIVE_SITE repeats the row's own site, whereas BALANCE_SITE is the adjusting site 甲站 in
    // both rows.
    EXPECT_EQ(rows.rows[0].value(4).toString(), QStringLiteral("甲站"));
    EXPECT_EQ(rows.rows[1].value(1).toString(), QStringLiteral("子站"));
    EXPECT_EQ(rows.rows[1].value(2).toDouble(), -200);
    EXPECT_EQ(rows.rows[1].value(4).toString(), QStringLiteral("子站"));
    for (const auto& r : rows.rows) {
        EXPECT_EQ(r.value(3).toInt(), 1);
        EXPECT_EQ(r.value(5).toString(), QStringLiteral("调整'预付款"));
        EXPECT_EQ(r.value(6).toString(), QStringLiteral("880000000001"));
        EXPECT_EQ(r.value(7).toString(), QStringLiteral("甲站"));
    }
    EXPECT_EQ(f->DBNumberEditEh2->value(), 0);
    EXPECT_EQ(f->DBEditEh5->text(), QString());

    // The sign turns the direction round: 300 + 50 = 350 and 1700 - 50 = 1650.
    f->DBNumberEditEh2->setValue(-50);
    EXPECT_EQ(press(f), QStringLiteral("详细：金额调整成功！"));
    EXPECT_EQ(money("子站"), 350);
    EXPECT_EQ(money("甲站"), 1650);
    EXPECT_EQ(verify(), "");
    EXPECT_FALSE(env.messages().failed());
}

TEST_F(SiteBalanceTranTest, ChecksInTheirOrder) {
    auto* f = open();
    // No query has run and no amount is entered yet, so the missing query is reported ahead of the
    // missing amount. A query that ran but found nothing gets a different message below.
    EXPECT_EQ(press(f, Button::None), QStringLiteral("详细：请先查询出要调整金额的网点,谢谢！"));
    f->CheckBox2->setChecked(true);
    f->Button1->click();
    EXPECT_EQ(press(f, Button::None), QStringLiteral("详细：没有数据可调整,请先查询出要调整金额的网点,谢谢！"));
    f->CheckBox2->setChecked(false);
    f->dbc1->setText(QStringLiteral("未启用"));
    f->Button1->click();
    // A valid amount leaves the closed account as the only reason to refuse.
    f->DBNumberEditEh2->setValue(10);
    EXPECT_EQ(press(f, Button::None), QStringLiteral("详细：您选择的网点账户已经停用，不能调整，谢谢！"));
    f->dbc1->setText(QStringLiteral("已启用"));
    f->Button1->click();
    f->DBNumberEditEh2->clearValue();
    EXPECT_EQ(press(f, Button::None), QStringLiteral("详细：转帐金额不可为空或零！"));
    f->DBNumberEditEh2->setValue(10);
    f->DBEditEh5->setText(QString(176, QChar(0x8D27)));
    EXPECT_EQ(press(f, Button::None), QStringLiteral("详细：\"备注\"最多只能是400个字符，或200个汉字！"));
    f->DBEditEh5->setText(QString());
    // 500 - 600.01 is below the closing amount -100; 600 is not.
    f->DBNumberEditEh2->setValue(600.01);
    EXPECT_EQ(press(f, Button::None),
              QStringLiteral("详细：调整金额过多,调整之后的金额不能小于警戒金额,请重新输入,谢谢！"));
    // 500 - 600 gives exactly -100, which is allowed, so the question comes up. WATCH_MONEY is 50
    // and does not stop it: the limit is CLOSE_MONEY.
    f->DBNumberEditEh2->setValue(600);
    EXPECT_EQ(press(f, Button::No), QStringLiteral("确定要调整此网点预付款金额吗?"));
    EXPECT_EQ(env.lastRecord()->caption, QStringLiteral("提示"));
    EXPECT_EQ(adjustments(), 0);
    EXPECT_EQ(press(f), QStringLiteral("详细：金额调整成功！"));
    EXPECT_EQ(money("子站"), -100);
    // The grid still shows 500: the account is read again before writing, so a second 600 is refused.
    f->DBNumberEditEh2->setValue(600);
    // The stale 500 lets the press reach the question, and the refusal follows only after Yes:
    // -100 - 600 would be -700. The count stays at the two rows of the first adjustment.
    EXPECT_EQ(press(f), QStringLiteral("详细：调整金额过多,调整之后的金额不能小于警戒金额,请重新输入,谢谢！"));
    EXPECT_EQ(adjustments(), 2);
    EXPECT_EQ(verify(), "");
    EXPECT_FALSE(env.messages().failed());
}

TEST_F(SiteBalanceTranTest, AFailedSecondRowTakesTheFirstWithIt) {
    {
        // The inner block closes this connection before the form starts its own work on the file.
        bstore::OpenOptions options;
        options.create = false;
        bstore::Database db(env.databaseFile().toStdString(), options);
        // The trigger lets the 转出 row in and refuses the 转入 row after it. In SQLite, raise(abort)
        // undoes only the failing statement, so the first row disappears only if the whole
        // transaction is rolled back.
        ASSERT_EQ(sqlite3_exec(db.handle(),
                               "create trigger test_refuse_in before insert on tab_balance_detail "
                               "when new.BALANCE_TYPE='转入' begin select raise(abort, '服务器拒绝了这一行'); end",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    auto* f = open();
    f->Button1->click();
    // The unfiltered query returns both sites, so the open one has to be made the current row
    // before the press.
    f->cdsAccount->locate(QStringLiteral("SITE_NAME"), QStringLiteral("子站"));
    f->DBNumberEditEh2->setValue(100);
    const QString message = press(f);
    EXPECT_TRUE(message.startsWith(QStringLiteral("详细：(调整失败)"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("服务器拒绝了这一行")));
    EXPECT_EQ(adjustments(), 0);
    EXPECT_EQ(money("子站"), 500);
    // A failure keeps the amount for another try, whereas a success resets it to 0.
    EXPECT_EQ(f->DBNumberEditEh2->value(), 100);
    EXPECT_EQ(verify(), "");
}

}  // namespace
