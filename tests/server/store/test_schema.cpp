// The schema's contract with the translator and the forms: column positions, declared types,
// primary keys and the index names the statements' hints use.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "bstore/statistics.h"
#include "testdb.h"

namespace {

std::vector<std::pair<std::string, std::string>> columns(sqlite3* db, const std::string& table) {
    std::vector<std::pair<std::string, std::string>> out;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                         reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)));
    sqlite3_finalize(stmt);
    return out;
}

// The list includes the tables SQLite keeps for itself, such as sqlite_stat1; a caller that wants
// only the schema's own must skip names starting with sqlite_.
std::vector<std::string> tables(sqlite3* db) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return out;
}

}  // namespace

TEST(Schema, DetailColumnsStandAtTheirInsertPositions) {
    TestDb t;
    const auto cols = columns(t.handle(), "TAB_BALANCE_DETAIL");
    // This has to be an ASSERT: the checks below index up to position 30, and a shorter table
    // would make them read past the end of the vector.
    ASSERT_GE(cols.size(), 32u);
    // Positions (1-based) the vouchers' full-row inserts rely on.
    const std::vector<std::pair<int, std::string>> fixed = {
        {1, "GUID"},         {2, "BALANCE_DATE"},      {3, "BALANCE_TYPE"},          {6, "REMARK"},
        {7, "BILL_CODE"},    {8, "BALANCE_CUR_MONEY"}, {9, "BALANCE_CONFIRM_MONEY"}, {11, "SOURCE_TYPE"},
        {12, "CENTER_NAME"}, {13, "SITE_NAME"},        {17, "BL_CONFIRM"},           {18, "RELATIVE_SITE"},
        {19, "BALANCE_MAN"}, {20, "BALANCE_MAN_CODE"}, {21, "BALANCE_SITE"}};
    // Positions count from 1 and the vector from 0, so BILL_CODE at position 7 is looked up in
    // cols[6].
    for (const auto& [pos, name] : fixed) EXPECT_EQ(cols[pos - 1].first, name) << "position " << pos;
    // The free positions receive 0 / sysdate / '' / null in those inserts: types must fit.
    for (int pos : {4, 5, 14, 15, 16, 26, 27})
        EXPECT_EQ(cols[pos - 1].second, "NUMBER") << "position " << pos << " " << cols[pos - 1].first;
    for (int pos : {10, 25})
        EXPECT_EQ(cols[pos - 1].second, "DATE") << "position " << pos << " " << cols[pos - 1].first;
    // rfind with start 0 can match only at the very beginning, which makes it a prefix test:
    // VARCHAR2(50) gives 0, NUMBER gives npos. The length is left open here.
    for (int pos : {22, 23, 24, 28, 30})
        EXPECT_EQ(cols[pos - 1].second.rfind("VARCHAR2(", 0), 0u) << "position " << pos << " " << cols[pos - 1].first;
    // Every column the entry and query forms name exists.
    std::set<std::string> names;
    // These columns are looked up by name alone, so they may move, unlike the ones fixed above.
    for (const auto& c : cols) names.insert(c.first);
    for (const char* name : {"OPERATA_DATE", "FINANCE_DATE", "BALANCE_PRE_CUR_MONEY", "BALANCE_PRE_CONFIRM_MONEY",
                             "BALANCE_BACK_CUR_MONEY", "BALANCE_BACK_CONFIRM_MONEY", "BALANCE_ORDER", "COMPUTER_ID",
                             "CONFIRM_SITE", "CONFIRM_MAN", "CONFIRM_MAN_CODE", "CONFIRM_COMPUTER_ID", "BL_CENTER",
                             "CENTER_MAN", "CENTER_DATE", "BL_SITE", "SITE_MAN", "SITE_DATE"})
        EXPECT_TRUE(names.count(name)) << name;
}

TEST(Schema, TransferQueueHasTwentyThreeColumnsWithTheSequenceAtTwelve) {
    TestDb t;
    const auto cols = columns(t.handle(), "TAB_TRANSFER_DETAIL");
    // The size must match exactly, where the detail table only has a minimum: an INSERT without a
    // column list fails as soon as the number of values and columns differ.
    ASSERT_EQ(cols.size(), 23u);
    EXPECT_EQ(cols[0].first, "GUID");
    // Index 11 is position 12, the place of the sequence number. Only the type is pinned, so the
    // column may be renamed.
    EXPECT_EQ(cols[11].second, "NUMBER");
    EXPECT_EQ(cols[21].second, "DATE");
    // The sequence needs its row in a new file already, standing at 0 before a number is drawn.
    EXPECT_EQ(queryText(t.handle(), "SELECT VALUE FROM ORA_SEQUENCES WHERE NAME = 'TRANSFER_ORDER'"), "0");
}

TEST(Schema, EveryTableHasAPrimaryKeyAndOnlyTheAgreedTypes) {
    TestDb t;
    // regex_match must cover the whole declaration, so VARCHAR2(50) passes while NUMBER(10) or a
    // VARCHAR2 without a length fails.
    const std::regex allowed("DATE|NUMBER|VARCHAR2\\([0-9]+\\)");
    const auto all = tables(t.handle());
    EXPECT_GE(all.size(), 26u);
    for (const auto& table : all) {
        // SQLite's own tables have lower-case names and need not have a primary key. They are
        // skipped only here, so they still count towards the minimum above.
        if (table.rfind("sqlite_", 0) == 0) continue;
        for (char c : table) EXPECT_FALSE(c >= 'a' && c <= 'z') << table << " is not upper-case";
        const int pkColumns = static_cast<int>(
            queryInt(t.handle(), "SELECT count(*) FROM pragma_table_info('" + table + "') WHERE pk > 0"));
        EXPECT_GT(pkColumns, 0) << table << " has no primary key";
        // The sequence table is held to the upper-case name and the primary key, but its columns
        // are exempt from the type and case rules.
        if (table == "ORA_SEQUENCES") continue;
        for (const auto& [name, type] : columns(t.handle(), table)) {
            EXPECT_TRUE(std::regex_match(type, allowed)) << table << "." << name << " declared " << type;
            for (char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z') << table << "." << name << " is not upper-case";
        }
    }
}

TEST(Schema, IndexesCarryTheHintNames) {
    TestDb t;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"TAB_BALANCE_DETAIL_I", "TAB_BALANCE_DETAIL"},
        {"TAB_BALANCE_DETAIL_I1", "TAB_BALANCE_DETAIL"},
        {"TAB_BALANCE_DETAIL_I2", "TAB_BALANCE_DETAIL"},
        {"TAB_BALANCE_DETAIL_I3", "TAB_BALANCE_DETAIL"},
        {"TAB_BALANCE_DETAIL_I4", "TAB_BALANCE_DETAIL"},
        {"TAB_SITE_I3", "TAB_SITE"},
        {"TAB_SITE_U", "TAB_SITE"},
        {"TAB_SITE_I", "TAB_SITE"},
        {"SUPERIOR_FINANCE_CENTER", "TAB_SITE"},
        {"TAB_SCAN_COME_I", "TAB_SCAN_COME"},
        {"TAB_SCAN_COME_I3", "TAB_SCAN_COME"},
        {"TAB_BALANCE_SUM_P", "TAB_BALANCE_SUM"},
        {"TAB_BALANCE_SITEDAY_MONEY_I", "TAB_BALANCE_SITEDAY_MONEY"},
        {"TAB_BALANCE_ACCOUNT_I", "TAB_BALANCE_ACCOUNT"},
        {"TAB_BALANCE_ACCOUNT_P", "TAB_BALANCE_ACCOUNT"},
        {"TAB_BALANCE_TYPE_U", "TAB_BALANCE_TYPE"},
        {"TAB_BALANCE_TYPE_P", "TAB_BALANCE_TYPE"},
        {"TAB_TRANS_TYPE_P", "TAB_TRANS_TYPE"},
        {"TAB_EMPLOYEE_U", "TAB_EMPLOYEE"},
        {"TAB_CFT_LOWMONEY_P", "TAB_CFT_LOWMONEY"},
        {"TAB_BILL_P", "TAB_BILL"},
        {"TAB_ACCOUNT_LIST_I3", "TAB_ACCOUNT_LIST"}};
    // Comparing the owning table as well as the name catches an index that exists but was created
    // on the wrong table.
    for (const auto& [index, table] : expected)
        EXPECT_EQ(
            queryText(t.handle(), "SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = '" + index + "'"),
            table)
            << index;
    // The detail query by settlement date and center uses an index: by date, or by center and time.
    sqlite3_stmt* stmt = nullptr;
    // EXPLAIN QUERY PLAN does not run the query; it returns rows describing how it would run, with
    // the readable text in field 3.
    ASSERT_EQ(sqlite3_prepare_v2(t.handle(),
                                 "EXPLAIN QUERY PLAN SELECT * FROM TAB_BALANCE_DETAIL t WHERE t.BALANCE_DATE BETWEEN "
                                 "'2024-06-01 00:00:00' AND '2024-06-30 23:59:59' AND t.CENTER_NAME = 'C'",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    std::string details;
    while (sqlite3_step(stmt) == SQLITE_ROW) details += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
    sqlite3_finalize(stmt);
    // Which index wins depends on the planner's statistics, so both are accepted. The second
    // counts only when the center is matched by equality, hence the text after its name. A plain
    // table scan names neither and fails, with the plan printed.
    EXPECT_TRUE(details.find("TAB_BALANCE_DETAIL_I2") != std::string::npos ||
                details.find("TAB_BALANCE_DETAIL_I4 (CENTER_NAME=?") != std::string::npos)
        << details;
}

namespace {
// If the statement does not compile, the SQLite error stands in for the plan, so the caller's
// search fails and its output shows the reason.
std::string planOf(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        return sqlite3_errmsg(db);
    std::string details;
    while (sqlite3_step(stmt) == SQLITE_ROW) details += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
    sqlite3_finalize(stmt);
    return details;
}
}  // namespace

// A new file plans as a large network would (a site's window of dates by the (site, date) index),
// and the statistics are measured anew once the details are far from what they say.
TEST(Schema, PlannerStatisticsStartSeededAndAreMeasuredWhenStale) {
    TestDb t;
    const std::string siteWindow =
        "SELECT * FROM TAB_BALANCE_DETAIL WHERE CENTER_NAME = 'C' AND SITE_NAME = 'S' AND BALANCE_DATE BETWEEN "
        "'2024-06-01 10:00:00' AND '2024-06-01 10:10:00'";
    // Two equalities followed by a range is the most this index can serve, as the date is its last
    // column. SQLite prints the lower bound of BETWEEN as BALANCE_DATE>?, and the expected text
    // stops there.
    EXPECT_NE(
        planOf(t.handle(), siteWindow).find("TAB_BALANCE_DETAIL_I4 (CENTER_NAME=? AND SITE_NAME=? AND BALANCE_DATE>?"),
        std::string::npos)
        << planOf(t.handle(), siteWindow);
    // The table is still empty here, so this number can only come from the seeded statistics, not
    // from counting.
    EXPECT_EQ(bstore::recordedDetails(t.handle()), 2000000);

    t.addAccount("C", "S");
    // The recursive query yields i from 1 to 300, giving the distinct GUIDs G1 to G300. All share
    // one account and one time and are unconfirmed, which the last check of this test depends on.
    execOk(t.handle(),
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) INSERT INTO "
           "TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, CENTER_NAME, SITE_NAME, "
           "BL_CONFIRM) SELECT 'G' || i, '2024-06-01 10:00:00', '收中转费', 1, 'C', 'S', 0 FROM n");
    // The cases run in order on the same database, each starting from the statistics the one
    // before it left, so they cannot be reordered.
    struct Case {
        int64_t minDetails;
        bool measured;
        int64_t recordedAfter;
    };
    // Too few to measure; then 300 against a million recorded; then measured, nothing to do.
    for (const Case& c : {Case{1000, false, 2000000}, Case{100, true, 300}, Case{100, false, 300}}) {
        EXPECT_EQ(bstore::refreshStatistics(t.handle(), c.minDetails), c.measured) << c.minDetails;
        EXPECT_EQ(bstore::recordedDetails(t.handle()), c.recordedAfter);
    }
    // An index made anew (its statistics went with the old one) gets the seeded ones back.
    execOk(t.handle(), "DROP INDEX TAB_BALANCE_DETAIL_I4");
    // Name and column order must match the original, since the statistics are stored under the
    // index name and hold one figure for each leading group of columns.
    execOk(t.handle(),
           "CREATE INDEX TAB_BALANCE_DETAIL_I4 ON TAB_BALANCE_DETAIL (CENTER_NAME, SITE_NAME, BALANCE_DATE)");
    bstore::seedStatistics(t.handle());
    // The first number is the row count, the others the average rows sharing the first one, two
    // and three columns: 20000 for a center, 700 for a center and site, 2 once the date is added.
    EXPECT_EQ(queryText(t.handle(), "SELECT stat FROM sqlite_stat1 WHERE idx = 'TAB_BALANCE_DETAIL_I4'"),
              "2000000 20000 700 2");
    // Seeding fills in what is missing and leaves measured rows alone: this index keeps its 300.
    // Every leading group of its columns still matches all 300 rows.
    EXPECT_EQ(queryText(t.handle(), "SELECT stat FROM sqlite_stat1 WHERE idx = 'TAB_BALANCE_DETAIL_ORDER'"),
              "300 300 300 300 300");  // pending: no running numbers yet
}
