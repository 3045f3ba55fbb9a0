// Oracle meaning of the statements the forms send, proved on real databases: every table runs on
// SQLite and on PostgreSQL against the same expected rows.
#include <gtest/gtest.h>

#include <regex>

#include "testdatabase.h"

using sqltest::Backend;
using sqltest::Rows;
using sqltest::SqlDatabase;
using sqltest::TestDatabase;

namespace {

// Loads the rows that the expected values in this file are computed from. The inserts are written
// in the Oracle dialect and go through execute, so the translator already has to handle them
// before a test starts. A changed or added row shifts counts and sums in many cases: the union all
// of both tables, for one, expects 5 + 5 = 10.
void fill(SqlDatabase& db) {
    // The amounts of 杭州网点 are 333.33 + 333.33 + 333.34 = 1000 exactly, which binary floating point
    // may miss, and 宁波网点 has -0.1 + 0.2 = 0.1. G1 and G2 lie on either side of 08:00, so the case
    // that starts the day at eight puts G2 on 2026-01-04. G5 leaves out its date and order: it is
    // skipped by avg(balance_order), 7 / 4 = 1.75, and sorts last ascending but first descending.
    // The remark is NULL in three rows, by '', by null and by omission.
    for (const char* s : {
             "insert into tab_site values('revu','R01','财务中心','','','华东')",
             "insert into tab_site values('华东财务中心','H01','财务中心','revu','revu','华东')",
             "insert into tab_site values('杭州网点','Z01','网点','华东财务中心','华东财务中心','浙江')",
             "insert into tab_site values('宁波网点','Z02','网点','华东财务中心','华东财务中心','浙江')",
             "insert into tab_site values('上海网点','S01','网点','revu','revu',null)",
             // 15 of the 17 columns: the last two keep their defaults
             "insert into tab_balance_detail values('G1',to_date('2026-01-05 08:30:00','yyyy-mm-dd "
             "hh24:mi:ss'),'存款',0,0,'','B1',333.33,333.33,sysdate,'用户','华东财务中心','杭州网点',1,1)",
             "insert into tab_balance_detail values('G2',to_date('2026-01-05 07:59:59','yyyy-mm-dd "
             "hh24:mi:ss'),'存款',0,0,'x','B2',333.33,333.33,sysdate,'用户','华东财务中心','杭州网点',2,1)",
             "insert into tab_balance_detail values('G3',to_date('2026-01-06 12:00:00','yyyy-mm-dd "
             "hh24:mi:ss'),'存款',0,0,'备注','B3',333.34,333.34,sysdate,'用户','华东财务中心','杭州网点',3,1)",
             "insert into tab_balance_detail values('G4',to_date('2026-01-31 23:59:59','yyyy-mm-dd "
             "hh24:mi:ss'),'转出',0,0,null,'B4',-0.1,-0.1,sysdate,'用户','华东财务中心','宁波网点',1,0)",
             "insert into tab_balance_detail (guid, balance_type, balance_confirm_money, site_name) "
             "values('G5','转入',0.2,'宁波网点')",
         })
        db.execute(s);
}

// GoogleTest wants a function that takes its own parameter info, so this adapts the shared one.
// The result becomes part of the test name and must be unique and free of blanks or punctuation.
std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return sqltest::backendName(info.param);
}

// For tests that need more than one statement or look at the stored values. They insert, update
// and delete, and their expected counts hold because SetUp opens and fills a database before each
// of them.
class Semantics : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        holder = sqltest::openDatabase(GetParam());
        fill(*holder);
    }
    // Empty until SetUp has run, so db() must not be used in a constructor. It owns the database
    // and releases it with the fixture, after the test body.
    std::unique_ptr<SqlDatabase> holder;
    SqlDatabase& db() { return *holder; }
};

// Runs each TEST_P of Semantics once per backend, with the backend's name at the end of the test
// name.
INSTANTIATE_TEST_SUITE_P(Both, Semantics, ::testing::ValuesIn(sqltest::bothBackends()), backendName);

// A query and the rows it must give on both engines. Cells are compared as text, so the number
// format counts: 1000 and not 1000.0, and .5 from to_char(0.5). A NULL cell is written "NULL", and
// {} means no rows at all, which differs from {{"0"}}, one row holding a zero. Row order is
// compared too, so a query with several rows needs an ORDER BY that leaves no ties.
struct Case {
    const char* sql;
    Rows expected;
};

// The parameter is a tuple, and GoogleTest prints its elements one by one, so this also serves for
// the Case inside it.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.sql;
}

// Has no members because the backend is part of the parameter; the test body opens the database
// itself.
class SemanticsTable : public ::testing::TestWithParam<std::tuple<Backend, Case>> {};

// Runs for each pair of backend and case. Both engines are held to the same literal rows instead
// of to each other, so a mistake they share still shows.
TEST_P(SemanticsTable, RowsMatchOracle) {
    const auto& [backend, c] = GetParam();
    // A new handle for each case, filled again, so the cases do not depend on their order.
    auto db = sqltest::openDatabase(backend);
    fill(*db);
    // The text after << is evaluated only when the comparison fails, so the second translation
    // costs nothing in a passing run. It shows whether the SQL or the engine's answer is wrong.
    EXPECT_EQ(db->query(c.sql), c.expected) << sqltest::backendName(backend) << ": " << c.sql << "\n"
                                            << db->translator().translate(c.sql)->sql;
}

// Pairs each case with each backend, so n cases become 2n tests if there are two backends. It is
// variadic because the preprocessor does not treat braces as grouping: the commas inside Case{...}
// split it into several arguments, and __VA_ARGS__ puts them back together.
#define BOTH(...) ::testing::Combine(::testing::ValuesIn(sqltest::bothBackends()), ::testing::Values(__VA_ARGS__))

// Money: decimal results, integers stay integers, '/' never divides integers.
INSTANTIATE_TEST_SUITE_P(
    Numbers, SemanticsTable,
    BOTH(Case{"select 0.1+0.2, 1+2, 7/2, 6/3, 1.5*2, 10-0.3-0.3-0.3 from dual", {{"0.3", "3", "3.5", "2", "3", "9.1"}}},
         Case{"select sum(balance_confirm_money) from tab_balance_detail where site_name='杭州网点'", {{"1000"}}},
         Case{"select count(*) from (select sum(t.balance_confirm_money) as total from tab_balance_detail t where "
              "t.site_name='杭州网点') a where a.total > 1000",
              {{"0"}}},
         Case{"select count(*) from (select sum(t.balance_confirm_money) as total from tab_balance_detail t where "
              "t.site_name='杭州网点') a where a.total = 1000",
              {{"1"}}},
         Case{"select site_name, count(*), sum(balance_confirm_money) from tab_balance_detail group by site_name "
              "having count(*) > 1 order by site_name",
              {{"杭州网点", "3", "1000"}, {"宁波网点", "2", "0.1"}}},
         Case{"select avg(balance_confirm_money), avg(balance_order), count(distinct site_name), max(balance_order), "
              "min(balance_type) from tab_balance_detail",
              {{"200.02", "1.75", "2", "3", "存款"}}},
         Case{"select sum(distinct balance_confirm_money) from tab_balance_detail where site_name='杭州网点'",
              {{"666.67"}}},
         Case{"select nvl(sum(balance_confirm_money),0) from tab_balance_detail where site_name='无'", {{"0"}}},
         Case{"select abs(-3), abs(-2.5), sign(-0.1), mod(7,3), mod(-7,3), trunc(2.678,2), trunc(-2.5), "
              "round(2.675,2), round(-2.5), round(1234.5678,-2) from dual",
              {{"3", "2.5", "-1", "1", "-1", "2.67", "-2", "2.68", "-3", "1200"}}},
         Case{"select to_number('12.50'), to_number('42'), to_char(1234.5), to_char(0.5), to_char(-0.25), "
              "to_char(12.5,'FM9990.00'), to_char(3) from dual",
              {{"12.5", "42", "1234.5", ".5", "-.25", "12.50", "3"}}},
         Case{"select greatest(1,3,2), least('b','a'), greatest(1,null) from dual", {{"3", "a", "NULL"}}},
         Case{
             "select months_between(to_date('2026-03-31','yyyy-mm-dd'), to_date('2026-02-28','yyyy-mm-dd')), "
             "ceil(2.1), floor(-2.1), concat('a', null), coalesce(null, null, 3), nullif(1, 1), "
             "round(to_date('2026-01-01 12:00:00','yyyy-mm-dd hh24:mi:ss')), to_number('1,234.5', '9,999.9') from dual",
             {{"1", "3", "-3", "a", "3", "NULL", "2026-01-02 00:00:00", "1234.5"}}},
         Case{"select to_number('abc') from dual where 1 = 0", {}},
         Case{"select mod(5, 0), mod(5.5, 2), 2000000000 + 2000000000, 3 * 0.1, trunc(7/2), round(-7/2), floor(-7/2) "
              "from dual",
              {{"5", "1.5", "4000000000", "0.3", "3", "-4", "-4"}}}));

// '' is NULL; concatenation skips NULLs and an empty result is NULL.
INSTANTIATE_TEST_SUITE_P(
    EmptyString, SemanticsTable,
    BOTH(Case{"select count(*) from tab_balance_detail where remark = ''", {{"0"}}},
         Case{"select count(*) from tab_balance_detail where remark <> ''", {{"0"}}},
         Case{"select count(*) from tab_balance_detail where remark is null", {{"3"}}},
         Case{"select nvl('', 'a'), 'a'||null||'b', ''||'', case when 1=1 then '' else 'x' end from dual",
              {{"a", "ab", "NULL", "NULL"}}},
         Case{"select 'n='||balance_order||'/'||balance_confirm_money from tab_balance_detail where guid='G4'",
              {{"n=1/-.1"}}},
         Case{"select nvl2(null,'a','b'), decode(2,1,'one',2,'two','many'), decode(null,null,'n','x'), "
              "decode(3,1,'one') from dual",
              {{"b", "two", "n", "NULL"}}},
         Case{"select replace('a-b-c','-'), replace('ab','ab',''), trim('  x  '), trim('   '), ltrim('xxa','x'), "
              "rpad('ab',4,'*'), lpad('7',3,'0') from dual",
              {{"abc", "NULL", "x", "NULL", "a", "ab**", "007"}}}));

// DATE: text storage, day arithmetic, masks, add_months, trunc, between and comparisons.
INSTANTIATE_TEST_SUITE_P(
    Dates, SemanticsTable,
    BOTH(Case{"select sysdate, sysdate+1, sysdate-0.5, 1+sysdate from dual",
              {{"2026-01-31 10:20:30", "2026-02-01 10:20:30", "2026-01-30 22:20:30", "2026-02-01 10:20:30"}}},
         Case{"select to_date('2026-01-06 12:00:00','yyyy-mm-dd hh24:mi:ss') - to_date('2026-01-05','yyyy-mm-dd'), "
              "to_date('2026-01-06','yyyy-mm-dd') - to_date('2026-01-05','yyyy-mm-dd') from dual",
              {{"1.5", "1"}}},
         Case{
             "select guid from tab_balance_detail where balance_date between to_date('2026-01-05 08:00:00','yyyy-mm-dd "
             "hh24:mi:ss') and to_date('2026-01-06 23:59:59','yyyy-mm-dd hh24:mi:ss') order by guid",
             {{"G1"}, {"G3"}}},
         Case{"select t.guid from tab_balance_detail t where t.balance_date >= sysdate - 26 order by 1",
              {{"G3"}, {"G4"}}},
         Case{"select t.guid, sysdate - t.balance_date from tab_balance_detail t where t.guid='G3'",
              {{"G3", "24.9309027777778"}}},
         Case{"select to_char(balance_date,'yyyy-mm-dd'), to_char(balance_date,'yyyy-mm'), "
              "to_char(balance_date,'hh24:mi:ss'), to_char(balance_date,'yyyy-mm-dd hh24:mi:ss') from "
              "tab_balance_detail where guid='G1'",
              {{"2026-01-05", "2026-01", "08:30:00", "2026-01-05 08:30:00"}}},
         Case{"select (case when t.balance_date >=to_date(to_char(t.balance_date, 'yyyy-mm-dd')||' 08:00:00', "
              "'yyyy-mm-dd hh24:mi:ss') then to_char(t.balance_date , 'yyyy-mm-dd') else to_char(t.balance_date - 1, "
              "'yyyy-mm-dd') end) as 日期 from tab_balance_detail t where t.guid in ('G1','G2') order by t.guid",
              {{"2026-01-05"}, {"2026-01-04"}}},
         Case{"select to_Date(to_Char(sysdate,'yyyy-mm'),'yyyy-mm'), "
              "to_Date(to_Char(add_months(sysdate,1),'yyyy-mm'),'yyyy-mm') from dual",
              {{"2026-01-01 00:00:00", "2026-02-01 00:00:00"}}},
         Case{"select add_months(to_date('2026-01-31','yyyy-mm-dd'),1), "
              "add_months(to_date('2026-02-28','yyyy-mm-dd'),1), add_months(to_date('2026-01-15 10:00:00','yyyy-mm-dd "
              "hh24:mi:ss'),-2), add_months(to_date('2024-01-30','yyyy-mm-dd'),1) from dual",
              {{"2026-02-28 00:00:00", "2026-03-31 00:00:00", "2025-11-15 10:00:00", "2024-02-29 00:00:00"}}},
         Case{"select trunc(sysdate), trunc(sysdate,'mm'), trunc(sysdate+1) - trunc(sysdate), "
              "last_day(to_date('2024-02-10','yyyy-mm-dd')) from dual",
              {{"2026-01-31 00:00:00", "2026-01-01 00:00:00", "1", "2024-02-29 00:00:00"}}},
         Case{"select count(*) from tab_balance_detail where finance_date = sysdate", {{"4"}}},
         Case{"select to_date('2026-01-05','yyyy-mm-dd hh24:mi:ss'), to_date('2026/1/5 8:3:0','yyyy-mm-dd "
              "hh24:mi:ss'), to_date('20260105','yyyymmdd') from dual",
              {{"2026-01-05 00:00:00", "2026-01-05 08:03:00", "2026-01-05 00:00:00"}}}));

// Characters, not bytes.
INSTANTIATE_TEST_SUITE_P(
    Text, SemanticsTable,
    BOTH(Case{"select instr('华东财务中心','中心'), substr('华东财务中心',3,2), substr('华东财务中心',0,2), "
              "substr('华东财务中心',-2), length('华东财务中心'), instr('a,b,c',',',-1), instr('abcabc','b',1,2), "
              "substr('abc',5) from dual",
              {{"5", "财务", "华东", "中心", "6", "4", "5", "NULL"}}},
         Case{"select site_name from tab_site a where instr(a.type, '中心') > 0 order by site_name",
              {{"revu"}, {"华东财务中心"}}},
         Case{"select count(*) from tab_site where site_name like '%网点' and site_code like 'Z_1'", {{"1"}}},
         Case{"select count(*) from tab_site where site_code like 'z%'", {{"0"}}},
         Case{"select lower('ABC'), upper('abc') from dual", {{"abc", "ABC"}}},
         // LIKE has no escape character unless one is given
         Case{"select count(*) from dual where 'a\\b' like 'a\\b' and 'a_b' not like 'a\\_b' and 'a%' like 'a!%' "
              "escape '!'",
              {{"1"}}}));

// Set operations, sub-queries, ordering with Oracle's NULL placement, positions, rownum.
INSTANTIATE_TEST_SUITE_P(
    Queries, SemanticsTable,
    BOTH(Case{"select guid from tab_balance_detail order by balance_order, guid",
              {{"G1"}, {"G4"}, {"G2"}, {"G3"}, {"G5"}}},
         Case{"select guid from tab_balance_detail order by balance_order desc, guid",
              {{"G5"}, {"G3"}, {"G2"}, {"G1"}, {"G4"}}},
         Case{"select guid, balance_order from tab_balance_detail order by 2 desc, 1",
              {{"G5", "NULL"}, {"G3", "3"}, {"G2", "2"}, {"G1", "1"}, {"G4", "1"}}},
         Case{"select guid g from tab_balance_detail where site_name='宁波网点' order by g desc", {{"G5"}, {"G4"}}},
         Case{"select site_name from tab_site a where exists (select 1 from tab_balance_detail t where t.site_name = "
              "a.site_name) order by 1",
              {{"杭州网点"}, {"宁波网点"}}},
         Case{"select site_name from tab_site where site_name not in (select site_name from tab_balance_detail) order "
              "by site_name",
              {{"revu"}, {"华东财务中心"}, {"上海网点"}}},
         Case{"select site_name from tab_site where site_name not in ('revu', null)", {}},
         Case{"select site_name from tab_balance_detail union select site_name from tab_site where type='网点' order "
              "by 1",
              {{"杭州网点"}, {"宁波网点"}, {"上海网点"}}},
         Case{"select count(*) from (select site_name from tab_balance_detail union all select site_name from "
              "tab_site) a",
              {{"10"}}},
         Case{"select site_name from tab_site minus select site_name from tab_balance_detail order by 1",
              {{"revu"}, {"华东财务中心"}, {"上海网点"}}},
         Case{"select a.site_name, (select count(*) from tab_balance_detail t where t.site_name=a.site_name) n from "
              "tab_site a where a.type='网点' order by n desc, a.site_name",
              {{"杭州网点", "3"}, {"宁波网点", "2"}, {"上海网点", "0"}}},
         Case{"select a.site_name, b.guid from tab_site a left join tab_balance_detail b on a.site_name=b.site_name "
              "and b.balance_order=3 where a.type='网点' order by a.site_name",
              {{"杭州网点", "G3"}, {"宁波网点", "NULL"}, {"上海网点", "NULL"}}},
         Case{"select count(*) from (select guid from tab_balance_detail where rownum <= 2) a", {{"2"}}},
         Case{"select count(*) from (select guid from tab_balance_detail where rownum < 2 and site_name='宁波网点') a",
              {{"1"}}},
         Case{"select x.guid from tab_balance_detail x where x.site_name='宁波网点' and x.bl_confirm=0 and  rownum=1",
              {{"G4"}}},
         Case{"select count(*) from (select guid from tab_balance_detail where rownum = 2) a", {{"0"}}},
         Case{"select /*+index(t,TAB_BALANCE_DETAIL_I2)*/ count(*) from tab_balance_detail t", {{"5"}}},
         Case{"SELECT Count(*) FROM Tab_Balance_Detail T WHERE t.Site_Name = '杭州网点'", {{"3"}}},
         Case{"select distinct balance_type from tab_balance_detail order by balance_type",
              {{"存款"}, {"转出"}, {"转入"}}}));

// Unlike sysdate, which stays the same within a statement, each call must give its own value, even
// for two calls in the same row.
TEST_P(Semantics, SysGuidIsThirtyTwoUpperHexDigits) {
    Rows r = db().query("select sys_guid(), sys_guid() from dual");
    // Stops the test here if the count is wrong, since the lines below index the first row.
    ASSERT_EQ(r.size(), 1u);
    // regex_match has to cover the whole cell, so a longer value or one with hyphens fails too.
    EXPECT_TRUE(std::regex_match(r[0][0], std::regex("[0-9A-F]{32}"))) << r[0][0];
    EXPECT_NE(r[0][0], r[0][1]);
}

// An insert without a column list may give fewer values than the table has columns; they go to the
// first columns in order. The columns left over must get their defaults and not an explicit NULL.
TEST_P(Semantics, FullRowInsertWithFewerValuesKeepsDefaults) {
    Rows r = db().query(
        "select guid, confirm_man, confirm_site, balance_date, remark from tab_balance_detail where guid='G1'");
    // "nobody" is a default taken from the schema, while confirm_site has none and reads as NULL.
    // The remark was inserted as '' and comes back as NULL.
    EXPECT_EQ(r, (Rows{{"G1", "nobody", "NULL", "2026-01-05 08:30:00", "NULL"}}));
    // sysdate was stored as a 19-character text date
    EXPECT_EQ(db().query("select finance_date from tab_balance_detail where guid='G1'"),
              (Rows{{"2026-01-31 10:20:30"}}));
    // the storage of each engine: SQLite text dates and numbers by affinity, PostgreSQL timestamp(0) and numeric
    if (GetParam() == Backend::SQLite)
        EXPECT_EQ(db().native("select typeof(FINANCE_DATE), typeof(BALANCE_CONFIRM_MONEY), typeof(BALANCE_ORDER) from "
                              "TAB_BALANCE_DETAIL where GUID='G1'"),
                  (Rows{{"text", "real", "integer"}}));
    else
        EXPECT_EQ(db().native("select pg_typeof(\"FINANCE_DATE\")::text, pg_typeof(\"BALANCE_CONFIRM_MONEY\")::text, "
                              "\"BALANCE_CONFIRM_MONEY\"::text from \"TAB_BALANCE_DETAIL\" where \"GUID\"='G1'"),
                  (Rows{{"timestamp without time zone", "numeric", "333.33"}}));
}

// Seven values for a table that fill gives six. Fewer are allowed, but a surplus one has no column
// to go to, so the translator refuses the statement before anything is run.
TEST_P(Semantics, TooManyValuesAreRefused) {
    std::string v = "insert into tab_site values('a','b','c','d','e','f','g')";
    EXPECT_THROW(db().translator().translate(v), sqlt::SqlError);
}

// The nine selected expressions go to the first nine columns, which puts -a.s into both money
// columns. The sum for 杭州网点 is 1000, so the condition holds and -1000 is stored. With no matching
// rows the sum would be NULL, nvl would make it 0 and nothing would be inserted. bl_confirm is not
// supplied and reads as its default, 0.
TEST_P(Semantics, InsertSelectWithoutColumnListUsesCatalogOrder) {
    db().execute(
        "insert into tab_balance_detail select 'G9',sysdate,'中转费',0,0,'审核','L1',-a.s,-a.s from (select "
        "sum(balance_confirm_money) as s from tab_balance_detail where site_name='杭州网点') a where nvl(a.s,0)<>0");
    EXPECT_EQ(
        db().query("select balance_type, remark, balance_cur_money, balance_confirm_money, bl_confirm from "
                   "tab_balance_detail where guid='G9'"),
        (Rows{{"中转费", "审核", "-1000", "-1000", "0"}}));  // NUMBER affinity stores an integral real as an integer
}

// Oracle allows the alias in front of a column in SET, here with mixed case and on just one of the
// two columns. execute returns the number of rows changed.
TEST_P(Semantics, UpdateWithTableAliasOnTheColumns) {
    EXPECT_EQ(
        db().execute(
            "update tab_balance_detail A set BL_CONFIRM = 1, A.REMARK=A.REMARK||' ;修改人：王''五' WHERE A.GUID='G4'"),
        1);
    // The old remark of G4 was NULL. Concatenation skips it, so the new text stands alone instead
    // of the whole result becoming NULL.
    EXPECT_EQ(db().query("select bl_confirm, remark from tab_balance_detail where guid='G4'"),
              (Rows{{"1", " ;修改人：王'五"}}));
    // Assigning '' must store a NULL and not an empty string.
    EXPECT_EQ(db().execute("update tab_balance_detail set remark = '' where guid = 'G3'"), 1);
    // Asks the engine directly, without the translator, because a translated query could hide an
    // empty string that was really stored. PostgreSQL gives a boolean here, and the cast to int
    // makes both engines answer "1".
    const char* isNull = GetParam() == Backend::SQLite
                             ? "select REMARK is null from TAB_BALANCE_DETAIL where GUID='G3'"
                             : "select (\"REMARK\" is null)::int from \"TAB_BALANCE_DETAIL\" where \"GUID\"='G3'";
    EXPECT_EQ(db().native(isNull), (Rows{{"1"}}));
}

// Oracle accepts DELETE with or without FROM, and the second form also carries an alias. Each
// removes one of the five rows, which leaves three.
TEST_P(Semantics, DeleteWithAndWithoutFrom) {
    EXPECT_EQ(db().execute("delete from tab_balance_detail where guid='G5'"), 1);
    EXPECT_EQ(db().execute("delete tab_balance_detail t where t.guid='G4'"), 1);
    EXPECT_EQ(db().query("select count(*) from tab_balance_detail"), (Rows{{"3"}}));
}

// Oracle gives all uses of one sequence in a row the same value. The first insert therefore stores
// 101 in both columns, and the second statement moves on to 102.
TEST_P(Semantics, SequenceValueIsSharedWithinOneStatementAndAdvancesPerStatement) {
    auto t = db().translator().translate(
        "insert into tab_balance_detail (guid, balance_order, bill_code) values ('S1', transfer_order.nextval, "
        "transfer_order.nextval)");
    // The name is listed once although the statement uses it twice, and in upper case although it
    // was written in lower case. A caller that draws one value per listed name thus advances the
    // sequence once.
    EXPECT_EQ(t->sequences, (std::vector<std::string>{"TRANSFER_ORDER"}));
    db().execute(
        "insert into tab_balance_detail (guid, balance_order, bill_code) values ('S1', transfer_order.nextval, "
        "transfer_order.nextval)");
    db().execute("insert into tab_balance_detail (guid, balance_order) values ('S2', transfer_order.nextval)");
    // bill_code shows "NULL" for S2 because the second insert does not name it.
    EXPECT_EQ(
        db().query("select guid, balance_order, bill_code from tab_balance_detail where guid like 'S%' order by guid"),
        (Rows{{"S1", "101", "101"}, {"S2", "102", "NULL"}}));
}

// Works on a bare SQLite connection because it needs a clock that moves; the other tests expect
// the fixed time 2026-01-31 10:20:30. It is a plain TEST, so it covers SQLite alone.
TEST(Sysdate, IsOneMomentPerStatementAndMovesBetweenStatements) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    // The clock below holds this by reference, so it has to outlive the connection, which is
    // closed before the function ends.
    int ticks = 0;
    // Each call returns the next second, so a second reading within one statement would show. The
    // % 10 keeps the seconds at two digits and the text at 19 characters.
    sqlt::registerSqliteRuntime(raw, [&ticks] { return "2026-01-01 00:00:0" + std::to_string(ticks++ % 10); });
    // Stays empty: the statement reads only dual, which needs no entry in the catalog.
    sqlt::MemoryCatalog cat;
    sqlt::Translator tr(cat);
    // Uses sysdate in three ways: bare, in date arithmetic and as the argument of a function. All
    // three have to see the same moment.
    auto t = tr.translate("select sysdate, sysdate + 0, to_char(sysdate, 'ss') from dual");
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, t->sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    std::vector<std::string> first;
    // Runs the same prepared statement twice. The time must be fixed within one run but read again
    // in the next, so a value kept for the life of the statement would fail.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        std::string a = sqltest::cell(st, 0), b = sqltest::cell(st, 1);
        // If the clock were read for each use, the first run would give 00:00:00 and 00:00:01
        // here.
        EXPECT_EQ(a, b);
        // Position 17 is where the seconds begin in "yyyy-mm-dd hh24:mi:ss".
        EXPECT_EQ(sqltest::cell(st, 2), a.substr(17));
        first.push_back(a);
        // Ends this run; the next sqlite3_step starts the statement from the beginning.
        sqlite3_reset(st);
    }
    EXPECT_NE(first[0], first[1]);
    // Has to come before the close, because sqlite3_close refuses while a statement is still open.
    sqlite3_finalize(st);
    sqlite3_close(raw);
}

// SQLite by itself gives NULL for a division by zero, so the error has to come from what the
// translation adds.
TEST_P(Semantics, DivisionByZeroIsAnError) {
    EXPECT_THROW(db().query("select 1/0 from dual"), std::runtime_error);
}

// The text is judged when a row is evaluated. The case with to_number('abc') and "where 1 = 0" in
// the Numbers table shows the other side: with no row to evaluate there is no error.
TEST_P(Semantics, InvalidNumberAndDateTextAreRuntimeErrors) {
    EXPECT_THROW(db().query("select to_number('12x') from dual"), std::runtime_error);
    // The site code of revu is R01. It comes from a column, so the mismatch with the mask cannot
    // be known before the query runs.
    EXPECT_THROW(db().query("select to_date(site_code, 'yyyy-mm-dd') from tab_site where site_name = 'revu'"),
                 std::runtime_error);
    // Text in arithmetic is converted to a number as in Oracle. SQLite alone would count 杭州网点 as 0
    // and return 1.
    EXPECT_THROW(db().query("select balance_order + site_name from tab_balance_detail where guid = 'G1'"),
                 std::runtime_error);
}

// A date written as a literal can be checked without a row, so it fails before the database is
// asked.
TEST_P(Semantics, BadDateTextIsRefusedAtTranslation) {
    try {
        db().translator().translate("select 1 from dual where sysdate > to_date('2026-13-01','yyyy-mm-dd')");
        FAIL() << "accepted";
    } catch (const sqlt::SqlError& e) {
        EXPECT_NE(std::string(e.what()).find("month"), std::string::npos) << e.what();
        // Points at the opening quote of the literal, the 44th character, and not at the month
        // inside it.
        EXPECT_EQ(e.offset(), 44u);
    }
    // The text goes on after the mask has ended; the time is not silently dropped.
    EXPECT_THROW(db().translator().translate("select to_date('2026-01-05 08:30:00','yyyy-mm-dd') from dual"),
                 sqlt::SqlError);
    // Day 30 is a valid number but not in February, so the day is checked against its month.
    EXPECT_THROW(db().translator().translate("select to_date('2026-02-30','yyyy-mm-dd') from dual"), sqlt::SqlError);
    // Here the text is a good date and the mask is at fault, because of its "qq".
    EXPECT_THROW(db().translator().translate("select to_date('2026-01-05','yyyy-qq-dd') from dual"), sqlt::SqlError);
}

}  // namespace
