// SetFlagOnSelectedRows and ResolveLookupText on real widgets over in-memory data sets.
#include "ucommon.h"

#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/messageservice.h>

#include <QApplication>

#include <gtest/gtest.h>

using platform::ClientDataSet;
using platform::FieldDef;
using platform::FieldType;

namespace {

// Row values are matched to fields by position, so a row may be shorter than the field list but
// not longer.
void fill(ClientDataSet& cds, const QList<FieldDef>& fields, const QList<QVariantList>& rows) {
    cds.createDataSet(fields);
    for (const QVariantList& row : rows) {
        cds.append();
        for (int i = 0; i < row.size(); ++i) cds.setValue(fields.at(i).name, row.at(i));
        cds.post();
    }
    // Merging the change log makes the filled rows the base data, so changeCount() later counts
    // only what a test changes itself.
    cds.mergeChangeLog();
}

// Reads by row index instead of moving the cursor, so it can be called between two steps of a
// test.
QList<qint64> flags(ClientDataSet& cds) {
    QList<qint64> out;
    for (int row = 0; row < cds.recordCount(); ++row)
        out.append(cds.valueAt(row, cds.fieldIndex("BL_SELECT")).toLongLong());
    return out;
}

class WidgetHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MessageService::reset();
        platform::MessageService::instance().setStrict(true);
        fill(cds, {FieldDef{"SITE_NAME", FieldType::String}, FieldDef{"BL_SELECT", FieldType::Integer}},
             {{"A", 0}, {"B", 1}, {"C", 1}, {"D", 0}});
        source.setDataSet(&cds);
        grid.setDataSource(&source);
    }
    void TearDown() override {
        // Read before the reset, which would otherwise discard what the test recorded.
        EXPECT_FALSE(platform::MessageService::instance().failed());
        platform::MessageService::reset();
    }

    // Members are destroyed in reverse order: the grid goes before its source and the source
    // before the data set it points to.
    ClientDataSet cds;
    platform::DataSource source;
    platform::DBGridEh grid;
};

TEST_F(WidgetHelpers, ModeTwoTogglesTheSelectedRowsOnly) {
    grid.setRowSelected(0, true);
    grid.setRowSelected(1, true);
    grid.setRowSelected(2, true);
    // Mode 2 inverts the flag: A, B and C go from 0, 1, 1 to 1, 0, 0, while unselected D keeps its
    // 0.
    SetFlagOnSelectedRows(grid, "BL_SELECT", 2);
    EXPECT_EQ(flags(cds), (QList<qint64>{1, 0, 0, 0}));
    EXPECT_EQ(cds.changeCount(), 3);
    EXPECT_FALSE(cds.controlsDisabled());
}

TEST_F(WidgetHelpers, FixedModesAndUnknownModes) {
    grid.setRowSelected(3, true);
    grid.setRowSelected(0, true);
    SetFlagOnSelectedRows(grid, "BL_SELECT", 1);
    EXPECT_EQ(flags(cds), (QList<qint64>{1, 1, 1, 1}));
    // The selection survives the first call, so mode 0 clears A and D again and leaves B and C at
    // their initial 1.
    SetFlagOnSelectedRows(grid, "BL_SELECT", 0);
    EXPECT_EQ(flags(cds), (QList<qint64>{0, 1, 1, 0}));
    SetFlagOnSelectedRows(grid, "BL_SELECT", 7);
    EXPECT_EQ(flags(cds), (QList<qint64>{0, 1, 1, 0}));
}

TEST_F(WidgetHelpers, AbandonedPostStopsTheWalkAndRestoresControls) {
    // Returning false refuses the post; here only row B is refused.
    cds.beforePost = [](ClientDataSet& d) { return d.asString("SITE_NAME") != "B"; };
    grid.setRowSelected(0, true);
    grid.setRowSelected(1, true);
    grid.setRowSelected(2, true);
    // A is posted before B's refusal throws, so A ends at 1 while B and C show the 1 they started
    // with.
    EXPECT_ANY_THROW(SetFlagOnSelectedRows(grid, "BL_SELECT", 1));
    EXPECT_FALSE(cds.controlsDisabled());
    cds.beforePost = nullptr;
    // Drops the edit left open on B, once the hook is gone.
    cds.cancel();
    EXPECT_EQ(flags(cds), (QList<qint64>{1, 1, 1, 0}));
}

class LookupResolve : public ::testing::Test {
protected:
    void SetUp() override {
        fill(list, {FieldDef{"SITE_NAME", FieldType::String}, FieldDef{"SITE_CODE", FieldType::String}},
             {{"上海", "021"}, {"北京", "010"}});
        fill(bound, {FieldDef{"SITE_NAME", FieldType::String}}, {{"x"}});
        source.setDataSet(&bound);
        combo.setListSource(&list);
        combo.setKeyField("SITE_NAME");
        combo.setListField("SITE_NAME");
        combo.setIndexField("SITE_CODE");
    }

    ClientDataSet list;
    ClientDataSet bound;
    platform::DataSource source;
    platform::DBLookupComboboxEh combo;
};

TEST_F(LookupResolve, FreeComboTakesAnExactMatchOrClears) {
    // 021 is the SITE_CODE of 上海, so the index field finds the row and the list field supplies the
    // text.
    combo.setText("021");
    ResolveLookupText(combo);
    EXPECT_EQ(combo.text(), QStringLiteral("上海"));
    // Only the first character of 上海: a prefix is no match, so the text is cleared.
    combo.setText("上");
    ResolveLookupText(combo);
    EXPECT_EQ(combo.text(), QString());
}

TEST_F(LookupResolve, BoundComboInBrowseStateChangesNothing) {
    combo.setDataSource(&source);
    combo.setDataField("SITE_NAME");
    combo.setText("nowhere");
    ResolveLookupText(combo);
    EXPECT_EQ(combo.text(), QStringLiteral("nowhere"));
}

TEST_F(LookupResolve, BoundComboInEditStateClearsUnknownText) {
    combo.setDataSource(&source);
    combo.setDataField("SITE_NAME");
    // The edit state is the only difference from the browse test, where the same unknown text
    // stays.
    bound.edit();
    combo.setText("010");
    ResolveLookupText(combo);
    EXPECT_EQ(combo.text(), QStringLiteral("北京"));
    combo.setText("nowhere");
    ResolveLookupText(combo);
    EXPECT_EQ(combo.text(), QString());
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, because that is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
