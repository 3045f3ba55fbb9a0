// Bill list input, work panel, progress window, message list and the site picker.
#include "fakehost.h"
#include "frame_InputList.h"
#include "frame_Panel.h"
#include "ufrm_Info.h"
#include "ufrm_Progress.h"
#include "uformservices.h"
#include "ufrm_SiteSelect.h"

#include <platform/dbmemoeh.h>
#include <platform/messageservice.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace platform;

namespace {

class PiecesTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessageService::reset();
        MessageService::instance().setStrict(true);
    }
    void TearDown() override {
        // Deferred deletions run before the reset, so a message raised by a dying object still
        // lands in this test's service and not in the next test's.
        flushDeletes();
        MessageService::reset();
    }
};

// Joins without a trailing break, so the text has exactly n lines: lines(3) is "B1\nB2\nB3". The
// limit test relies on this.
QString lines(int n) {
    QStringList l;
    for (int i = 1; i <= n; ++i) l << QString("B%1").arg(i);
    return l.join("\n");
}

TEST_F(PiecesTest, BillListIsReversedAndQuoted) {
    TInputList list;
    list.Memo1->setPlainText("A\r\nB'1\n  C  \n");
    // The three lines come out last first, each trimmed and in quotes, with the inner quote
    // doubled as an SQL literal needs it. The final break adds no fourth entry.
    EXPECT_EQ(list.BillList(), QString("('C','B''1','A')"));
    list.Memo1->setPlainText("A\n\nB");
    // An empty line between two codes is kept as '' and is not dropped.
    EXPECT_EQ(list.BillList(), QString("('B','','A')"));
    EXPECT_TRUE(MessageService::instance().log().isEmpty());
    list.SpeedButton1Click();
    EXPECT_TRUE(list.Memo1->toPlainText().isEmpty());
}

TEST_F(PiecesTest, BillListLimitsAndEmptyMemo) {
    TInputList list;
    // 800 lines is the largest accepted input; 801 further down is the first refused one.
    list.Memo1->setPlainText(lines(800));
    const QString ok = list.BillList();
    EXPECT_TRUE(ok.startsWith("('B800','B799'"));
    EXPECT_TRUE(ok.endsWith("'B1')"));
    list.Memo1->setPlainText(lines(800) + "\n");  // a final line break adds no line
    EXPECT_FALSE(list.BillList().isEmpty());
    EXPECT_TRUE(MessageService::instance().log().isEmpty());

    // The answer is queued before the call because BillList raises its message while it runs. A
    // refusal shows to the caller as an empty string.
    MessageService::instance().queueAnswer(MessageService::Button::Ok);
    list.Memo1->setPlainText(lines(801));
    EXPECT_TRUE(list.BillList().isEmpty());
    MessageService::instance().queueAnswer(MessageService::Button::Ok);
    // Lines holding nothing but blanks count as no input at all, unlike the single empty line
    // between two codes, which is listed.
    list.Memo1->setPlainText("  \n \r\n\t");
    EXPECT_TRUE(list.BillList().isEmpty());
    const auto& log = MessageService::instance().log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].text, QString("详细：您输入了\"801\"个单号，最多只能输入\"800\"个单号！"));
    EXPECT_EQ(log[0].caption, QString("详细："));
    EXPECT_EQ(log[1].text, QString("详细：没有输入任何运单编号！"));
    EXPECT_EQ(log[1].icon, MessageService::Icon::Warning);
}

TEST_F(PiecesTest, WorkPanelFoldsAndRestoresTheExactHeight) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* filter = new QWidget(&form);
    // 87 is an arbitrary height that differs from the folded height of 10, so the restore below
    // can be told from a default.
    filter->setFixedHeight(87);
    layout->addWidget(filter);
    layout->addWidget(new QWidget(&form), 1);
    auto* panel = new TWorkPanel(filter);
    form.resize(400, 300);
    form.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->size(), QSize(106, 10));
    EXPECT_EQ(panel->ShowSpeed->toolTip(), QString("最小化面板"));
    panel->ShowSpeed->click();
    QCoreApplication::processEvents();
    // Folded, the filter is as high as the panel itself, 10 pixels, so the button stays reachable.
    // ShowSpeedTag keeps the old height of 87 for the way back, and glyph 0 stands for folded, 1
    // for open.
    EXPECT_EQ(filter->height(), 10);
    EXPECT_EQ(panel->ShowSpeedTag, 87);
    EXPECT_EQ(panel->GlyphIndex(), 0);
    EXPECT_EQ(panel->ShowSpeed->toolTip(), QString("最大化面板"));
    panel->ShowSpeed->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(filter->height(), 87);
    EXPECT_EQ(panel->GlyphIndex(), 1);

    // A panel placed by hand, without a layout.
    QWidget loose;
    // Here the height is checked straight after each call, without processing events: folding has
    // to resize the parent itself, 57 to 10 and back, and cannot lean on a layout.
    loose.setGeometry(0, 0, 300, 57);
    auto* p2 = new TWorkPanel(&loose);
    p2->ShowSpeedClick();
    EXPECT_EQ(loose.height(), 10);
    p2->ShowSpeedClick();
    EXPECT_EQ(loose.height(), 57);
}

TEST_F(PiecesTest, ProgressWithMaximumZeroShowsNothing) {
    QWidget owner;
    owner.show();
    // A maximum of zero creates no window and leaves the owner enabled. The steps that follow,
    // both the advance (-1) and the end (-2), must then do nothing, so callers need no check for
    // empty work.
    ShowProgress(&owner, "审核结算费用", "审核结算费用", 0);
    EXPECT_TRUE(frm_Progress.isNull());
    EXPECT_TRUE(owner.isEnabled());
    StepProgress("x", -1);
    StepProgress("x", -2);
    EXPECT_TRUE(frm_Progress.isNull());
}

TEST_F(PiecesTest, FiveStepsCloseAProgressOfFive) {
    QWidget owner;
    owner.show();
    ShowProgress(&owner, "标题", "开始", 5);
    ASSERT_FALSE(frm_Progress.isNull());
    // Follows the window object itself. frm_Progress is null as soon as the last step is done,
    // while w has to be null only after flushDeletes has run the pending deletion.
    QPointer<Tfrm_Progress> w = frm_Progress;
    EXPECT_FALSE(owner.isEnabled());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QString("标题"));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowTransparentForInput);
    // A second window is refused while one is shown, and it cannot be closed early.
    ShowProgress(&owner, "其它", "其它", 9);
    // The refused call must not change the running window either. Had the maximum become 9, the
    // fifth step below would not close it.
    EXPECT_EQ(frm_Progress, w);
    EXPECT_FALSE(w->close());
    for (int i = 1; i <= 4; ++i) {
        // Position -1 means one step further, so the bar reads 1, 2, 3, 4. The owner stays
        // disabled until the fifth step reaches the maximum.
        StepProgress(QString("步骤%1").arg(i), -1);
        ASSERT_FALSE(w.isNull());
        EXPECT_EQ(w->progress->value(), i);
        EXPECT_FALSE(owner.isEnabled());
    }
    StepProgress("完成", -1);
    EXPECT_TRUE(frm_Progress.isNull());
    EXPECT_TRUE(owner.isEnabled());
    flushDeletes();
    EXPECT_TRUE(w.isNull());
}

TEST_F(PiecesTest, MinusTwoEndsEarlyAndADeadOwnerIsSafe) {
    QWidget owner;
    ShowProgress(&owner, "a", "b", 100);
    // A position of zero or more is taken as the value itself: the bar jumps straight to 40. The
    // -2 below then ends it with 60 steps to go and enables the owner again.
    StepProgress("c", 40);
    ASSERT_FALSE(frm_Progress.isNull());
    EXPECT_EQ(frm_Progress->progress->value(), 40);
    StepProgress("d", -2);
    EXPECT_TRUE(frm_Progress.isNull());
    EXPECT_TRUE(owner.isEnabled());

    auto* doomed = new QWidget;
    ShowProgress(doomed, "a", "b", 3);
    ASSERT_FALSE(frm_Progress.isNull());
    delete doomed;  // takes its progress window along
    EXPECT_TRUE(frm_Progress.isNull());
    // With the window gone a step is ignored, and the null pointer lets the next ShowProgress open
    // a new window instead of refusing it as a second one.
    StepProgress("e", -1);
    QWidget next;
    ShowProgress(&next, "again", "again", 2);
    EXPECT_FALSE(frm_Progress.isNull());
    // Ends the window while its owner still lives, so no progress window is left in the global for
    // the next test.
    StepProgress("f", -2);
}

TEST_F(PiecesTest, InfoWindowListsLinesUnderItsTitle) {
    Tfrm_Info dlg;
    const QStringList l = {"第1行有误", "第2行有误"};
    // The second argument goes to the label above the text, not to the window title, which is
    // fixed. A null list gives an empty memo, and an empty heading falls back to a default label,
    // as the second dialog shows.
    dlg.Fill(&l, "导入信息提示");
    EXPECT_EQ(dlg.windowTitle(), QString("信息提示"));
    EXPECT_EQ(dlg.pnlText->text(), QString("导入信息提示"));
    EXPECT_EQ(dlg.mmo->toPlainText(), QString("第1行有误\n第2行有误"));
    Tfrm_Info plain;
    plain.Fill(nullptr, "");
    EXPECT_EQ(plain.pnlText->text(), QString("提示信息："));
    EXPECT_TRUE(plain.mmo->toPlainText().isEmpty());
    // ShowInfo blocks in its own event loop, so the click has to be scheduled beforehand. The zero
    // timer fires inside that loop and finds the dialog as the active modal widget; without it the
    // test would hang.
    QTimer::singleShot(0, [] {
        if (auto* w = qobject_cast<Tfrm_Info*>(QApplication::activeModalWidget())) w->btnOK->click();
    });
    Tfrm_Info::ShowInfo(&l, "x");  // returns once OK is pressed
}

// Batch work over every row: the grid's sort is dropped first so rows keep their place while they
// change, every row is seen once in natural order, and controls and the progress window come back
// also when a step fails or cancels.
TEST_F(PiecesTest, RowWalkerSeesEveryRowInPlaceAndCleansUpOnFailure) {
    QList<QVariantList> rows;
    // The codes fall from 1000 to 751, one per row. 250 rows are enough for the failing walk below
    // to stop well inside the data.
    for (int i = 0; i < 250; ++i) rows << QVariantList{QString::number(1000 - i), 0};
    ClientDataSet* cds =
        makeDataSet(nullptr, {FieldDef{"CODE", FieldType::String}, FieldDef{"MARK", FieldType::Integer}}, rows);
    std::unique_ptr<ClientDataSet> owner(cds);
    cds->addIndex("SortIndexEh", {"CODE"});
    // The sort is active when the walk begins, so the empty index name afterwards shows that the
    // walker dropped it and did not put it back.
    cds->setIndexName("SortIndexEh");
    QStringList seen;
    RowWalker(*cds, "审核结算费用").Run([&](ClientDataSet& ds) {
        seen << ds.asString("CODE");
        ds.edit();
        ds.setValue("CODE", "0");  // would move the row under the sort
        ds.post();
        return true;
    });
    EXPECT_EQ(seen.size(), 250);
    EXPECT_EQ(seen.first(), "1000") << "natural order";
    EXPECT_TRUE(cds->indexName().isEmpty());
    EXPECT_FALSE(cds->controlsDisabled());
    EXPECT_TRUE(frm_Progress.isNull());

    int steps = 0;
    // The callback returns true for steps 1 and 2 and false for 3, so 3 of the 250 rows are
    // visited. Cancelling is not an error: Run simply returns.
    RowWalker(*cds, "x").Run([&](ClientDataSet&) { return ++steps < 3; });
    EXPECT_EQ(steps, 3) << "false cancels the walk";
    // The callback fails in the middle of the walk, once recNo passes 120. Run has to let the
    // exception through to its caller, yet enable the controls and close the progress window on
    // the way out.
    EXPECT_THROW(RowWalker(*cds, "x").Run([](ClientDataSet& ds) -> bool {
        if (ds.recNo() > 120) throw std::runtime_error("server gone");
        return true;
    }),
                 std::runtime_error);
    EXPECT_FALSE(cds->controlsDisabled());
    EXPECT_TRUE(frm_Progress.isNull());
}

class SiteSelectTest : public PiecesTest {
protected:
    // The base fixture resets the message service first. The host is registered and the lookup
    // cache cleared before the data module is made, so nothing is looked up in an earlier test's
    // host.
    void SetUp() override {
        PiecesTest::SetUp();
        host = new FakeHost;
        host->addValue("site", "总部");
        host->addDataSet("loginSite", {"SITE_NAME", "SUPERIOR_FINANCE_CENTER"}, {{"总部", "总部"}});
        SetHostMainForm(host);
        ResetHostLookupCache();
        dm_BasicData = new Tdm_BasicData;
        dm_BasicData->BindHostConnection(&server);
        server.result.fields = {FieldDef{"SITE_NAME", FieldType::String},
                                FieldDef{"SUPERIOR_FINANCE_CENTER", FieldType::String}};
        // Rows as the query orders them: other finance centers first.
        server.result.rows = {{"华东财务", "华东财务"}, {"杭州", "华东财务"},  {"宁波", "华东财务"}, {"北京", "总部"},
                              {"天津", "总部"},         {"杭州2", "华东财务"}, {"天津", "总部"}};
    }
    // The data module goes first, while the server it is bound to still exists. The host is
    // unregistered before it is deleted, so no dangling pointer stays behind as the main form.
    void TearDown() override {
        delete dm_BasicData;
        dm_BasicData = nullptr;
        SetHostMainForm(nullptr);
        delete host;
        PiecesTest::TearDown();
    }
    // Walks the tree from the top, parents before children, and returns the first node with
    // exactly this caption, or null. Group nodes match too, so a caption shared by a group and a
    // site would give the group.
    static QTreeWidgetItem* find(QTreeWidget* t, const QString& caption) {
        for (QTreeWidgetItemIterator it(t); *it; ++it)
            if ((*it)->text(0) == caption) return *it;
        return nullptr;
    }
    FakeHost* host = nullptr;
    TableServer server;
};

TEST_F(SiteSelectTest, QueryAndTwoLevelTree) {
    Tfrm_SiteSelect dlg;
    // The constructor has already sent the one query. BuildTree only arranges the rows, so changes
    // to the server's result must come before the dialog is made.
    ASSERT_EQ(server.queries.size(), 1);
    EXPECT_EQ(server.queries[0], Tfrm_SiteSelect::SiteQuery("总部"));
    EXPECT_TRUE(server.queries[0].contains("start with SITE_NAME='总部' connect by prior "));
    EXPECT_EQ(dlg.FinanceCenter, QString("总部"));
    dlg.BuildTree();
    QTreeWidget* t = dlg.fcTreeView1;
    // The rows form three runs, 华东财务, 总部 and 华东财务 again, but two groups: the last run joins the
    // first node, which is why 杭州2 is its third child.
    ASSERT_EQ(t->topLevelItemCount(), 2);
    QTreeWidgetItem* east = t->topLevelItem(0);
    EXPECT_EQ(east->text(0), QString("华东财务"));
    // A group node has no check box; its sites have one each.
    EXPECT_FALSE(east->data(0, Qt::CheckStateRole).isValid());
    EXPECT_FALSE(east->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(east->child(0)->data(0, Qt::CheckStateRole).isValid());
    // The finance center itself is only the group; a group met again gets its late site.
    ASSERT_EQ(east->childCount(), 3);
    EXPECT_EQ(east->child(0)->text(0), QString("杭州"));
    EXPECT_EQ(east->child(2)->text(0), QString("杭州2"));
    QTreeWidgetItem* hq = t->topLevelItem(1);
    ASSERT_EQ(hq->childCount(), 2);  // 天津 once
    EXPECT_EQ(hq->child(1)->text(0), QString("天津"));
}

TEST_F(SiteSelectTest, TickingAGroupTicksItsSitesAndChoosingGivesTheList) {
    Tfrm_SiteSelect dlg;
    dlg.BuildTree();
    QTreeWidgetItem* east = dlg.fcTreeView1->topLevelItem(0);
    EXPECT_FALSE(east->isExpanded());
    dlg.SetTicked(east, true);
    EXPECT_TRUE(east->isExpanded());
    for (int i = 0; i < east->childCount(); ++i) EXPECT_EQ(east->child(i)->checkState(0), Qt::Checked);
    dlg.SetTicked(east, false);
    for (int i = 0; i < east->childCount(); ++i) EXPECT_EQ(east->child(i)->checkState(0), Qt::Unchecked);
    find(dlg.fcTreeView1, "宁波")->setCheckState(0, Qt::Checked);
    find(dlg.fcTreeView1, "北京")->setCheckState(0, Qt::Checked);
    dlg.Button1Click();
    // Names stand in tree order with a semicolon before, between and after them, so each name is
    // enclosed by two semicolons.
    EXPECT_EQ(Tfrm_SiteSelect::Result, QString(";宁波;北京;"));
}

TEST_F(SiteSelectTest, InvertFlipsEveryNodeAndTickAllIncludesGroups) {
    Tfrm_SiteSelect dlg;
    dlg.BuildTree();
    find(dlg.fcTreeView1, "杭州")->setCheckState(0, Qt::Checked);
    dlg.Button3Click();
    EXPECT_EQ(find(dlg.fcTreeView1, "杭州")->checkState(0), Qt::Unchecked);
    dlg.Button1Click();
    // Inverting also gives the groups a check state, though they show no box, and ticked groups
    // enter the result. Of the seven nodes, two groups and five sites, the six other than 杭州 are
    // listed.
    EXPECT_EQ(Tfrm_SiteSelect::Result, QString(";华东财务;宁波;杭州2;总部;北京;天津;"));
    Tfrm_SiteSelect dlg2;
    dlg2.BuildTree();
    dlg2.Button4Click();
    dlg2.Button1Click();
    EXPECT_EQ(Tfrm_SiteSelect::Result, QString(";华东财务;杭州;宁波;杭州2;总部;北京;天津;"));
}

TEST_F(SiteSelectTest, LocateByExactNameOnly) {
    Tfrm_SiteSelect dlg;
    dlg.BuildTree();
    dlg.show();
    // The blanks around the name are trimmed before the comparison, so this input finds its site
    // without a message.
    dlg.Edit1->setText(" 宁波 ");
    dlg.Edit1Enter();
    ASSERT_NE(dlg.fcTreeView1->currentItem(), nullptr);
    EXPECT_EQ(dlg.fcTreeView1->currentItem()->text(0), QString("宁波"));
    EXPECT_TRUE(MessageService::instance().log().isEmpty());
    MessageService::instance().queueAnswer(MessageService::Button::Ok);
    // 宁 is the beginning of 宁波 but no node's full name, so it must not match. After the message
    // the text is left selected, ready to be typed over.
    dlg.Edit1->setText("宁");
    dlg.Edit1Enter();
    const auto& log = MessageService::instance().log();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].text, QString("详细：站点\"宁\"不存在树形列表中！"));
    EXPECT_EQ(log[0].caption, QString("站点选择"));
    EXPECT_EQ(log[0].icon, MessageService::Icon::Warning);
    EXPECT_EQ(dlg.Edit1->selectedText(), QString("宁"));
}

TEST_F(SiteSelectTest, EmptyTreeChoosesNothingAndExpandToggles) {
    server.result.rows.clear();
    // Result is static and outlives a dialog. The constructor has to clear it, or a caller would
    // read the previous choice after a dialog that chose nothing.
    Tfrm_SiteSelect::Result = "old";
    Tfrm_SiteSelect dlg;
    EXPECT_TRUE(Tfrm_SiteSelect::Result.isEmpty());
    dlg.BuildTree();
    EXPECT_EQ(dlg.fcTreeView1->topLevelItemCount(), 0);
    dlg.Edit1->setText("x");
    dlg.Edit1Enter();  // nothing to look in: no message
    // With nothing ticked the result is an empty string, not a lone semicolon, so isEmpty() is
    // enough to detect it.
    dlg.Button1Click();
    EXPECT_TRUE(Tfrm_SiteSelect::Result.isEmpty());
    dlg.SpeedButton1Click();
    EXPECT_EQ(dlg.SpeedButton1->text(), QString("收缩"));
    dlg.SpeedButton1Click();
    EXPECT_EQ(dlg.SpeedButton1->text(), QString("展开"));
}

}  // namespace
