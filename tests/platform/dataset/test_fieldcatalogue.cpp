// The field catalogue: lookup by name as forms and filters write names, and attributes
// that outlive a reopening.

#include "fieldcatalogue.h"

#include <platform/dataseterror.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Builds plain string fields in the order given, since only names and positions matter to these
// tests.
QList<FieldDef> defs(std::initializer_list<const char*> names) {
    QList<FieldDef> out;
    for (const char* n : names) out << FieldDef{QString::fromUtf8(n), FieldType::String, false, false};
    return out;
}

// A name as a caller might write it and the position it must resolve to, with -1 for no such
// field.
struct LookupCase {
    const char* name;
    int index;
};

// GoogleTest picks this overload up by argument type and prints the name in failures instead of
// the struct's raw bytes.
void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

class FieldLookup : public ::testing::TestWithParam<LookupCase> {
protected:
    // SITE_NAME appears at 0 and again at 3. The lookups expect 0, so the first of two equal names
    // wins.
    void SetUp() override { fields.setFields(defs({"SITE_NAME", "bl_select", "余额", "SITE_NAME"})); }
    FieldCatalogue fields;
};

TEST_P(FieldLookup, FindsByNameWithoutRegardToCaseOrBlanks) {
    const LookupCase& c = GetParam();
    EXPECT_EQ(fields.indexOf(QString::fromUtf8(c.name)), c.index) << c.name;
    // The UTF-8 lookup is a separate entry point and must agree with the QString one for every
    // case, Chinese names included.
    EXPECT_EQ(fields.indexOfUtf8(c.name), c.index) << c.name;
}

// Trailing blanks and letter case are ignored, but the whole name must match: SITE does not find
// SITE_NAME.
INSTANTIATE_TEST_SUITE_P(Names, FieldLookup,
                         ::testing::Values(LookupCase{"SITE_NAME", 0}, LookupCase{"site_name", 0},
                                           LookupCase{"Site_Name  ", 0}, LookupCase{"BL_SELECT", 1},
                                           LookupCase{"余额", 2}, LookupCase{"SITE", -1}, LookupCase{"", -1}));

TEST(FieldCatalogue, ListsAndIndexesAreCheckedInTheClerksWords) {
    FieldCatalogue fields;
    fields.setFields(defs({"GUID", "REMARK"}));
    // The result follows the order of the list and not that of the fields: remark is field 1 and
    // GUID field 0. The blank after the first semicolon and the empty piece after the last are
    // skipped.
    EXPECT_EQ(fields.requireList(QStringLiteral("remark; GUID;")), (std::vector<int>{1, 0}));
    try {
        fields.requireList(QStringLiteral("GUID;NO_SUCH"));
        // Reached only if nothing was thrown, which would otherwise let the test pass without
        // checking the message.
        FAIL();
    } catch (const DataSetError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("字段\"NO_SUCH\"不存在"));
    }
    // A list that names no field at all is an error, not an empty result.
    EXPECT_THROW(fields.requireList(QStringLiteral(" ; ")), DataSetError);
    // With two fields the valid positions are 0 and 1.
    EXPECT_THROW(fields.checkIndex(2), DataSetError);
    EXPECT_THROW(fields.setVisible(-1, false), DataSetError);
    EXPECT_NO_THROW(fields.checkIndex(1));
}

TEST(FieldCatalogue, AttributesStayWithTheirNameAcrossReopenings) {
    FieldCatalogue fields;
    fields.setFields(defs({"SITE_NAME", "CONFIRM_MONEY", "CUR_MONEY"}));
    // Until a label is set, the field name serves as the label.
    EXPECT_EQ(fields.label(1), QStringLiteral("CONFIRM_MONEY"));
    fields.setLabel(1, QStringLiteral("余额"));
    fields.setFormat(1, QStringLiteral("#,##0.00"));
    fields.setVisible(2, false);
    fields.setReadOnly(0, true);

    // Reopened with other columns in another order: each attribute follows its name.
    fields.setFields(defs({"cur_money", "OTHER", "CONFIRM_MONEY"}));
    // cur_money takes up the hidden state set on CUR_MONEY, although both its case and its
    // position changed.
    EXPECT_FALSE(fields.attr(0).visible);
    // OTHER is new and starts from the defaults; it must not inherit what position 1 held before.
    EXPECT_TRUE(fields.attr(1).visible);
    EXPECT_FALSE(fields.attr(1).readOnly);
    EXPECT_EQ(fields.label(2), QStringLiteral("余额"));
    EXPECT_EQ(fields.attr(2).format, QStringLiteral("#,##0.00"));
    EXPECT_EQ(fields.label(1), QStringLiteral("OTHER"));

    fields.setFields(defs({"SITE_NAME"}));
    // SITE_NAME was missing from the second set of fields, so its read-only mark had to outlast a
    // catalogue without it.
    EXPECT_TRUE(fields.attr(0).readOnly) << "kept while the field was away";
}

}  // namespace
