// The translated detail query must let SQLite use the BALANCE_DATE index.
#include <gtest/gtest.h>

#include "testdatabase.h"

using sqltest::TestDatabase;

namespace {

// The last column of each EXPLAIN QUERY PLAN row holds the readable step, such as the index used.
std::string plan(TestDatabase& db, const std::string& sql) {
    std::string out;
    for (const auto& row : db.native("EXPLAIN QUERY PLAN " + sql)) out += row.back() + "\n";
    return out;
}

TEST(QueryPlan, DetailQueryUsesTheBalanceDateIndex) {
    TestDatabase db;
    // Enough rows for the planner to prefer the index.
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, CENTER_NAME, SITE_NAME, BALANCE_CONFIRM_MONEY, "
        "BL_CONFIRM) "
        "SELECT 'G' || i, datetime('2025-01-01', '+' || (i % 400) || ' days'), 'C' || (i % 5), 'S' || (i % 50), i * "
        "0.01, 1 FROM n");
    // Gives the planner statistics on the rows just inserted, so it has to come after them.
    db.exec("ANALYZE");
    auto t = db.translator().translate(
        "select /*+index(t,TAB_BALANCE_DETAIL_I2)*/t.* from tab_balance_detail t where t.balance_date between "
        "to_date('2025-03-01 00:00:00','yyyy-mm-dd hh24:mi:ss') and to_date('2025-03-31 23:59:59','yyyy-mm-dd "
        "hh24:mi:ss') "
        "and t.center_name='C1' and t.bl_confirm=1 order by t.balance_date,t.balance_order");
    // Plans the translated text, since a function wrapped around balance_date there would keep the
    // index from being used.
    std::string p = plan(db, t->sql);
    EXPECT_NE(p.find("USING INDEX TAB_BALANCE_DETAIL_I2"), std::string::npos) << p << t->sql;
    // March 2025 is day 59 to 89 after 1 January. C1 needs i % 5 = 1, which leaves 61, 66, 71, 76,
    // 81 and 86; 2000 rows pass through the 400 days five times, so 6 * 5 = 30.
    EXPECT_EQ(db.query("select count(*) from tab_balance_detail t where t.balance_date between to_date('2025-03-01 "
                       "00:00:00','yyyy-mm-dd hh24:mi:ss') and to_date('2025-03-31 23:59:59','yyyy-mm-dd hh24:mi:ss') "
                       "and t.center_name='C1'"),
              (sqltest::Rows{{"30"}}));
}

}  // namespace
