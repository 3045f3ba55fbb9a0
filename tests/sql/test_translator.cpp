// What a Translation reports besides its text, and the shared cache.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testdatabase.h"

using sqlt::ColType;
using sqltest::Rows;
using sqltest::TestDatabase;

namespace {

// gtest builds a new fixture for each test, so db is opened anew each time; the count of 0
// expected further down depends on that.
class TranslationOn : public ::testing::TestWithParam<sqltest::Backend> {
protected:
    std::unique_ptr<sqltest::SqlDatabase> db = sqltest::openDatabase(GetParam());
};

INSTANTIATE_TEST_SUITE_P(Both, TranslationOn, ::testing::ValuesIn(sqltest::bothBackends()),
                         [](const auto& p) { return std::string(sqltest::backendName(p.param)); });

TEST_P(TranslationOn, ResultNamesAreOracles) {
    auto t = db->translator().translate(
        "select a.site_name, a.type as Kind, a.area_name \"其它|其它费\", count(*), nvl(a.site_code, 'x') , 1 as 站点 "
        "from tab_site a group by a.site_name, a.type, a.area_name, a.site_code");
    // Unquoted names and aliases come back in upper case, quoted ones keep their spelling. An
    // expression without an alias is named by its own text, upper-cased and without spaces,
    // literal included: nvl(a.site_code, 'x') becomes NVL(A.SITE_CODE,'X').
    EXPECT_EQ(t->resultNames, (std::vector<std::string>{"SITE_NAME", "KIND", "其它|其它费", "COUNT(*)",
                                                        "NVL(A.SITE_CODE,'X')", "站点"}));
    // The database reports the same names.
    EXPECT_EQ(db->columnNames(t->sql), t->resultNames);
}

TEST_P(TranslationOn, QuotedAliasSurvivesADerivedTable) {
    db->execute("insert into tab_site (site_name, area_name) values ('a', '华东')");
    auto sql =
        "select a.\"其它|其它费\", a.小计 from (select t.area_name as \"其它|其它费\", 1 as 小计 from tab_site t) a";
    // The outer query has to find the inner column under its exact quoted name, so both levels
    // must print the alias alike.
    EXPECT_EQ(db->query(sql), (Rows{{"华东", "1"}}));
    EXPECT_EQ(db->translator().translate(sql)->resultNames, (std::vector<std::string>{"其它|其它费", "小计"}));
}

TEST_P(TranslationOn, NothingIsPassedThroughUnparsed) {
    // A comment that hides a second statement stays a comment; the output is the printer's own text.
    auto t = db->translator().translate("select 1 from dual -- ; drop table tab_site");
    EXPECT_EQ(t->sql.find("drop"), std::string::npos);
    EXPECT_EQ(t->sql.find("--"), std::string::npos);
    EXPECT_EQ(db->query("select 1 from dual -- ; drop table tab_site"), (Rows{{"1"}}));
    // This would throw if the table had been dropped, so it checks both that the table exists and
    // that it is still empty.
    EXPECT_EQ(db->query("select count(*) from tab_site"), (Rows{{"0"}}));
}

TEST(Translation, StarExpandsInCatalogOrderAndTypesAreInferred) {
    TestDatabase db;
    auto t = db.translator().translate(
        "select a.*, sysdate as now, a.start_date + 1, sysdate - a.start_date as days, to_char(sysdate,'yyyy') y, "
        "a.cur_money * 2 from tab_balance_account a");
    // The star stands for the table's 9 columns and 5 expressions follow, 14 in all. ASSERT stops
    // the test here on a mismatch, since the lines below index into the vectors.
    ASSERT_EQ(t->resultNames.size(), 14u);
    EXPECT_EQ(t->resultNames[0], "CENTER_NAME");
    EXPECT_EQ(t->resultNames[3], "START_DATE");
    EXPECT_EQ(t->resultTypes[3], ColType::Date);
    EXPECT_EQ(t->resultTypes[4], ColType::Number);
    EXPECT_EQ(t->resultTypes[8], ColType::Text);
    // Index 9 is the first expression after the star. A date plus a number stays a date, while the
    // difference of two dates is a number of days.
    EXPECT_EQ((std::vector<ColType>(t->resultTypes.begin() + 9, t->resultTypes.end())),
              (std::vector<ColType>{ColType::Date, ColType::Date, ColType::Number, ColType::Text, ColType::Number}));
    EXPECT_EQ(t->kind, sqlt::StatementKind::Select);
    EXPECT_EQ(t->targetTable, "TAB_BALANCE_ACCOUNT");
}

TEST(Translation, TargetTableOfEachKind) {
    TestDatabase db;
    auto& tr = db.translator();
    EXPECT_EQ(tr.translate("select 1 from dual")->targetTable, "");
    // The target is found through the derived table, down to the real table inside it.
    EXPECT_EQ(tr.translate("select a.* from (select b.* from tab_site b) a")->targetTable, "TAB_SITE");
    auto ins = tr.translate("insert into tab_site (site_name) values ('x')");
    EXPECT_EQ(ins->kind, sqlt::StatementKind::Insert);
    EXPECT_EQ(ins->targetTable, "TAB_SITE");
    EXPECT_TRUE(ins->resultNames.empty());
    auto upd = tr.translate("update tab_site a set a.type = 'x' where a.site_name = 'y'");
    EXPECT_EQ(upd->kind, sqlt::StatementKind::Update);
    EXPECT_EQ(upd->targetTable, "TAB_SITE");
    auto del = tr.translate("delete from tab_balance_detail where guid = 'x'");
    EXPECT_EQ(del->kind, sqlt::StatementKind::Delete);
    EXPECT_EQ(del->targetTable, "TAB_BALANCE_DETAIL");
}

TEST(Translation, DateLiteralsAreFoldedToText) {
    TestDatabase db;
    auto t = db.translator().translate(
        "select guid from tab_balance_detail where balance_date between to_date('2026-01-01 00:00:00','yyyy-mm-dd "
        "hh24:mi:ss') and to_date('2026-01-31','yyyy-mm-dd')");
    // A literal without a time of day gets midnight, so the upper bound is the start of January 31
    // and a row stamped 2026-01-31 10:20:30 falls outside the range.
    EXPECT_NE(t->sql.find("BETWEEN '2026-01-01 00:00:00' AND '2026-01-31 00:00:00'"), std::string::npos) << t->sql;
    EXPECT_EQ(t->sql.find("ora_to_date"), std::string::npos) << t->sql;
}

TEST(Cache, SameTextGivesTheSameTranslation) {
    TestDatabase db;
    auto& tr = db.translator();
    auto a = tr.translate("select site_name from tab_site");
    auto b = tr.translate("select site_name from tab_site");
    // Comparing pointers shows that the second call returned the cached object and not an equal
    // copy.
    EXPECT_EQ(a.get(), b.get());
    // The key is the text as written: a second space is enough to make a separate entry.
    auto c = tr.translate("select site_name  from tab_site");
    EXPECT_NE(a.get(), c.get());
    EXPECT_EQ(tr.cacheSize(), 2u);
    EXPECT_THROW(tr.translate("select nope from tab_site"), sqlt::SqlError);
    EXPECT_EQ(tr.cacheSize(), 2u);  // errors are not cached
}

TEST(Cache, EvictsTheLeastRecentlyUsed) {
    TestDatabase db;
    // The third argument is the cache's capacity, here two entries. tr is declared after db and so
    // is destroyed before the catalog it was given.
    sqlt::Translator tr(db.catalog(), sqlt::Dialect::SQLite, 2);
    // Holding a keeps its address in use, so a translation made again after an eviction could not
    // appear at the same address and pass the pointer checks below.
    auto a = tr.translate("select 1 from dual");
    tr.translate("select 2 from dual");
    EXPECT_EQ(tr.translate("select 1 from dual").get(), a.get());  // 1 is now the most recent
    tr.translate("select 3 from dual");                            // evicts 2
    EXPECT_EQ(tr.cacheSize(), 2u);
    EXPECT_EQ(tr.translate("select 1 from dual").get(), a.get());
    EXPECT_EQ(a->sql, "SELECT 1 AS \"1\"");  // an evicted entry stays valid for its holders
}

TEST(Cache, ManyThreadsShareOneTranslator) {
    TestDatabase db;
    auto& tr = db.translator();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while the threads run.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // 7 and 50 share no factor, so any 50 consecutive values of i give all 50 codes. Each
            // thread therefore asks for every code six times, in an order shifted by t, which
            // makes threads collide on the same texts.
            for (int i = 0; i < 300; ++i) {
                std::string sql =
                    "select site_name from tab_site where site_code = '" + std::to_string((i * 7 + t) % 50) + "'";
                auto r = tr.translate(sql);
                // The quotes belong to the search, so that '5' is not found inside '15'. A miss
                // means a thread was given another text's translation.
                if (r->sql.find("'" + std::to_string((i * 7 + t) % 50) + "'") == std::string::npos) ++failures;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Exactly one entry per text must remain, even where several threads missed the cache at once.
    // The default capacity has to be at least 50 for this to hold.
    EXPECT_EQ(tr.cacheSize(), 50u);
}

}  // namespace
