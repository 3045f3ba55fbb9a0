/*
 * Builds what a translator needs to run: an SQLite database holding the schema, a catalog over it,
 * and a fixed list of Oracle-style statements to translate. fixture() sets up the in-memory
 * database once, going through openDb, exec and the catalog in that order, and hands the same
 * instance to later callers. openDb, exec and kSchema also stand alone, so a benchmark can create
 * the same tables in a file and fill them itself. The statements are picked by position, which
 * makes their order part of the interface.
 */
#pragma once
// The schema and the statement set shared by the translator benchmark and the repeat driver.
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sqlt/catalog.h"
#include "sqlt/sqlite_runtime.h"

namespace benchsql {

// One script of several statements, run in a single exec call on a fresh database, since the
// CREATE TABLE lines have no IF NOT EXISTS. Column order in TAB_BALANCE_DETAIL matters: the
// voucher insert in statements() gives 18 values without a column list, matched by position to
// these 18 columns.
inline const char* const kSchema = R"(
CREATE TABLE TAB_SITE (SITE_NAME VARCHAR2(50) PRIMARY KEY, TYPE VARCHAR2(30), SUPERIOR_SITE VARCHAR2(50),
  SUPERIOR_FINANCE_CENTER VARCHAR2(50), AREA_NAME VARCHAR2(50));
CREATE INDEX TAB_SITE_I3 ON TAB_SITE (SUPERIOR_SITE);
CREATE TABLE TAB_BALANCE_ACCOUNT (CENTER_NAME VARCHAR2(50), SITE_NAME VARCHAR2(50), BL_OPEN NUMBER, CONFIRM_MONEY NUMBER,
  WATCH_MONEY NUMBER, CLOSE_MONEY NUMBER, PRIMARY KEY (CENTER_NAME, SITE_NAME));
CREATE TABLE TAB_BALANCE_DETAIL (GUID VARCHAR2(32) PRIMARY KEY, BALANCE_DATE DATE, BALANCE_TYPE VARCHAR2(30),
  BALANCE_PRE_CONFIRM_MONEY NUMBER, BALANCE_BACK_CONFIRM_MONEY NUMBER, REMARK VARCHAR2(500), BILL_CODE VARCHAR2(50),
  BALANCE_CUR_MONEY NUMBER, BALANCE_CONFIRM_MONEY NUMBER, FINANCE_DATE DATE, SOURCE_TYPE VARCHAR2(20),
  CENTER_NAME VARCHAR2(50), SITE_NAME VARCHAR2(50), BALANCE_ORDER NUMBER, BL_CONFIRM NUMBER, BALANCE_SITE VARCHAR2(50),
  BALANCE_MAN VARCHAR2(50), BALANCE_MAN_CODE VARCHAR2(50));
CREATE INDEX TAB_BALANCE_DETAIL_I2 ON TAB_BALANCE_DETAIL (BALANCE_DATE);
CREATE TABLE TAB_BALANCE_TYPE (BALANCE_TYPE VARCHAR2(30) PRIMARY KEY, SUM_NAME VARCHAR2(30), SUM_NAME2 VARCHAR2(30));
CREATE TABLE TAB_ACCOUNT_LIST (BILL_CODE VARCHAR2(50), SCAN_SITE VARCHAR2(50), DESTINATION VARCHAR2(50), DISPATCH_SITE VARCHAR2(50),
  PIECE_NUMBER NUMBER, SETTLEMENT_WEIGHT NUMBER, CLASS VARCHAR2(20), GOODS_TYPE VARCHAR2(20), SOON_PIECE_TYPE VARCHAR2(20));
CREATE TABLE ORA_SEQUENCES (NAME TEXT PRIMARY KEY, VALUE INTEGER);
INSERT INTO ORA_SEQUENCES VALUES ('TRANSFER_ORDER', 0);
)";

// The caller owns the returned handle. The runtime is registered on this one connection, so a
// handle opened directly with sqlite3_open would lack it.
inline sqlite3* openDb(const char* path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path, &db) != SQLITE_OK) throw std::runtime_error("open");
    sqlt::registerSqliteRuntime(db);
    return db;
}

// Runs a script up to its first failing statement and throws with SQLite's message. Statements
// that finished before the failure stay applied unless the script opened a transaction.
inline void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
        throw std::runtime_error(err ? err : "exec");
}

// The default initializer of db runs before the constructor body, so the connection is open when
// the schema is created. The catalog comes last, over tables that already exist.
struct Fixture {
    sqlite3* db = openDb(":memory:");
    sqlt::SqliteCatalog* catalog;
    Fixture() {
        exec(db, kSchema);
        catalog = new sqlt::SqliteCatalog(db);
    }
};

// The static is built on the first call, and C++ makes that construction happen once even when
// benchmark threads arrive together. After that the callers share one connection and one catalog.
inline Fixture& fixture() {
    static Fixture f;
    return f;
}

// A day pivot (1.3 KB), the deposit voucher insert, a confirmation list, a subtree, and the workbench's
// detail query with its joins (1 KB).
inline const std::vector<std::string>& statements() {
    // Adjacent literals join with nothing between them, so the spaces at their ends are part of
    // the SQL. In the pivot at index 0 a day runs from 08:00 to 07:59:59: a balance at 07:30 on
    // 2026-01-02 fails the >= 08:00 test and is grouped under 2026-01-01. Its range ends at
    // 07:59:59 on February 1 for the same reason. A sixth entry would also need a wider DenseRange
    // in the benchmark.
    static const std::vector<std::string> s = {
        "select /*+index(t,TAB_BALANCE_DETAIL_I2)*/ t.site_name,(case when t.balance_date "
        ">=to_date(to_char(t.balance_date, "
        "'yyyy-mm-dd')||' 08:00:00', 'yyyy-mm-dd hh24:mi:ss') then to_char(t.balance_date , 'yyyy-mm-dd') else "
        "to_char(t.balance_date "
        "- 1, 'yyyy-mm-dd') end) as 日期,sum(case when t.balance_type in ('收中转费','收派件费','应收派件费') then "
        "t.balance_confirm_money "
        "else 0 end) as 中转费,sum(case when t.balance_type in ('存款','中心代存款','支付宝充值','银联充值') then "
        "t.balance_confirm_money "
        "else 0 end) as 存款,sum(case when t.balance_type in ('转入','转出','中心转入','中心转出','转账手续费') then "
        "t.balance_confirm_money else 0 end) as 转账,sum(t.balance_confirm_money) as 小计 from tab_balance_detail t "
        "where "
        "t.balance_date between to_date('2026-01-01 08:00:00','yyyy-mm-dd hh24:mi:ss') and to_date('2026-02-01 "
        "07:59:59','yyyy-mm-dd "
        "hh24:mi:ss') and t.CENTER_NAME='华东财务中心' and t.bl_confirm=1 and exists(select /*+index(d,TAB_SITE_U)*/1 "
        "from tab_site d "
        "where d.site_name=t.site_name and d.area_name='浙江') group by t.SITE_NAME,(case when t.balance_date "
        ">=to_date(to_char("
        "t.balance_date, 'yyyy-mm-dd')||' 08:00:00', 'yyyy-mm-dd hh24:mi:ss') then to_char(t.balance_date , "
        "'yyyy-mm-dd') else "
        "to_char(t.balance_date - 1 , 'yyyy-mm-dd') end)",
        "insert into tab_balance_detail "
        "values(sys_guid(),sysdate,'存款',0,0,'备注','',100.5,100.5,sysdate,'用户','华东财务中心',"
        "'杭州网点',0,0,'杭州网点','王五','E01')",
        "select "
        "/*+index(t,TAB_BALANCE_DETAIL_I2)*/"
        "t.GUID,t.BALANCE_DATE,t.REMARK,t.BALANCE_CONFIRM_MONEY,t.CENTER_NAME,t.BL_CONFIRM "
        "from tab_balance_detail t where t.balance_date between to_date('2026-01-01 00:00:00','yyyy-mm-dd hh24:mi:ss') "
        "and "
        "to_date('2026-01-01 23:59:59','yyyy-mm-dd hh24:mi:ss') and t.BALANCE_TYPE='存款' and t.BL_CONFIRM=0 and "
        "t.site_name='杭州网点'",
        "select /*+index(a,TAB_SITE_I3)*/a.site_name from tab_site a  where instr(a.type, '中心') > 0  start with "
        "SITE_NAME = "
        "'华东财务中心' connect by prior  SITE_NAME =(case SITE_NAME when '华东财务中心' then '' else SUPERIOR_SITE "
        "end) ",
        "select /*+index(t,TAB_BALANCE_DETAIL_I2)*/t.* ,a.destination, a.DISPATCH_SITE,a.PIECE_NUMBER as "
        "PIECE,a.SETTLEMENT_WEIGHT "
        "as WEIGHT,a.CLASS,a.GOODS_TYPE,a.SOON_PIECE_TYPE as FAST_TYPE from  tab_balance_detail t left join "
        "tab_account_list a on "
        "t.bill_code=a.bill_code  and t.center_name=a.scan_site left join TAB_BALANCE_TYPE c on "
        "c.BALANCE_TYPE=t.BALANCE_TYPE  where "
        "t.balance_date between to_date('2026-01-01 00:00:00','yyyy-mm-dd hh24:mi:ss') and to_date('2026-01-31 "
        "23:59:59','yyyy-mm-dd "
        "hh24:mi:ss') and (t.center_name='华东财务中心' or t.site_name='杭州网点') and t.bl_confirm=1 and "
        "nvl(t.BALANCE_SITE,'x')<>'revu' "
        "and c.SUM_NAME in ('中转费','派件费','存款','转账') and t.site_name in (select "
        "/*+index(a,TAB_SITE_I3)*/a.site_name from tab_site a "
        " where 1=1  start with SITE_NAME = '华东财务中心' connect by prior  SITE_NAME =(case SITE_NAME when "
        "'华东财务中心' then '' else "
        "SUPERIOR_SITE end) ) and abs(t.BALANCE_CONFIRM_MONEY) >= 0.01 and t.remark like '%存款%' and t.balance_type "
        "<> '转出' order by "
        "t.balance_date,t.balance_order",
    };
    // The vector lives until the process ends, so callers may keep references to its strings.
    return s;
}

}  // namespace benchsql
