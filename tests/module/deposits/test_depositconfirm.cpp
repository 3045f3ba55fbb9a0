// The center's confirmation of pending deposits and the site's list of its unconfirmed ones:
// the queries and their guards, ticking by hand and in a batch, the stamped confirmer, the save
// that books the deposits and drops them from the list, and what a refusal leaves behind.
#include "depositfixture.h"

#include "frame_DataView.h"
#include "udm_GlobalData.h"
#include "ufrm_DepositConfirm.h"
#include "ufrm_SiteDepositQuery.h"

#include <platform/clientdataset.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

using namespace deposittest;
using Button = platform::MessageService::Button;
using Icon = platform::MessageService::Icon;

namespace {

class DepositConfirmTest : public DepositTest {
protected:
    DepositConfirmTest() {
        // Pending deposits of today at divido, one of yesterday, one far outside the range,
        // one into another center and one already confirmed.
        insertPending(QStringLiteral("{P1}"), QStringLiteral("甲站"), todayAt(QStringLiteral("08:00:00")), 100);
        insertPending(QStringLiteral("{P2}"), QStringLiteral("丙站"), todayAt(QStringLiteral("09:00:00")), 200);
        insertPending(QStringLiteral("{P3}"), QStringLiteral("丁站"), todayAt(QStringLiteral("10:00:00")), 300);
        insertPending(QStringLiteral("{P4}"), QStringLiteral("甲站"), todayAt(QStringLiteral("11:00:00")), 400,
                      QStringLiteral("divido"), QStringLiteral("第二笔"));
        insertPending(QStringLiteral("{P5}"), QuotedSite, todayAt(QStringLiteral("12:00:00")), 50);
        insertPending(QStringLiteral("{OLD}"), QStringLiteral("甲站"),
                      dateText(QDateTime(QDate::currentDate().addDays(-20), QTime(9, 0))), 70);
        insertPending(QStringLiteral("{SH}"), QStringLiteral("divido"), todayAt(QStringLiteral("08:30:00")), 900,
                      QStringLiteral("上海"));
    }

    Tfrm_DepositConfirm* openConfirm() {
        env.login(FormTestEnvironment::centerLogin());
        auto* form = new Tfrm_DepositConfirm(env.host().mdiArea());
        form->SetInstanceVar(&frm_DepositConfirm);
        form->ShowInMdiArea(env.host().mdiArea());
        env.host().show();
        return form;
    }
    Tfrm_SiteDepositQuery* openSiteQuery(const FormTestEnvironment::Login& login) {
        env.login(login);
        auto* form = new Tfrm_SiteDepositQuery(env.host().mdiArea());
        form->ShowInMdiArea(env.host().mdiArea());
        env.host().show();
        return form;
    }
    static QStringList guids(platform::ClientDataSet* cds) {
        QStringList out;
        const platform::Bookmark here = cds->bookmark();
        for (cds->first(); !cds->eof(); cds->next()) out << cds->asString(QStringLiteral("GUID"));
        cds->gotoBookmark(here);
        return out;
    }
    static void gotoGuid(platform::ClientDataSet* cds, const QString& guid) {
        ASSERT_TRUE(cds->locate(QStringLiteral("GUID"), guid));
    }
    void save(Tfrm_DepositConfirm* form) {
        env.answer(Button::Ok);
        form->SaveButton()->click();  // as the host's toolbar does
    }
    void closeAll() {
        for (QMdiSubWindow* w : env.host().mdiArea()->subWindowList()) {
            w->close();
            delete w;
        }
    }
    ~DepositConfirmTest() override { closeAll(); }
};

TEST_F(DepositConfirmTest, StartsWithTodayAndRegistersItsButtonsWithTheHost) {
    Tfrm_DepositConfirm* form = openConfirm();
    EXPECT_EQ(form->DBDateTimeEditEh1->text(), todayAt(QStringLiteral("00:00:00")));
    EXPECT_EQ(form->DBDateTimeEditEh2->text(), todayAt(QStringLiteral("23:59:59")));
    EXPECT_EQ(form->CurrentDataView(), form->DataView1);
    EXPECT_EQ(form->CurrentDataSet(), form->cds);
    EXPECT_EQ(form->QueryButton(), form->Button2);
    EXPECT_EQ(form->SaveButton(), form->Button3);
    EXPECT_FALSE(form->Button2->isVisible());
    EXPECT_FALSE(form->Button3->isVisible());
    EXPECT_EQ(form->DBLookupComboboxEh3->listSource(), dm_GlobalData->ds_site);
    EXPECT_EQ(env.host().searchGrid(), form->DataView1->DataViewGrid);
}

// Without a site every pending deposit into the center, by date; with one only its deposits;
// a site name holding a quote works as a filter.
TEST_F(DepositConfirmTest, QueryListsThePendingDepositsOfTheCenterWithAnOptionalSite) {
    Tfrm_DepositConfirm* form = openConfirm();
    struct Case {
        QString site;
        QStringList expected;
    };
    const QList<Case> cases = {
        {QString(), {"{P1}", "{P2}", "{P3}", "{P4}", "{P5}"}},
        {QStringLiteral("甲站"), {"{P1}", "{P4}"}},
        {QuotedSite, {"{P5}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site.toStdString());
        form->DBLookupComboboxEh3->setText(c.site);
        form->QueryButton()->click();
        EXPECT_EQ(guids(form->cds), c.expected);
    }
    EXPECT_EQ(form->DataView1->DataViewGrid->footerText(
                  form->DataView1->DataViewGrid->columnOfField(QStringLiteral("BALANCE_CONFIRM_MONEY")), 1),
              QStringLiteral("50.00"));
    EXPECT_EQ(messageCount(), 0);
}

// Enter in the site box turns a typed code into the site's name, or clears what matches nothing.
TEST_F(DepositConfirmTest, EnterInTheSiteBoxResolvesTheTypedSite) {
    Tfrm_DepositConfirm* form = openConfirm();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&env.host()));
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("100007"), QStringLiteral("丙站")},
        {QStringLiteral("丁站"), QStringLiteral("丁站")},
        {QStringLiteral("nowhere"), QString()},
    };
    for (const auto& [typed, resolved] : cases) {
        SCOPED_TRACE(typed.toStdString());
        form->DBLookupComboboxEh3->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), form->DBLookupComboboxEh3);
        form->DBLookupComboboxEh3->setEditText(typed);
        QTest::keyClick(form->DBLookupComboboxEh3, Qt::Key_Return);
        EXPECT_EQ(form->DBLookupComboboxEh3->text(), resolved);
    }
    form->DBLookupComboboxEh3->setFocus();
    form->DBLookupComboboxEh3->setEditText(QStringLiteral("100007"));
    QTest::keyClick(form->DBLookupComboboxEh3, Qt::Key_Return);
    form->QueryButton()->click();
    EXPECT_EQ(guids(form->cds), (QStringList{"{P2}"}));
}

TEST_F(DepositConfirmTest, DateGuardStopsReversedAndOverlongRanges) {
    Tfrm_DepositConfirm* form = openConfirm();
    struct Case {
        QString start, end, message;
    };
    const QString today = todayAt(QStringLiteral("00:00:00"));
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QList<Case> cases = {
        {todayAt(QStringLiteral("12:00:00")), todayAt(QStringLiteral("11:59:59")),
         QStringLiteral("详细：结束日期不能比开始日期还早！")},
        {dateText(QDateTime(QDate::currentDate().addDays(-7), QTime(0, 0))), todayAt(QStringLiteral("00:00:01")),
         QStringLiteral("详细：结束日期不能超过开始日期\"7\"天！")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        form->DBDateTimeEditEh1->setText(c.start);
        form->DBDateTimeEditEh2->setText(c.end);
        env.messages().clearLog();
        env.answer(Button::Ok);
        form->QueryButton()->click();
        EXPECT_EQ(env.lastMessage(), c.message);
        EXPECT_FALSE(form->cds->active());  // no query ran
    }
    // Exactly seven days is allowed and reaches back to the older deposit's week.
    form->DBDateTimeEditEh1->setText(dateText(QDateTime(QDate::currentDate().addDays(-7), QTime(0, 0))));
    form->DBDateTimeEditEh2->setText(today);
    env.messages().clearLog();
    form->QueryButton()->click();
    EXPECT_EQ(messageCount(), 0);
    EXPECT_TRUE(form->cds->active());
    Q_UNUSED(day);
    expectNoFailures();
}

// A tick by hand is posted when the mouse moves on, and the post stamps the confirmer.
TEST_F(DepositConfirmTest, TickIsPostedOnMouseMoveAndStampsTheConfirmer) {
    Tfrm_DepositConfirm* form = openConfirm();
    form->QueryButton()->click();
    platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    clickCheck(grid, 1, false);
    EXPECT_TRUE(form->cds->isEditing());
    EXPECT_FALSE(grid->isEnabled());  // locked while the row is edited
    EXPECT_EQ(form->cds->asString(QStringLiteral("GUID")), QStringLiteral("{P2}"));
    QTest::mouseMove(grid->viewport(), grid->visualRect(grid->model()->index(2, 3)).center());
    EXPECT_FALSE(form->cds->isEditing());
    EXPECT_TRUE(grid->isEnabled());
    gotoGuid(form->cds, QStringLiteral("{P2}"));
    EXPECT_EQ(form->cds->asInteger(QStringLiteral("BL_CONFIRM")), 1);
    EXPECT_EQ(form->cds->asString(QStringLiteral("CONFIRM_MAN")), QStringLiteral("分拨会计"));
    EXPECT_EQ(form->cds->asString(QStringLiteral("CONFIRM_MAN_CODE")), QStringLiteral("1001"));
    EXPECT_EQ(form->cds->asString(QStringLiteral("CONFIRM_SITE")), QStringLiteral("divido"));
    EXPECT_EQ(form->cds->changeCount(), 1);
    EXPECT_EQ(detail(QStringLiteral("{P2}")).value("BL_CONFIRM").toInt(), 0);  // nothing saved yet
}

// Two adjacent rows ticked in a batch both leave the list on save; the rest stay. The ledger
// books them with running numbers and before/after balances, and verifies.
TEST_F(DepositConfirmTest, BatchConfirmAndSaveBooksAndDropsAdjacentRows) {
    Tfrm_DepositConfirm* form = openConfirm();
    form->QueryButton()->click();
    platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    ASSERT_EQ(guids(form->cds), (QStringList{"{P1}", "{P2}", "{P3}", "{P4}", "{P5}"}));
    grid->setRowSelected(3, true);  // {P4}, then {P1}: the ledger books them in this order
    grid->setRowSelected(0, true);
    grid->setRowSelected(1, true);
    form->Button1->click();
    EXPECT_EQ(form->cds->changeCount(), 3);
    save(form);
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：数据保存成功！"));
    EXPECT_EQ(env.lastRecord()->icon, Icon::Information);
    EXPECT_EQ(guids(form->cds), (QStringList{"{P3}", "{P5}"}));
    EXPECT_EQ(form->cds->changeCount(), 0);
    EXPECT_EQ(form->DataView1->DS->dataSet(), form->cds);  // the grid is attached again
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    const QVariantMap p4 = detail(QStringLiteral("{P4}"));
    const QVariantMap p1 = detail(QStringLiteral("{P1}"));
    for (const QVariantMap& row : {p1, p4, detail(QStringLiteral("{P2}"))}) {
        EXPECT_EQ(row.value("BL_CONFIRM").toInt(), 1);
        EXPECT_EQ(row.value("CONFIRM_MAN").toString(), QStringLiteral("分拨会计"));
        EXPECT_EQ(row.value("CONFIRM_MAN_CODE").toString(), QStringLiteral("1001"));
        EXPECT_EQ(row.value("CONFIRM_SITE").toString(), QStringLiteral("divido"));
    }
    EXPECT_EQ(p4.value("BALANCE_ORDER").toInt(), 3);
    EXPECT_EQ(p4.value("BALANCE_PRE_CONFIRM_MONEY").toDouble(), 1500);
    EXPECT_EQ(p4.value("BALANCE_BACK_CONFIRM_MONEY").toDouble(), 1900);
    EXPECT_EQ(p1.value("BALANCE_ORDER").toInt(), 4);
    EXPECT_EQ(p1.value("BALANCE_BACK_CONFIRM_MONEY").toDouble(), 2000);
    EXPECT_EQ(confirmMoney(QStringLiteral("甲站")), 2000);
    EXPECT_EQ(confirmMoney(QStringLiteral("丙站")), 200);
    EXPECT_EQ(confirmMoney(QStringLiteral("丁站")), 0);
    EXPECT_EQ(detail(QStringLiteral("{P3}")).value("BL_CONFIRM").toInt(), 0);
    const bstore::VerifyReport report = verify();
    EXPECT_TRUE(report.ok()) << problems(report);

    // The next query agrees with what the list kept.
    form->QueryButton()->click();
    EXPECT_EQ(guids(form->cds), (QStringList{"{P3}", "{P5}"}));
    expectNoFailures();
}

// Ticked and unticked again before the save: the confirmer is written, the deposit stays pending.
TEST_F(DepositConfirmTest, UntickedRowKeepsPendingButCarriesTheConfirmer) {
    Tfrm_DepositConfirm* form = openConfirm();
    form->QueryButton()->click();
    platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    clickCheck(grid, 2);
    clickCheck(grid, 2);
    gotoGuid(form->cds, QStringLiteral("{P3}"));
    EXPECT_EQ(form->cds->asInteger(QStringLiteral("BL_CONFIRM")), 0);
    save(form);
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：数据保存成功！"));
    const QVariantMap p3 = detail(QStringLiteral("{P3}"));
    EXPECT_EQ(p3.value("BL_CONFIRM").toInt(), 0);
    EXPECT_TRUE(p3.value("BL_LEDGER").isNull());
    EXPECT_EQ(p3.value("CONFIRM_MAN").toString(), QStringLiteral("分拨会计"));
    EXPECT_EQ(p3.value("CONFIRM_MAN_CODE").toString(), QStringLiteral("1001"));
    EXPECT_EQ(p3.value("CONFIRM_SITE").toString(), QStringLiteral("divido"));
    EXPECT_EQ(confirmMoney(QStringLiteral("丁站")), 0);
    EXPECT_TRUE(guids(form->cds).contains(QStringLiteral("{P3}")));
    expectNoFailures();
}

// The list only changes ticks: a deposit can neither be removed from it nor added to it, and a
// save (whose local removal of the booked rows needs the delete for a moment) leaves it so.
TEST_F(DepositConfirmTest, TheListTakesNoInsertOrDelete) {
    Tfrm_DepositConfirm* form = openConfirm();
    form->QueryButton()->click();
    ASSERT_EQ(form->cds->recordCount(), 5);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(form->cds->allowedOperations(), platform::Operations(platform::Operation::Modify));
        EXPECT_THROW(form->cds->deleteRecord(), platform::DataSetError);
        EXPECT_THROW(form->cds->append(), platform::DataSetError);
        EXPECT_EQ(form->cds->changeCount(), 0);
        if (round == 0) {
            form->DataView1->DataViewGrid->setRowSelected(0, true);
            form->Button1->click();
            save(form);
            EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：数据保存成功！"));
            EXPECT_EQ(form->cds->recordCount(), 4);
        }
    }
    // Nothing left to write: every deposit the list did not book is still pending.
    save(form);
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：没有任何数据！"));
    for (const QString& guid :
         {QStringLiteral("{P2}"), QStringLiteral("{P3}"), QStringLiteral("{P4}"), QStringLiteral("{P5}")})
        EXPECT_EQ(detail(guid).value("BL_CONFIRM").toInt(), 0) << guid.toStdString();
    EXPECT_FALSE(detail(QStringLiteral("{P1}")).isEmpty());
    expectNoFailures();
}

TEST_F(DepositConfirmTest, SaveWithNothingTickedSaysSo) {
    Tfrm_DepositConfirm* form = openConfirm();
    for (bool queried : {false, true}) {
        SCOPED_TRACE(queried);
        if (queried) form->QueryButton()->click();
        env.messages().clearLog();
        save(form);
        EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：没有任何数据！"));
        EXPECT_EQ(env.lastRecord()->icon, Icon::Warning);
        EXPECT_EQ(env.lastRecord()->caption, QStringLiteral("存款确认"));
    }
    expectNoFailures();
}

// One account was disabled meanwhile: the refusal is shown, no tick is written (not even the
// one the server would have taken), and the list keeps every tick for another try.
TEST_F(DepositConfirmTest, RefusedSaveWritesNothingAndKeepsTheTicks) {
    Tfrm_DepositConfirm* form = openConfirm();
    form->QueryButton()->click();
    platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    grid->setRowSelected(0, true);
    grid->setRowSelected(1, true);
    form->Button1->click();
    setAccountOpen(QStringLiteral("丙站"), false);
    save(form);
    const QString shown = env.lastMessage();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("详细："))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("不存在已启用帐号"))) << shown.toStdString();
    EXPECT_EQ(env.lastRecord()->icon, Icon::Warning);
    EXPECT_EQ(detail(QStringLiteral("{P1}")).value("BL_CONFIRM").toInt(), 0);
    EXPECT_TRUE(detail(QStringLiteral("{P1}")).value("CONFIRM_MAN").isNull());
    EXPECT_EQ(detail(QStringLiteral("{P2}")).value("BL_CONFIRM").toInt(), 0);
    EXPECT_EQ(confirmMoney(QStringLiteral("甲站")), 1500);
    EXPECT_EQ(guids(form->cds).size(), 5);
    EXPECT_EQ(form->cds->changeCount(), 2);
    EXPECT_EQ(form->DataView1->DS->dataSet(), form->cds);

    setAccountOpen(QStringLiteral("丙站"), true);
    save(form);
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：数据保存成功！"));
    EXPECT_EQ(guids(form->cds), (QStringList{"{P3}", "{P4}", "{P5}"}));
    EXPECT_EQ(confirmMoney(QStringLiteral("甲站")), 1600);
    EXPECT_EQ(confirmMoney(QStringLiteral("丙站")), 200);
    const bstore::VerifyReport report = verify();
    EXPECT_TRUE(report.ok()) << problems(report);
    expectNoFailures();
}

TEST_F(DepositConfirmTest, ClosingWithUnsavedTicksAsksFirst) {
    Tfrm_DepositConfirm* form = openConfirm();
    form->QueryButton()->click();
    clickCheck(form->DataView1->DataViewGrid, 0);
    QPointer<QMdiSubWindow> window = env.host().mdiArea()->subWindowList().value(0);
    ASSERT_TRUE(window);
    env.answer(Button::Cancel);
    window->close();
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：您所做的操作并未保存，确定要关闭吗？"));
    EXPECT_EQ(env.lastRecord()->defaultButton, Button::Cancel);
    EXPECT_FALSE(frm_DepositConfirm.isNull());
    env.answer(Button::Ok);
    window->close();
    EXPECT_TRUE(frm_DepositConfirm.isNull());
    EXPECT_EQ(detail(QStringLiteral("{P1}")).value("BL_CONFIRM").toInt(), 0);
    expectNoFailures();
}

TEST_F(DepositConfirmTest, SiteListsOnlyItsOwnPendingDepositsReadOnly) {
    Tfrm_SiteDepositQuery* form = openSiteQuery(FormTestEnvironment::siteLogin());
    EXPECT_EQ(form->DBDateTimeEditEh1->text(), todayAt(QStringLiteral("00:00:00")));
    EXPECT_EQ(form->DBDateTimeEditEh2->text(), todayAt(QStringLiteral("23:59:59")));
    EXPECT_EQ(form->QueryButton(), form->Button1);
    EXPECT_EQ(form->SaveButton(), nullptr);
    form->QueryButton()->click();
    EXPECT_EQ(guids(form->cds), (QStringList{"{P1}", "{P4}"}));
    EXPECT_EQ(form->cds->asString(QStringLiteral("CENTER_NAME")), QStringLiteral("divido"));
    EXPECT_TRUE(form->cds->readOnly());
    EXPECT_THROW(form->cds->edit(), std::exception);
    const platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    EXPECT_FALSE(grid->columnVisible(grid->columnOfField(QStringLiteral("BL_CONFIRM"))));

    // The same guard as the center's list.
    form->DBDateTimeEditEh1->setText(todayAt(QStringLiteral("12:00:00")));
    form->DBDateTimeEditEh2->setText(todayAt(QStringLiteral("08:00:00")));
    env.answer(Button::Ok);
    form->QueryButton()->click();
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：结束日期不能比开始日期还早！"));
    expectNoFailures();
}

TEST_F(DepositConfirmTest, SiteWithAQuoteInItsNameFindsItsDeposits) {
    Tfrm_SiteDepositQuery* form = openSiteQuery(quotedSiteLogin());
    form->QueryButton()->click();
    EXPECT_EQ(guids(form->cds), (QStringList{"{P5}"}));
    expectNoFailures();
}

// Ticks made from the keyboard are posted at once, as a mouse tick is when the mouse moves on:
// the grid stays usable, the arrow keys walk on, and a second tick on the next row works too.
TEST_F(DepositConfirmTest, KeyboardTickPostsAtOnceAndTheArrowsGoOn) {
    Tfrm_DepositConfirm* form = openConfirm();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&env.host()));
    form->QueryButton()->click();
    platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, grid->columnOfField(QStringLiteral("BL_CONFIRM"))));
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_FALSE(form->cds->isEditing()) << "posted at once";
    EXPECT_TRUE(grid->isEnabled());
    EXPECT_EQ(form->cds->asInteger(QStringLiteral("BL_CONFIRM")), 1);
    EXPECT_EQ(form->cds->asString(QStringLiteral("CONFIRM_MAN")), QStringLiteral("分拨会计"));
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(form->cds->currentRow(), 1);
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_FALSE(form->cds->isEditing());
    EXPECT_EQ(form->cds->changeCount(), 2);
    // Closing asks about both ticks.
    QPointer<QMdiSubWindow> window = env.host().mdiArea()->subWindowList().value(0);
    env.answer(Button::Cancel);
    window->close();
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：您所做的操作并未保存，确定要关闭吗？"));
    EXPECT_FALSE(frm_DepositConfirm.isNull());
    save(form);
    EXPECT_EQ(detail(QStringLiteral("{P1}")).value("BL_CONFIRM").toInt(), 1);
    EXPECT_EQ(detail(QStringLiteral("{P2}")).value("BL_CONFIRM").toInt(), 1);
    expectNoFailures();
}

// A tick still in edit (not posted yet) counts as unsaved when the form closes.
TEST_F(DepositConfirmTest, ClosingWithATickStillInEditAsksFirst) {
    Tfrm_DepositConfirm* form = openConfirm();
    form->QueryButton()->click();
    clickCheck(form->DataView1->DataViewGrid, 0, false);
    ASSERT_TRUE(form->cds->isEditing());
    ASSERT_EQ(form->cds->changeCount(), 0);
    QPointer<QMdiSubWindow> window = env.host().mdiArea()->subWindowList().value(0);
    env.answer(Button::Cancel);
    window->close();
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：您所做的操作并未保存，确定要关闭吗？"));
    EXPECT_FALSE(frm_DepositConfirm.isNull());
    env.answer(Button::Ok);
    window->close();
    EXPECT_TRUE(frm_DepositConfirm.isNull());
    expectNoFailures();
}

}  // namespace
