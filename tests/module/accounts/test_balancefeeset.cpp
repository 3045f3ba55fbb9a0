// Settlement fee settings against a real database: amounts stored positive, Enter stepping
// through the grid, which centers a user may look at.
#include <formtest/formtest.h>

#include "frame_DataView.h"
#include "ufrm_BalanceFeeSet.h"

#include <platform/dblookupcomboboxeh.h>

namespace {

// Each test logs in with start(), opens the form with open() and works it by key events and by
// calling its click handlers. An edit travels from the in-place editor into form->cds, shows in
// the grid footer, and reaches tab_balance_fee with Button2Click(). That save reports through a
// message box, so its answer is queued with env->answer() beforehand, and lastMessage() then gives
// the text shown.
class BalanceFeeSetTest : public FormTest {
protected:
    // Types into a grid cell through its in-place editor and presses Enter there.
    static void typeInCell(platform::DBGridEh* grid, int row, const QString& field, const QString& text) {
        const QModelIndex cell = grid->model()->index(row, grid->columnOfField(field));
        grid->setFocus();
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        QApplication::processEvents();
        // Once events are processed the open editor holds the focus. If it were still the grid,
        // the keys below would go to the wrong widget, so the helper returns here; the calling
        // test goes on.
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, grid) << "an in-place editor is open";
        // Selects the old amount, so that the typed text replaces it instead of being added to it.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
};

TEST_F(BalanceFeeSetTest, NegativeShuttleFeeIsStoredPositive) {
    start(FormTestEnvironment::centerLogin());
    auto* form = open<Tfrm_BalanceFeeSet>();
    platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    ASSERT_EQ(form->cds->recordCount(), 3);
    ASSERT_EQ(form->cds->asString(QStringLiteral("site_name")), QStringLiteral("丙站"));
    typeInCell(grid, 0, QStringLiteral("fee4"), QStringLiteral("-300"));
    EXPECT_EQ(form->cds->recNo(), 2) << "Enter stores the cell and moves on";
    // Read before the save: the footer already reflects the edited cell while the database still
    // has the old fee.
    EXPECT_EQ(grid->footerText(grid->columnOfField(QStringLiteral("fee4")), 1), QStringLiteral("650.00"));

    env->answer(Button::Ok);
    form->Button2Click();
    ASSERT_EQ(lastMessage(), QStringLiteral("详细：数据保存成功！"));
    EXPECT_DOUBLE_EQ(
        scalar(QStringLiteral("select fee4 from tab_balance_fee where center_name='divido' and site_name='丙站'"))
            .toDouble(),
        300.0);
    EXPECT_DOUBLE_EQ(
        scalar(QStringLiteral("select fee1 from tab_balance_fee where center_name='divido' and site_name='丙站'"))
            .toDouble(),
        80.0)
        << "other fees untouched";
}

TEST_F(BalanceFeeSetTest, EnterStepsOneRowPerPressWithoutLeavingTheGrid) {
    start(FormTestEnvironment::centerLogin());
    auto* form = open<Tfrm_BalanceFeeSet>();
    platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, grid->columnOfField(QStringLiteral("fee1"))));
    ASSERT_EQ(form->cds->recNo(), 1);
    // Three rows: from row 1 Enter goes to 2, then 3, and the third press stays on 3 without
    // adding a row.
    for (int expected : {2, 3, 3}) {
        QTest::keyClick(grid, Qt::Key_Return);
        EXPECT_EQ(form->cds->recNo(), expected);
        EXPECT_TRUE(grid->hasFocus());
    }
    // Walking through cells without typing must leave nothing pending, which is why the save below
    // finds no data.
    EXPECT_EQ(form->cds->changeCount(), 0);
    env->answer(Button::Ok);
    form->Button2Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：没有任何数据！"));
}

TEST_F(BalanceFeeSetTest, OnlyUserTypeTwoMayLookAtAnotherCenter) {
    start(FormTestEnvironment::centerLogin());
    auto* form = open<Tfrm_BalanceFeeSet>();
    EXPECT_FALSE(form->DBLookupComboboxEh7->isEnabled());
    EXPECT_EQ(form->DBLookupComboboxEh7->text(), QStringLiteral("divido"));
    EXPECT_EQ(form->cds->recordCount(), 3);
    // Ends the first login so that start() can run again in the same test; form has to be opened
    // anew afterwards.
    TearDown();

    start(FormTestEnvironment::auditLogin());
    form = open<Tfrm_BalanceFeeSet>();
    EXPECT_TRUE(form->DBLookupComboboxEh7->isEnabled());
    form->DBLookupComboboxEh7->setText(QStringLiteral("上海"));
    // Setting the text alone does not reload the list; the query button does.
    form->Button1Click();
    ASSERT_EQ(form->cds->recordCount(), 1);
    EXPECT_EQ(form->cds->asString(QStringLiteral("site_name")), QStringLiteral("divido"));
    EXPECT_EQ(form->DataView1->DataViewGrid->footerText(
                  form->DataView1->DataViewGrid->columnOfField(QStringLiteral("fee1")), 1),
              QStringLiteral("1,000.00"));
}

}  // namespace
