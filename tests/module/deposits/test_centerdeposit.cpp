// The center's deposit on a site's behalf: the balance shown for the chosen site, the refusals,
// the confirmed row the ledger books at once, and the dialog closing itself afterwards.
#include "depositfixture.h"

#include "udm_BasicData.h"
#include "ufrm_CenterDeposit.h"

#include <platform/clientdataset.h>
#include <platform/dbediteh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>

#include <QApplication>
#include <QPushButton>

using namespace deposittest;
using Button = platform::MessageService::Button;
using Icon = platform::MessageService::Icon;

namespace {

// Drives the deposit dialog as a center clerk, with a dataset of its own standing in for the
// calling form's grid. A test opens the dialog through openDialog, queues the message answers it
// will need, clicks or types, and then compares the logged messages with the rows and balances in
// the database. Answers have to be queued before the click or key that raises the message.
class CenterDepositTest : public DepositTest {
protected:
    CenterDepositTest() {
        env.login(FormTestEnvironment::centerLogin());
        // The bill form's account grid: every account held at the center.
        accounts.setRemoteServer(&env.connection());
        // The query sets no condition on whether an account is enabled, so these rows can include
        // a site that the dialog's own list leaves out, as it does 乙站.
        accounts.setCommandText(QStringLiteral("select * from tab_balance_account where center_name='divido'"));
        accounts.open();
    }

    // The site must be among the visible rows of accounts: the result of locate is not checked,
    // and the two balances are read from whatever row is current afterwards.
    std::unique_ptr<Tfrm_CenterDeposit> openDialog(const QString& site) {
        auto dialog = std::make_unique<Tfrm_CenterDeposit>();
        accounts.locate(QStringLiteral("SITE_NAME"), site);
        dialog->Prepare(accounts, site, accounts.asFloat(QStringLiteral("CONFIRM_MONEY")),
                        accounts.asFloat(QStringLiteral("WATCH_MONEY")));
        // Shown without a modal loop, so the test keeps control and can work the inputs itself.
        // Activating the window lets the later focus changes take effect.
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        return dialog;
    }

    // Types into the site box and leaves it for the amount, as a clerk does.
    void typeSiteAndLeave(Tfrm_CenterDeposit& dialog, const QString& text) {
        // Leaving the box is noticed through focus, which moves only within an active window.
        // Without this wait the typed text could stay unresolved.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        dialog.DBLookupComboboxEh3->setFocus();
        dialog.DBLookupComboboxEh3->setEditText(text);
        dialog.DBNumberEditEh2->setFocus();
    }

    // A fixture member, so it outlives the dialogs, which are locals of the test bodies and are
    // handed this dataset by reference.
    platform::ClientDataSet accounts;
};

TEST_F(CenterDepositTest, ListsTheSitesWithAnOpenAccountAtTheCenter) {
    auto dialog = openDialog(QStringLiteral("甲站"));
    QStringList sites;
    for (dialog->cdsAccount->first(); !dialog->cdsAccount->eof(); dialog->cdsAccount->next())
        sites << dialog->cdsAccount->asString(QStringLiteral("SITE_NAME"));
    // Both lists are sorted before the comparison, so the test fixes which sites are offered but
    // not their order.
    sites.sort();
    QStringList expected = {QStringLiteral("甲站"), QStringLiteral("丙站"), QStringLiteral("丁站"), QuotedSite};
    expected.sort();
    EXPECT_EQ(sites, expected);  // 乙站's account is disabled
    EXPECT_EQ(dialog->DBEditEh1->text(), QStringLiteral("中心代存款"));
    EXPECT_TRUE(dialog->DBEditEh1->isReadOnly());
}

// The preselected site shows its balances; a site chosen from outside the box refreshes them.
TEST_F(CenterDepositTest, ShowsTheBalanceOfTheChosenSite) {
    auto dialog = openDialog(QStringLiteral("甲站"));
    EXPECT_EQ(dialog->DBLookupComboboxEh3->text(), QStringLiteral("甲站"));
    // The confirmed money of the row goes to the first amount box and the watch money to the
    // third, the same pair that openDialog passes to Prepare.
    EXPECT_EQ(dialog->DBNumberEditEh1->value(), 1500);
    EXPECT_EQ(dialog->DBNumberEditEh3->value(), 800);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    // The focus is moved away first, so the change of site below comes without any exit from the
    // box, and the balances have to follow the text change alone.
    dialog->DBNumberEditEh2->setFocus();
    dialog->DBLookupComboboxEh3->setText(QStringLiteral("丁站"));
    EXPECT_EQ(dialog->DBNumberEditEh1->value(), 0);
    // A balance of zero has to appear as a number. An empty box is the state left by an unknown
    // site, so the value and the emptiness are checked separately.
    EXPECT_FALSE(dialog->DBNumberEditEh1->isEmpty());
    EXPECT_EQ(dialog->DBNumberEditEh3->value(), 400);
}

// A typed site code resolves to its name on leaving the box; typing waits for the exit.
TEST_F(CenterDepositTest, TypedCodeResolvesOnExit) {
    // Starts on another site than the typed code stands for, so the watch money going from 400 to
    // 800 proves that the exit fetched new balances.
    auto dialog = openDialog(QStringLiteral("丁站"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    dialog->DBLookupComboboxEh3->setFocus();
    dialog->DBLookupComboboxEh3->setEditText(QStringLiteral("100005"));
    EXPECT_EQ(dialog->DBNumberEditEh3->value(), 400);  // still 丁站's while typing
    dialog->DBNumberEditEh2->setFocus();
    EXPECT_EQ(dialog->DBLookupComboboxEh3->text(), QStringLiteral("甲站"));
    EXPECT_EQ(dialog->DBNumberEditEh1->value(), 1500);
    EXPECT_EQ(dialog->DBNumberEditEh3->value(), 800);
}

// A site that is not in the lists: the box and both amounts are emptied, the box has the focus.
TEST_F(CenterDepositTest, UnknownSiteEmptiesTheBoxAndTheAmounts) {
    struct Case {
        const char* name;
        QString typed;
        bool inCallerRows;
    };
    // 丙站 is listed at the center but missing from the caller's rows.
    const QList<Case> cases = {{"unknown", QStringLiteral("不存在站"), false},
                               {"missing from the caller's rows", QStringLiteral("丙站"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name decides whether the filter is set: only a name beginning with "missing"
        // hides 丙站 from the caller's rows. Renaming that case would change what it tests. 甲站 stays
        // visible, which openDialog needs for the preselection.
        if (QString::fromLatin1(c.name).startsWith(QLatin1String("missing"))) {
            accounts.setFilter(QStringLiteral("SITE_NAME <> '丙站'"));
            accounts.setFiltered(true);
        }
        auto dialog = openDialog(QStringLiteral("甲站"));
        typeSiteAndLeave(*dialog, c.typed);
        EXPECT_TRUE(dialog->DBLookupComboboxEh3->text().isEmpty());
        EXPECT_TRUE(dialog->DBNumberEditEh1->isEmpty());
        EXPECT_TRUE(dialog->DBNumberEditEh3->isEmpty());
        // The helper had just put the focus on the amount, so finding it here shows that the
        // dialog took it back.
        EXPECT_EQ(QApplication::focusWidget(), dialog->DBLookupComboboxEh3);
        // Lifted at the end of the pass, because the dataset is shared by all passes of the loop.
        accounts.setFiltered(false);
    }
}

TEST_F(CenterDepositTest, RefusesAMissingSiteOrAmount) {
    struct Case {
        QString site;
        QString amount;
        QString message;
    };
    const QList<Case> cases = {
        {QString(), QStringLiteral("100"), QStringLiteral("详细：付款站点必须选择！")},
        {QStringLiteral("甲站"), QString(), QStringLiteral("详细：付款金额必须填写，并且只能大于零！")},
        {QStringLiteral("甲站"), QStringLiteral("0"), QStringLiteral("详细：付款金额必须填写，并且只能大于零！")},
        {QStringLiteral("甲站"), QStringLiteral("0.00"), QStringLiteral("详细：付款金额必须填写，并且只能大于零！")},
    };
    // One dialog serves all the cases, since a refusal leaves it open. Each case therefore sets
    // both inputs again, so nothing carries over from the one before.
    auto dialog = openDialog(QStringLiteral("甲站"));
    const qint64 before = countDetails();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString() + " " + c.amount.toStdString());
        dialog->DBLookupComboboxEh3->setText(c.site);
        // Set as text and not as a number, so that an empty amount can be told from "0" and
        // "0.00". All three lead to the same refusal.
        dialog->DBNumberEditEh2->setText(c.amount);
        env.messages().clearLog();
        env.answer(Button::Ok);
        dialog->Button1->click();
        // Exactly one message means the refusal came in place of the deposit question, not in
        // addition to it. The log is cleared in each pass so that the count covers this case
        // alone.
        ASSERT_EQ(messageCount(), 1);
        EXPECT_EQ(env.lastMessage(), c.message);
        EXPECT_EQ(env.lastRecord()->icon, Icon::Warning);
        EXPECT_EQ(env.lastRecord()->caption, QStringLiteral("中心代存款"));
    }
    EXPECT_EQ(countDetails(), before);
    EXPECT_TRUE(dialog->isVisible());
    expectNoFailures();
}

// Confirmed at once: the ledger books it into the account; the dialog closes itself.
TEST_F(CenterDepositTest, DepositIsBookedAtOnceAndTheDialogCloses) {
    auto dialog = openDialog(QStringLiteral("甲站"));
    dialog->DBNumberEditEh2->setValue(800);
    dialog->DBEditEh2->setText(QStringLiteral("中心代收现金"));
    // Two answers, in the order they are used: the first accepts the deposit question, the second
    // dismisses the success notice.
    env.answer(Button::Ok);
    env.answer(Button::Ok);
    dialog->Button1->click();

    const auto& log = env.messages().log();
    // Stops the test on any other count, because the checks below index both entries directly.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].text, QStringLiteral("详细：您确定要往\"甲站\"存入\"800.00\"吗？"));
    EXPECT_EQ(log[0].defaultButton, Button::Ok);  // unlike the site voucher
    EXPECT_EQ(log[1].text, QStringLiteral("详细：存款已成功！"));
    EXPECT_EQ(log[1].icon, Icon::Information);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The shared dataset must be closed again after the deposit. The refused deposit is held to
    // the same rule.
    EXPECT_FALSE(dm_BasicData->comm->active());

    const QVariantMap row =
        firstRow(QStringLiteral("select * from tab_balance_detail where BALANCE_TYPE='中心代存款'"));
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(row.value("REMARK").toString(), QStringLiteral("中心代收现金"));
    EXPECT_EQ(row.value("CENTER_NAME").toString(), QStringLiteral("divido"));
    EXPECT_EQ(row.value("SITE_NAME").toString(), QStringLiteral("甲站"));
    EXPECT_EQ(row.value("BALANCE_SITE").toString(), QStringLiteral("divido"));
    EXPECT_EQ(row.value("BALANCE_MAN").toString(), QStringLiteral("分拨会计"));
    EXPECT_EQ(row.value("BALANCE_MAN_CODE").toString(), QStringLiteral("1001"));
    EXPECT_EQ(row.value("SOURCE_TYPE").toString(), QStringLiteral("用户"));
    EXPECT_EQ(row.value("BL_CONFIRM").toInt(), 1);
    EXPECT_TRUE(row.value("OPERATA_DATE").isNull());  // position 25 is null
    // The order number and the balances before and after come from the booking, not from the
    // dialog's inputs: 1500 held before plus the 800 deposited gives 2300, which the account
    // itself must show as well.
    EXPECT_EQ(row.value("BALANCE_ORDER").toInt(), 3);
    EXPECT_EQ(row.value("BALANCE_PRE_CONFIRM_MONEY").toDouble(), 1500);
    EXPECT_EQ(row.value("BALANCE_BACK_CONFIRM_MONEY").toDouble(), 2300);
    EXPECT_EQ(confirmMoney(QStringLiteral("甲站")), 2300);
    const bstore::VerifyReport report = verify();
    EXPECT_TRUE(report.ok()) << problems(report);
    expectNoFailures();
}

// Quotes appear in both the site name and the remark, and both must reach the row unchanged. The
// amount is asked as "-99.50", but the row holds 99.5 and the account ends at 99.5.
TEST_F(CenterDepositTest, NegativeAmountAndQuotedNamesAreStoredIntact) {
    auto dialog = openDialog(QuotedSite);
    dialog->DBNumberEditEh2->setMinValue(-1000000);  // the designed range keeps negatives out
    dialog->DBNumberEditEh2->setValue(-99.5);
    dialog->DBEditEh2->setText(QStringLiteral("代'存'"));
    env.answer(Button::Ok);
    env.answer(Button::Ok);
    dialog->Button1->click();
    EXPECT_EQ(env.messageTexts().value(0), QStringLiteral("详细：您确定要往\"O'Neill站\"存入\"-99.50\"吗？"));
    const QVariantMap row =
        firstRow(QStringLiteral("select * from tab_balance_detail where BALANCE_TYPE='中心代存款'"));
    EXPECT_EQ(row.value("SITE_NAME").toString(), QuotedSite);
    EXPECT_EQ(row.value("REMARK").toString(), QStringLiteral("代'存'"));
    EXPECT_EQ(row.value("BALANCE_CONFIRM_MONEY").toDouble(), 99.5);
    EXPECT_EQ(confirmMoney(QuotedSite), 99.5);
    expectNoFailures();
}

// Only one answer is queued, as cancelling the question ends the attempt with no further message.
// The amount stays in its box for another try.
TEST_F(CenterDepositTest, CancelledQuestionWritesNothing) {
    auto dialog = openDialog(QStringLiteral("甲站"));
    dialog->DBNumberEditEh2->setValue(50);
    env.answer(Button::Cancel);
    dialog->Button1->click();
    EXPECT_EQ(countDetails(QStringLiteral("BALANCE_TYPE='中心代存款'")), 0);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->DBNumberEditEh2->value(), 50);
    expectNoFailures();
}

// The key preview: Enter moves from the site to the amount to the remark, Ctrl+Up back, and Enter
// in the remark asks the deposit question instead of breaking the line.
TEST_F(CenterDepositTest, KeysMoveBetweenInputsAndEnterInTheRemarkDeposits) {
    auto dialog = openDialog(QStringLiteral("甲站"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    dialog->DBLookupComboboxEh3->setFocus();
    // Keys go to whichever widget has the focus at that moment, so each step also depends on the
    // previous move having landed where expected.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), dialog->DBNumberEditEh2);
    QTest::keyClicks(dialog->DBNumberEditEh2, QStringLiteral("75"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), dialog->DBEditEh2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog->DBNumberEditEh2);
    EXPECT_EQ(dialog->DBNumberEditEh2->text(), QStringLiteral("75"));  // moving on does not step the amount
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), dialog->DBEditEh2);
    QTest::keyClicks(dialog->DBEditEh2, QStringLiteral("cash"));

    // Cancelling keeps the dialog open with its inputs, so the remark can still be checked for a
    // stray line break after Enter.
    env.answer(Button::Cancel);
    QTest::keyClick(dialog->DBEditEh2, Qt::Key_Return);
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：您确定要往\"甲站\"存入\"75.00\"吗？"));
    EXPECT_EQ(dialog->DBEditEh2->text(), QStringLiteral("cash"));  // no line break added
    EXPECT_EQ(countDetails(QStringLiteral("BALANCE_TYPE='中心代存款'")), 0);
    EXPECT_TRUE(dialog->isVisible());
    expectNoFailures();
}

// The account was disabled meanwhile: the refusal after "详细：", nothing booked, inputs kept.
TEST_F(CenterDepositTest, ServerRefusalKeepsTheDialogAndItsInputs) {
    auto dialog = openDialog(QStringLiteral("甲站"));
    // Disabled only after the dialog has opened, because the site list is limited to open
    // accounts. The dialog still offers 甲站, and the refusal has to come from the booking.
    setAccountOpen(QStringLiteral("甲站"), false);
    dialog->DBNumberEditEh2->setValue(60);
    dialog->DBEditEh2->setText(QStringLiteral("现金"));
    env.answer(Button::Ok);
    env.answer(Button::Ok);
    dialog->Button1->click();
    const QString shown = env.lastMessage();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("详细："))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("不存在已启用帐号"))) << shown.toStdString();
    // The message is checked in three pieces, the prefix, the reason and the closing words, so the
    // text between them is free to vary.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("存款失败！"))) << shown.toStdString();
    EXPECT_EQ(countDetails(QStringLiteral("BALANCE_TYPE='中心代存款'")), 0);
    EXPECT_EQ(confirmMoney(QStringLiteral("甲站")), 1500);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->DBLookupComboboxEh3->text(), QStringLiteral("甲站"));
    EXPECT_EQ(dialog->DBNumberEditEh2->value(), 60);
    EXPECT_EQ(dialog->DBEditEh2->text(), QStringLiteral("现金"));
    EXPECT_FALSE(dm_BasicData->comm->active());
    // Drops any queued answer that the refusal did not use up.
    env.messages().clearAnswers();
    expectNoFailures();
}

// The entry point the bill forms use: modal, returning Accepted after a deposit.
TEST_F(CenterDepositTest, ExecuteRunsModallyWithTheSitePreselected) {
    accounts.locate(QStringLiteral("SITE_NAME"), QStringLiteral("甲站"));
    // Arranged before the call, because Execute does not return until the dialog closes. The
    // deposit is made inside this callback, and the dialog closing itself afterwards is what lets
    // Execute return.
    WhenModalShown([&](QWidget* shown) {
        auto* dialog = qobject_cast<Tfrm_CenterDeposit*>(shown);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->DBLookupComboboxEh3->text(), QStringLiteral("甲站"));
        dialog->DBNumberEditEh2->setValue(5);
        env.answer(Button::Ok);
        env.answer(Button::Ok);
        dialog->Button1->click();
    });
    // The balances are passed as plain numbers here, matching the row of 甲站. The deposit of 5 then
    // takes the confirmed 1500 to 1505.
    const int result = Tfrm_CenterDeposit::Execute(nullptr, accounts, QStringLiteral("甲站"), 1500, 800);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(confirmMoney(QStringLiteral("甲站")), 1505);
    expectNoFailures();
}

}  // namespace
