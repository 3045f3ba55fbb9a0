// Correlated sub-queries that borrow their outer row's equalities: the text SQLite gets, and rows
// equal to a hand-written query.
#include <gtest/gtest.h>

#include "testdatabase.h"

using sqltest::Rows;
using sqltest::TestDatabase;

namespace {

// The letter in GUID marks the account: a for C1/S1, b for C1/S2, c for C2/S1. C1/S3 is closed and
// has no detail, so a lookup for it comes back empty. a0 is the one unconfirmed row, with order 0.
void fill(TestDatabase& db) {
    db.exec(
        "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN) VALUES "
        "('C1','S1',1), ('C1','S2',1), ('C2','S1',1), ('C1','S3',0)");
    // three accounts, running numbers 1..n, one pending detail (order 0) each
    db.exec(
        "INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, CENTER_NAME, SITE_NAME, BALANCE_ORDER, "
        "BALANCE_BACK_CONFIRM_MONEY, BL_CONFIRM) VALUES "
        "('a1','2025-01-01 09:00:00','C1','S1',1,10,1), ('a2','2025-01-02 09:00:00','C1','S1',2,15,1),"
        "('a3','2025-01-05 09:00:00','C1','S1',3,7,1),  ('a0','2025-01-03 09:00:00','C1','S1',0,0,0),"
        "('b1','2025-01-01 10:00:00','C1','S2',1,-4,1), ('b2','2025-01-04 10:00:00','C1','S2',2,6,1),"
        "('c1','2025-01-02 11:00:00','C2','S1',1,99,1)");
}

// One query in several forms: the Oracle text is translated, the result is searched for a
// fragment, and its rows are compared with those of a query that bypasses the translator.
struct Case {
    const char* name;
    const char* oracle;
    // Matched as a plain substring, so quotes, upper case and brackets have to be exactly as the
    // translator prints them.
    const char* translated;  // what the sub-query's condition reads as after translation
    // SQLite text, run as it stands. Whole rows are compared, so it has to return the same columns
    // in the same order.
    const char* handWritten;
};

// When the outer WHERE ties s1.CENTER_NAME to a.CENTER_NAME by AND, the sub-query can compare with
// the latter instead. In the first case the cut-off leaves orders 1 and 2 for C1/S1 and order 1
// for C1/S2 and C2/S1, so the amounts are 15, -4 and 99. In the second the lowest order from
// 2025-01-02 on is 2 for both S1 and S2, giving 15 and 6, and S3 gets NULL. In the fourth the
// inner table is also called a, so a substituted A would mean the inner row.
const Case kCases[] = {
    {"outer equality between two sources",
     "select a.CENTER_NAME, a.SITE_NAME, s1.BALANCE_BACK_CONFIRM_MONEY from tab_balance_account a, tab_balance_detail "
     "s1 "
     "where s1.CENTER_NAME = a.CENTER_NAME and s1.SITE_NAME = a.SITE_NAME "
     "and s1.BALANCE_DATE <= to_date('2025-01-03 00:00:00','yyyy-mm-dd hh24:mi:ss') "
     "and s1.BALANCE_ORDER = (select max(s2.BALANCE_ORDER) from tab_balance_detail s2 "
     "where s2.BALANCE_DATE <= to_date('2025-01-03 00:00:00','yyyy-mm-dd hh24:mi:ss') "
     "and s2.CENTER_NAME = s1.CENTER_NAME and s2.SITE_NAME = s1.SITE_NAME and nvl(s2.BL_CONFIRM,0) = 1) "
     "order by 1, 2",
     R"(("S2"."CENTER_NAME" = "A"."CENTER_NAME"))",
     "select a.CENTER_NAME, a.SITE_NAME, d.BALANCE_BACK_CONFIRM_MONEY from TAB_BALANCE_ACCOUNT a "
     "join (select CENTER_NAME c, SITE_NAME s, max(BALANCE_ORDER) m from TAB_BALANCE_DETAIL "
     "      where BALANCE_DATE <= '2025-01-03 00:00:00' and BL_CONFIRM = 1 group by 1, 2) g "
     "  on g.c = a.CENTER_NAME and g.s = a.SITE_NAME "
     "join TAB_BALANCE_DETAIL d on d.CENTER_NAME = g.c and d.SITE_NAME = g.s and d.BALANCE_ORDER = g.m "
     "order by 1, 2"},
    {"literal and the outer query's column, one level further out",
     "select a.SITE_NAME, (select t.BALANCE_BACK_CONFIRM_MONEY from tab_balance_detail t "
     "  where t.CENTER_NAME = 'C1' and t.SITE_NAME = a.SITE_NAME and t.BL_CONFIRM = 1 "
     "  and t.BALANCE_ORDER = (select min(b.BALANCE_ORDER) from tab_balance_detail b "
     "    where b.BALANCE_DATE >= to_date('2025-01-02 00:00:00','yyyy-mm-dd hh24:mi:ss') "
     "    and b.CENTER_NAME = t.CENTER_NAME and b.SITE_NAME = t.SITE_NAME and b.BL_CONFIRM = 1)) as first_after "
     "from tab_balance_account a where a.CENTER_NAME = 'C1' order by 1",
     R"(("B"."CENTER_NAME" = 'C1'))",
     "select a.SITE_NAME, (select d.BALANCE_BACK_CONFIRM_MONEY from TAB_BALANCE_DETAIL d "
     "  where d.CENTER_NAME = 'C1' and d.SITE_NAME = a.SITE_NAME and d.BL_CONFIRM = 1 "
     "    and d.BALANCE_DATE >= '2025-01-02 00:00:00' order by d.BALANCE_ORDER limit 1) "
     "from TAB_BALANCE_ACCOUNT a where a.CENTER_NAME = 'C1' order by 1"},
    {"an equality under OR ties nothing (the site, tied by AND, still is)",
     "select s1.GUID from tab_balance_account a, tab_balance_detail s1 "
     "where (s1.CENTER_NAME = a.CENTER_NAME or a.BL_OPEN = 0) and s1.SITE_NAME = a.SITE_NAME "
     "and s1.BALANCE_ORDER = (select max(s2.BALANCE_ORDER) from tab_balance_detail s2 "
     "where s2.CENTER_NAME = s1.CENTER_NAME and s2.SITE_NAME = s1.SITE_NAME) order by 1",
     R"(("S2"."CENTER_NAME" = "S1"."CENTER_NAME") AND ("S2"."SITE_NAME" = "A"."SITE_NAME"))",
     "select s1.GUID from TAB_BALANCE_ACCOUNT a, TAB_BALANCE_DETAIL s1 "
     "where (s1.CENTER_NAME = a.CENTER_NAME or a.BL_OPEN = 0) and s1.SITE_NAME = a.SITE_NAME "
     "and s1.BALANCE_ORDER = (select max(BALANCE_ORDER) from TAB_BALANCE_DETAIL s2 "
     "where s2.CENTER_NAME = s1.CENTER_NAME and s2.SITE_NAME = s1.SITE_NAME) order by 1"},
    {"a sub-query that names the outer alias itself is left as written",
     "select s1.GUID from tab_balance_account a, tab_balance_detail s1 "
     "where s1.CENTER_NAME = a.CENTER_NAME and s1.SITE_NAME = a.SITE_NAME "
     "and s1.BALANCE_ORDER = (select max(a.BALANCE_ORDER) from tab_balance_detail a "
     "where a.CENTER_NAME = s1.CENTER_NAME and a.SITE_NAME = s1.SITE_NAME) order by 1",
     R"(("A"."CENTER_NAME" = "S1"."CENTER_NAME"))",
     "select s1.GUID from TAB_BALANCE_ACCOUNT a join TAB_BALANCE_DETAIL s1 "
     "on s1.CENTER_NAME = a.CENTER_NAME and s1.SITE_NAME = a.SITE_NAME "
     "where s1.BALANCE_ORDER = (select max(BALANCE_ORDER) from TAB_BALANCE_DETAIL x "
     "where x.CENTER_NAME = s1.CENTER_NAME and x.SITE_NAME = s1.SITE_NAME) order by 1"},
    {"number columns stand for each other too",
     "select s1.GUID from tab_balance_account a, tab_balance_detail s1 "
     "where s1.CENTER_NAME = a.CENTER_NAME and s1.SITE_NAME = a.SITE_NAME and s1.BALANCE_ORDER = a.BL_OPEN "
     "and s1.BL_CONFIRM = (select max(s2.BL_CONFIRM) from tab_balance_detail s2 where s2.BALANCE_ORDER = "
     "s1.BALANCE_ORDER "
     "and s2.SITE_NAME = s1.SITE_NAME) order by 1",
     R"(("S2"."BALANCE_ORDER" = "A"."BL_OPEN"))",
     "select s1.GUID from TAB_BALANCE_ACCOUNT a join TAB_BALANCE_DETAIL s1 "
     "on s1.CENTER_NAME = a.CENTER_NAME and s1.SITE_NAME = a.SITE_NAME and s1.BALANCE_ORDER = a.BL_OPEN "
     "where s1.BL_CONFIRM = (select max(BL_CONFIRM) from TAB_BALANCE_DETAIL x where x.BALANCE_ORDER = s1.BALANCE_ORDER "
     "and x.SITE_NAME = s1.SITE_NAME) order by 1"},
};

// In the OR case a closed account lets any center through, so CENTER_NAME stays with S1 while
// SITE_NAME moves to A; the rows are a3, b2 and c1, the highest order of each account. In the
// number case BALANCE_ORDER equals BL_OPEN, which is 1 for the accounts that have details, and
// that leaves a1, b1 and c1.
TEST(EqualityPass, NarrowsOnlyWhereTheWhereTiesTheRowAndKeepsTheRows) {
    TestDatabase db;
    fill(db);
    for (const Case& c : kCases) {
        // The text is checked as well as the rows, since equal rows alone would not show whether
        // the substitution took place.
        const std::string sql = db.translator().translate(c.oracle)->sql;
        EXPECT_NE(sql.find(c.translated), std::string::npos) << c.name << "\n" << sql;
        const Rows expected = db.native(c.handWritten);
        // Two empty results would be equal and prove nothing, so each hand-written query has to
        // return rows.
        EXPECT_FALSE(expected.empty()) << c.name;
        EXPECT_EQ(db.query(c.oracle), expected) << c.name;
    }
}

// No rows are filled in because only the translated text is examined. The literal 'C1' in the
// second case above is carried into the sub-query since it is text like its column; the number 5
// is not.
TEST(EqualityPass, MismatchedTypesAreNotSubstituted) {
    TestDatabase db;
    // SITE_NAME (text) tied to a number: comparing the sub-query against the number would change
    // SQLite's affinity rules, so the column stays.
    const std::string sql =
        db.translator()
            .translate(
                "select s1.GUID from tab_balance_detail s1 where s1.SITE_NAME = 5 and s1.BALANCE_ORDER = "
                "(select max(s2.BALANCE_ORDER) from tab_balance_detail s2 where s2.SITE_NAME = s1.SITE_NAME)")
            ->sql;
    EXPECT_NE(sql.find(R"(("S2"."SITE_NAME" = "S1"."SITE_NAME"))"), std::string::npos) << sql;
}

}  // namespace
