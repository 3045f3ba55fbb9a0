// The catalog read from real databases: our small schema and the settlement schema itself.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testdatabase.h"

using sqlt::ColType;
using sqltest::Rows;
using sqltest::TestDatabase;

namespace {

// Names are reported in upper case and found in any case: created as mixed, looked up as Mixed,
// returned as MIXED. Column x has no declared type and reads as Text.
TEST(SqliteCatalog, ReadsColumnsTypesKeysAndSequences) {
    TestDatabase db;
    db.exec(
        "CREATE TABLE mixed (d date, n NUMBER(12,2), i integer, r real, v varchar2(10), x, PRIMARY KEY (v, i));"
        "CREATE VIEW v_mixed AS SELECT d, v FROM mixed;");
    sqlt::SqliteCatalog cat(db.db());
    const sqlt::TableInfo* t = cat.findTable("Mixed");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, "MIXED");
    std::vector<std::string> names;
    std::vector<ColType> types;
    for (const auto& c : t->columns) {
        names.push_back(c.name);
        types.push_back(c.type);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"D", "N", "I", "R", "V", "X"}));
    EXPECT_EQ(types, (std::vector<ColType>{ColType::Date, ColType::Number, ColType::Number, ColType::Number,
                                           ColType::Text, ColType::Text}));
    // Key columns follow the PRIMARY KEY clause (v, i), not the table, where i stands before v.
    EXPECT_EQ(t->primaryKey, (std::vector<std::string>{"V", "I"}));
    ASSERT_NE(cat.findTable("V_MIXED"), nullptr);
    // A view column takes its type from the table column behind it, here date.
    EXPECT_EQ(cat.findTable("v_mixed")->columns[0].type, ColType::Date);
    EXPECT_EQ(cat.findTable("nothing"), nullptr);
    EXPECT_TRUE(cat.hasSequence("transfer_order"));
    EXPECT_FALSE(cat.hasSequence("other_seq"));
}

// A file that cannot be opened gives an empty string, which SetUp takes as not found.
std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class SettlementSchema : public ::testing::Test {
protected:
    // The settlement schema is required and its absence skips the test; the ledger script is
    // optional and runs after it. The catalog is refreshed last, since the scripts run after db
    // was constructed.
    void SetUp() override {
        std::string schema = readFile(std::string(BALANCE_SOURCE_DIR) + "/server/schema/schema.sql");
        if (schema.empty()) GTEST_SKIP() << "server/schema/schema.sql not found";
        db.exec(schema);
        std::string ledger = readFile(std::string(BALANCE_SOURCE_DIR) + "/server/schema/ledger.sql");
        if (!ledger.empty()) db.exec(ledger);
        db.refreshCatalog();
    }
    // This clock makes sysdate 2026-03-02 09:15:00, inside the one-day range the voucher query
    // asks for.
    TestDatabase db{"2026-03-02 09:15:00", false};
};

TEST_F(SettlementSchema, RealisticStatementsTranslateAndRun) {
    ASSERT_NE(db.catalog().findTable("TAB_BALANCE_DETAIL"), nullptr);
    EXPECT_TRUE(db.catalog().hasSequence("TRANSFER_ORDER"));
    db.execute("insert into TAB_SITE (SITE_NAME, TYPE, SUPERIOR_SITE) values ('华东财务中心', '财务中心', 'revu')");
    db.execute("insert into TAB_SITE (SITE_NAME, TYPE, SUPERIOR_SITE) values ('杭州网点', '网点', '华东财务中心')");
    // CONFIRM_MONEY is not given here, yet the nvl query below expects it to read 0, so the
    // column's default is part of the test.
    db.execute(
        "insert into TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE) values ('华东财务中心', "
        "'杭州网点', 1, sysdate)");
    EXPECT_EQ(db.query("select CENTER_NAME from tab_balance_account where site_name='杭州网点' and BL_OPEN=1 order by "
                       "CENTER_NAME"),
              (Rows{{"华东财务中心"}}));
    // The deposit voucher's positional insert (fewer values than the table has columns).
    db.execute(
        "insert into tab_balance_detail "
        "values(sys_guid(),sysdate,'存款',0,0,'备注','',100.5,100.5,sysdate,'用户','华东财务中心','杭州网点',0,0,0,0,''"
        ",'王五','E01','杭州网点','','','',sysdate,0,0,'',null,'',null,null)");
    EXPECT_EQ(
        db.query(
            "select /*+index(t,TAB_BALANCE_DETAIL_I2)*/BALANCE_TYPE,REMARK,BALANCE_CONFIRM_MONEY,SITE_NAME,BL_CONFIRM "
            "from tab_balance_detail t where balance_date between to_date('2026-03-02 00:00:00','yyyy-mm-dd "
            "hh24:mi:ss') and to_date('2026-03-02 23:59:59','yyyy-mm-dd hh24:mi:ss') and t.BALANCE_TYPE='存款' and "
            "t.BL_CONFIRM=0"),
        (Rows{{"存款", "备注", "100.5", "杭州网点", "0"}}));
    EXPECT_EQ(
        db.query("select a.CENTER_NAME,a.site_name,a.CONFIRM_MONEY from tab_balance_account a where a.CENTER_NAME <> "
                 "SITE_NAME  and nvl(a.CLOSE_MONEY,0)>=nvl(a.CONFIRM_MONEY,0) and site_name='杭州网点' and BL_OPEN=1"),
        (Rows{{"华东财务中心", "杭州网点", "0"}}));
    // Just one row matches even without rownum, so this shows that rownum=1 is accepted among
    // other conditions, not that it cuts rows.
    EXPECT_EQ(db.query("select x.CENTER_NAME from tab_balance_account x where x.site_name='杭州网点' and x.bl_open=1 "
                       "and  rownum=1"),
              (Rows{{"华东财务中心"}}));
    // For the root the CASE yields '', which is NULL in Oracle, so the root never counts as a
    // child. The expected order is by pinyin, hang before hua, the reverse of the characters' code
    // points.
    EXPECT_EQ(db.query("select /*+index(a,TAB_SITE_I3)*/  SITE_NAME  from tab_site a   start with SITE_NAME = "
                       "'华东财务中心'  connect by prior SITE_NAME = (case SITE_NAME  when '华东财务中心' then   '' "
                       "else    SUPERIOR_SITE    end ) order by 1"),
              (Rows{{"杭州网点"}, {"华东财务中心"}}));
}

}  // namespace
