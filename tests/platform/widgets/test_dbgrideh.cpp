// The data grid's frozen columns and its multi-row selection on a real data set and real
// widgets: the overlay shows exactly what the grid would show in its place, follows the
// grid's scrolling and takes clicks and the wheel; the current cell never hides under it;
// Shift ranges join what was picked with Ctrl.
#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbgrideh.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>
#include <memory>

using namespace platform;

namespace {

constexpr int kRows = 300;

class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        cds = std::make_unique<ClientDataSet>();
        QList<FieldDef> defs;
        for (int f = 0; f < 8; ++f)
            defs << FieldDef{QStringLiteral("F%1").arg(f), f == 1 ? FieldType::Float : FieldType::String};
        cds->createDataSet(defs);
        for (int r = 0; r < kRows; ++r) {
            cds->append();
            cds->setFieldValue(0, QStringLiteral("网点%1").arg(r));
            cds->setFieldValue(1, r * 1.25);
            for (int f = 2; f < 8; ++f) cds->setFieldValue(f, QStringLiteral("r%1c%2").arg(r).arg(f));
            cds->post();
        }
        cds->mergeChangeLog();
        cds->first();
        source = std::make_unique<DataSource>(cds.get());
        grid = std::make_unique<DBGridEh>();
        grid->setDataSource(source.get());
        QList<DBGridColumn> cols;
        for (int f = 0; f < 8; ++f)
            cols << DBGridColumn(QStringLiteral("F%1").arg(f),
                                 f >= 2 && f <= 3 ? QStringLiteral("组|列%1").arg(f) : QStringLiteral("列%1").arg(f),
                                 100);
        grid->setColumns(cols);
        grid->setFrozenCols(2);
        grid->resize(520, 320);
        grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    }

    QTableView* overlay() const { return grid->frozenView(); }
    QModelIndex index(int row, int column) const { return grid->model()->index(row, column); }
    QList<int> selectedRows() const {
        QList<int> rows;
        for (const Bookmark& b : grid->selectedBookmarks()) rows << cds->rowOfBookmark(b);
        return rows;
    }
    void key(int k, Qt::KeyboardModifiers mods = {}, int times = 1) {
        for (int i = 0; i < times; ++i) QTest::keyClick(grid.get(), Qt::Key(k), mods);
    }
    void clickRow(int row, Qt::KeyboardModifiers mods, bool inOverlay = false) {
        QAbstractItemView* view = inOverlay ? static_cast<QAbstractItemView*>(overlay()) : grid.get();
        const QRect cell = view->visualRect(index(row, inOverlay ? 0 : 4));
        ASSERT_TRUE(cell.isValid()) << "row " << row << " is not in view";
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, cell.center());
    }

    std::unique_ptr<ClientDataSet> cds;
    std::unique_ptr<DataSource> source;
    std::unique_ptr<DBGridEh> grid;
};

// The left part of the grid's own viewport (no children) against the overlay's.
QImage leftPart(QWidget* viewport, int width) {
    return viewport->grab(QRect(0, 0, width, viewport->height())).toImage();
}

TEST_F(GridTest, OverlayPaintsTheFrozenCellsAsTheGridWouldAndKeepsThemWhileScrolling) {
    QTableView* frozen = overlay();
    ASSERT_NE(frozen, nullptr);
    ASSERT_TRUE(frozen->isVisible());
    const int width = grid->columnWidth(0) + grid->columnWidth(1);
    EXPECT_EQ(frozen->width(), width);
    // Rows are laid out once, by the grid; the overlay keeps none.
    EXPECT_EQ(frozen->verticalHeader()->count(), 0);
    EXPECT_EQ(grid->verticalHeader()->count(), kRows);

    for (int top : {0, 120, kRows - 5}) {
        grid->verticalScrollBar()->setValue(top);
        grid->horizontalScrollBar()->setValue(0);
        const QImage own = leftPart(grid->viewport(), width).convertToFormat(QImage::Format_RGB32);
        const QImage shown = frozen->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), own.size()) << "top row " << top;
        EXPECT_TRUE(shown == own) << "top row " << top;
        // Scrolled sideways the grid shows other columns there; the overlay does not move.
        grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
        ASSERT_GT(grid->horizontalScrollBar()->value(), 0);
        EXPECT_FALSE(leftPart(grid->viewport(), width).convertToFormat(QImage::Format_RGB32) == own);
        EXPECT_TRUE(frozen->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32) == own)
            << "top row " << top;
    }
}

TEST_F(GridTest, OverlayCellsSitOnTheGridsRowsAndTakeClicks) {
    grid->verticalScrollBar()->setValue(100);
    QTableView* frozen = overlay();
    const QRect cell = frozen->visualRect(index(104, 0));
    EXPECT_EQ(cell.top(), grid->rowViewportPosition(104));
    EXPECT_EQ(cell.height(), grid->rowHeight(104) - 1);
    EXPECT_EQ(frozen->indexAt(cell.center()), index(104, 0));
    EXPECT_FALSE(frozen->visualRect(index(104, 5)).isValid());  // not a frozen column
    EXPECT_FALSE(frozen->indexAt(QPoint(frozen->viewport()->width() + 5, cell.center().y())).isValid());

    clickRow(104, {}, true);
    EXPECT_EQ(cds->currentRow(), 104);
    EXPECT_EQ(grid->currentIndex().row(), 104);
    clickRow(106, Qt::ControlModifier, true);
    clickRow(108, Qt::ShiftModifier, true);
    EXPECT_EQ(selectedRows(), QList<int>({106, 107, 108}));
}

TEST_F(GridTest, WheelOverTheOverlayScrollsTheGrid) {
    QTableView* frozen = overlay();
    const QPoint at(10, 40);
    QWheelEvent down(at, frozen->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(frozen->viewport(), &down);
    const int scrolled = grid->verticalScrollBar()->value();
    EXPECT_GT(scrolled, 0);
    // And the overlay shows the rows the grid now shows.
    const int top = grid->rowAt(0);
    EXPECT_EQ(frozen->indexAt(QPoint(10, 1)).row(), top);
    QWheelEvent up(at, frozen->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(frozen->viewport(), &up);
    EXPECT_LT(grid->verticalScrollBar()->value(), scrolled);
}

TEST_F(GridTest, CurrentCellNeverHidesUnderTheFrozenColumns) {
    const int frozenWidth = grid->columnWidth(0) + grid->columnWidth(1);
    grid->setCurrentIndex(index(3, 7));
    QScrollBar* h = grid->horizontalScrollBar();
    ASSERT_GT(h->value(), 0);
    // Walking left through the scrolling columns: each one ends up fully right of the overlay.
    for (int column = 6; column >= 2; --column) {
        key(Qt::Key_Left);
        ASSERT_EQ(grid->currentIndex().column(), column);
        EXPECT_GE(grid->columnViewportPosition(column), frozenWidth) << "column " << column;
        EXPECT_LE(grid->columnViewportPosition(column) + grid->columnWidth(column), grid->viewport()->width())
            << "column " << column;
    }
    // Into a frozen column: it is always in view, so nothing scrolls sideways; rows still do.
    h->setValue(h->maximum());
    const int sideways = h->value();
    grid->setCurrentIndex(index(kRows - 1, 1));
    EXPECT_EQ(h->value(), sideways);
    EXPECT_GE(grid->rowViewportPosition(kRows - 1), 0);
    EXPECT_LE(grid->rowViewportPosition(kRows - 1) + grid->rowHeight(kRows - 1), grid->viewport()->height());
    // Enter moves on into the scrolling part and shows that cell past the overlay.
    key(Qt::Key_Return);
    ASSERT_EQ(grid->currentIndex().column(), 2);
    EXPECT_GE(grid->columnViewportPosition(2), frozenWidth);
}

TEST_F(GridTest, ShiftRangesJoinTheRowsPickedWithCtrl) {
    clickRow(1, Qt::ControlModifier);
    clickRow(5, Qt::ControlModifier);
    key(Qt::Key_Down, Qt::ShiftModifier, 3);
    EXPECT_EQ(cds->currentRow(), 8);
    EXPECT_EQ(selectedRows(), QList<int>({1, 5, 6, 7, 8}));
    // Back over the anchor: the range turns round, the Ctrl pick stays.
    key(Qt::Key_Up, Qt::ShiftModifier, 5);
    EXPECT_EQ(selectedRows(), QList<int>({1, 5, 4, 3}));
    // Shift+click ends the same range elsewhere.
    clickRow(9, Qt::ShiftModifier);
    EXPECT_EQ(selectedRows(), QList<int>({1, 5, 6, 7, 8, 9}));
    EXPECT_EQ(grid->selectedCount(), 6);
}

TEST_F(GridTest, ShrinkingARangeKeepsWhatWasPickedBeforeIt) {
    clickRow(3, Qt::ControlModifier);
    clickRow(6, Qt::ControlModifier);
    key(Qt::Key_Up, Qt::ShiftModifier, 4);
    EXPECT_EQ(selectedRows(), QList<int>({3, 6, 5, 4, 2}));
    key(Qt::Key_Down, Qt::ShiftModifier, 4);
    EXPECT_EQ(selectedRows(), QList<int>({3, 6}));
    // A plain move puts the anchor on the new row; the selection stays.
    key(Qt::Key_Down);
    EXPECT_EQ(selectedRows(), QList<int>({3, 6}));
    key(Qt::Key_Down, Qt::ShiftModifier, 2);
    EXPECT_EQ(selectedRows(), QList<int>({3, 6, 7, 8, 9}));
    // A plain click starts afresh.
    clickRow(2, {});
    EXPECT_TRUE(selectedRows().isEmpty());
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selectedRows(), QList<int>({2, 3}));
}

TEST_F(GridTest, ShiftPagesAndShiftCtrlEndReachTheLastRow) {
    clickRow(0, {});
    key(Qt::Key_PageDown, Qt::ShiftModifier);
    const int page = cds->currentRow();
    ASSERT_GT(page, 1);
    EXPECT_EQ(grid->selectedCount(), page + 1);
    key(Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(cds->currentRow(), kRows - 1);
    EXPECT_EQ(grid->selectedCount(), kRows);
    const QList<int> rows = selectedRows();
    EXPECT_EQ(rows.first(), 0);
    EXPECT_EQ(rows.last(), kRows - 1);
    key(Qt::Key_Home, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(selectedRows(), QList<int>({0}));
    // A reset (a new sort) means other records under the same row numbers: the range ends.
    grid->titleClick(1, false);
    grid->titleClick(1, false);  // descending: row 0 is the last record now
    const QList<int> kept = selectedRows();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(cds->valueAt(kept[0], 0).toString(), QStringLiteral("网点0"));
    ASSERT_EQ(cds->currentRow(), kRows - 1);
    key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(selectedRows(), QList<int>({kRows - 1, kRows - 2}));
}

}  // namespace

namespace {

// Cancelling a record being appended removes its row from the view; the view must not take
// that as a move of the current record, which would try to post the very record being cancelled.
TEST_F(GridTest, CancellingAnAppendedRecordLeavesNothingBehind) {
    cds->last();
    for (bool posting : {true, false}) {
        int posts = 0;
        cds->beforePost = [&posts](ClientDataSet&) {
            ++posts;
            return false;  // the form's validation would refuse the half-filled record
        };
        cds->append();
        cds->setFieldValue(0, QStringLiteral("新网点"));
        QCoreApplication::processEvents();
        if (posting) {
            EXPECT_FALSE(cds->tryPost());
        }
        cds->cancel();
        QCoreApplication::processEvents();
        EXPECT_EQ(posts, posting ? 1 : 0);
        EXPECT_EQ(cds->state(), DataSetState::Browse);
        EXPECT_EQ(cds->recordCount(), kRows);
        EXPECT_EQ(cds->changeCount(), 0);
        EXPECT_EQ(grid->currentIndex().row(), cds->currentRow());
        cds->beforePost = nullptr;
    }
}

}  // namespace
