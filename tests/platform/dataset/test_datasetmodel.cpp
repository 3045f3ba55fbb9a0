// The grid's item model over a client data set, checked by Qt's own model tester.

#include <platform/datasetmodel.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// File-level because qInstallMessageHandler takes a plain function pointer, so the handler has no
// fixture object to write to.
QStringList g_modelWarnings;

// Keeps warnings and worse from the model tester's logging category. Everything else is dropped,
// not passed to the previous handler, so other log output is silent while a test runs.
void collectWarnings(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (type != QtDebugMsg && type != QtInfoMsg && ctx.category && QByteArray(ctx.category).startsWith("qt.modeltest"))
        g_modelWarnings << msg;
}

DataPacket accounts() {
    DataPacket p;
    p.fields = {{QStringLiteral("SITE_NAME"), FieldType::String, true, true},
                {QStringLiteral("BL_OPEN"), FieldType::Integer, true, false},
                {QStringLiteral("CONFIRM_MONEY"), FieldType::Float, true, false},
                {QStringLiteral("START_DATE"), FieldType::DateTime, true, false},
                {QStringLiteral("CUR_MONEY"), FieldType::Float, true, false}};
    p.updateTable = QStringLiteral("TAB_BALANCE_ACCOUNT");
    const QDateTime d(QDate(2024, 1, 2), QTime(3, 4, 5));
    // The values are picked for the checks below: 1234.5 needs a thousands separator, -20 sorts
    // under 0, and the third row has a null date.
    p.records = {{{QStringLiteral("甲站"), qint64(1), 1234.5, d, 1.0}, UpdateStatus::Unmodified, {}, 0},
                 {{QStringLiteral("乙站"), qint64(0), -20.0, d, 2.0}, UpdateStatus::Unmodified, {}, 0},
                 {{QStringLiteral("丙站"), qint64(1), 0.0, QVariant(), 3.0}, UpdateStatus::Unmodified, {}, 0}};
    return p;
}

// Runs each test with a model tester attached, so a test also fails when the model breaks Qt's
// item model contract, even if its own expectations hold.
class ModelTest : public ::testing::Test {
protected:
    // The handler goes in before the tester is built, because the tester examines the model in its
    // constructor and those warnings must be caught too. Data is loaded first so that this
    // examination sees three rows.
    void SetUp() override {
        g_modelWarnings.clear();
        previous = qInstallMessageHandler(collectWarnings);
        cds.setData(accounts());
        tester =
            std::make_unique<QAbstractItemModelTester>(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    // The tester goes first so it can't report through a handler that is already gone. Warnings
    // are judged last, after the whole test body has run.
    void TearDown() override {
        tester.reset();
        qInstallMessageHandler(previous);
        EXPECT_TRUE(g_modelWarnings.isEmpty()) << g_modelWarnings.join('\n').toStdString();
    }
    // Null and invalid values both become an empty string here, so tests that must tell them apart
    // call isValid() on the variant instead.
    QString cell(int row, int col) { return model.data(model.index(row, col)).toString(); }

    ClientDataSet cds;
    // Declared after cds because it holds its address; reverse destruction order then takes the
    // model down before the data set.
    DataSetModel model{&cds};
    std::unique_ptr<QAbstractItemModelTester> tester;
    QtMessageHandler previous = nullptr;
};

TEST_F(ModelTest, ColumnsFollowVisibleFieldsOrTheGridsList) {
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 5);
    cds.fieldByName(QStringLiteral("CUR_MONEY")).setVisible(false);
    cds.fieldByName(QStringLiteral("CONFIRM_MONEY")).setDisplayFormat(QStringLiteral("#,##0.00"));
    cds.fieldByName(QStringLiteral("CONFIRM_MONEY")).setDisplayLabel(QStringLiteral("余额"));
    model.useFieldColumns();
    // Five fields less the hidden CUR_MONEY. That field is last, so CONFIRM_MONEY stays at column
    // 2.
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("余额"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("1,234.50"));
    // The role's value may also carry vertical alignment bits, so only the right-align bit is
    // compared.
    EXPECT_EQ(model.data(model.index(0, 2), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));

    GridColumn open;
    // Lower case on purpose: the column must still bind to BL_OPEN, which the check states below
    // prove.
    open.fieldName = QStringLiteral("bl_open");
    open.title = QStringLiteral("启用");
    open.checkBox = true;
    GridColumn site;
    site.fieldName = QStringLiteral("SITE_NAME");
    site.title = QStringLiteral("开户网点");
    site.readOnly = true;
    GridColumn date;
    date.fieldName = QStringLiteral("START_DATE");
    // In this format mm is the month and nn the minutes: 2 January 2024, 03:04:05 gives 01 for mm
    // and 04 for nn.
    date.displayFormat = QStringLiteral("yyyy-mm-dd hh:nn:ss");
    GridColumn kind;  // unbound: the grid fills it through its cell hooks
    kind.title = QStringLiteral("网点类型");
    model.setColumns({open, site, date, kind});
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("开户网点"));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(model.data(model.index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_FALSE(model.data(model.index(0, 0)).isValid()) << "a check box column shows no text";
    EXPECT_EQ(cell(0, 2), QStringLiteral("2024-01-02 03:04:05"));
    EXPECT_EQ(cell(2, 2), QString());
    // An unbound column yields an invalid variant, leaving the cell for the grid to fill.
    EXPECT_FALSE(model.data(model.index(2, 3)).isValid());
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, 3)) & Qt::ItemIsEditable);
    EXPECT_EQ(model.columnOfField(QStringLiteral("start_date")), 2);

    // A read-only data set overrides the column, which is not read-only itself.
    cds.setReadOnly(true);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
}

TEST_F(ModelTest, EditsGoThroughTheDataSetAndPostWhenTheRowChanges) {
    GridColumn open;
    open.fieldName = QStringLiteral("BL_OPEN");
    open.checkBox = true;
    GridColumn money;
    money.fieldName = QStringLiteral("CONFIRM_MONEY");
    model.setColumns({open, money});
    int posts = 0;
    cds.afterPost = [&](ClientDataSet&) { ++posts; };
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy current(&model, &DataSetModel::currentRowChanged);

    // Editing a cell first moves the data set to that row, then opens the edit. Model rows count
    // from 0 and recNo from 1, so row 1 is record 2.
    ASSERT_TRUE(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(cds.state(), DataSetState::Edit);
    EXPECT_EQ(cds.recNo(), 2);
    EXPECT_EQ(cds.asInteger(QStringLiteral("BL_OPEN")), 1);
    EXPECT_GE(changed.count(), 1);
    EXPECT_GE(current.count(), 1);
    EXPECT_EQ(posts, 0);
    ASSERT_TRUE(model.setData(model.index(1, 1), QStringLiteral("99.5")));
    EXPECT_EQ(posts, 0) << "same row: still one edit";

    // A validation that refuses keeps the view on the edited row.
    cds.beforePost = [](ClientDataSet& ds) { return ds.asFloat(QStringLiteral("CONFIRM_MONEY")) < 50; };
    // The pending 99.5 is not below 50, so beforePost returns false, the post is refused and the
    // move fails with the edit still open.
    EXPECT_FALSE(model.setCurrentRow(0));
    EXPECT_EQ(cds.recNo(), 2);
    EXPECT_EQ(cds.state(), DataSetState::Edit);
    cds.beforePost = {};
    EXPECT_TRUE(model.setCurrentRow(0));
    // Two cells were changed, but leaving the row posts them together as one change.
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(cds.changeCount(), 1);

    QSignalSpy failed(&model, &DataSetModel::editFailed);
    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("not money")));
    EXPECT_EQ(failed.count(), 1);
    // Drops only the open edit on row 0; the change already posted on row 1 survives, as its
    // Modified status shows.
    model.revert();
    EXPECT_EQ(cds.state(), DataSetState::Browse);
    EXPECT_DOUBLE_EQ(cds.valueAt(0, cds.fieldIndex(QStringLiteral("CONFIRM_MONEY"))).toDouble(), 1234.5);
    EXPECT_EQ(model.data(model.index(1, 1), DataSetModel::UpdateStatusRole).toInt(), int(UpdateStatus::Modified));
}

TEST_F(ModelTest, StructureChangesReachTheViewAndDisabledControlsResetOnce) {
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    cds.append();
    cds.setValue(QStringLiteral("SITE_NAME"), QStringLiteral("丁站"));
    cds.post();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.rowCount(), 4);
    cds.append();
    cds.cancel();
    EXPECT_EQ(model.rowCount(), 4);
    cds.first();
    cds.deleteRecord();
    // One removal comes from cancelling the appended row, the other from the delete.
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(cell(0, 0), QStringLiteral("乙站"));

    cds.addIndex(QStringLiteral("SortIndexEh"), {QStringLiteral("CONFIRM_MONEY")}, {true});
    cds.setIndexName(QStringLiteral("SortIndexEh"));
    // Switching the index reorders all rows, so the model resets instead of reporting single
    // moves.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(cell(0, 0), QStringLiteral("丙站"));  // 0, then NULL-free -20; 丁站 has NULL money: last
    cds.last();
    cds.edit();
    // 500 beats the 0 at the top of the descending order, so posting moves this record from row 2
    // to row 0 and the current row follows it.
    cds.setValue(QStringLiteral("CONFIRM_MONEY"), 500);
    cds.post();
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(cell(0, 0), QStringLiteral("丁站"));
    EXPECT_EQ(model.currentRow(), 0);

    cds.disableControls();
    cds.first();
    for (int i = 0; i < 3; ++i) {
        cds.edit();
        // BL_OPEN is not the index key, so posting leaves the order alone and next() visits each
        // of the three rows once.
        cds.setValue(QStringLiteral("BL_OPEN"), 0);
        cds.post();
        cds.next();
    }
    cds.append();
    cds.post();
    EXPECT_EQ(model.rowCount(), 3) << "no notifications while disabled";
    cds.enableControls();
    // The three edits and the append collapse into a single reset, on top of the one from the
    // index switch.
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(model.rowCount(), 4);

    cds.close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
}

}  // namespace
