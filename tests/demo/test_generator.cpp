/*
 * Generates small demo networks in temporary SQLite databases and checks them with plain SQL, the
 * ledger verification and the password checks. The DemoNetwork tests share one network that is
 * generated once, so they only read it or roll back what they write. The DemoGenerator tests
 * create their own databases because they vary the options or need an empty one. The password, the
 * date and the number of days are fixed, which is why dates and time windows can stand as literals
 * in the queries; changing the options means changing those too.
 */
#include "demo/generator.h"
#include "demo/passwordhash.h"

#include <bstore/database.h>
#include <sqlt/textorder.h>
#include <bstore/ledger.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <bauth/passwordrecord.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Has a capital letter on purpose of the checks below, which expect "demo1234" to be refused.
constexpr const char* kPassword = "Demo1234";
// The last generated day. With the five days of smallDemo the data runs from 2024-05-30 to
// 2024-06-03 and so crosses the start of a month, where the snapshot of 2024-06-01 falls.
constexpr const char* kToday = "2024-06-03";

// Returns a path in a directory of this process with no database behind it. It deletes what is
// there, so a name must not be reused while a database of that name is still open.
fs::path tempFile(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("balance-demo-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / name;
    fs::remove(file);
    // A write-ahead log left by an earlier database must not end up beside a new one of the same
    // name.
    fs::remove(file.string() + "-wal");
    fs::remove(file.string() + "-shm");
    return file;
}

// Gives an empty database with the schema set up. The caller owns it, and the file stays on disk
// after it is closed, until the same path is asked for again.
std::unique_ptr<bstore::Database> newDatabase(const std::string& name) {
    auto db = std::make_unique<bstore::Database>(tempFile(name).string());
    db->init();
    return db;
}

// The valid base options. Tests that need something else change single fields of the returned
// copy.
demo::Options smallDemo(uint64_t seed = 7) {
    demo::Options o;
    o.sites = 40;
    o.days = 5;
    o.seed = seed;
    o.password = kPassword;
    o.today = kToday;
    return o;
}

// Runs a query that yields one number. It returns -1 when the SQL does not prepare or gives no
// row, a value that neither an "equals 0" nor a "greater than 0" check accepts.
int64_t count(sqlite3* db, const std::string& sql, const std::vector<std::string>& args = {}) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
        return -1;
    }
    // SQLite numbers parameters from 1, so args[0] is bound to ?1. SQLITE_TRANSIENT makes SQLite
    // take its own copy of the text.
    for (size_t i = 0; i < args.size(); ++i) sqlite3_bind_text(stmt, int(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
    int64_t n = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW) n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
}

// Returns every value as text, whatever its type. A prepare error is recorded as a failure and
// gives no rows, so callers check the size before they index into the result.
std::vector<std::vector<std::string>> rows(sqlite3* db, const std::string& sql,
                                           const std::vector<std::string>& args = {}) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
        return out;
    }
    for (size_t i = 0; i < args.size(); ++i) sqlite3_bind_text(stmt, int(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            // The pointer is null for an SQL NULL. The "<null>" mark keeps that apart from an
            // empty string.
            const auto* text = sqlite3_column_text(stmt, c);
            row.push_back(text ? reinterpret_cast<const char*>(text) : "<null>");
        }
        out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
}

// Reads the names from the database itself, so a table added to the schema is covered by the
// callers without a change here. The fixed order keeps failure output stable.
std::vector<std::string> tables(sqlite3* db) {
    std::vector<std::string> names;
    for (const auto& r : rows(db, "select name from sqlite_master where type='table' order by name"))
        names.push_back(r[0]);
    return names;
}

// Every table's rows, except the salted password hashes.
std::map<std::string, std::string> contents(sqlite3* db) {
    // Maps each table name to one string with all its values, so two databases can be compared
    // table by table.
    std::map<std::string, std::string> out;
    for (const std::string& table : tables(db)) {
        std::string columns, order;
        int n = 0;
        for (const auto& c :
             rows(db, "select name from pragma_table_info(?1) where name <> 'PASSWORD_HASH'", {table})) {
            // quote() writes a value as an SQL literal, so NULL, an empty string and the text
            // 'NULL' stay different and blobs become readable text.
            columns += (columns.empty() ? "" : ",") + ("quote(\"" + c[0] + "\")");
            // Sorts by every selected column by position: for three columns the list is "1,2,3".
            order += (order.empty() ? "" : ",") + std::to_string(++n);
        }
        // Each value is followed by a separator character, so "a","bc" and "ab","c" do not run
        // together into the same text.
        std::string text;
        // By content: tables keyed without a rowid have no insertion order to compare.
        for (const auto& r : rows(db, "select " + columns + " from \"" + table + "\" order by " + order))
            for (const auto& v : r) text += v + "\x1f";
        out[table] = text;
    }
    return out;
}

// Holds the one network that the tests below look at. Tests may run in any order or alone, so none
// may leave a change behind.
class DemoNetwork : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The static members are raw pointers, so ownership is taken out of the unique_ptr here
        // and given back by the deletes in TearDownTestSuite.
        database_ = newDatabase("network.db").release();
        result_ = new demo::Result(demo::generate(*database_, smallDemo()));
    }
    static void TearDownTestSuite() {
        delete result_;
        delete database_;
    }
    static sqlite3* db() { return database_->handle(); }
    // Finds the generated login of a kind. An unknown kind throws, which gtest reports as a
    // failure of the calling test. The reference points into result_ and is valid until tear-down.
    static const demo::Login& login(const std::string& kind) {
        for (const auto& l : result_->logins)
            if (l.kind == kind) return l;
        throw std::runtime_error("no login of kind " + kind);
    }

    static bstore::Database* database_;
    static demo::Result* result_;
};

bstore::Database* DemoNetwork::database_ = nullptr;
demo::Result* DemoNetwork::result_ = nullptr;

// Compares three accounts of the same data: what the verification counted, what the generator
// reported and what the tables hold. The lower bounds make sure that the verification had
// something to verify.
TEST_F(DemoNetwork, PassesTheLedgerVerification) {
    const bstore::VerifyReport report = bstore::verifyLedger(db());
    for (const auto& problem : report.problems) ADD_FAILURE() << problem;
    EXPECT_TRUE(report.ok());
    EXPECT_EQ(report.accounts, result_->accounts);
    EXPECT_GT(report.bookedDetails, 1000);
    EXPECT_GT(report.dailySums, 0);
    EXPECT_GT(report.dayBalances, 0);
    EXPECT_EQ(count(db(), "select count(*) from TAB_BALANCE_DETAIL"), result_->details);
    EXPECT_EQ(count(db(), "select count(*) from TAB_BALANCE_ACCOUNT"), result_->accounts);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(result_->skippedColumns.empty()) << result_->skippedColumns.front();
}

// Within one account, a higher running number must not have an earlier date. Equal times are
// allowed, and an account's first detail has no predecessor: lag gives NULL there and the
// comparison does not count it.
TEST_F(DemoNetwork, RunningOrderFollowsTime) {
    EXPECT_EQ(count(db(),
                    "select count(*) from (select BALANCE_DATE, lag(BALANCE_DATE) over (partition by CENTER_NAME, "
                    "SITE_NAME order by BALANCE_ORDER) as prev from TAB_BALANCE_DETAIL where BL_LEDGER = 1) "
                    "where prev > BALANCE_DATE"),
              0);
}

// Takes every stored snapshot again from the finished ledger and expects the same amounts. This
// shows that the snapshots written during generation do not miss details booked with an earlier
// date.
TEST_F(DemoNetwork, MonthlySnapshotsEqualOnesTakenAfterwards) {
    // Folds the whole snapshot table into one string in a fixed order, so a single comparison
    // covers times, accounts and both amounts.
    const std::string all =
        "select group_concat(SELECT_TIME || CENTER_NAME || SITE_NAME || ':' || BALANCE_TIME || '/' || "
        "BALANCE_CUR_TIME, ' ') from (select * from TAB_BALANCE_TIME_SITE order by 1, 2, 3)";
    const auto written = rows(db(), all);
    const auto times = rows(db(), "select distinct SELECT_TIME from TAB_BALANCE_TIME_SITE");
    // Without any snapshot time the loop below would do nothing and the comparison would hold by
    // itself.
    ASSERT_FALSE(times.empty());
    bstore::Transaction scratch(*database_);  // rolled back
    for (const auto& t : times) bstore::takeSnapshot(db(), t[0]);
    EXPECT_EQ(rows(db(), all), written);
}

TEST_F(DemoNetwork, EveryDetailSitsOnAnOpenAccount) {
    // The account is matched by center and site together, so an open account of the same site at
    // another center does not count.
    EXPECT_EQ(count(db(),
                    "select count(*) from TAB_BALANCE_DETAIL d where not exists (select 1 from "
                    "TAB_BALANCE_ACCOUNT a where a.CENTER_NAME = d.CENTER_NAME and a.SITE_NAME = d.SITE_NAME "
                    "and a.BL_OPEN = 1)"),
              0);
    // Days run from 2024-05-30 to today, nothing outside.
    EXPECT_EQ(count(db(),
                    "select count(*) from TAB_BALANCE_DETAIL where BALANCE_DATE < '2024-05-30 00:00:00' "
                    "or BALANCE_DATE > '2024-06-03 23:59:59'"),
              0);
}

// Looks up each kind of login in the generated result and then checks in the database that its
// employee, site and password record fit together.
TEST_F(DemoNetwork, HasEveryKindOfLogin) {
    struct Expect {
        const char* kind;
        // Pasted into the query's where clause, so it must be a complete condition; "1 = 1" stands
        // for a kind with no demand on its site.
        const char* siteCondition;  // about s, the login's site row
        const char* userType;
    };
    const Expect expected[] = {
        {"总部", "s.SITE_NAME = 'revu'", "1"},
        {"一级财务中心", "s.TYPE = '财务中心' and s.SUPERIOR_SITE = 'revu'", "1"},
        {"二级财务中心", "s.TYPE = '二级财务中心'", "1"},
        {"分拨中心", "s.TYPE = '中心'", "1"},
        {"网点", "s.TYPE = '网点' and exists (select 1 from TAB_SITE c where c.SUPERIOR_SITE = s.SITE_NAME)", "1"},
        {"二级网点", "s.TYPE = '二级网点'", "1"},
        {"用户类型2", "1 = 1", "2"},
        {"免单号网点", "s.SUPERIOR_SITE = 'divido'", "1"},
    };
    // Collects the employee codes. The size check after the loop shows that no employee serves for
    // two kinds.
    std::set<std::string> codes;
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.kind);
        const demo::Login& l = login(e.kind);
        EXPECT_EQ(l.userType, e.userType);
        codes.insert(l.employeeCode);
        // The join goes through the employee's own site, so a login whose reported site differs
        // from the stored one finds no row.
        const auto emp =
            rows(db(),
                 std::string("select e.EMPLOYEE_NAME, e.USER_TYPE, e.PASSWORD_HASH from TAB_EMPLOYEE e join "
                             "TAB_SITE s on s.SITE_NAME = e.OWNER_SITE where e.EMPLOYEE_CODE = ?1 and "
                             "s.SITE_NAME = ?2 and ") +
                     e.siteCondition,
                 {l.employeeCode, l.site});
        // Stops the test here if there is not exactly one match, because the checks below index
        // into the first row.
        ASSERT_EQ(emp.size(), 1u);
        EXPECT_EQ(emp[0][0], l.employeeName);
        EXPECT_EQ(emp[0][1], e.userType);
        EXPECT_TRUE(demo::PasswordHash::verify(kPassword, emp[0][2]));
        EXPECT_FALSE(demo::PasswordHash::verify("demo1234", emp[0][2]));
        // No login meets the forced recharge dialog at start.
        EXPECT_EQ(count(db(),
                        "select count(*) from TAB_BALANCE_ACCOUNT where SITE_NAME = ?1 and BL_OPEN = 1 and "
                        "CENTER_NAME <> SITE_NAME and coalesce(CLOSE_MONEY, 0) > coalesce(CONFIRM_MONEY, 0)",
                        {l.site}),
                  0);
    }
    EXPECT_EQ(codes.size(), std::size(expected));
    EXPECT_EQ(result_->password, kPassword);
    // The second-level site must lie under the very site of the other login, not just under any
    // site, so that the two can be used together.
    const demo::Login& second = login("二级网点");
    EXPECT_EQ(count(db(), "select count(*) from TAB_SITE where SITE_NAME = ?1 and SUPERIOR_SITE = ?2",
                    {second.site, login("网点").site}),
              1);
}

// Searches every column of every table for the password as part of a value, so it would also be
// found inside a remark or a longer text.
TEST_F(DemoNetwork, StoresNoPasswordInClearText) {
    for (const std::string& table : tables(db()))
        for (const auto& c : rows(db(), "select name from pragma_table_info(?1)", {table}))
            EXPECT_EQ(count(db(), "select count(*) from \"" + table + "\" where instr(\"" + c[0] + "\", ?1) > 0",
                            {kPassword}),
                      0)
                << table << "." << c[0];
    // The number of records with this prefix must equal the number of logins: employees without a
    // login have none, and no login is stored in another format.
    EXPECT_EQ(count(db(), "select count(*) from TAB_EMPLOYEE where PASSWORD_HASH like 'pbkdf2-sha256$%'"),
              int64_t(result_->logins.size()));
    // All logins share one password, so as many different hashes as logins means that each record
    // has its own salt.
    EXPECT_EQ(count(db(), "select count(distinct PASSWORD_HASH) from TAB_EMPLOYEE where PASSWORD_HASH is not null"),
              int64_t(result_->logins.size()));
    // This hash is made from the password alone, so one value fits all sites. "is not" also counts
    // a NULL as different, where "<>" would pass over it.
    EXPECT_EQ(
        count(db(), "select count(*) from TAB_SITE where JY_PWD is not ?1", {demo::TransferPassword::hash(kPassword)}),
        0);
}

// Checks the stored records with the verifier from bauth instead of the one in demo, so the two
// have to agree on the record format. A change of format on one side only shows up here.
TEST_F(DemoNetwork, TheServersLoginCheckAcceptsTheRecords) {
    for (const auto& l : result_->logins) {
        const auto hash =
            rows(db(), "select PASSWORD_HASH from TAB_EMPLOYEE where EMPLOYEE_CODE = ?1", {l.employeeCode});
        ASSERT_EQ(hash.size(), 1u) << l.kind;
        const QString record = QString::fromStdString(hash[0][0]);
        EXPECT_TRUE(bauth::PasswordRecord::verify(QByteArray(kPassword), record)) << l.kind;
        EXPECT_FALSE(bauth::PasswordRecord::verify(QByteArray("demo1234"), record)) << l.kind;
    }
}

// Checks both directions: each type used by a detail must be in the type table, and each type
// named in the list below must be there exactly once.
TEST_F(DemoNetwork, EveryBalanceTypeTheFormsUseExists) {
    EXPECT_EQ(count(db(),
                    "select count(distinct BALANCE_TYPE) from TAB_BALANCE_DETAIL d where not exists (select 1 "
                    "from TAB_BALANCE_TYPE t where t.BALANCE_TYPE = d.BALANCE_TYPE)"),
              0);
    // Compared as exact text, so a single different character counts as a missing type.
    const char* named[] = {"存款",
                           "中心代存款",
                           "支付宝充值",
                           "收支付宝手续费",
                           "财付通充值",
                           "银联充值",
                           "转出",
                           "转入",
                           "转账手续费",
                           "中心转出",
                           "中心转入",
                           "中转费",
                           "应收派件费",
                           "收中转费",
                           "收罚款",
                           "充值",
                           "付到付款",
                           "扫描费",
                           "其它费",
                           "保费",
                           "派件费",
                           "收到付款",
                           "冲帐",
                           "车线费",
                           "寄件货款手续费",
                           "包月费",
                           "包月超重费",
                           "地磅费",
                           "应收货款",
                           "应付货款",
                           "收派件费",
                           "付派件费",
                           "收仲裁罚款",
                           "付罚款取消",
                           "付赔偿款",
                           "派到付款",
                           "寄到付款",
                           "提现",
                           "罚款支出",
                           "收租车费",
                           "付保价费",
                           "收盲区到达货费用加收",
                           "付盲区到达货费用加收"};
    for (const char* type : named)
        EXPECT_EQ(count(db(), "select count(*) from TAB_BALANCE_TYPE where BALANCE_TYPE = ?1", {type}), 1) << type;
    // These are group names in SUM_NAME, not types. Several types may share a group, so at least
    // one is enough.
    for (const char* sum : {"收罚款", "充值", "转入", "转出", "收仲裁罚款", "付罚款取消", "付赔偿款", "中心代存款"})
        EXPECT_GT(count(db(), "select count(*) from TAB_BALANCE_TYPE where SUM_NAME = ?1", {sum}), 0) << sum;
    // The bills turn groups into columns: every group needs a type outside "其它费", names are
    // never empty, and category names stay plain identifiers.
    EXPECT_EQ(count(db(),
                    "select count(*) from (select distinct SUM_NAME2 from TAB_BALANCE_TYPE) g where not exists "
                    "(select 1 from TAB_BALANCE_TYPE t where t.SUM_NAME2 = g.SUM_NAME2 and t.SUM_NAME <> '其它费')"),
              0);
    // An empty or missing name fails, and so does a SUM_NAME with "|" or "-" in it. coalesce turns
    // NULL into an empty string so that one comparison covers both.
    EXPECT_EQ(count(db(),
                    "select count(*) from TAB_BALANCE_TYPE where coalesce(SUM_NAME, '') = '' or "
                    "coalesce(SUM_NAME2, '') = '' or instr(SUM_NAME, '|') > 0 or instr(SUM_NAME, '-') > 0"),
              0);
    // Credits are stored positive, charges negative.
    EXPECT_EQ(count(db(),
                    "select count(*) from TAB_BALANCE_DETAIL d join TAB_BALANCE_TYPE t on t.BALANCE_TYPE = "
                    "d.BALANCE_TYPE where (t.BL_INC = 1 and d.BALANCE_CONFIRM_MONEY < 0) or (t.BL_INC <> 1 and "
                    "d.BALANCE_CONFIRM_MONEY > 0) or d.BALANCE_CONFIRM_MONEY <> d.BALANCE_CUR_MONEY"),
              0);
}

// What each form lists out of the box: every query form must find rows.
// The customer look-up lists what the waybills name: every waybill's customer is in the table,
// each key is the stored sort key of its name, and the names' text order (GBK) is not their
// code-point order, so a look-up sorting by code point would show them wrongly.
TEST_F(DemoNetwork, CustomersAreTheWaybillsOwnInTheirTextOrder) {
    // A hundred for each trading site (the removed one's stay with the waybills that name them).
    EXPECT_EQ(count(db(),
                    "select count(*) from (select OWNER_SITE from TAB_CUSTOMER group by OWNER_SITE"
                    " having count(*) <> 100)"),
              0);
    // Together with the hundred per owner this covers the trading sites. It is not an equality
    // because the customers of the removed site still count as an owner here.
    EXPECT_GE(count(db(), "select count(distinct OWNER_SITE) from TAB_CUSTOMER"),
              count(db(), "select count(*) from TAB_SITE where TYPE in ('网点', '二级网点')"));
    // Code and name must match in the same customer row; a waybill with a known code but another
    // name is counted.
    EXPECT_EQ(count(db(),
                    "select count(*) from TAB_BILL b where not exists (select 1 from TAB_CUSTOMER c where"
                    " c.CUSTOMER_CODE = b.CUSTOMER_CODE and c.CUSTOMER_NAME = b.CUSTOMER_NAME)"),
              0);
    // Computes both keys again and compares them with the stored ones; "is not" also catches a key
    // that is NULL. ora_gbk_key and the GBK collation are not part of SQLite, so the query needs a
    // connection that has them registered.
    EXPECT_EQ(count(db(),
                    "select count(*) from TAB_CUSTOMER where CUSTOMER_NAME_KEY is not ora_gbk_key(CUSTOMER_NAME)"
                    " or CUSTOMER_CODE_KEY is not ora_gbk_key(CUSTOMER_CODE)"),
              0);
    // The names in the order of their stored keys, with the collation deciding between equal keys.
    std::vector<std::string> byKey;
    for (const auto& row : rows(db(),
                                "select CUSTOMER_NAME from TAB_CUSTOMER order by CUSTOMER_NAME_KEY,"
                                " CUSTOMER_NAME collate GBK"))
        byKey.push_back(row.at(0));
    std::vector<std::string> gbk = byKey, codePoint = byKey;
    // Sorts the same names with the comparison function itself, independent of keys and database,
    // as the order to expect.
    std::sort(gbk.begin(), gbk.end(),
              [](const std::string& a, const std::string& b) { return sqlt::compareGbk(a, b) < 0; });
    // Plain string comparison goes byte by byte, which for UTF-8 is the order of the code points.
    std::sort(codePoint.begin(), codePoint.end());
    EXPECT_EQ(byKey, gbk);
    // Shows that the names can tell the two orders apart; if they were equal, the check above
    // would pass with either kind of sorting.
    EXPECT_NE(gbk, codePoint);
}

// Runs one probe for each thing that a form shows. The sites come from the generated logins, so
// the probes ask for what somebody signed in there would look for.
TEST_F(DemoNetwork, EveryFormFindsData) {
    const std::string center = login("一级财务中心").site;
    const std::string distribution = login("分拨中心").site;
    const std::string site = login("网点").site;
    // One question to the data. The query must return a single number, the args are bound to ?1
    // onwards, and the text appears when nothing is found.
    struct Probe {
        const char* what;
        std::string sql;
        std::vector<std::string> args;
    };
    // Some probes multiply two counts: the product is above 0 only if both are, so 12 daily sums
    // and 0 day balances give 0 and fail. The dates in the queries follow from kToday; the audit
    // window, for example, runs from noon of the day before to just before noon of that day.
    const Probe probes[] = {
        {"pending deposits of today at a site's center",
         "select count(*) from TAB_BALANCE_DETAIL where BALANCE_TYPE = '存款' and BL_CONFIRM = 0 and SITE_NAME = ?1 "
         "and BALANCE_DATE between '2024-06-03 00:00:00' and '2024-06-03 23:59:59'",
         {site}},
        {"confirmed deposits with their confirmer",
         "select count(*) from TAB_BALANCE_DETAIL where BALANCE_TYPE = '存款' and BL_CONFIRM = 1 and CONFIRM_MAN is "
         "not "
         "null",
         {}},
        {"unpaid online recharges of the site",
         "select count(*) from TAB_BALANCE_DETAIL where BALANCE_TYPE = '支付宝充值' and BL_CONFIRM = 0 and SITE_NAME = "
         "?1",
         {site}},
        {"tenpay recharges at a second-level center's superior",
         "select count(*) from TAB_BALANCE_DETAIL d join TAB_SITE s on s.SITE_NAME = d.SITE_NAME where d.BALANCE_TYPE "
         "= "
         "'财付通充值' and s.TYPE = '二级财务中心' and d.CENTER_NAME = s.SUPERIOR_TWO_FINANCE_CENTER",
         {}},
        {"order keys of online recharges",
         "select count(*) from TAB_TENPAY_GUID g join TAB_BALANCE_DETAIL d on d.GUID = g.GUID where g.ID = "
         "substr(g.GUID, "
         "1, 10)",
         {}},
        {"bank card orders",
         "select count(*) from TAB_UNIONPAY_TRADE u join TAB_BALANCE_DETAIL d on d.GUID = u.GUID",
         {}},
        {"transfers waiting for the first-level center's confirmation",
         "select count(*) from TAB_BALANCE_DETAIL t join TAB_SITE c on c.SITE_NAME = t.BALANCE_SITE where "
         "c.SUPERIOR_FINANCE_CENTER = ?1 and t.BL_CONFIRM = 0 and t.BALANCE_TYPE in "
         "('转出','转入','中心转出','中心转入')",
         {center}},
        {"transfers across first-level centers",
         "select count(*) from TAB_BALANCE_DETAIL where BALANCE_TYPE = '中心转入' and CENTER_NAME = 'revu'",
         {}},
        {"queued transfers for the other system",
         "select count(*) from TAB_TRANSFER_DETAIL where TRANSFER_AREA = '广东'",
         {}},
        {"unsettled arrival scans in today's audit window",
         "select count(*) from TAB_SCAN_COME where SCAN_SITE = ?1 and coalesce(BL_BALANCE_ID, 0) = 0 and "
         "TRANSFER_OR_DISPATCH_FEE <> 0 and SCAN_DATE between '2024-06-02 12:00:00' and '2024-06-03 11:59:59'",
         {distribution}},
        {"audited fees whose remark leads back to their scans",
         "select count(*) from TAB_BALANCE_DETAIL d where d.BALANCE_TYPE = '中转费' and d.REMARK like "
         "'审核结算费用：%[% 至 %]' "
         "and exists (select 1 from TAB_SCAN_COME s where s.LISTING_CODE = d.BILL_CODE and s.PRE_OR_NEXT_STATION = "
         "d.SITE_NAME and s.BL_BALANCE_ID = 1)",
         {}},
        {"per-waybill fees joined to the waybill ledger",
         "select count(*) from TAB_BALANCE_DETAIL t join TAB_ACCOUNT_LIST a on a.BILL_CODE = t.BILL_CODE and "
         "a.SCAN_SITE = t.CENTER_NAME",
         {}},
        {"service modes for the B and V columns",
         "select count(*) from TAB_BALANCE_DETAIL t join TAB_BILL b on b.BILL_CODE = t.BILL_CODE where t.BALANCE_TYPE "
         "= "
         "'收中转费' and b.SERVICMODE = '02'",
         {}},
        {"details of deleted waybills",
         "select count(*) from TAB_BALANCE_DETAIL t join TAB_BILL_DEL b on b.BILL_CODE = t.BILL_CODE",
         {}},
        {"the waybill line", "select count(*) from TAB_BILL_L l join TAB_BILL b on b.BILL_CODE = l.BILL_CODE", {}},
        {"accounts below their closing amount",
         "select count(*) from TAB_BALANCE_ACCOUNT where BL_OPEN = 1 and coalesce(CUR_MONEY, 0) < "
         "coalesce(CLOSE_MONEY, 0)",
         {}},
        {"accounts at or below their warning amount",
         "select count(*) from TAB_BALANCE_ACCOUNT where BL_OPEN = 1 and WATCH_MONEY >= CONFIRM_MONEY",
         {}},
        {"disabled accounts", "select count(*) from TAB_BALANCE_ACCOUNT where BL_OPEN = 0", {}},
        {"details of a site removed from the site list",
         "select count(*) from TAB_BALANCE_DETAIL t where not exists (select 1 from TAB_SITE a where a.SITE_NAME = "
         "t.SITE_NAME)",
         {}},
        {"sites that left the network", "select count(*) from TAB_SITE where BL_NOT_INPUT = 1", {}},
        {"the monthly snapshot",
         "select count(*) from TAB_BALANCE_TIME_SITE where SELECT_TIME = '2024-06-01 08:59:59' and CENTER_NAME = "
         "'直营财务中心'",
         {}},
        {"daily sums and day balances",
         "select (select count(*) from TAB_BALANCE_SUM) * (select count(*) from TAB_BALANCE_SITEDAY_MONEY)",
         {}},
        {"shanghai-system centers for transfers",
         "select count(*) from TAB_BALANCE_AT where CENTER_NAME = 'voziva' and CENTER_POS = '上海系统' and BL_OPEN = 1",
         {}},
        {"accounts of the other system", "select count(*) from TAB_BALANCE_ACCOUNT1", {}},
        {"raruvu's account at revu",
         "select count(*) from TAB_BALANCE_DETAIL where CENTER_NAME = 'revu' and SITE_NAME = 'raruvu'",
         {}},
        {"second-level centers under raruvu",
         "select count(*) from TAB_SITE where TYPE = '二级财务中心' and SUPERIOR_TWO_FINANCE_CENTER = 'raruvu'",
         {}},
        {"second-level sites with accounts at their site's center",
         "select count(*) from TAB_BALANCE_ACCOUNT a join TAB_SITE s on s.SITE_NAME = a.SITE_NAME join TAB_SITE p on "
         "p.SITE_NAME = s.SUPERIOR_SITE where s.SUPERIOR_SITE = ?1 and a.CENTER_NAME = p.SUPERIOR_FINANCE_CENTER",
         {site}},
        {"fee settings", "select count(*) from TAB_BALANCE_FEE where FEE1 > 0", {}},
        {"transfer fee types", "select count(*) from TAB_TRANS_TYPE where BL_OPEN = 1 and CHARGE_FEE > 0", {}},
        {"minimum recharge amounts for the site's owner",
         "select count(*) from TAB_CFT_LOWMONEY l join TAB_SITE s on s.SUPERIOR_SITE = l.CENTER_NAME where s.SITE_NAME "
         "= ?1 "
         "and l.TYPE in ('支付宝', '银联')",
         {site}},
        {"payment and service modes",
         "select (select count(*) from TAB_PAY_MODE) * (select count(*) from TAB_SERVICMODE)",
         {}},
        {"areas and ranges", "select count(distinct AREA_NAME) * count(distinct RANGE_NAME) from TAB_SITE", {}},
        {"fines by category",
         "select count(*) from TAB_BALANCE_DETAIL d join TAB_BALANCE_TYPE t on t.BALANCE_TYPE = d.BALANCE_TYPE where "
         "t.SUM_NAME = '收罚款'",
         {}},
        {"audit marks", "select count(*) from TAB_BALANCE_DETAIL where BL_CENTER = 1 and CENTER_MAN is not null", {}},
        {"goods payments waiting", "select count(*) from TAB_BALANCE_DETAIL1", {}},
        {"sites exempt from the waybill check", "select count(*) from TAB_SITE where SUPERIOR_SITE = 'divido'", {}},
    };
    // A probe with broken SQL fails here as well, since count then returns -1.
    for (const Probe& p : probes) EXPECT_GT(count(db(), p.sql, p.args), 0) << p.what;
}

// Two runs with seed 11 must agree in every table, and a run with seed 12 must differ. The
// password hashes are left out by contents(), because their salts differ from run to run.
TEST(DemoGenerator, IsDeterministicForOneSeed) {
    auto a = newDatabase("same-a.db");
    auto b = newDatabase("same-b.db");
    auto c = newDatabase("other.db");
    demo::generate(*a, smallDemo(11));
    demo::generate(*b, smallDemo(11));
    demo::generate(*c, smallDemo(12));
    const auto first = contents(a->handle());
    const auto second = contents(b->handle());
    // With different numbers of tables, a table-by-table comparison would not cover both sides, so
    // the test stops here.
    ASSERT_EQ(first.size(), second.size());
    // Compares inside EXPECT_TRUE so that a failure prints the table's name and not the full
    // contents of both tables.
    for (const auto& [table, text] : first) EXPECT_TRUE(text == second.at(table)) << table;
    const auto other = contents(c->handle());
    // Guards against a seed that is ignored: both the bookings and the sites have to change with
    // it.
    EXPECT_FALSE(first.at("TAB_BALANCE_DETAIL") == other.at("TAB_BALANCE_DETAIL"));
    EXPECT_FALSE(first.at("TAB_SITE") == other.at("TAB_SITE"));
}

// With an empty password the generator chooses one and hands it back in the result. The stored
// record must accept exactly that text, so the result and the database cannot drift apart.
TEST(DemoGenerator, MakesUpAPasswordWhenNoneIsGiven) {
    auto db = newDatabase("random-password.db");
    demo::Options o = smallDemo();
    o.password.clear();
    // One day is enough here, as only the login and the ledger check are of interest.
    o.days = 1;
    const demo::Result r = demo::generate(*db, o);
    EXPECT_GE(r.password.size(), 10u);
    const auto hashes = rows(db->handle(), "select PASSWORD_HASH from TAB_EMPLOYEE where EMPLOYEE_CODE = ?1",
                             {r.logins.front().employeeCode});
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_TRUE(demo::PasswordHash::verify(r.password, hashes[0][0]));
    EXPECT_TRUE(bstore::verifyLedger(db->handle()).ok());
}

// Bad options must be refused before anything is written, and a database that already holds a
// network must be refused without being touched. All cases use the same database, so rows left by
// one refusal would show up in the next check.
TEST(DemoGenerator, RefusesBadOptionsAndUsedDatabasesWithoutWriting) {
    auto db = newDatabase("refusals.db");
    struct Bad {
        const char* what;
        demo::Options options;
    };
    std::vector<Bad> bad;
    // Each case starts from valid options and spoils a single field, so the refusal can only come
    // from that field.
    bad.push_back({"too few sites", smallDemo()});
    bad.back().options.sites = 5;
    bad.push_back({"no days", smallDemo()});
    bad.back().options.days = 0;
    bad.push_back({"not a date", smallDemo()});
    bad.back().options.today = "2024-13-01";
    bad.push_back({"no such day", smallDemo()});
    // 2023 is not a leap year, so the text has the form of a date but names no day. The case
    // before it fails already on its month, 13.
    bad.back().options.today = "2023-02-29";
    for (const Bad& b : bad) {
        // Another type of exception also counts as a failure here.
        EXPECT_THROW(demo::generate(*db, b.options), std::invalid_argument) << b.what;
        EXPECT_EQ(count(db->handle(), "select count(*) from TAB_SITE"), 0) << b.what;
    }

    // The refused calls must not have spoiled the database: the same one now takes a valid run.
    demo::Options once = smallDemo();
    once.days = 1;
    const demo::Result first = demo::generate(*db, once);
    const auto before = contents(db->handle());
    // The options are the same as in the run that just succeeded, so only the filled database can
    // be the reason for the refusal. Comparing the contents before and after shows that nothing
    // was added or changed.
    EXPECT_THROW(demo::generate(*db, once), std::invalid_argument);
    EXPECT_TRUE(before == contents(db->handle()));
    EXPECT_TRUE(bstore::verifyLedger(db->handle()).ok());
    // The caller's durable settings come back after the fast generation.
    EXPECT_EQ(rows(db->handle(), "pragma journal_mode")[0][0], "wal");
    // SQLite reports FULL as 2. The setting belongs to the connection and not to the file, so it
    // has to be read through the handle that did the generation.
    EXPECT_EQ(rows(db->handle(), "pragma synchronous")[0][0], "2");
}

}  // namespace
