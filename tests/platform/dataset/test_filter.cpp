// Filters as the forms write them, evaluated by the translator's expression parser.

#include <platform/clientdataset.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Five sites with their types, superiors and flags, built afresh on every call so that no test
// sees another's edits.
DataPacket sites() {
    DataPacket p;
    p.fields = {{QStringLiteral("SITE_NAME"), FieldType::String, false, false},
                {QStringLiteral("TYPE"), FieldType::String, false, false},
                {QStringLiteral("SUPERIOR_FINANCE_CENTER"), FieldType::String, false, false},
                {QStringLiteral("BL_INPUT"), FieldType::Integer, false, false},
                {QStringLiteral("SUM_NAME"), FieldType::String, false, false},
                {QStringLiteral("bl_select"), FieldType::Integer, false, false},
                {QStringLiteral("START_DATE"), FieldType::DateTime, false, false}};
    // The last argument sets bl_select and also the date: 0 gives 2024-01-01 12:00 and 1 gives
    // 2024-01-02 12:00. A date filter can therefore pick the same rows as bl_select=1.
    auto row = [](const char* name, const char* type, const char* fc, int input, const char* sum, int sel) {
        return DataPacket::Record{
            {QString::fromUtf8(name), QString::fromUtf8(type), QString::fromUtf8(fc), qint64(input),
             QString::fromUtf8(sum), qint64(sel), QDateTime(QDate(2024, 1, 1 + sel), QTime(12, 0))},
            UpdateStatus::Unmodified,
            {},
            0};
    };
    p.records = {row("revu", "财务中心", "", 1, "收入", 0), row("华东财务", "财务中心", "revu", 1, "收入", 1),
                 row("上海二级", "二级财务中心", "华东财务", 0, "支出", 0),
                 row("浦东站", "网点", "华东财务", 1, "收入", 1), row("x", "网点", "上海二级", 0, "支出", 0)};
    return p;
}

// A filter text and the site names it must leave visible, in stored order.
struct FilterCase {
    const char* filter;
    QStringList expected;
};

class FormFilters : public ::testing::TestWithParam<FilterCase> {};

// Walking with the cursor and asking for the count are separate ways to see the filtered rows, and
// both must agree.
TEST_P(FormFilters, SelectTheRowsTheFormsExpect) {
    ClientDataSet cds;
    cds.setData(sites());
    cds.setFilter(QString::fromUtf8(GetParam().filter));
    cds.setFiltered(true);
    QStringList names;
    for (cds.first(); !cds.eof(); cds.next()) names << cds.asString(QStringLiteral("SITE_NAME"));
    EXPECT_EQ(names, GetParam().expected) << GetParam().filter;
    EXPECT_EQ(cds.recordCount(), GetParam().expected.size());
}

// Names match whatever their case, and surrounding blanks do no harm. Equality takes the whole
// value, so type='财务中心' leaves out 上海二级, whose type merely ends that way. In the OR case 上海二级
// passes by its type and 浦东站 by its superior.
INSTANTIATE_TEST_SUITE_P(
    Forms, FormFilters,
    ::testing::Values(FilterCase{"type='财务中心' ", {"revu", "华东财务"}},
                      FilterCase{"SUPERIOR_FINANCE_CENTER='华东财务' OR type='二级财务中心' ", {"上海二级", "浦东站"}},
                      FilterCase{"site_name in ('revu','x')", {"revu", "x"}},
                      FilterCase{"BL_INPUT=1 and SUM_NAME='收入' ", {"revu", "华东财务", "浦东站"}},
                      FilterCase{"bl_select=1", {"华东财务", "浦东站"}},
                      FilterCase{"  SITE_NAME<>'x'", {"revu", "华东财务", "上海二级", "浦东站"}},
                      FilterCase{"SUPERIOR_FINANCE_CENTER=''", {}}));

class FilteredDataSet : public ::testing::Test {
protected:
    // Each test starts with all five rows and no filter.
    void SetUp() override { cds.setData(sites()); }
    ClientDataSet cds;
};

TEST_F(FilteredDataSet, CountsCopiesAndEditsSeeOnlyMatchingRows) {
    cds.last();
    // Marks x, whose bl_select is 0, so the filter set next hides the very record the cursor
    // stands on.
    const Bookmark x = cds.bookmark();
    cds.setFilter(QStringLiteral("bl_select=1"));
    cds.setFiltered(true);
    ASSERT_EQ(cds.recordCount(), 2);
    // The current record was filtered out, so the cursor moved to the first visible one.
    EXPECT_EQ(cds.recNo(), 1);
    EXPECT_FALSE(cds.gotoBookmark(x)) << "a filtered-out record cannot be reached";
    // Valid means that the record still exists, even while the filter keeps it out of reach.
    EXPECT_TRUE(cds.bookmarkValid(x));

    ClientDataSet copy;
    // Data taken from a filtered set holds just the visible rows: two here, not five.
    copy.setData(cds.data());
    EXPECT_EQ(copy.recordCount(), 2);

    // A posted edit that no longer matches leaves the visible rows.
    cds.edit();
    // The cursor is on 华东财务; changing its flag from 1 to 0 makes it fail the filter once posted.
    cds.setValue(QStringLiteral("BL_SELECT"), 0);
    cds.post();
    EXPECT_EQ(cds.recordCount(), 1);
    // The cursor passes to the remaining visible row instead of staying on the one that vanished.
    EXPECT_EQ(cds.asString(QStringLiteral("SITE_NAME")), QStringLiteral("浦东站"));
    // Hiding the edited row does not drop its change, which still waits to be applied.
    EXPECT_EQ(cds.changeCount(), 1);

    // The audit pattern: filter, walk, always switch the filter off again.
    cds.setFiltered(false);
    // The edit removed 华东财务 from view only; without the filter all five records are back.
    EXPECT_EQ(cds.recordCount(), 5);
    EXPECT_TRUE(cds.gotoBookmark(x));
    EXPECT_EQ(cds.asString(QStringLiteral("SITE_NAME")), QStringLiteral("x"));
}

TEST_F(FilteredDataSet, DatesCompareAsTextAndBadFiltersKeepTheOldOne) {
    // The literal has the full date and time form, and two rows carry that moment, the ones with
    // bl_select 1.
    cds.setFilter(QStringLiteral("START_DATE='2024-01-02 12:00:00'"));
    cds.setFiltered(true);
    EXPECT_EQ(cds.recordCount(), 2);
    // The text is parsed before it replaces anything, so a syntax error leaves both the filter and
    // the visible rows as they were.
    EXPECT_THROW(cds.setFilter(QStringLiteral("type = = 'x'")), DataSetError);
    EXPECT_EQ(cds.filter(), QStringLiteral("START_DATE='2024-01-02 12:00:00'"));
    EXPECT_EQ(cds.recordCount(), 2);
    // A filter naming a field the rows lack is refused when it is applied.
    EXPECT_THROW(cds.setFilter(QStringLiteral("NO_SUCH_FIELD=1")), DataSetError);
    EXPECT_EQ(cds.recordCount(), 2);
    cds.setFiltered(false);
    // While filtering is off, a new text is checked for syntax only, so the unknown field goes
    // unnoticed until filtering is switched on.
    cds.setFilter(QStringLiteral("NO_SUCH_FIELD=1"));
    EXPECT_THROW(cds.setFiltered(true), DataSetError);
    // The failed switch leaves filtering off and all rows visible, not halfway between the two
    // states.
    EXPECT_FALSE(cds.filtered());
    EXPECT_EQ(cds.recordCount(), 5);
}

}  // namespace
