// The data view frame: record-count footer, layout in Balance.ini, locking while editing,
// title sorting and selection, searching, footers, printing.
#include "fakehost.h"
#include "frame_DataView.h"
#include "ufrm_Basic.h"

#include <platform/dbgrideh.h>
#include <platform/dbgridheader.h>
#include <platform/dbgridprinter.h>
#include <platform/inistorage.h>
#include <platform/messageservice.h>

#include <QFile>
#include <QTemporaryDir>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <memory>

using namespace platform;

namespace {

// QTest::keyClicks knows only Latin-1 keys; clerks type Chinese.
void typeText(QWidget* w, const QString& text) {
    // Sends one press and release for each UTF-16 unit, with key code 0 and the character as text,
    // so the receiver must go by the text and not the key. A character outside the basic plane
    // would arrive as two halves.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// The order matters: valueAt takes these positions, and the form's grid columns follow the same
// order, so 1 means CONFIRM_MONEY in both.
const QList<FieldDef> kFields = {FieldDef{"SITE_NAME", FieldType::String}, FieldDef{"CONFIRM_MONEY", FieldType::Float},
                                 FieldDef{"WATCH_MONEY", FieldType::Float}, FieldDef{"REMARK", FieldType::String}};

// A form with a data view and four rows. Its object name becomes the first part of the ini
// section, and one WATCH_MONEY is null so that footers and paint hooks have a gap to deal with.
class Tfrm_OpenAccount : public Tfrm_Basic {
public:
    explicit Tfrm_OpenAccount(bool hideFirst = false) {
        setObjectName("frm_OpenAccount");
        setWindowTitle("帐户管理");
        auto* layout = new QVBoxLayout(this);
        auto* page = new QWidget(this);  // a parent that is no owner
        auto* pl = new QVBoxLayout(page);
        DataView1 = new TDataView(page, "DataView1");
        pl->addWidget(DataView1);
        layout->addWidget(page);
        cds = makeDataSet(this, kFields,
                          {{"北京", 10.5, 3.0, "x"},
                           {"上海", 20.25, 4.0, "y"},
                           {"广州", 30.0, QVariant(), "z"},
                           {"成都", 1.0, 5.0, "w"}});
        // The columns set below replace whatever the grid shows after binding, so the tests work
        // with known titles, widths and footers.
        DataView1->SetDataSet(cds);
        DBGridColumn first("SITE_NAME", "开户网点", 90);
        // The column is hidden, not left out, so the numbers of the other columns are the same in
        // both variants.
        first.visible = !hideFirst;
        // A bar in a title separates its levels: 结算|余额 and 结算|警戒金额 share the upper cell 结算. The
        // two money columns have two footers, a caption in row 0 and the figure in row 1.
        DataView1->DataViewGrid->setColumns(
            {first,
             DBGridColumn("CONFIRM_MONEY", "结算|余额", 70)
                 .format("#,##0.00")
                 .withFooters({DBGridFooter::staticText("总金额"), DBGridFooter::sum()}),
             DBGridColumn("WATCH_MONEY", "结算|警戒金额", 70)
                 .withFooters({DBGridFooter::staticText("平均金额"), DBGridFooter::average()}),
             DBGridColumn("REMARK", "备注", 120)});
        resize(700, 400);
    }
    TDataView* DataView1;
    ClientDataSet* cds;
};

// Gives each test an ini file of its own in a temporary folder, so saved layouts do not pass from
// one test to the next.
class DataViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessageService::reset();
        MessageService::instance().setStrict(true);
        ASSERT_TRUE(dir.isValid());
        // The fixture owns the storage, and the global set on the next line merely points to it.
        ini = std::make_unique<IniStorage>(dir.filePath("WindowsIni/Balance.ini"));
        SetBalanceIni(ini.get());
    }
    void TearDown() override {
        // Cleared first, since the storage is destroyed with the fixture after TearDown. Forms
        // that save their layout must be gone by now; the tests see to that by scope or by
        // flushing deletes.
        SetBalanceIni(nullptr);
        EXPECT_FALSE(MessageService::instance().failed());
        MessageService::reset();
    }
    // Turns the column numbers, taken from left to right as shown, into field names. Numbers stay
    // with their column when it is moved, so names make the expected order readable.
    static QStringList order(DBGridEh* g) {
        QStringList out;
        for (int c : g->displayOrder()) out << g->column(c).fieldName;
        return out;
    }
    // Declared before ini so that it is destroyed after it: the folder outlasts the storage that
    // writes into it.
    QTemporaryDir dir;
    std::unique_ptr<IniStorage> ini;
    const QString section = "frm_OpenAccount.DataView1.DataViewGrid.";
};

TEST_F(DataViewTest, RecordCountFooterGoesToTheFirstVisibleFieldColumn) {
    for (bool hideFirst : {false, true}) {
        Tfrm_OpenAccount form(hideFirst);
        form.show();
        DBGridEh* g = form.DataView1->DataViewGrid;
        // With SITE_NAME hidden the count moves to CONFIRM_MONEY and takes the place of that
        // column's own 总金额 and sum. With it visible, CONFIRM_MONEY keeps its footers.
        const int expected = hideFirst ? 1 : 0;
        EXPECT_EQ(g->footerText(expected, 0), QString("记录数"));
        EXPECT_EQ(g->footerText(expected, 1), QString("4"));
        if (hideFirst)
            EXPECT_TRUE(g->footerText(0, 0).isEmpty());
        else
            EXPECT_EQ(g->footerText(1, 0), QString("总金额"));
        form.cds->append();
        form.cds->setValue("SITE_NAME", "新");
        form.cds->post();
        // The count follows the posted row without a refresh: four rows become five.
        EXPECT_EQ(g->footerText(expected, 1), QString("5"));
    }
}

TEST_F(DataViewTest, SumAndAverageFootersSkipNulls) {
    Tfrm_OpenAccount form;
    form.show();
    DBGridEh* g = form.DataView1->DataViewGrid;
    // 10.5 + 20.25 + 30 + 1. The null in the 广州 row lies in the other column; counted there as a
    // zero row, it would pull the average below from 4.00 down to 3.00.
    EXPECT_EQ(g->footerText(1, 1), QString("61.75"));
    EXPECT_EQ(g->footerText(2, 1), QString("4.00"));  // (3 + 4 + 5) / 3
    form.cds->first();
    form.cds->edit();
    form.cds->setValue("CONFIRM_MONEY", 1000.5);
    form.cds->post();
    // The first row goes from 10.5 to 1000.5, so 61.75 grows by 990. The comma comes from the
    // column's format.
    EXPECT_EQ(g->footerText(1, 1), QString("1,051.75"));
}

TEST_F(DataViewTest, LayoutSurvivesClosingAndOpening) {
    {
        // The inner scope matters: the layout is written when the form goes away, so the ini can
        // be read only after the closing brace.
        Tfrm_OpenAccount form;
        form.show();
        DBGridEh* g = form.DataView1->DataViewGrid;
        EXPECT_EQ(form.DataView1->LayoutSection(), section);
        // The first argument is the column's number, the second its new position. The order 0 1 2
        // 3 becomes 3 0 1 2 and then, with column 2 moved to position 1, 3 2 0 1.
        g->moveColumnTo(3, 0);  // REMARK first
        g->moveColumnTo(2, 1);  // WATCH_MONEY second
        g->setColumnWidth(0, 40);
        EXPECT_EQ(order(g), QStringList({"REMARK", "WATCH_MONEY", "SITE_NAME", "CONFIRM_MONEY"}));
    }
    // One entry holds the field names in display order, each followed by a semicolon. Widths are
    // stored under the field name, including those that were not changed, such as 120 for REMARK.
    EXPECT_EQ(ini->readString(section, "FieldIndex"), QString("REMARK;WATCH_MONEY;SITE_NAME;CONFIRM_MONEY;"));
    EXPECT_EQ(ini->readInteger(section, "SITE_NAME"), 40);
    EXPECT_EQ(ini->readInteger(section, "REMARK"), 120);
    Tfrm_OpenAccount again;
    again.show();
    DBGridEh* g = again.DataView1->DataViewGrid;
    EXPECT_EQ(order(g), QStringList({"REMARK", "WATCH_MONEY", "SITE_NAME", "CONFIRM_MONEY"}));
    // Widths go by column number, not position: column 0 is still SITE_NAME, though it now stands
    // third.
    EXPECT_EQ(g->columnWidth(0), 40);
    EXPECT_EQ(g->columnWidth(3), 120);
}

TEST_F(DataViewTest, HiddenColumnsAreNeitherSavedNorMoved) {
    {
        Tfrm_OpenAccount form(true);
        form.show();
    }
    // The hidden column is missing from the order and has no width entry, so a later form that
    // shows it falls back on its design.
    EXPECT_EQ(ini->readString(section, "FieldIndex"), QString("CONFIRM_MONEY;WATCH_MONEY;REMARK;"));
    EXPECT_FALSE(ini->valueExists(section, "SITE_NAME"));
}

TEST_F(DataViewTest, StaleNamesAreSkippedWithoutTakingAPosition) {
    // Written before the form exists, as the form reads its layout on the way up.
    ASSERT_TRUE(ini->writeValues(section, {{"FieldIndex", "GONE;REMARK;ALSO_GONE;WATCH_MONEY;"}, {"GONE", "300"}}));
    Tfrm_OpenAccount form;
    form.show();
    // REMARK and WATCH_MONEY take positions 0 and 1 as if the unknown names were not there.
    // Columns the list does not mention follow in their design order.
    EXPECT_EQ(order(form.DataView1->DataViewGrid),
              QStringList({"REMARK", "WATCH_MONEY", "SITE_NAME", "CONFIRM_MONEY"}));
}

TEST_F(DataViewTest, DamagedIniFailsSafe) {
    // Unknown fields, widths that are no numbers or absurd, a name listed twice, blanks.
    ASSERT_TRUE(ini->writeValues(section, {{"FieldIndex", "REMARK;;NOPE;site_name;REMARK; ;"},
                                           {"REMARK", "wide"},
                                           {"SITE_NAME", "-50"},
                                           {"NOPE", "12"},
                                           {"WATCH_MONEY", "999999"}}));
    Tfrm_OpenAccount form;
    form.show();
    DBGridEh* g = form.DataView1->DataViewGrid;
    // Names match without regard to case, so site_name places SITE_NAME second. Blanks, NOPE and
    // the repeated REMARK take no position.
    EXPECT_EQ(order(g), QStringList({"REMARK", "SITE_NAME", "CONFIRM_MONEY", "WATCH_MONEY"}));
    // A width that is no number, is negative or is far too large is dropped, and the design width
    // stays: 120, 90 and 70.
    EXPECT_EQ(g->columnWidth(3), 120);
    EXPECT_EQ(g->columnWidth(0), 90);
    EXPECT_EQ(g->columnWidth(2), 70);
}

TEST_F(DataViewTest, MissingFileKeepsTheDesignAndUnwritableFileDoesNotStopClosing) {
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    IniStorage unwritable(dir.filePath("blocker/WindowsIni/Balance.ini"));  // a folder that is a file
    // Replaces the fixture's storage. It is a local object, so the form that uses it must be
    // deleted before the test ends, which the flush below ensures.
    SetBalanceIni(&unwritable);
    auto* form = new Tfrm_OpenAccount;
    form->show();
    EXPECT_EQ(order(form->DataView1->DataViewGrid),
              QStringList({"SITE_NAME", "CONFIRM_MONEY", "WATCH_MONEY", "REMARK"}));
    // The failure is reported through the return value. Closing the form saves nothing either, yet
    // must still succeed.
    EXPECT_FALSE(form->DataView1->SaveLayout());
    QPointer<Tfrm_OpenAccount> alive(form);
    EXPECT_TRUE(form->close());
    flushDeletes();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(DataViewTest, EditingLocksTheGridUntilPostOrCancel) {
    Tfrm_OpenAccount form;
    form.show();
    DBGridEh* g = form.DataView1->DataViewGrid;
    form.cds->edit();
    // The grid is disabled while a record is being edited, so the user cannot move to another row
    // in the middle of it. Both post and cancel have to lift the lock.
    EXPECT_FALSE(g->isEnabled());
    form.cds->post();
    EXPECT_TRUE(g->isEnabled());
    form.cds->append();
    EXPECT_FALSE(g->isEnabled());
    form.cds->cancel();
    EXPECT_TRUE(g->isEnabled());
    // Browsing again also gives disabled controls back.
    form.cds->disableControls();
    // No enableControls call follows. Returning to browse state through cancel is what switches
    // the controls back on.
    form.cds->edit();
    form.cds->cancel();
    EXPECT_FALSE(form.cds->controlsDisabled());
}

TEST_F(DataViewTest, TitleClickSortsThroughSortIndexEhAndClearsTheSelection) {
    Tfrm_OpenAccount form;
    form.show();
    DBGridEh* g = form.DataView1->DataViewGrid;
    g->setRowSelected(2, true);
    g->setRowSelected(0, true);
    ASSERT_EQ(g->selectedBookmarks().size(), 2);
    // A real click on the header, 10 pixels into the section and so away from its edge, where a
    // drag would resize the column.
    QTest::mouseClick(g->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(g->horizontalHeader()->sectionViewportPosition(1) + 10, 5));
    // Sorting drops the selection that was made before it.
    EXPECT_TRUE(g->selectedBookmarks().isEmpty());
    EXPECT_EQ(form.cds->indexName().toUpper(), QString("SORTINDEXEH"));
    // Row 0, field 1: ascending order puts the smallest amount, 1.0, on top; the second click puts
    // 30.0 there.
    EXPECT_EQ(form.cds->valueAt(0, 1).toDouble(), 1.0);
    g->titleClick(1, false);  // again: descending
    EXPECT_EQ(form.cds->valueAt(0, 1).toDouble(), 30.0);
    ASSERT_EQ(g->sortEntries().size(), 1);
    EXPECT_TRUE(g->sortEntries()[0].descending);
    // With Ctrl the clicked column joins the sort instead of replacing it, so there are two
    // entries and two marks.
    QTest::mouseClick(g->horizontalHeader()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(g->horizontalHeader()->sectionViewportPosition(0) + 10, 5));
    ASSERT_EQ(g->sortEntries().size(), 2);
    EXPECT_EQ(g->gridHeader()->sortMarks().size(), 2);
    // Reopening in natural order drops the marks.
    form.cds->setIndexName("");
    EXPECT_TRUE(g->sortEntries().isEmpty());
}

TEST_F(DataViewTest, CtrlClickSelectsRowsInTheOrderPicked) {
    Tfrm_OpenAccount form;
    form.show();
    DBGridEh* g = form.DataView1->DataViewGrid;
    // Computes the point at the moment of the click, because the row positions are known only once
    // the grid is laid out.
    auto rowPoint = [g](int row) { return QPoint(g->columnViewportPosition(3) + 5, g->rowViewportPosition(row) + 3); };
    for (int row : {3, 1, 2}) QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(row));
    const QList<Bookmark> sel = g->selectedBookmarks();
    ASSERT_EQ(sel.size(), 3);
    // The bookmarks keep the order of picking, 3, 1, 2, and not the order of the rows, so code
    // that processes the selection follows the user's sequence.
    EXPECT_EQ(form.cds->rowOfBookmark(sel[0]), 3);
    EXPECT_EQ(form.cds->rowOfBookmark(sel[1]), 1);
    EXPECT_EQ(form.cds->rowOfBookmark(sel[2]), 2);
    // Ctrl+click on a row already picked takes it out again.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(1));
    EXPECT_EQ(g->selectedBookmarks().size(), 2);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, rowPoint(0));
    EXPECT_TRUE(g->selectedBookmarks().isEmpty());
    // recNo counts from 1, while grid rows count from 0.
    EXPECT_EQ(form.cds->recNo(), 1);
    // Deleted records leave the selection.
    g->setRowSelected(1, true);
    g->setRowSelected(2, true);
    // Record 2 is grid row 1, one of the two selected rows. Deleting it must remove its bookmark
    // and leave the other.
    form.cds->setRecNo(2);
    form.cds->deleteRecord();
    EXPECT_EQ(g->selectedBookmarks().size(), 1);
}

TEST_F(DataViewTest, TypingJumpsToTheFirstRowStartingWithTheText) {
    Tfrm_OpenAccount form;
    form.cds->append();
    form.cds->setValue("SITE_NAME", "上海浦东");
    form.cds->post();
    form.show();
    DBGridEh* g = form.DataView1->DataViewGrid;
    g->setFocus();
    // Starts on 北京, so that reaching 上海 is the work of the search. Two rows begin with that text,
    // and the first of them is expected.
    g->setCurrentIndex(g->model()->index(0, 0));
    typeText(g, "上海");
    EXPECT_EQ(form.cds->asString("SITE_NAME"), QString("上海"));
    // The typed characters add up: the search is now for 上海浦, which passes over 上海 and reaches the
    // appended row. 浦 alone begins no name.
    typeText(g, "浦");
    EXPECT_EQ(form.cds->asString("SITE_NAME"), QString("上海浦东"));
    // This search matches inside the text as well: 州 is the second character of 广州 in row 2.
    EXPECT_EQ(g->findRowContaining("州", -1, 0), 2);
}

TEST_F(DataViewTest, TwoLevelTitlesShareTheUpperCell) {
    Tfrm_OpenAccount form;
    form.show();
    DBGridHeader* h = form.DataView1->DataViewGrid->gridHeader();
    // The deepest title sets the number of levels for the whole header, though 开户网点 and 备注 have a
    // single part.
    EXPECT_EQ(h->levels(), 2);
    EXPECT_EQ(h->titleParts(1), QStringList({"结算", "余额"}));
    EXPECT_GE(h->height(), 2 * h->fontMetrics().height());
}

TEST_F(DataViewTest, CellHooksChangeWhatIsPainted) {
    Tfrm_OpenAccount form;
    DBGridEh* g = form.DataView1->DataViewGrid;
    // The grid-wide hook runs for the cells of all columns and reads other fields of the same row:
    // row 2 has the null WATCH_MONEY and turns red in column 0.
    g->onGetCellParams = [](DBGridCellParams& p) {
        if (p.value("WATCH_MONEY").isNull()) p.background = QColor(255, 0, 0);
    };
    // A hook for column 3 alone. It replaces the text shown, so row 1 reads 上海! where the record
    // holds y.
    g->setColumnCellHook(3, [](DBGridCellParams& p) { p.text = p.textOf("SITE_NAME") + "!"; });
    form.show();
    EXPECT_EQ(g->cellParams(2, 0).background, QColor(255, 0, 0));
    EXPECT_NE(g->cellParams(1, 0).background, QColor(255, 0, 0));
    EXPECT_EQ(g->cellText(1, 3), QString("上海!"));
    // Rendering the grid to an image sends the hooks through the real paint code, beyond the
    // direct queries above.
    const QImage shot = g->grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

TEST_F(DataViewTest, PrintsToPdf) {
    Tfrm_OpenAccount form;
    form.show();
    form.DataView1->DataViewPrint->setPageHeader("帐户管理");
    const QString pdf = dir.filePath("grid.pdf");
    EXPECT_TRUE(form.DataView1->DataViewPrint->printToPdf(pdf));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Checks the file's signature, which shows that a PDF was written but says nothing about its
    // pages.
    EXPECT_TRUE(f.read(5).startsWith("%PDF"));
    EXPECT_EQ(form.DataView1->DataViewPrint->marginsMm(), QMarginsF(2, 2, 2, 2));
}

}  // namespace
