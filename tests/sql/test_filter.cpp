// Client data set filters: the forms' texts, Oracle comparison rules, unknown fields.
#include <gtest/gtest.h>

#include <map>

#include "sqlt/filter.h"

namespace {

// A field holding monostate exists and is NULL, while nullopt means that there is no such field;
// the filter answers the first with an unknown comparison and the second with an error.
class MapRow : public sqlt::RowAccessor {
public:
    explicit MapRow(std::map<std::string, sqlt::Value> f) : fields_(std::move(f)) {}
    // The map sorts by exact case, so find() would miss TYPE for the key type, and the keys are
    // compared in turn instead. The size check comes first because std::equal reads as many
    // characters of name as k has.
    std::optional<sqlt::Value> field(std::string_view name) const override {
        // case-insensitive, as a data set's fields are
        for (const auto& [k, v] : fields_)
            if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                    return std::tolower(a) == std::tolower(b);
                }))
                return v;
        return std::nullopt;
    }

private:
    std::map<std::string, sqlt::Value> fields_;
};

// bl_select is text here and an integer in kBranch, so one filter text meets both types. The empty
// remark here stands against a filled one there.
const MapRow kCenter({{"type", std::string("财务中心")},
                      {"SITE_NAME", std::string("A")},
                      {"SUPERIOR_FINANCE_CENTER", std::string("x")},
                      {"BL_INPUT", int64_t{1}},
                      {"SUM_NAME", std::string("x")},
                      {"bl_select", std::string("1")},
                      {"money", 12.5},
                      {"remark", std::string("")},
                      {"none", std::monostate{}}});
const MapRow kBranch({{"type", std::string("二级财务中心")},
                      {"SITE_NAME", std::string("C")},
                      {"SUPERIOR_FINANCE_CENTER", std::string("y")},
                      {"BL_INPUT", int64_t{0}},
                      {"SUM_NAME", std::string("x")},
                      {"bl_select", int64_t{0}},
                      {"money", -3.0},
                      {"remark", std::string("r")},
                      {"none", std::monostate{}}});

// An expected false covers both a false and an unknown result, as a row matches only when the
// condition is true.
struct FilterCase {
    const char* text;
    bool center;
    bool branch;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the filter text for a
// parameter instead of its raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.text;
}

class Filters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(Filters, MatchLikeOracle) {
    const FilterCase& c = GetParam();
    auto f = sqlt::Filter::compile(c.text);
    EXPECT_EQ(f->matches(kCenter), c.center) << c.text;
    EXPECT_EQ(f->matches(kBranch), c.branch) << c.text;
}

// In the first OR case each row passes by its own half. BETWEEN -5 and 0 takes -3 but not 12.5.
// upper(site_name) = 'a' is false for A because comparison respects case, and || binds tighter
// than =, so A and 财务中心 are joined before the test.
INSTANTIATE_TEST_SUITE_P(
    FormTexts, Filters,
    ::testing::Values(FilterCase{"type='财务中心' ", true, false},
                      FilterCase{"SUPERIOR_FINANCE_CENTER='x' OR type='二级财务中心' ", true, true},
                      FilterCase{"site_name in ('A','B')", true, false},
                      FilterCase{"BL_INPUT=1 and SUM_NAME='x' ", true, false},
                      FilterCase{"bl_select=1", true, false},  // numeric text compared with a number converts
                      FilterCase{"  SITE_NAME<>'x'", true, true}, FilterCase{"site_name not in ('A')", false, true},
                      FilterCase{"money > 10", true, false}, FilterCase{"money between -5 and 0", false, true},
                      FilterCase{"remark = ''", false, false},  // '' is NULL: never equal
                      FilterCase{"remark is null", true, false}, FilterCase{"none = none or none <> 'a'", false, false},
                      FilterCase{"not (none = 1)", false, false},  // NOT of unknown stays unknown
                      FilterCase{"none is null and nvl(none, 'z') = 'z'", true, true},
                      FilterCase{"type like '%财务中心'", true, true},
                      FilterCase{"type like '二级%' or upper(site_name) = 'a'", false, true},
                      FilterCase{"SITE_NAME || type = 'A财务中心'", true, false},
                      FilterCase{"site_name > 'B'", false, true}));

// type='x' is false for this row, so the right side of the OR has to be read. The offset counts
// from 1: twelve characters precede nosuch, which gives 13.
TEST(Filter, UnknownFieldIsNamed) {
    auto f = sqlt::Filter::compile("type='x' or nosuch = 1");
    try {
        // Compiling accepts the name, since the fields are known only once there is a row.
        f->matches(kBranch);
        FAIL();
    } catch (const sqlt::SqlError& e) {
        EXPECT_EQ(e.token(), "nosuch");
        EXPECT_EQ(e.offset(), 13u);
        EXPECT_NE(std::string(e.what()).find("nosuch"), std::string::npos);
    }
}

// Both operands are missing from the row, so the error shows which was read first; an evaluation
// from the right would name second_missing.
TEST(Filter, TheFirstUnknownFieldFromTheLeftIsNamed) {
    for (const char* text : {"first_missing = second_missing", "first_missing || second_missing = 'x'"}) {
        auto f = sqlt::Filter::compile(text);
        try {
            f->matches(kBranch);
            FAIL() << text;
        } catch (const sqlt::SqlError& e) {
            EXPECT_EQ(e.token(), "first_missing") << text;
        }
    }
}

// The texts are, in order, a missing operand, an unclosed string, a dangling AND, an empty text, a
// sub-query and a second statement. Empty text is an error, not a filter that lets all rows pass.
TEST(Filter, BadTextIsRefusedAtCompile) {
    EXPECT_THROW(sqlt::Filter::compile("type = "), sqlt::SqlError);
    EXPECT_THROW(sqlt::Filter::compile("type = 'x"), sqlt::SqlError);
    EXPECT_THROW(sqlt::Filter::compile("type = 'x' and"), sqlt::SqlError);
    EXPECT_THROW(sqlt::Filter::compile(""), sqlt::SqlError);
    EXPECT_THROW(sqlt::Filter::compile("exists (select 1 from dual)"), sqlt::SqlError);
    EXPECT_THROW(sqlt::Filter::compile("type = 'a'; delete"), sqlt::SqlError);
}

}  // namespace
