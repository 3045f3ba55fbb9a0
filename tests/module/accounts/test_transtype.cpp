// Transfer fee types against a real database: who may change them, the modifier stamps with
// the server's time, entering types one after another.
#include <formtest/formtest.h>

#include "frame_DataView.h"
#include "ufrm_TransType.h"

#include <platform/dbediteh.h>
#include <platform/dbnumberediteh.h>

using platform::DataSetState;

namespace {

class TransTypeTest : public FormTest {};

// The edited type and the inserted type go through one save, so the test can show that stamping
// depends on the kind of change and not on the save itself.
TEST_F(TransTypeTest, EditingATypeStampsTheServerTimeAndInsertingLeavesStampsEmpty) {
    start(FormTestEnvironment::headquartersLogin());
    // A server clock far from the workstation's, so the stamp's source shows.
    env->host().setServerDateTime(QDateTime(QDate(2031, 5, 6), QTime(7, 8, 42)));
    auto* form = open<Tfrm_TransType>();
    EXPECT_FALSE(form->cds->readOnly());
    platform::DBGridEh* grid = form->DataView1->DataViewGrid;

    goToRow(grid, QStringLiteral("BALANCE_CODE"), QStringLiteral("02"), QStringLiteral("BALANCE_TYPE"));
    form->cds->edit();
    EXPECT_FALSE(form->DBEditEh1->isReadOnly()) << "the boxes open while editing";
    form->DBEditEh2->setFocus();
    form->DBEditEh2->setText(QStringLiteral("保证金"));
    form->DBEditEh2->setValue(QStringLiteral("保证金"));
    // Posting closes the edit in the form's data set and locks the boxes again. The database is
    // written later, by Button1Click, which sends this edit and the insert below together.
    ASSERT_TRUE(form->cds->tryPost());
    EXPECT_TRUE(form->DBEditEh1->isReadOnly());

    form->cds->append();
    form->cds->setValue(QStringLiteral("BALANCE_CODE"), QStringLiteral("09"));
    form->cds->setValue(QStringLiteral("BALANCE_TYPE"), QStringLiteral("新类型"));
    ASSERT_TRUE(form->cds->tryPost());

    // The answer has to be queued before the click, because the message comes up while
    // Button1Click is still running.
    env->answer(Button::Ok);
    form->Button1Click();
    ASSERT_EQ(lastMessage(), QStringLiteral("详细：数据保存成功！"));
    EXPECT_EQ(env->lastRecord()->icon, platform::MessageService::Icon::Information);

    // The checks read the table with a query of their own and not through form->cds, so they see
    // what was stored and not what the form still holds.
    const platform::RowSet edited =
        env->query(QStringLiteral("select balance_type, modifier, modifier_code, modify_site, modify_date from "
                                  "tab_trans_type where balance_code='02'"));
    ASSERT_EQ(edited.rows.size(), 1);
    EXPECT_EQ(edited.rows[0][0].toString(), QStringLiteral("保证金"));
    EXPECT_EQ(edited.rows[0][1].toString(), QStringLiteral("总部财务"));
    EXPECT_EQ(edited.rows[0][2].toString(), QStringLiteral("0001"));
    EXPECT_EQ(edited.rows[0][3].toString(), QStringLiteral("revu"));
    // Only the minute is compared. The server clock says 07:08:42, but the stored seconds come
    // from the workstation and differ from run to run, so the format stops at mm.
    const QDateTime stamp = edited.rows[0][4].toDateTime();
    EXPECT_EQ(stamp.toString(QStringLiteral("yyyy-MM-dd hh:mm")), QStringLiteral("2031-05-06 07:08"))
        << "server minute, workstation seconds";

    // The new row was given just a code and a name. The other columns show what an insert fills in
    // by itself: bl_open is 1 and the amounts are zero.
    const platform::RowSet inserted = env->query(QStringLiteral(
        "select bl_open, cur_money, start_money, charge_fee, modifier, modifier_code, modify_site, modify_date "
        "from tab_trans_type where balance_code='09'"));
    ASSERT_EQ(inserted.rows.size(), 1);
    EXPECT_EQ(inserted.rows[0][0].toInt(), 1);
    // Columns 1 to 3 are cur_money, start_money and charge_fee, in the order of the select list
    // above.
    for (int money = 1; money < 4; ++money) EXPECT_EQ(inserted.rows[0][money].toDouble(), 0.0);
    // Columns 4 to 7 are the four modifier stamps. They must be null, which is not the same as
    // empty text or a zero date.
    for (int stampColumn = 4; stampColumn < 8; ++stampColumn)
        EXPECT_TRUE(inserted.rows[0][stampColumn].isNull()) << stampColumn;
}

// The counterpart of the headquarters login: the same form opens and shows its rows, but the data
// set itself refuses edits, so locked boxes are not the sole barrier.
TEST_F(TransTypeTest, OtherSitesSeeTheListReadOnly) {
    start(FormTestEnvironment::centerLogin());
    auto* form = open<Tfrm_TransType>();
    EXPECT_TRUE(form->cds->readOnly());
    EXPECT_EQ(form->cds->recordCount(), 4);
    EXPECT_TRUE(form->DBEditEh1->isReadOnly());
    EXPECT_TRUE(form->DBNumberEditEh2->isReadOnly());
    EXPECT_THROW(form->cds->edit(), std::exception);

    // Selecting every row includes the disabled type 03, so the refused batch really had something
    // to enable.
    form->DataView1->DataViewGrid->selectAllRows();
    env->answer(Button::Ok);
    form->Button3Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：本站点不能进行开户操作！"));
    EXPECT_EQ(scalar(QStringLiteral("select bl_open from tab_trans_type where balance_code='03'")).toInt(), 0);
}

TEST_F(TransTypeTest, DisabledTypesAreRedUntilBatchEnabled) {
    start(FormTestEnvironment::headquartersLogin());
    auto* form = open<Tfrm_TransType>();
    platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    ASSERT_TRUE(form->cds->locate(QStringLiteral("BALANCE_CODE"), QStringLiteral("03")));
    // The row is remembered here because the colour of the same row is looked at again after the
    // batch.
    const int row = form->cds->currentRow();
    EXPECT_EQ(grid->cellParams(row, 2).background, QColor(255, 0, 0));
    // Footer texts are compared as displayed, with a thousands separator and two decimals.
    EXPECT_EQ(grid->footerText(grid->columnOfField(QStringLiteral("START_MONEY")), 1), QStringLiteral("3,500.00"));
    EXPECT_EQ(grid->footerText(grid->columnOfField(QStringLiteral("CUR_MONEY")), 1), QStringLiteral("162.50"));

    // The selection is cleared first so that the batch works on type 03 alone.
    grid->clearSelectedRows();
    grid->setRowSelected(row, true);
    // The batch changes the row in the grid at once, which is why the red is gone before
    // Button1Click stores the change.
    form->Button3Click();
    EXPECT_NE(grid->cellParams(row, 2).background, QColor(255, 0, 0));
    env->answer(Button::Ok);
    form->Button1Click();
    EXPECT_EQ(scalar(QStringLiteral("select bl_open from tab_trans_type where balance_code='03'")).toInt(), 1);
}

TEST_F(TransTypeTest, EnterInTheFeeBoxPostsAndStartsTheNextType) {
    start(FormTestEnvironment::headquartersLogin());
    auto* form = open<Tfrm_TransType>();
    form->cds->append();
    EXPECT_TRUE(form->DBEditEh1->hasFocus()) << "a new type starts in the code box";
    form->DBEditEh1->setValue(QStringLiteral("07"));
    form->DBEditEh2->setValue(QStringLiteral("代收款"));
    form->DBNumberEditEh2->setFocus();
    // Pending events are handled first, so that the focus change has settled before keys are sent.
    QApplication::processEvents();
    // Ctrl+A selects what the box already shows, so the typed 3.5 replaces it and is not added to
    // it.
    QTest::keyClick(form->DBNumberEditEh2, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form->DBNumberEditEh2, QStringLiteral("3.5"));
    // Return goes to whichever widget holds the focus at that moment, as a real key press would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Insert state with the focus back in the code box means that type 07 was posted and a further
    // record was begun.
    EXPECT_EQ(form->cds->state(), DataSetState::Insert);
    EXPECT_TRUE(form->DBEditEh1->hasFocus());
    // The started record is dropped while the grid follows: the grid must not post it.
    form->cds->cancel();

    env->answer(Button::Ok);
    form->Button1Click();
    // The fee was typed by key and not set by the test, so 3.5 in the table proves that Enter took
    // over the text still being edited before it posted.
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select charge_fee from tab_trans_type where balance_code='07'")).toDouble(),
                     3.5);
}

TEST_F(TransTypeTest, EnterInTheFeeColumnMovesToTheNextRowsCode) {
    start(FormTestEnvironment::headquartersLogin());
    auto* form = open<Tfrm_TransType>();
    platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    grid->setFocus();
    // Model rows count from 0 and recNo from 1: Enter on row 0 must therefore lead to recNo 2.
    grid->setCurrentIndex(grid->model()->index(0, grid->columnOfField(QStringLiteral("CHARGE_FEE"))));
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(form->cds->recNo(), 2);
    EXPECT_EQ(grid->currentIndex().column(), grid->columnOfField(QStringLiteral("BALANCE_CODE")));
}

}  // namespace
