// The ledger rules on a real database file: booking, refusals, immutability, daily figures.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <thread>
#include <vector>

#include "bstore/database.h"
#include "bstore/ledger.h"
#include "testdb.h"

namespace {

// Drives the ledger rules with plain SQL on a database file and checks the effect on details,
// accounts and daily figures. Confirming a detail, at insert or by a later update, gives it the
// account's next number and records the balances before and after it; the tests read these back
// with the helpers here. Refused statements must return an error text and leave the tables as they
// were. Many tests end by having verifyLedger check the whole ledger, which can catch damage the
// single expectations miss.
struct Booked {
    long long order;
    double pre, back, preCur, backCur;
};

// Runs one query per field, in the order the struct declares them. The four amounts share a type,
// so a swapped pair would compile and silently mix up the balances.
Booked booked(sqlite3* db, const std::string& guid) {
    const std::string w = " FROM TAB_BALANCE_DETAIL WHERE GUID = '" + guid + "'";
    return {queryInt(db, "SELECT BALANCE_ORDER" + w), queryDouble(db, "SELECT BALANCE_PRE_CONFIRM_MONEY" + w),
            queryDouble(db, "SELECT BALANCE_BACK_CONFIRM_MONEY" + w),
            queryDouble(db, "SELECT BALANCE_PRE_CUR_MONEY" + w), queryDouble(db, "SELECT BALANCE_BACK_CUR_MONEY" + w)};
}

// The column name is put into the SQL as it stands. The default reads the confirmed balance;
// passing CUR_MONEY reads the other one, which is booked alongside it.
double balance(sqlite3* db, const std::string& center, const std::string& site, const char* column = "CONFIRM_MONEY") {
    return queryDouble(db, std::string("SELECT ") + column + " FROM TAB_BALANCE_ACCOUNT WHERE CENTER_NAME = '" +
                               center + "' AND SITE_NAME = '" + site + "'");
}

void expectVerified(sqlite3* db) {
    const bstore::VerifyReport report = bstore::verifyLedger(db);
    // Prints the first problem on failure; the check for an empty list keeps front() from being
    // called on nothing.
    EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems.front());
}

}  // namespace

TEST(LedgerBooking, ConfirmedInsertsGetRunningNumbersAndExactBalances) {
    TestDb t;
    t.addAccount("C", "S");
    t.addAccount("C", "T");
    t.addDetail("d1", "C", "S", "0.1", true);
    // Booked between d1 and d2 on purpose: a counter shared by all accounts would give this row 2
    // and d2 3.
    t.addDetail("x1", "C", "T", "7", true);  // another account keeps its own numbering
    t.addDetail("d2", "C", "S", "0.2", true);
    t.addDetail("d3", "C", "S", "-0.3", true);
    t.addDetail("d4", "C", "S", "333.33", true);
    t.addDetail("d5", "C", "S", "333.33", true);
    t.addDetail("d6", "C", "S", "333.34", true);

    const Booked b1 = booked(t.handle(), "d1"), b2 = booked(t.handle(), "d2"), b3 = booked(t.handle(), "d3");
    EXPECT_EQ(b1.order, 1);
    EXPECT_EQ(b2.order, 2);
    EXPECT_EQ(b3.order, 3);
    EXPECT_EQ(booked(t.handle(), "x1").order, 1);
    EXPECT_EQ(b1.pre, 0.0);
    EXPECT_EQ(b1.back, 0.1);
    EXPECT_EQ(b2.pre, 0.1);
    EXPECT_EQ(b2.back, 0.3);  // exactly the double nearest 0.3, not 0.30000000000000004
    // In plain doubles 0.1 + 0.2 - 0.3 leaves about 5.6e-17. An exact 0 shows that the rounding
    // noise is not carried from one booking to the next.
    EXPECT_EQ(b3.back, 0.0);
    EXPECT_EQ(b2.preCur, 0.1);
    EXPECT_EQ(b2.backCur, 0.3);
    // The last three amounts add up as 333.33, 666.66 and 1000.00 on top of the zero left by d3.
    EXPECT_EQ(balance(t.handle(), "C", "S"), 1000.0);
    EXPECT_EQ(balance(t.handle(), "C", "S", "CUR_MONEY"), 1000.0);
    EXPECT_EQ(balance(t.handle(), "C", "T"), 7.0);
    expectVerified(t.handle());
}

TEST(LedgerBooking, PendingDetailIsBookedWhenConfirmedLater) {
    TestDb t;
    t.addAccount("C", "S");
    t.addDetail("first", "C", "S", "50", true);
    t.addDetail("deposit", "C", "S", "120.5", false, "2024-06-01 09:00:00", "存款");
    // The pending 120.5 must not count yet. It has not taken a number either, which is why the
    // deposit becomes number 2 when it is confirmed below.
    EXPECT_EQ(balance(t.handle(), "C", "S"), 50.0);
    EXPECT_EQ(queryText(t.handle(), "SELECT BL_LEDGER FROM TAB_BALANCE_DETAIL WHERE GUID = 'deposit'"), "");

    execOk(t.handle(),
           "UPDATE TAB_BALANCE_DETAIL SET BL_CONFIRM = 1, CONFIRM_MAN = '张三', CONFIRM_MAN_CODE = '001', "
           "CONFIRM_SITE = 'C' WHERE GUID = 'deposit'");
    const Booked b = booked(t.handle(), "deposit");
    EXPECT_EQ(b.order, 2);
    EXPECT_EQ(b.pre, 50.0);
    // The balance before is the one at the moment of confirmation, 50, so the balance after is 50
    // + 120.5 = 170.5.
    EXPECT_EQ(b.back, 170.5);
    EXPECT_EQ(balance(t.handle(), "C", "S"), 170.5);
    EXPECT_EQ(queryText(t.handle(), "SELECT CONFIRM_MAN FROM TAB_BALANCE_DETAIL WHERE GUID = 'deposit'"), "张三");
    // A NULL confirmation counts as pending too.
    execOk(t.handle(),
           "INSERT INTO TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
           "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BL_CONFIRM) "
           "VALUES('nul', '2024-06-01 11:00:00', '存款', 1, 1, 'C', 'S', NULL)");
    // The confirmation is given as text here and must book just as the integer 1 does.
    execOk(t.handle(), "UPDATE TAB_BALANCE_DETAIL SET BL_CONFIRM = '1' WHERE GUID = 'nul'");
    EXPECT_EQ(booked(t.handle(), "nul").order, 3);
    expectVerified(t.handle());
}

TEST(LedgerBooking, OneStatementConfirmsABatchInOneTransaction) {
    TestDb t;
    t.addAccount("C", "S");
    {
        // Commits the pending rows first, so the next transaction contains nothing but the
        // confirming statement.
        bstore::Transaction tx(t.db());
        for (int i = 0; i < 200; ++i)
            t.addDetail("p" + std::to_string(i), "C", "S", "1.25", false,
                        "2024-06-0" + std::to_string(1 + i % 3) + " 10:00:00");
        tx.commit();
    }
    {
        bstore::Transaction tx(t.db());
        // The triggers run for each of the 200 rows within this single statement, so every booking
        // has to see the balance and number left by the row before it.
        execOk(t.handle(), "UPDATE TAB_BALANCE_DETAIL SET BL_CONFIRM = 1 WHERE BL_CONFIRM = 0");
        tx.commit();
    }
    EXPECT_EQ(balance(t.handle(), "C", "S"), 250.0);
    // 200 different numbers with a highest of 200 mean, for numbers that start at 1, that none is
    // shared and none is skipped. The balance above is 200 * 1.25 = 250.
    EXPECT_EQ(queryInt(t.handle(), "SELECT count(DISTINCT BALANCE_ORDER) FROM TAB_BALANCE_DETAIL"), 200);
    EXPECT_EQ(queryInt(t.handle(), "SELECT max(BALANCE_ORDER) FROM TAB_BALANCE_DETAIL"), 200);
    expectVerified(t.handle());
}

TEST(LedgerRefusals, DetailWithoutEnabledAccountNamesSiteAndCenter) {
    TestDb t;
    t.addAccount("中心甲", "网点乙", false);
    t.addAccount("中心甲", "网点丙", true);
    struct Case {
        const char* what;
        std::string sql;
    };
    // Both statements aim at the closed account and differ in BL_CONFIRM, 0 and then 1, so the
    // account is checked for pending details as well as for confirmed ones.
    const std::vector<Case> cases = {
        {"closed account",
         "INSERT INTO TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, "
         "CENTER_NAME, SITE_NAME, BL_CONFIRM) VALUES('g', '2024-06-01 10:00:00', '存款', 5, 5, '中心甲', '网点乙', 0)"},
        {"no account",
         "INSERT INTO TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, "
         "CENTER_NAME, SITE_NAME, BL_CONFIRM) VALUES('g', '2024-06-01 10:00:00', '存款', 5, 5, '中心甲', '网点乙', 1)"},
    };
    for (const auto& c : cases) {
        const std::string error = tryExec(t.handle(), c.sql);
        // The message has to name both the site and the center, so that a user with many accounts
        // can tell which one is meant.
        EXPECT_NE(error.find("网点\"网点乙\"在结算中心\"中心甲\"中不存在已启用帐号"), std::string::npos)
            << c.what << ": " << error;
    }
    // A pending detail can neither move to a closed account nor be confirmed after its account closed.
    t.addDetail("p", "中心甲", "网点丙", "5", false);
    // The row itself was valid when inserted; the update must check the new site's account again.
    EXPECT_NE(tryExec(t.handle(), "UPDATE TAB_BALANCE_DETAIL SET SITE_NAME = '网点乙' WHERE GUID = 'p'").find("网点乙"),
              std::string::npos);
    // Closing the account is allowed while a detail is still pending, so the check at confirmation
    // is what keeps money from being booked to it.
    execOk(t.handle(), "UPDATE TAB_BALANCE_ACCOUNT SET BL_OPEN = 0 WHERE SITE_NAME = '网点丙'");
    EXPECT_NE(tryExec(t.handle(), "UPDATE TAB_BALANCE_DETAIL SET BL_CONFIRM = 1 WHERE GUID = 'p'").find("网点丙"),
              std::string::npos);
    EXPECT_EQ(queryInt(t.handle(), "SELECT count(*) FROM TAB_BALANCE_DETAIL"), 1);
    // The failed confirmation must leave the detail pending and not half changed.
    EXPECT_EQ(queryInt(t.handle(), "SELECT BL_CONFIRM FROM TAB_BALANCE_DETAIL"), 0);
    expectVerified(t.handle());
}

TEST(LedgerRefusals, PlainConnectionStillRefusesWithTheSchemaMessage) {
    TestDb t;
    t.addAccount("C", "S");
    sqlite3* raw = nullptr;
    // Opens the file with SQLite alone, without the settings a bstore::Database makes on its
    // connection. The refusal then has to come from the triggers stored in the file.
    ASSERT_EQ(sqlite3_open(t.file().c_str(), &raw), SQLITE_OK);
    const std::string error = tryExec(raw,
                                      "INSERT INTO TAB_BALANCE_DETAIL(GUID, CENTER_NAME, SITE_NAME) "
                                      "VALUES('g', 'C', 'nowhere')");
    sqlite3_close(raw);
    // Checks just the fixed part of the message, without the names of site and center that the
    // previous test asks for.
    EXPECT_NE(error.find("不存在已启用帐号"), std::string::npos) << error;
}

TEST(LedgerRefusals, ConfirmedDetailNeedsTypeDateAndAmounts) {
    TestDb t;
    t.addAccount("C", "S");
    const std::string head =
        "INSERT INTO TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
        "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BL_CONFIRM) VALUES('g', ";
    // Each set of values lacks one thing, in turn the date, the type and the first amount, while
    // the account is open. The key can stay the same because no row is ever stored.
    for (const std::string values :
         {"NULL, '存款', 1, 1, 'C', 'S', 1)", "'2024-06-01 10:00:00', NULL, 1, 1, 'C', 'S', 1)",
          "'2024-06-01 10:00:00', '存款', NULL, 1, 'C', 'S', 1)"})
        EXPECT_NE(tryExec(t.handle(), head + values).find("必须有结算类型"), std::string::npos) << values;
    EXPECT_EQ(queryInt(t.handle(), "SELECT count(*) FROM TAB_BALANCE_DETAIL"), 0);
}

TEST(LedgerImmutability, ConfirmedDetailKeepsItsMoneyButRemarksAndMarksStayEditable) {
    TestDb t;
    t.addAccount("C", "S");
    // With an open account at T, the attempt to move a booked detail there can't fail for want of
    // an account; it must be refused because the detail is booked.
    t.addAccount("C", "T");
    t.addDetail("a", "C", "S", "10", true);
    t.addDetail("b", "C", "S", "20", true);
    // Since every statement is refused, each later one still meets the original rows. The REPLACE
    // form would remove the booked row and put a pending one in its place; SQLite fires delete
    // triggers for that only when recursive_triggers is on.
    const std::vector<std::string> refused = {
        "UPDATE TAB_BALANCE_DETAIL SET BALANCE_CONFIRM_MONEY = 11 WHERE GUID = 'a'",
        "UPDATE TAB_BALANCE_DETAIL SET BALANCE_CUR_MONEY = 11 WHERE GUID = 'a'",
        "UPDATE TAB_BALANCE_DETAIL SET SITE_NAME = 'T' WHERE GUID = 'a'",
        "UPDATE TAB_BALANCE_DETAIL SET CENTER_NAME = 'X' WHERE GUID = 'a'",
        "UPDATE TAB_BALANCE_DETAIL SET BL_CONFIRM = 0 WHERE GUID = 'a'",
        "UPDATE TAB_BALANCE_DETAIL SET BL_CONFIRM = NULL WHERE GUID = 'a'",
        "UPDATE TAB_BALANCE_DETAIL SET BALANCE_ORDER = 5 WHERE GUID = 'a'",
        "UPDATE TAB_BALANCE_DETAIL SET BALANCE_BACK_CONFIRM_MONEY = 0 WHERE GUID = 'b'",
        "UPDATE TAB_BALANCE_DETAIL SET BALANCE_PRE_CUR_MONEY = 1 WHERE GUID = 'b'",
        "UPDATE TAB_BALANCE_DETAIL SET BL_LEDGER = NULL WHERE GUID = 'b'",
        "UPDATE TAB_BALANCE_DETAIL SET BALANCE_DATE = '2024-07-01 00:00:00' WHERE GUID = 'b'",
        "UPDATE TAB_BALANCE_DETAIL SET GUID = 'z' WHERE GUID = 'b'",
        "DELETE FROM TAB_BALANCE_DETAIL WHERE GUID = 'a'",
        "INSERT OR REPLACE INTO TAB_BALANCE_DETAIL(GUID, CENTER_NAME, SITE_NAME, BL_CONFIRM) VALUES('a', 'C', 'S', 0)",
    };
    for (const auto& sql : refused) EXPECT_NE(tryExec(t.handle(), sql), "") << sql;
    const std::vector<std::string> allowed = {
        "UPDATE TAB_BALANCE_DETAIL SET REMARK = REMARK || ' 修改' WHERE GUID = 'a'",
        "UPDATE TAB_BALANCE_DETAIL SET BL_CENTER = 1, CENTER_MAN = '李四', CENTER_DATE = '2024-06-02 08:00:00' "
        "WHERE GUID = 'a'",
        "UPDATE TAB_BALANCE_DETAIL SET BL_SITE = 1, SITE_MAN = '王五', SITE_DATE = '2024-06-02 09:00:00'",
        "UPDATE TAB_BALANCE_DETAIL SET CONFIRM_MAN = '赵六', CONFIRM_MAN_CODE = '9', CONFIRM_SITE = 'C' WHERE GUID = "
        "'b'",
        // Writing back unchanged values (as a data set apply may) is not a change.
        "UPDATE TAB_BALANCE_DETAIL SET BALANCE_CONFIRM_MONEY = 10.0, BL_CONFIRM = '1', BALANCE_ORDER = 1 WHERE GUID = "
        "'a'",
    };
    // The last of these writes 10.0 over 10 and '1' over 1, so the rule has to compare values and
    // can't simply refuse any statement that names a protected column.
    for (const auto& sql : allowed) EXPECT_EQ(tryExec(t.handle(), sql), "") << sql;
    // 10 + 20, so neither the refused changes nor the permitted ones moved the balance.
    EXPECT_EQ(balance(t.handle(), "C", "S"), 30.0);
    EXPECT_EQ(queryInt(t.handle(), "SELECT count(*) FROM TAB_BALANCE_DETAIL"), 2);
    EXPECT_EQ(queryText(t.handle(), "SELECT CENTER_MAN FROM TAB_BALANCE_DETAIL WHERE GUID = 'a'"), "李四");
    // A pending detail may still be corrected or deleted.
    t.addDetail("p", "C", "S", "1", false);
    EXPECT_EQ(tryExec(t.handle(),
                      "UPDATE TAB_BALANCE_DETAIL SET BALANCE_CONFIRM_MONEY = 2, BALANCE_CUR_MONEY = 2 "
                      "WHERE GUID = 'p'"),
              "");
    EXPECT_EQ(tryExec(t.handle(), "DELETE FROM TAB_BALANCE_DETAIL WHERE GUID = 'p'"), "");
    expectVerified(t.handle());
}

TEST(LedgerAccounts, BalancesStartAtZeroAndCannotBeWrittenByAStatement) {
    TestDb t;
    t.addAccount("C", "S");
    t.addDetail("a", "C", "S", "10", true);
    // Leaves a pending detail of 5, which the attempts below try to pass off as booked in order to
    // justify a higher balance.
    t.addDetail("p", "C", "S", "5", false);
    // The balance stands at 10 with number 1. The entry with number 2 and 20 repeats the step of
    // booking a, so a rule that only compared the change with the last detail's amount would let
    // it through.
    const std::vector<std::string> refused = {
        "INSERT INTO TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME, CONFIRM_MONEY) VALUES('C', 'N', 100)",
        "INSERT INTO TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME, CUR_MONEY) VALUES('C', 'N', -1)",
        "INSERT INTO TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME, LAST_BALANCE_ORDER) VALUES('C', 'N', 3)",
        "UPDATE TAB_BALANCE_ACCOUNT SET CONFIRM_MONEY = 1000",
        "UPDATE TAB_BALANCE_ACCOUNT SET CUR_MONEY = CUR_MONEY + 1",
        "UPDATE TAB_BALANCE_ACCOUNT SET LAST_BALANCE_ORDER = 0, CONFIRM_MONEY = 0, CUR_MONEY = 0",
        // Replaying the last booking's step cannot move the balance again.
        "UPDATE TAB_BALANCE_ACCOUNT SET LAST_BALANCE_ORDER = 2, CONFIRM_MONEY = 20, CUR_MONEY = 20",
        // Nor can a statement mark a detail as booked to justify a move.
        "UPDATE TAB_BALANCE_DETAIL SET BL_LEDGER = 1, BALANCE_ORDER = 2, BALANCE_PRE_CONFIRM_MONEY = 10, "
        "BALANCE_BACK_CONFIRM_MONEY = 15 WHERE GUID = 'p'",
        "INSERT INTO TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, "
        "CENTER_NAME, SITE_NAME, BL_CONFIRM, BL_LEDGER, BALANCE_ORDER) "
        "VALUES('fake', '2024-06-01 10:00:00', '存款', 5, 5, 'C', 'S', 0, 1, 2)",
        "DELETE FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = 'S'",
        "UPDATE TAB_BALANCE_ACCOUNT SET SITE_NAME = 'S2'",
    };
    for (const auto& sql : refused) EXPECT_NE(tryExec(t.handle(), sql), "") << sql;
    EXPECT_NE(tryExec(t.handle(), "UPDATE TAB_BALANCE_ACCOUNT SET CONFIRM_MONEY = 1").find("不能直接修改"),
              std::string::npos);
    // Account settings stay editable.
    EXPECT_EQ(tryExec(t.handle(),
                      "UPDATE TAB_BALANCE_ACCOUNT SET WATCH_MONEY = 5, CLOSE_MONEY = 1, BL_JUDGE_WATCH = 0, "
                      "REMARK = 'x', CONFIRM_MONEY = 10"),
              "");
    // Naming the balance columns in an insert is fine as long as they are zero, which is the
    // starting state of any account.
    EXPECT_EQ(tryExec(t.handle(),
                      "INSERT INTO TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME, CONFIRM_MONEY, CUR_MONEY) "
                      "VALUES('C', 'N', 0, 0)"),
              "");
    EXPECT_EQ(balance(t.handle(), "C", "S"), 10.0);
    expectVerified(t.handle());
}

TEST(LedgerDailyFigures, SumsPerDayAndTypeAndTheDaysLastBalance) {
    TestDb t;
    t.addAccount("C", "S");
    // The confirmed rows take the balance through 100, 87.5, 80 and 78.9. late is pending and
    // stays out of all figures until it is confirmed further down.
    t.addDetail("a", "C", "S", "100", true, "2024-06-01 09:00:00", "存款");
    t.addDetail("b", "C", "S", "-12.5", true, "2024-06-01 15:30:00", "收中转费");
    t.addDetail("c", "C", "S", "-7.5", true, "2024-06-01 18:00:00", "收中转费");
    t.addDetail("d", "C", "S", "-1.1", true, "2024-06-02 08:00:00", "收中转费");
    t.addDetail("late", "C", "S", "40", false, "2024-06-01 10:00:00", "存款");
    // Sums are stored per day under midnight of that day, so the time part is added to the given
    // date here.
    const auto sum = [&](const std::string& day, const std::string& type) {
        return queryDouble(t.handle(),
                           "SELECT BALANCE_CONFIRM_MONEY FROM TAB_BALANCE_SUM WHERE CENTER_NAME = 'C' AND "
                           "SITE_NAME = 'S' AND BALANCE_DATE = '" +
                               day + " 00:00:00' AND BALANCE_TYPE = '" + type + "'");
    };
    EXPECT_EQ(sum("2024-06-01", "存款"), 100.0);
    // Two details of one type on one day share a row: -12.5 - 7.5 = -20.
    EXPECT_EQ(sum("2024-06-01", "收中转费"), -20.0);
    EXPECT_EQ(sum("2024-06-02", "收中转费"), -1.1);
    const std::string day1 = " FROM TAB_BALANCE_SITEDAY_MONEY WHERE BALANCE_DAY = '2024-06-01 00:00:00'";
    // The site-day row carries the time and the balance of the last detail booked for that day,
    // here c.
    EXPECT_EQ(queryText(t.handle(), "SELECT BALANCE_DATE" + day1), "2024-06-01 18:00:00");
    EXPECT_EQ(queryDouble(t.handle(), "SELECT BALANCE_CONFIRM_MONEY" + day1), 80.0);
    EXPECT_EQ(queryDouble(t.handle(),
                          "SELECT BALANCE_CONFIRM_MONEY FROM TAB_BALANCE_SITEDAY_MONEY WHERE BALANCE_DAY = "
                          "'2024-06-02 00:00:00'"),
              78.9);
    // The late confirmation of a deposit dated on the first day joins that day's figures.
    execOk(t.handle(), "UPDATE TAB_BALANCE_DETAIL SET BL_CONFIRM = 1 WHERE GUID = 'late'");
    EXPECT_EQ(sum("2024-06-01", "存款"), 140.0);
    // Last means last booked, not latest by the clock: the detail dated 10:00 replaces the one
    // dated 18:00.
    EXPECT_EQ(queryText(t.handle(), "SELECT BALANCE_DATE" + day1), "2024-06-01 10:00:00");
    // This is the running balance at the moment of booking, 78.9 + 40 = 118.9. It includes the
    // -1.1 dated 2 June, so it is not the sum of the first day's details.
    EXPECT_EQ(queryDouble(t.handle(), "SELECT BALANCE_CONFIRM_MONEY" + day1), 118.9);
    // Four details were booked before the late one, so it has number 5 although its date lies
    // before two of them.
    EXPECT_EQ(queryInt(t.handle(), "SELECT BALANCE_ORDER" + day1), 5);
    expectVerified(t.handle());
}

TEST(LedgerConcurrency, TwoWritersOnOneAccountLoseNothingAndShareNoNumber) {
    TestDb t;
    t.addAccount("C", "S");
    constexpr int perWriter = 150;
    auto writer = [&](const std::string& prefix, double amount) {
        // A connection of its own for each thread makes the writers compete for the file's lock.
        bstore::Database db(t.file());
        for (int i = 0; i < perWriter; ++i) {
            // One transaction per row releases the lock after each booking, so the writers can
            // alternate. Each must then read the account's balance and number anew under the lock.
            bstore::Transaction tx(db);
            const std::string sql =
                "INSERT INTO TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
                "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BL_CONFIRM) VALUES('" +
                prefix + std::to_string(i) + "', '2024-06-01 10:00:00', '存款', " + std::to_string(amount) + ", " +
                std::to_string(amount) + ", 'C', 'S', 1)";
            // A fatal assertion in the lambda returns from this writer alone; its open transaction
            // is rolled back, and the totals after the join then fail too.
            ASSERT_EQ(tryExec(db.handle(), sql), "");
            tx.commit();
        }
    };
    std::thread a(writer, "a", 0.25);
    std::thread b(writer, "b", 1.5);
    a.join();
    b.join();
    // 150 * 0.25 + 150 * 1.5 = 37.5 + 225 = 262.5. These amounts are exact in binary, so a single
    // lost booking shows up.
    EXPECT_EQ(balance(t.handle(), "C", "S"), perWriter * 0.25 + perWriter * 1.5);
    EXPECT_EQ(queryInt(t.handle(), "SELECT count(DISTINCT BALANCE_ORDER) FROM TAB_BALANCE_DETAIL"), 2 * perWriter);
    // 300 different numbers and a highest of 300 show that the writers neither shared nor skipped
    // one.
    EXPECT_EQ(queryInt(t.handle(), "SELECT max(BALANCE_ORDER) FROM TAB_BALANCE_DETAIL"), 2 * perWriter);
    expectVerified(t.handle());
}

TEST(LedgerMarkPaid, ConfirmsOnePendingRechargeAndRefusesTheRest) {
    TestDb t;
    t.addAccount("C", "S");
    t.addDetail("order-1", "C", "S", "300", false, "2024-06-01 10:00:00", "支付宝充值");
    t.addDetail("order-2", "C", "S", "-2", false, "2024-06-01 10:00:00", "收支付宝手续费");
    bstore::markPaid(t.handle(), "order-1");
    EXPECT_EQ(balance(t.handle(), "C", "S"), 300.0);
    // Only the named order is confirmed, even though the fee belongs to the same account and
    // carries the same time.
    EXPECT_EQ(queryInt(t.handle(), "SELECT BL_CONFIRM FROM TAB_BALANCE_DETAIL WHERE GUID = 'order-2'"), 0);
    // A payment may be reported more than once, so a repeat must raise an error and not add the
    // 300 a second time.
    try {
        bstore::markPaid(t.handle(), "order-1");
        FAIL() << "confirmed twice";
    } catch (const bstore::StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("已经确认"), std::string::npos) << e.what();
    }
    EXPECT_THROW(bstore::markPaid(t.handle(), "no-such"), bstore::StoreError);
    execOk(t.handle(), "UPDATE TAB_BALANCE_ACCOUNT SET BL_OPEN = 0");
    // order-2 exists and is still pending, so this error is neither that of an unknown key nor
    // that of a repeated confirmation.
    EXPECT_THROW(bstore::markPaid(t.handle(), "order-2"), bstore::StoreError);
    // Still 300 and not 298: the refused fee of -2 was not booked.
    EXPECT_EQ(balance(t.handle(), "C", "S"), 300.0);
    expectVerified(t.handle());
}

TEST(LedgerStatements, ARefusalLateInABigStatementUndoesOnlyThatStatement) {
    // Thousands of bookings in one statement outgrow the statement journal's first buffer, so the
    // rollback reads pages back from the spilled part as well.
    TestDb t;
    t.addAccount("C", "S");
    t.addAccount("C", "T");
    t.addAccount("C", "closed", false);
    // Generates 3000 confirmed details, i from 1 to 3000. Even numbers go to S and odd ones to T,
    // 1500 each, and the dates spread over days 1 to 28. %P marks the place where the key prefix
    // is filled in.
    const std::string rows =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, "
        "CENTER_NAME, SITE_NAME, BL_CONFIRM, BILL_CODE) "
        "SELECT '%P' || i, printf('2024-06-%02d 10:00:00', 1 + i % 28), '收中转费', 0.25, 0.25, 'C', "
        "CASE WHEN i % 2 = 0 THEN 'S' ELSE 'T' END, 1, 'B' || i FROM n";
    // Each statement needs its own prefix, since the keys a1 and b1 must not clash; a duplicate
    // key would cause a refusal of the wrong kind.
    auto statement = [&](const std::string& prefix) {
        std::string sql = rows;
        sql.replace(sql.find("%P"), 2, prefix);
        return sql;
    };
    {
        bstore::Transaction tx(t.db());
        execOk(t.handle(), statement("a"));
        std::string failing = statement("b");
        // Wraps the site choice in a further CASE, so that row 2999 goes to the closed account. It
        // is the last row but one, so nearly the whole statement has been booked when the refusal
        // comes.
        failing.replace(failing.find("CASE WHEN i % 2"), 0, "CASE WHEN i = 2999 THEN 'closed' ELSE ");
        // The outer CASE added above needs an END of its own, otherwise the statement would fail
        // on its syntax and not on the account.
        failing.replace(failing.find("'T' END"), 7, "'T' END END");
        EXPECT_NE(tryExec(t.handle(), failing).find("网点\"closed\""), std::string::npos);
        // The failed statement must leave the transaction open and usable, so that this commit
        // keeps the rows of the first one.
        tx.commit();
    }
    // The 3000 rows of the first statement and none of the second; a partial undo would leave
    // more, and a rollback of the whole transaction would leave 0.
    EXPECT_EQ(queryInt(t.handle(), "SELECT count(*) FROM TAB_BALANCE_DETAIL"), 3000);
    EXPECT_EQ(queryInt(t.handle(), "SELECT max(BALANCE_ORDER) FROM TAB_BALANCE_DETAIL WHERE SITE_NAME = 'S'"), 1500);
    // 1500 details of 0.25 on each account make 375. Any balance step of the second statement that
    // was not undone would push it higher.
    EXPECT_EQ(balance(t.handle(), "C", "S"), 375.0);
    EXPECT_EQ(balance(t.handle(), "C", "T", "CUR_MONEY"), 375.0);
    // The daily sums count their details too, so they must have been taken back along with the
    // rows.
    EXPECT_EQ(queryInt(t.handle(), "SELECT sum(DETAIL_COUNT) FROM TAB_BALANCE_SUM"), 3000);
    expectVerified(t.handle());
}
