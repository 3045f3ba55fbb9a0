// The site deposit voucher on a real database: what it refuses, what it asks, the one row it
// writes, and how it is driven from the keyboard.
#include "depositfixture.h"

#include "udepositsforms.h"
#include "ufrm_BalanceDeposit.h"
#include "uformregistry.h"

#include <platform/clientdataset.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbediteh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>

using namespace deposittest;
using Button = platform::MessageService::Button;
using Icon = platform::MessageService::Icon;

namespace {

// Opens the voucher through the form registry, not by constructing it directly, so the
// registration is exercised along with the form.
class BalanceDepositTest : public DepositTest {
protected:
    // The voucher as the module entry opens it: the site's open-account centers in the list.
    std::unique_ptr<Tfrm_BalanceDeposit> openVoucher(const FormTestEnvironment::Login& login) {
        // Log in before the dialog is created, because its identity boxes show the site and clerk
        // of the current login.
        env.login(login);
        RegisterDepositsForms();  // as the entry does at load
        // The factory gets no parent, so the dialog belongs to the caller; the unique_ptr returned
        // below takes it over.
        IVoucherDialog* dialog = FindDialog(QStringLiteral("Tfrm_BalanceDeposit"))(nullptr);
        auto* voucher = dynamic_cast<Tfrm_BalanceDeposit*>(dialog);
        // EXPECT and not ASSERT, because ASSERT leaves with a plain return and this function has
        // to return a value.
        EXPECT_NE(voucher, nullptr);
        platform::ClientDataSet centers;
        centers.setRemoteServer(&env.connection());
        centers.setCommandText(QStringLiteral("select CENTER_NAME from tab_balance_account where site_name=") +
                               sq(login.site) + QStringLiteral(" and BL_OPEN=1"));
        centers.open();
        QString items;
        // Each center is followed by a carriage return, so a site with one account at divido gives
        // one name and one separator. The same text serves as items and as keys, which makes the
        // chosen key the center name itself.
        for (centers.first(); !centers.eof(); centers.next())
            items += centers.asString(QStringLiteral("CENTER_NAME")) + QLatin1Char('\r');
        dialog->centerCombo()->setItemsText(items);
        dialog->centerCombo()->setKeyItemsText(items);
        dialog->centerCombo()->setItemIndex(0);
        voucher->show();
        // Qt reports a focus widget only within an active window, and the keyboard tests depend on
        // it.
        QApplication::setActiveWindow(voucher);
        return std::unique_ptr<Tfrm_BalanceDeposit>(voucher);
    }
    // Counts pending deposits of all sites. Tests compare it with absolute numbers, so the seed
    // must hold no pending deposit of its own.
    qint64 deposits() { return countDetails(QStringLiteral("BALANCE_TYPE='存款' and BL_CONFIRM=0")); }
};

TEST_F(BalanceDepositTest, ShowsTheLoginReadOnlyInABorderlessVoucher) {
    auto voucher = openVoucher(FormTestEnvironment::siteLogin());
    EXPECT_EQ(voucher->size(), QSize(576, 250));
    EXPECT_TRUE(voucher->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(voucher->GroupBox1->title(), QStringLiteral("开户网点存款单(您的存款须经结算中心确认后才能生效)"));
    EXPECT_EQ(voucher->DBComboBoxEh1->text(), QStringLiteral("divido"));
    const QList<std::pair<platform::DBEditEh*, QString>> identity = {
        {voucher->DBEditEh1, QStringLiteral("甲站")},
        {voucher->DBEditEh2, QStringLiteral("甲站出纳")},
        {voucher->DBEditEh3, QStringLiteral("2001")},
        {voucher->DBEditEh4, QStringLiteral("PC-FORMTEST")},
    };
    for (const auto& [box, text] : identity) {
        EXPECT_EQ(box->text(), text) << box->objectName().toStdString();
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_FALSE(box->focusPolicy() & Qt::TabFocus);  // no tab stop
    }
    // With the button and the center list out of the tab order too, the keyboard is left with the
    // amount and the remark.
    EXPECT_FALSE(voucher->Button1->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(voucher->DBComboBoxEh1->focusPolicy() & Qt::TabFocus);
}

// Nothing is asked or written for an amount that is missing or zero.
TEST_F(BalanceDepositTest, EmptyOrZeroAmountIsRefusedBeforeTheQuestion) {
    auto voucher = openVoucher(FormTestEnvironment::siteLogin());
    for (const QString& text : {QString(), QStringLiteral("0"), QStringLiteral("0.00")}) {
        SCOPED_TRACE(text.toStdString());
        voucher->DBNumberEditEh2->setText(text);
        // The log is emptied in each round so that the count below covers this click alone.
        env.messages().clearLog();
        env.answer(Button::Ok);
        voucher->Button1->click();
        // Exactly one message means the warning came and the deposit question did not. It is an
        // ASSERT because the record is dereferenced just below.
        ASSERT_EQ(messageCount(), 1);
        EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：存款金额必须填写，并且必须大于零！"));
        EXPECT_EQ(env.lastRecord()->icon, Icon::Warning);
        EXPECT_EQ(env.lastRecord()->caption, QStringLiteral("开户网点存款单"));
    }
    EXPECT_EQ(deposits(), 0);
    expectNoFailures();
}

// The amount as typed but not yet committed (the buttons take no focus) is what counts.
TEST_F(BalanceDepositTest, UncommittedTypingIsTheAmount) {
    auto voucher = openVoucher(FormTestEnvironment::siteLogin());
    voucher->DBNumberEditEh2->setFocus();
    // Keys are sent without leaving the box, and click() does not move the focus, so the voucher
    // has to read the text still being edited: 88.5 appears in the question as 88.50.
    QTest::keyClicks(voucher->DBNumberEditEh2, QStringLiteral("88.5"));
    env.answer(Button::Cancel);
    voucher->Button1->click();
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：您确定要往\"divido\"存入\"88.50\"吗？"));
    expectNoFailures();
}

TEST_F(BalanceDepositTest, QuestionDefaultsToCancelAndCancelWritesNothing) {
    auto voucher = openVoucher(FormTestEnvironment::siteLogin());
    voucher->DBNumberEditEh2->setValue(1500);
    voucher->DBEditEh5->setText(QStringLiteral("工行转账"));
    env.answer(Button::Cancel);
    voucher->Button1->click();
    const auto* question = env.lastRecord();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text, QStringLiteral("详细：您确定要往\"divido\"存入\"1500.00\"吗？"));
    EXPECT_EQ(question->icon, Icon::Question);
    EXPECT_EQ(question->buttons, platform::MessageService::Buttons::OkCancel);
    // Enter in the remark opens this question, so with Cancel as the default a second Enter writes
    // nothing.
    EXPECT_EQ(question->defaultButton, Button::Cancel);
    EXPECT_EQ(deposits(), 0);
    EXPECT_EQ(voucher->DBNumberEditEh2->value(), 1500);  // inputs kept
    EXPECT_EQ(voucher->DBEditEh5->text(), QStringLiteral("工行转账"));
    expectNoFailures();
}

// One pending row with every position as the voucher's layout gives it; the account is not
// touched; the voucher empties its inputs and stays open for the next one.
TEST_F(BalanceDepositTest, DepositWritesOnePendingDetailAndStaysOpen) {
    auto voucher = openVoucher(FormTestEnvironment::siteLogin());
    // Two seconds of slack on either side let the written time lose its fraction of a second and
    // still fall inside the window.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    voucher->DBNumberEditEh2->setValue(1234.56);
    voucher->DBEditEh5->setText(QStringLiteral("工行转账"));
    // Answers are queued before the click, because the boxes appear while click() is still
    // running: the first is for the question, the second for the success message.
    env.answer(Button::Ok);
    env.answer(Button::Ok);
    voucher->Button1->click();
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：存款已成功！"));
    EXPECT_EQ(env.lastRecord()->icon, Icon::Information);
    // Must stop the test here: firstRow() gives an empty map when there is no row, and the zero
    // and null checks below would pass on it.
    ASSERT_EQ(deposits(), 1);

    const QVariantMap row =
        firstRow(QStringLiteral("select * from tab_balance_detail where BALANCE_TYPE='存款' and BL_CONFIRM=0"));
    EXPECT_FALSE(row.value("GUID").toString().isEmpty());
    const QDateTime written = row.value("BALANCE_DATE").toDateTime();
    EXPECT_GE(written, before);
    EXPECT_LE(written, QDateTime::currentDateTime().addSecs(2));
    // Comparing both dates with BALANCE_DATE requires one and the same time in all three columns.
    EXPECT_EQ(row.value("FINANCE_DATE").toDateTime(), written);
    EXPECT_EQ(row.value("OPERATA_DATE").toDateTime(), written);
    EXPECT_EQ(row.value("BALANCE_TYPE").toString(), QStringLiteral("存款"));
    EXPECT_EQ(row.value("REMARK").toString(), QStringLiteral("工行转账"));
    EXPECT_EQ(row.value("BALANCE_CUR_MONEY").toDouble(), 1234.56);
    EXPECT_EQ(row.value("BALANCE_CONFIRM_MONEY").toDouble(), 1234.56);
    EXPECT_EQ(row.value("SOURCE_TYPE").toString(), QStringLiteral("用户"));
    EXPECT_EQ(row.value("CENTER_NAME").toString(), QStringLiteral("divido"));
    EXPECT_EQ(row.value("SITE_NAME").toString(), QStringLiteral("甲站"));
    EXPECT_EQ(row.value("BALANCE_SITE").toString(), QStringLiteral("甲站"));
    EXPECT_EQ(row.value("BALANCE_MAN").toString(), QStringLiteral("甲站出纳"));
    EXPECT_EQ(row.value("BALANCE_MAN_CODE").toString(), QStringLiteral("2001"));
    for (const char* zero : {"BALANCE_PRE_CUR_MONEY", "BALANCE_PRE_CONFIRM_MONEY", "BALANCE_BACK_CUR_MONEY",
                             "BALANCE_BACK_CONFIRM_MONEY", "BALANCE_ORDER", "BL_CONFIRM", "BL_CENTER", "BL_SITE"})
        EXPECT_EQ(row.value(zero).toDouble(), 0.0) << zero;
    // '' is NULL in this SQL dialect: the empty texts and nulls of the layout.
    for (const char* empty : {"BILL_CODE", "RELATIVE_SITE", "COMPUTER_ID", "CONFIRM_SITE", "CONFIRM_MAN",
                              "CONFIRM_MAN_CODE", "CENTER_DATE", "CENTER_MAN", "SITE_DATE", "SITE_MAN", "BL_LEDGER"})
        EXPECT_TRUE(row.value(empty).isNull()) << empty;
    EXPECT_EQ(confirmMoney(QStringLiteral("甲站")), 1500.0);  // pending: the account is unchanged

    EXPECT_TRUE(voucher->isVisible());
    EXPECT_TRUE(voucher->DBNumberEditEh2->isEmpty());
    EXPECT_TRUE(voucher->DBEditEh5->text().isEmpty());

    // A second deposit from the same window takes the count from 1 to 2, so the first one left
    // nothing behind that blocks the next.
    voucher->DBNumberEditEh2->setValue(20);
    env.answer(Button::Ok);
    env.answer(Button::Ok);
    voucher->Button1->click();
    EXPECT_EQ(deposits(), 2);
    expectNoFailures();
}

// A quote in the remark, the site or the clerk's name reaches the database intact.
TEST_F(BalanceDepositTest, QuotesAreStoredIntact) {
    auto voucher = openVoucher(quotedSiteLogin());
    // The center appears only if the query in openVoucher() found the account, so this already
    // checks the quoted site name in a where clause.
    EXPECT_EQ(voucher->DBComboBoxEh1->text(), QStringLiteral("divido"));
    voucher->DBNumberEditEh2->setValue(300);
    voucher->DBEditEh5->setText(QStringLiteral("客户'加急'存款"));
    env.answer(Button::Ok);
    env.answer(Button::Ok);
    voucher->Button1->click();
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：存款已成功！"));
    // The doubled quote is SQL spelling for the plain name. The site gets its account in
    // extraSql() and has no details there, so the first row found is the one just written.
    const QVariantMap row = firstRow(QStringLiteral("select * from tab_balance_detail where SITE_NAME='O''Neill站'"));
    EXPECT_EQ(row.value("REMARK").toString(), QStringLiteral("客户'加急'存款"));
    EXPECT_EQ(row.value("BALANCE_SITE").toString(), QuotedSite);
    EXPECT_EQ(row.value("BALANCE_MAN").toString(), QStringLiteral("O'Neill出纳"));
    expectNoFailures();
}

// The box's range keeps negatives out; one that arrives anyway is asked and stored positive.
TEST_F(BalanceDepositTest, NegativeAmountIsStoredAsItsAbsoluteValue) {
    auto voucher = openVoucher(FormTestEnvironment::siteLogin());
    voucher->DBNumberEditEh2->setValue(-50);
    EXPECT_EQ(voucher->DBNumberEditEh2->value(), 0);  // the designed range 0 … 1000000
    // Widens the range so that -50 is no longer clamped to 0 and reaches the voucher's own
    // handling, which asks about and stores 50.
    voucher->DBNumberEditEh2->setMinValue(-1000000);
    voucher->DBNumberEditEh2->setValue(-50);
    env.answer(Button::Ok);
    env.answer(Button::Ok);
    voucher->Button1->click();
    // Index 0 is the question; the last message would be the one that follows it.
    EXPECT_EQ(env.messageTexts().value(0), QStringLiteral("详细：您确定要往\"divido\"存入\"50.00\"吗？"));
    const QVariantMap row =
        firstRow(QStringLiteral("select * from tab_balance_detail where BALANCE_TYPE='存款' and BL_CONFIRM=0"));
    EXPECT_EQ(row.value("BALANCE_CONFIRM_MONEY").toDouble(), 50.0);
    EXPECT_EQ(row.value("BALANCE_CUR_MONEY").toDouble(), 50.0);
    expectNoFailures();
}

// The account was disabled meanwhile: the server's refusal is shown, nothing is written and
// the clerk's inputs stay for another try.
TEST_F(BalanceDepositTest, ServerRefusalKeepsTheInputs) {
    auto voucher = openVoucher(FormTestEnvironment::siteLogin());
    // Has to come after openVoucher(), which lists only centers with an open account; closed any
    // earlier, divido would be missing from the list.
    setAccountOpen(QStringLiteral("甲站"), false);
    voucher->DBNumberEditEh2->setValue(700);
    voucher->DBEditEh5->setText(QStringLiteral("现金"));
    env.answer(Button::Ok);
    env.answer(Button::Ok);
    voucher->Button1->click();
    const auto* shown = env.lastRecord();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->text.startsWith(QStringLiteral("详细："))) << shown->text.toStdString();
    // Only the core of the server's text is matched, so wording around it may change without
    // breaking the test.
    EXPECT_TRUE(shown->text.contains(QStringLiteral("不存在已启用帐号"))) << shown->text.toStdString();
    EXPECT_EQ(shown->icon, Icon::Warning);
    EXPECT_EQ(deposits(), 0);
    EXPECT_EQ(voucher->DBNumberEditEh2->value(), 700);
    EXPECT_EQ(voucher->DBEditEh5->text(), QStringLiteral("现金"));
    EXPECT_TRUE(voucher->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // busy cursor gone
    // One answer was queued for a success box that never came.
    env.messages().clearAnswers();
    expectNoFailures();
}

TEST_F(BalanceDepositTest, KeysMoveBetweenInputsAndEnterInTheRemarkDeposits) {
    auto voucher = openVoucher(FormTestEnvironment::siteLogin());
    // Until the window is active QApplication::focusWidget() may be null, and the key events below
    // are sent to whatever it returns.
    ASSERT_TRUE(QTest::qWaitForWindowActive(voucher.get()));
    voucher->DBNumberEditEh2->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), voucher->DBNumberEditEh2);
    // Return and the Ctrl+arrow keys are tried in turn: Return, Right and Down go from amount to
    // remark, Up and Left go back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), voucher->DBEditEh5);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), voucher->DBNumberEditEh2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), voucher->DBEditEh5);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), voucher->DBNumberEditEh2);
    QTest::keyClicks(voucher->DBNumberEditEh2, QStringLiteral("60"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), voucher->DBEditEh5);
    EXPECT_EQ(voucher->DBNumberEditEh2->text(), QStringLiteral("60"));  // moving on does not step the amount
    QTest::keyClicks(voucher->DBEditEh5, QStringLiteral("cash"));

    // Enter in the remark: the focus moves on and the deposit question comes.
    env.answer(Button::Cancel);
    // The question runs inside this key press, so its answer had to be queued first. From the
    // remark, the last input, the focus wraps round to the amount.
    QTest::keyClick(voucher->DBEditEh5, Qt::Key_Return);
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：您确定要往\"divido\"存入\"60.00\"吗？"));
    EXPECT_EQ(QApplication::focusWidget(), voucher->DBNumberEditEh2);
    EXPECT_EQ(voucher->DBEditEh5->text(), QStringLiteral("cash"));  // no line break added
    EXPECT_EQ(deposits(), 0);
    expectNoFailures();
}

// Shown modally as the entry shows it; closing ends the modal loop.
TEST_F(BalanceDepositTest, ModalVoucherClosesWithButton2) {
    env.login(FormTestEnvironment::siteLogin());
    RegisterDepositsForms();
    IVoucherDialog* dialog = FindDialog(QStringLiteral("Tfrm_BalanceDeposit"))(nullptr);
    ASSERT_NE(dialog, nullptr);
    // Owns the dialog through its QDialog side, so it is deleted even if an assertion ends the
    // test early.
    std::unique_ptr<QDialog> owner(dialog->Dialog());
    dialog->centerCombo()->setItemsText(QStringLiteral("divido"));
    dialog->centerCombo()->setKeyItemsText(QStringLiteral("divido"));
    dialog->centerCombo()->setItemIndex(0);
    EXPECT_EQ(frm_BalanceDeposit.data(), dialog->Dialog());
    // Noted inside the handler, because by the time exec() returns the voucher is closed and its
    // visibility says nothing about the deposit.
    bool stillOpenAfterDeposit = false;
    // Must be registered before exec(), which blocks until the dialog closes. The handler deposits
    // 10 and then clicks Button2, which is what lets exec() return.
    WhenModalShown([&](QWidget* shown) {
        auto* voucher = qobject_cast<Tfrm_BalanceDeposit*>(shown);
        ASSERT_NE(voucher, nullptr);
        voucher->DBNumberEditEh2->setValue(10);
        env.answer(Button::Ok);
        env.answer(Button::Ok);
        voucher->Button1->click();
        stillOpenAfterDeposit = voucher->isVisible();
        voucher->Button2->click();
    });
    dialog->Dialog()->exec();
    EXPECT_TRUE(stillOpenAfterDeposit);
    EXPECT_EQ(deposits(), 1);
    // Deleted by hand so that the global pointer can be checked afterwards: it must turn null with
    // the dialog instead of dangling.
    owner.reset();
    EXPECT_TRUE(frm_BalanceDeposit.isNull());
    expectNoFailures();
}

}  // namespace
