// A deposit from end to end: the site's voucher writes it pending, the center's confirmation
// lists, ticks and saves it, the ledger books it into the account, and the site's list of
// unconfirmed deposits no longer shows it.
#include "depositfixture.h"

#include "frame_DataView.h"
#include "ufrm_BalanceDeposit.h"
#include "ufrm_DepositConfirm.h"
#include "ufrm_SiteDepositQuery.h"

#include <platform/clientdataset.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

using namespace deposittest;
using Button = platform::MessageService::Button;

namespace {

// Follows a deposit of 250.5 by its GUID, read from the table once the voucher is saved, through
// three forms under two logins. Each form works on the one database behind env, so what a form
// shows can be compared with the row and the account balance between steps. The login has to come
// before a form is built, and the forms of one login are closed before the next login. Message
// answers are queued ahead of the click that needs them.
class DepositFlowTest : public DepositTest {
protected:
    void closeForms() {
        // subWindowList() returns a list by value, so deleting windows inside the loop does not
        // disturb it. The delete takes the contained form along, so a form pointer kept by a test
        // is dead after this call.
        for (QMdiSubWindow* w : env.host().mdiArea()->subWindowList()) {
            w->close();
            delete w;
        }
    }
    // Runs before the base class is torn down, while env still exists, and also covers a test that
    // an ASSERT ended early.
    ~DepositFlowTest() override { closeForms(); }
};

TEST_F(DepositFlowTest, VoucherToConfirmationToBookedBalance) {
    // The site deposits 250.5 into its account at divido.
    env.login(FormTestEnvironment::siteLogin());
    env.host().show();
    QString guid;
    {
        Tfrm_BalanceDeposit voucher;
        voucher.DBComboBoxEh1->setItemsText(QStringLiteral("divido"));
        voucher.DBComboBoxEh1->setKeyItemsText(QStringLiteral("divido"));
        voucher.DBComboBoxEh1->setItemIndex(0);
        voucher.show();
        voucher.DBNumberEditEh2->setValue(250.5);
        voucher.DBEditEh5->setText(QStringLiteral("工行转账"));
        // click() returns only after its handler has run, so both answers must be waiting before
        // it.
        env.answer(Button::Ok);
        env.answer(Button::Ok);
        voucher.Button1->click();
        ASSERT_EQ(env.lastMessage(), QStringLiteral("详细：存款已成功！"));
        // Found only by type and BL_CONFIRM=0, so the fixture must hold no other unconfirmed 存款
        // row, or guid could name the wrong one.
        guid =
            env.scalar(QStringLiteral("select GUID from tab_balance_detail where BALANCE_TYPE='存款' and BL_CONFIRM=0"))
                .toString();
        ASSERT_FALSE(guid.isEmpty());
    }
    {
        auto* pending = new Tfrm_SiteDepositQuery(env.host().mdiArea());
        pending->ShowInMdiArea(env.host().mdiArea());
        pending->QueryButton()->click();
        ASSERT_EQ(pending->cds->recordCount(), 1);
        EXPECT_EQ(pending->cds->asString(QStringLiteral("GUID")), guid);
        closeForms();
    }
    // Still the opening 1500: a pending deposit must not count towards the confirmed balance.
    EXPECT_EQ(confirmMoney(QStringLiteral("甲站")), 1500);

    // The center lists it, ticks it by hand and saves through the host's toolbar buttons.
    env.login(FormTestEnvironment::centerLogin());
    auto* confirm = new Tfrm_DepositConfirm(env.host().mdiArea());
    confirm->ShowInMdiArea(env.host().mdiArea());
    env.host().show();
    confirm->QueryButton()->click();
    ASSERT_EQ(confirm->cds->recordCount(), 1);
    EXPECT_EQ(confirm->cds->asString(QStringLiteral("GUID")), guid);
    EXPECT_EQ(confirm->cds->asString(QStringLiteral("SITE_NAME")), QStringLiteral("甲站"));
    EXPECT_EQ(confirm->cds->asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY")), 250.5);
    EXPECT_EQ(confirm->cds->asString(QStringLiteral("REMARK")), QStringLiteral("工行转账"));
    clickCheck(confirm->DataView1->DataViewGrid, 0);
    env.answer(Button::Ok);
    confirm->SaveButton()->click();
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：数据保存成功！"));
    EXPECT_EQ(confirm->cds->recordCount(), 0);

    // The ledger booked it.
    EXPECT_EQ(confirmMoney(QStringLiteral("甲站")), 1750.5);
    const QVariantMap row = detail(guid);
    EXPECT_EQ(row.value("BL_CONFIRM").toInt(), 1);
    EXPECT_EQ(row.value("CONFIRM_MAN").toString(), QStringLiteral("分拨会计"));
    EXPECT_EQ(row.value("CONFIRM_MAN_CODE").toString(), QStringLiteral("1001"));
    EXPECT_EQ(row.value("CONFIRM_SITE").toString(), QStringLiteral("divido"));
    // The new row comes third in the account's order, and its amounts must chain: 1500 before,
    // plus 250.5, gives 1750.5 after, in the CONFIRM and the CUR columns alike.
    EXPECT_EQ(row.value("BALANCE_ORDER").toInt(), 3);
    EXPECT_EQ(row.value("BALANCE_PRE_CONFIRM_MONEY").toDouble(), 1500);
    EXPECT_EQ(row.value("BALANCE_BACK_CONFIRM_MONEY").toDouble(), 1750.5);
    EXPECT_EQ(row.value("BALANCE_PRE_CUR_MONEY").toDouble(), 1500);
    EXPECT_EQ(row.value("BALANCE_BACK_CUR_MONEY").toDouble(), 1750.5);
    const bstore::VerifyReport report = verify();
    EXPECT_TRUE(report.ok()) << problems(report);
    EXPECT_EQ(report.bookedDetails, 3);
    closeForms();

    // The site's list of unconfirmed deposits no longer shows it.
    env.login(FormTestEnvironment::siteLogin());
    auto* pending = new Tfrm_SiteDepositQuery(env.host().mdiArea());
    pending->ShowInMdiArea(env.host().mdiArea());
    pending->QueryButton()->click();
    // Tells a query that ran and found nothing from a dataset that was never opened.
    EXPECT_TRUE(pending->cds->active());
    EXPECT_EQ(pending->cds->recordCount(), 0);
    expectNoFailures();
}

}  // namespace
