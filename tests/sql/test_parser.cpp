// Refused input: every error names where it is and what token it found.
#include <gtest/gtest.h>

#include "testdatabase.h"

using sqltest::TestDatabase;

namespace {

// One refused statement and what its error must report. The rows below fill it by position, so a
// new field belongs at the end or every row has to change.
struct BadCase {
    const char* sql;
    // An error at the end of the input points one past the last character: the 36 characters of
    // "select site_name from tab_site where" give 37. A trailing blank counts too, so the row
    // ending in "site_name = " has 49 characters and expects 50.
    size_t offset;      // 1-based character offset
    const char* token;  // offending token
    // A fragment is enough; the rest of the message may change without breaking the row.
    const char* words;  // expected in the message
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadCase. Without it a failing row would be shown as raw bytes instead of its SQL.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.sql;
}

// GoogleTest builds a new fixture for each row, so no row sees a database that another one used.
class Refused : public ::testing::TestWithParam<BadCase> {
protected:
    TestDatabase db;
};

// Shared by both tables below. The statement is only translated, never run, so the refusal has to
// come from the translator and not from the engine.
TEST_P(Refused, WithPositionAndToken) {
    const BadCase& c = GetParam();
    try {
        auto t = db.translator().translate(c.sql);
        // Reached only if nothing was thrown; the translated text then shows how the input was
        // understood. An exception of another type is not caught here and fails the test as well.
        FAIL() << "accepted: " << t->sql;
    } catch (const sqlt::SqlError& e) {
        std::string msg = e.what();
        EXPECT_EQ(e.offset(), c.offset) << msg;
        EXPECT_EQ(e.token(), c.token) << msg;
        EXPECT_NE(msg.find(c.words), std::string::npos) << msg;
        // The text search alone would be too weak, since "offset 8" is also found in "offset 80".
        // The comparison with e.offset() above settles the number; this one proves that the reader
        // of the message sees it.
        EXPECT_NE(msg.find("offset " + std::to_string(c.offset)), std::string::npos) << msg;
    }
}

// Offsets run over the whole text and a newline counts as one character, so the second "=" after
// the line break is at 51. In the row with Chinese text, 35 characters come before the end, hence
// 36; counted in UTF-8 bytes it would be 48, as each of the six characters takes three. A
// qualified name such as b.site_name is reported whole, at its first character.
INSTANTIATE_TEST_SUITE_P(
    Syntax, Refused,
    ::testing::Values(
        BadCase{"select site_name form tab_site", 23, "tab_site", "expected FROM"},  // "form" is an alias, as in Oracle
        BadCase{"select a. from tab_site a", 11, "from", "expected a column name"},
        BadCase{"select site_name from tab_site where", 37, "", "unexpected end"},
        BadCase{"select site_name from tab_site where site_name = ", 50, "", "unexpected end"},
        BadCase{"select (1 from dual", 11, "from", "expected ')'"},
        BadCase{"select 1 from dual order site_name", 26, "site_name", "expected BY"},
        BadCase{"select nvl(1) from dual", 8, "nvl", "wrong number of arguments"},
        BadCase{"select frobnicate(1) from dual", 8, "frobnicate", "unknown function"},
        BadCase{"select x from tab_site", 8, "x", "invalid identifier"},
        BadCase{"select b.site_name from tab_site a", 8, "b.site_name", "invalid identifier"},
        BadCase{"select 1 from no_such_table", 15, "no_such_table", "does not exist"},
        // Chinese text before the error: the offset counts characters, not bytes
        BadCase{"select '华东财务中心' from tab_site where", 36, "", "unexpected end"},
        BadCase{"select site_name from tab_site\n where site_name = = 'a'", 51, "=", "expected an expression"},
        BadCase{"select a.site_name from tab_site a, tab_balance_account b where a.site_name = b.site_name(+)", 90, "(",
                "outer join operator (+)"},
        BadCase{"select level from tab_site", 8, "level", "LEVEL needs CONNECT BY"},
        BadCase{"select rownum from tab_site", 8, "rownum", "ROWNUM is only supported"},
        BadCase{"select site_name from tab_site where rownum <= 2 order by site_name", 1, "select",
                "ROWNUM together with ORDER BY"},
        BadCase{"select no_seq.nextval from dual", 8, "no_seq.nextval", "sequence does not exist"}));

// Input that must never reach the database.
INSTANTIATE_TEST_SUITE_P(
    BadInput, Refused,
    ::testing::Values(BadCase{"select 'abc from dual", 8, "'abc from dual", "unterminated string literal"},
                      BadCase{"select \"abc from dual", 8, "\"abc from dual", "unterminated quoted name"},
                      BadCase{"select 1 from dual /* drop", 20, "/*", "unterminated comment"},
                      BadCase{"select 1 from dual; delete from tab_site", 21, "delete", "only one statement"},
                      BadCase{"select 1 from dual;;", 20, ";", "only one statement"},
                      BadCase{"select 1 from dual -- ; \n; delete from tab_site", 28, "delete", "only one statement"},
                      BadCase{"select 1 from dual /* ; */ ; update tab_site set type = 'x'", 30, "update",
                              "only one statement"},
                      BadCase{"drop table tab_site", 1, "drop", "only SELECT, INSERT, UPDATE and DELETE"},
                      BadCase{"create table x (a number)", 1, "create", "only SELECT, INSERT, UPDATE and DELETE"},
                      BadCase{"PRAGMA writable_schema = 1", 1, "PRAGMA", "only SELECT, INSERT, UPDATE and DELETE"},
                      BadCase{"attach database 'x' as y", 1, "attach", "only SELECT, INSERT, UPDATE and DELETE"},
                      BadCase{"begin delete from tab_site; end;", 1, "begin", "only SELECT, INSERT, UPDATE and DELETE"},
                      BadCase{"commit", 1, "commit", "only SELECT, INSERT, UPDATE and DELETE"},
                      BadCase{"", 1, "", "empty statement"},
                      BadCase{"select 1 from dual where 1 = ?", 30, "?", "unexpected character"},
                      BadCase{"select 1 from dual where 1 = :x", 30, ":", "unexpected character"}));

// The counterpart of the "only one statement" rows: a single semicolon with nothing after it is
// allowed.
TEST(Parser, TrailingSemicolonAndHintsAndCommentsAreAccepted) {
    TestDatabase db;
    EXPECT_EQ(db.query("select /*+index(a,TAB_SITE_I3)*/ 1 from dual;"), (sqltest::Rows{{"1"}}));
    // The hint is incomplete, which must not matter, and the line comment has to end at the
    // newline or "from dual" would be lost.
    EXPECT_EQ(db.query("select /*+index(a,)*/ 1 -- a comment\n from dual"), (sqltest::Rows{{"1"}}));
    // Inside a literal the comment marks are plain text, and the doubled quote yields one quote.
    EXPECT_EQ(db.query("select 'it''s /* not a comment */ -- nor this' from dual"),
              (sqltest::Rows{{"it's /* not a comment */ -- nor this"}}));
}

// Deep input must end in an SqlError. A parser that recursed without a limit could exhaust the
// stack, and that would kill the test process instead of failing one test.
TEST(Parser, NestingIsCappedWithAClearError) {
    TestDatabase db;
    std::string deep = "select " + std::string(5000, '(') + "1" + std::string(5000, ')') + " from dual";
    try {
        db.translator().translate(deep);
        FAIL() << "accepted";
    } catch (const sqlt::SqlError& e) {
        EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
    }
    // No brackets here: a flat chain of 20000 additions has to be refused as well. Only the
    // exception type is checked, not the wording.
    std::string chain = "select 1";
    for (int i = 0; i < 20000; ++i) chain += "+1";
    EXPECT_THROW(db.translator().translate(chain + " from dual"), sqlt::SqlError);
    // The third shape is a prefix operator, 5000 times "not", behind a long run of blanks.
    std::string nots = "select 1 from dual where " + std::string(20000, ' ');
    for (int i = 0; i < 5000; ++i) nots += "not ";
    EXPECT_THROW(db.translator().translate(nots + "1=1"), sqlt::SqlError);
    // An ordinary long condition is fine.
    std::string wide = "select 1 from dual where 1=1";
    // Makes 61 conditions in all, which the cap must leave room for.
    for (int i = 0; i < 60; ++i) wide += " and 1=1";
    EXPECT_EQ(db.query(wide), (sqltest::Rows{{"1"}}));
}

// Lines and columns both count from 1 and the column starts again after each newline. In "where 1
// = )" the bracket is the 11th character, although it is the 30th of the whole text.
TEST(Parser, LineAndColumnAreNamed) {
    TestDatabase db;
    try {
        db.translator().translate("select 1\nfrom dual\nwhere 1 = )");
        FAIL();
    } catch (const sqlt::SqlError& e) {
        EXPECT_NE(std::string(e.what()).find("line 3, column 11"), std::string::npos) << e.what();
    }
}

}  // namespace
