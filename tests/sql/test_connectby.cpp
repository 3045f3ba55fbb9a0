// Hierarchical queries: the walk, filters after it, cycles, sub-queries and unions.
#include <gtest/gtest.h>

#include "testdatabase.h"

using sqltest::Backend;
using sqltest::Rows;
using sqltest::SqlDatabase;

namespace {

// On SQLite and on PostgreSQL: the walk is a recursive query over row ids on both.
class ConnectBy : public ::testing::TestWithParam<Backend> {
protected:
    // The sites form a tree: revu over 华东财务中心 and 上海网点, 华东财务中心 over 杭州二级财务中心 and 宁波网点, 杭州二级财务中心
    // over 杭州网点. The superior of 孤立网点 is no site in the table, so no walk from above reaches it.
    void SetUp() override {
        holder = sqltest::openDatabase(GetParam());
        SqlDatabase& db = *holder;
        for (const char* s :
             {"insert into tab_site values('revu','R','财务中心','revu',null,null)",  // its own superior
              "insert into tab_site values('华东财务中心','H','财务中心','revu',null,null)",
              "insert into tab_site values('杭州二级财务中心','HZ','二级财务中心','华东财务中心',null,null)",
              "insert into tab_site values('杭州网点','Z1','网点','杭州二级财务中心',null,null)",
              "insert into tab_site values('宁波网点','Z2','网点','华东财务中心',null,null)",
              "insert into tab_site values('上海网点','S1','网点','revu',null,null)",
              "insert into tab_site values('孤立网点','X1','网点','无',null,null)"})
            db.execute(s);
    }
    std::unique_ptr<SqlDatabase> holder;
    SqlDatabase& db() { return *holder; }
};

INSTANTIATE_TEST_SUITE_P(Both, ConnectBy, ::testing::ValuesIn(sqltest::bothBackends()),
                         [](const auto& p) { return std::string(sqltest::backendName(p.param)); });

// The CASE gives the starting site '' as its superior, which is NULL in Oracle and equals nothing,
// so the walk cannot come back to its root.
const char* kSubtree =
    "select /*+index(a,TAB_SITE_I3)*/a.site_name, level from tab_site a start with SITE_NAME = '华东财务中心' connect "
    "by prior  SITE_NAME =(case SITE_NAME when '华东财务中心' then '' else SUPERIOR_SITE end) order by 1";

// Level counts from 1 at the start row, so 杭州网点, a child of a child, has 3. The rows are in pinyin
// order (hang, hua, ning), not in the order of the walk.
TEST_P(ConnectBy, WalksTheSubtreeWithLevels) {
    EXPECT_EQ(db().query(kSubtree),
              (Rows{{"杭州二级财务中心", "2"}, {"杭州网点", "3"}, {"华东财务中心", "1"}, {"宁波网点", "2"}}));
}

// WHERE stands before START WITH in the text but applies to the finished walk. The start row is
// dropped too, as its type 财务中心 does not contain 网点.
TEST_P(ConnectBy, WhereFiltersAfterTheWalk) {
    // The second-level center is filtered out, yet its child is still reached through it.
    EXPECT_EQ(db().query("select a.site_name from tab_site a where instr(a.type, '网点') > 0 start with SITE_NAME = "
                         "'华东财务中心' connect by prior SITE_NAME = SUPERIOR_SITE order by a.site_name"),
              (Rows{{"杭州网点"}, {"宁波网点"}}));
}

TEST_P(ConnectBy, ACycleInTheDataEndsTheWalk) {
    // revu is its own superior: a plain "prior SITE_NAME = SUPERIOR_SITE" walk would loop forever.
    Rows r = db().query(
        "select site_name from tab_site start with site_name = 'revu' connect by prior site_name = superior_site order "
        "by 1");
    // Six of the seven sites, each once: revu is not repeated as its own child, and 孤立网点 is out of
    // reach.
    EXPECT_EQ(r, (Rows{{"revu"}, {"杭州二级财务中心"}, {"杭州网点"}, {"华东财务中心"}, {"宁波网点"}, {"上海网点"}}));
    db().execute("update tab_site set superior_site = '杭州网点' where site_name = '华东财务中心'");  // a longer cycle
    // From 杭州网点 the walk now goes to 华东财务中心, then to 杭州二级财务中心 and 宁波网点, and stops where 杭州网点 would
    // come again, which makes 4 rows.
    Rows r2 = db().query(
        "select count(*) from (select site_name from tab_site start with site_name = '杭州网点' connect by prior "
        "site_name = superior_site) x");
    EXPECT_EQ(r2, (Rows{{"4"}}));
}

// The condition on revu belongs to the CONNECT BY, so the climb ends at level 3 instead of going
// on to revu. The path is a single chain, so ordering by level fixes the whole order.
TEST_P(ConnectBy, ParentOnEitherSideOfTheCondition) {
    // connect by A = prior B walks upwards
    EXPECT_EQ(db().query("select site_name, level from tab_site start with site_name = '杭州网点' connect by site_name "
                         "= prior superior_site and site_name <> 'revu' order by level"),
              (Rows{{"杭州网点", "1"}, {"杭州二级财务中心", "2"}, {"华东财务中心", "3"}}));
}

// In the last query no account has been inserted, so NOT EXISTS removes nothing. There bl_asc is 1
// just for the two direct children of 华东财务中心, which therefore sort last.
TEST_P(ConnectBy, InsideSubQueriesAndUnions) {
    // The two rows are the second-level center itself and 杭州网点 below it.
    EXPECT_EQ(
        db().query("select count(*) from tab_site t where t.site_name in (select /*+index(a,TAB_SITE_I3)*/a.site_name "
                   "from tab_site a  where 1=1  start with SITE_NAME = '杭州二级财务中心' connect by prior  SITE_NAME "
                   "=(case SITE_NAME when '杭州二级财务中心' then '' else SUPERIOR_SITE end) )"),
        (Rows{{"2"}}));
    // revu lies outside the walk and comes from the second branch alone; ORDER BY 1 sorts both
    // branches together.
    EXPECT_EQ(
        db().query(
            "select a.site_name from tab_site a where instr(a.type, '财务中心') > 0  start with SITE_NAME = "
            "'华东财务中心' connect by prior  SITE_NAME =(case SITE_NAME when '华东财务中心' then '' else "
            "SUPERIOR_SITE end)  union all  select a.site_name from tab_site a where a.site_name = 'revu' order by 1"),
        (Rows{{"revu"}, {"杭州二级财务中心"}, {"华东财务中心"}}));
    // The site picker's shape: a derived table holding the walk, ordered inside and outside.
    EXPECT_EQ(
        db().query(
            "select a.site_name, a.bl_asc from (select 0 as bl_print,a.* ,(case when superior_site='华东财务中心' then "
            "1 else 0  end) as bl_asc from tab_site a   where not exists (select 1  from TAB_BALANCE_ACCOUNT t  where "
            "t.site_name = a.SITE_NAME  and t.CENTER_NAME = '华东财务中心')  start with SITE_NAME='华东财务中心' "
            "connect by prior  SITE_NAME=(case SITE_NAME when '华东财务中心' then '' else SUPERIOR_SITE end)  order by "
            "a.type desc ) a order by bl_asc, a.site_name"),
        (Rows{{"杭州网点", "0"}, {"华东财务中心", "0"}, {"杭州二级财务中心", "1"}, {"宁波网点", "1"}}));
}

// The refusal comes from translate itself, before a statement reaches the database.
TEST_P(ConnectBy, UnsupportedShapesAreRefused) {
    EXPECT_THROW(db().translator().translate("select a.site_name from tab_site a, tab_site b start with a.site_name = "
                                             "'x' connect by prior a.site_name = a.superior_site"),
                 sqlt::SqlError);
    // Without PRIOR nothing links a row to its parent.
    EXPECT_THROW(db().translator().translate(
                     "select site_name from tab_site start with site_name = 'x' connect by site_name = superior_site"),
                 sqlt::SqlError);
    // PRIOR has a meaning only where there is a CONNECT BY.
    EXPECT_THROW(db().translator().translate("select site_name from tab_site where prior site_name = 'x'"),
                 sqlt::SqlError);
}

}  // namespace
