// The balance-db program as an administrator runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "bstore/database.h"
#include "testdb.h"

namespace {
const std::string kTool = BALANCE_DB_BIN;

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}
}  // namespace

TEST(BalanceDbCli, InitCreatesAndRefusesAnExistingDatabase) {
    TestDb t;
    const std::string file = (t.dir() / "new.db").string();
    std::string out, err;
    EXPECT_EQ(runCommand(kTool + " init " + file, &out, &err), 0) << err;
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(runCommand(kTool + " init " + file, &out, &err), 1);
    EXPECT_NE(err.find("已有数据表"), std::string::npos) << err;
    EXPECT_EQ(runCommand(kTool + " verify " + file, &out, &err), 0) << out << err;
    EXPECT_EQ(runCommand(kTool + " verify " + (t.dir() / "absent.db").string(), &out, &err), 1);
    EXPECT_NE(err.find("不存在"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(t.dir() / "absent.db"));
    EXPECT_EQ(runCommand(kTool + " frobnicate " + file, &out, &err), 2);
}

TEST(BalanceDbCli, VerifyReportsATamperedLedgerWithExitStatusOne) {
    TestDb t;
    t.addAccount("C", "S");
    t.addDetail("d1", "C", "S", "10", true);
    execOk(t.handle(), "DROP TRIGGER TAB_BALANCE_ACCOUNT_CHECK_U");
    execOk(t.handle(), "UPDATE TAB_BALANCE_ACCOUNT SET CONFIRM_MONEY = 11");
    t.close();
    std::string out, err;
    EXPECT_EQ(runCommand(kTool + " verify " + t.file(), &out, &err), 1);
    EXPECT_NE(out.find("CONFIRM_MONEY 11 differs from the sum of its confirmed details 10"), std::string::npos) << out;
    EXPECT_NE(out.find("ledger WRONG"), std::string::npos) << out;
}

TEST(BalanceDbCli, SnapshotAndMarkPaid) {
    TestDb t;
    t.addAccount("C", "S");
    t.addDetail("order", "C", "S", "88.8", false, "2024-06-01 10:00:00", "银联充值");
    t.close();
    std::string out, err;
    EXPECT_EQ(runCommand(kTool + " mark-paid " + t.file() + " order", &out, &err), 0) << err;
    EXPECT_EQ(runCommand(kTool + " mark-paid " + t.file() + " order", &out, &err), 1);
    EXPECT_NE(err.find("已经确认"), std::string::npos) << err;
    EXPECT_EQ(runCommand(kTool + " snapshot " + t.file() + " " + quoted("2024-07-01 08:59:59"), &out, &err), 0) << err;
    EXPECT_NE(out.find("1 accounts"), std::string::npos) << out;
    t.reopen();
    EXPECT_EQ(queryDouble(t.handle(), "SELECT BALANCE_TIME FROM TAB_BALANCE_TIME_SITE"), 88.8);
}

TEST(BalanceDbCli, SqlPrintsTabSeparatedRowsInOracleTerms) {
    TestDb t;
    t.addAccount("C", "S");
    t.addDetail("a", "C", "S", "0.1", true, "2024-06-01 10:00:00");
    t.addDetail("b", "C", "S", "0.2", true, "2024-06-01 11:00:00");
    t.addDetail("c", "C", "S", "999.7", true, "2024-06-01 12:00:00");
    t.close();
    std::string out, err;
    ASSERT_EQ(
        runCommand(kTool + " sql " + t.file() + " " +
                       quoted("select guid, balance_order, balance_back_confirm_money as back, balance_date, "
                              "relative_site from tab_balance_detail where center_name='C' order by balance_order"),
                   &out, &err),
        0)
        << err;
    EXPECT_EQ(out,
              "GUID\tBALANCE_ORDER\tBACK\tBALANCE_DATE\tRELATIVE_SITE\n"
              "a\t1\t0.1\t2024-06-01 10:00:00\t\n"
              "b\t2\t0.3\t2024-06-01 11:00:00\t\n"
              "c\t3\t1000\t2024-06-01 12:00:00\t\n");

    // Several statements run in order on one connection; a write prints no rows.
    ASSERT_EQ(runCommand(kTool + " sql " + t.file() + " " +
                             quoted("update tab_balance_detail set remark='x' where guid='a'") + " " +
                             quoted("select remark from tab_balance_detail where guid='a'"),
                         &out, &err),
              0)
        << err;
    EXPECT_EQ(out, "REMARK\nx\n");

    // A ledger refusal and a statement outside the grammar both end with status 1 and a message.
    EXPECT_EQ(runCommand(kTool + " sql " + t.file() + " " +
                             quoted("update tab_balance_detail set balance_confirm_money=5 where guid='a'"),
                         &out, &err),
              1);
    EXPECT_NE(err.find("已确认的结算明细不能修改"), std::string::npos) << err;
    EXPECT_EQ(runCommand(kTool + " sql " + t.file() + " " + quoted("drop table tab_site"), &out, &err), 1);
    EXPECT_FALSE(err.empty());
}

TEST(BalanceDbCli, SqlTakesSequenceValuesInTheStatementsTransaction) {
    TestDb t;
    t.close();
    std::string out, err;
    const std::string insert =
        "insert into tab_transfer_detail values(sys_guid(),sysdate,'转入','r','w',5,5,sysdate,'用户','C','S',"
        "transfer_order.nextval,'R','n','c','S',0,'广东','code','',3,null,'x')";
    ASSERT_EQ(runCommand(kTool + " sql " + t.file() + " " + quoted(insert) + " " + quoted(insert) + " " +
                             quoted("select transfer_order from tab_transfer_detail order by transfer_order"),
                         &out, &err),
              0)
        << err;
    EXPECT_EQ(out, "TRANSFER_ORDER\n1\n2\n");
}

TEST(BalanceDbCli, ExplainPrintsTheTranslatedText) {
    TestDb t;
    t.close();
    std::string out, err;
    ASSERT_EQ(runCommand(kTool + " explain " + t.file() + " " +
                             quoted("select nvl(t.remark,'-') from tab_balance_detail t where rownum<=1"),
                         &out, &err),
              0)
        << err;
    EXPECT_NE(out.find("TAB_BALANCE_DETAIL"), std::string::npos) << out;
    EXPECT_EQ(out.find("rownum"), std::string::npos) << out;
}

TEST(BalanceDbCli, NamesSortInGbkOrderUnlessTheDatabaseWasCreatedForCodePoints) {
    TestDb t;
    const std::string insert = quoted(
        "insert into tab_site (site_name, type) select '上海', '网点' from dual union all "
        "select '杭州', '网点' from dual union all select '北京', '网点' from dual");
    const std::string query = quoted("select site_name from tab_site order by site_name");
    for (const auto& [flag, expected] : std::vector<std::pair<std::string, std::string>>{
             {"", "SITE_NAME\n北京\n杭州\n上海\n"}, {" --text-order codepoint", "SITE_NAME\n上海\n北京\n杭州\n"}}) {
        const std::string file = (t.dir() / ("order" + std::to_string(flag.size()) + ".db")).string();
        std::string out, err;
        ASSERT_EQ(runCommand(kTool + " init " + file + flag, &out, &err), 0) << err;
        ASSERT_EQ(runCommand(kTool + " sql " + file + " " + insert, &out, &err), 0) << err;
        ASSERT_EQ(runCommand(kTool + " sql " + file + " " + query, &out, &err), 0) << err;
        EXPECT_EQ(out, expected) << flag;
    }
    std::string out, err;
    EXPECT_EQ(runCommand(kTool + " init " + (t.dir() / "x.db").string() + " --text-order pinyin", &out, &err), 2);
}

TEST(BalanceDbCli, DatabasesItMakesAreReadableByTheirOwnerOnly) {
    TestDb t;
    std::string out, err;
    const std::string plain = (t.dir() / "plain.db").string(), demo = (t.dir() / "demo.db").string();
    ASSERT_EQ(runCommand(kTool + " init " + plain, &out, &err), 0) << err;
    ASSERT_EQ(runCommand(kTool + " demo " + demo + " --sites 10 --days 1 --password demo1234", &out, &err), 0) << err;
    for (const std::string& file : {plain, demo}) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
}
