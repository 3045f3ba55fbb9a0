// The ledger rules on both databases: each case runs on SQLite and on PostgreSQL with the same
// statements and the same expectations (rows, refusal texts, verify).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ledgerengines.h"

namespace {

// Test parameter that picks the database. SetUp and the name lambda at the end of the file each
// test only for Sqlite and treat anything else as PostgreSQL, so a third value would need a branch
// in both places.
enum class Engine { Sqlite, Postgres };

// Fixture shared by all the cases. Each test starts with an engine built in SetUp, works on it
// through e(), and ends in TearDown, where the whole ledger is verified. A test thus checks its
// own expectations and also that the state it leaves behind is consistent.
class LedgerBoth : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override { e_ = GetParam() == Engine::Sqlite ? makeSqliteEngine() : makePgEngine(); }
    // Runs after every test body, so a case that leaves wrong balances, numbers or daily figures
    // fails here even if its own expectations passed. An empty string from verifyProblems() means
    // that no problem was found.
    void TearDown() override {
        if (verifyAtEnd_) {
            EXPECT_EQ(e_->verifyProblems(), "") << e_->name();
        }
    }
    // Shorthand for the engine. It dereferences e_, so it may be used only once SetUp has filled
    // the pointer.
    LedgerEngine& e() { return *e_; }
    std::unique_ptr<LedgerEngine> e_;
    // Cleared by a test that damages the ledger on purpose and leaves it damaged.
    bool verifyAtEnd_ = true;
};

// The columns come back in this order in each expected row: number, confirmed balance before and
// after, current balance before and after, ledger mark. Sorting by site first groups one account's
// details together in booking order, whatever order they were inserted in.
const char* const kBooked =
    "select GUID, BALANCE_ORDER, BALANCE_PRE_CONFIRM_MONEY, BALANCE_BACK_CONFIRM_MONEY, BALANCE_PRE_CUR_MONEY, "
    "BALANCE_BACK_CUR_MONEY, BL_LEDGER from TAB_BALANCE_DETAIL order by SITE_NAME, BALANCE_ORDER, GUID";
// Each expected row ends with the two balances and the last running number used, so a refused
// booking that still moved any of the three would show up here.
const char* const kAccounts =
    "select CENTER_NAME, SITE_NAME, CONFIRM_MONEY, CUR_MONEY, LAST_BALANCE_ORDER from TAB_BALANCE_ACCOUNT "
    "order by CENTER_NAME, SITE_NAME";

}  // namespace

TEST_P(LedgerBoth, ConfirmedInsertsGetRunningNumbersAndExactBalances) {
    e().addAccount("C", "S");
    e().addAccount("C", "T");
    // 0.1 + 0.2 - 0.3 must come back to exactly 0. Binary floating point would leave a tiny
    // remainder, so these three details fail if either database sums amounts as doubles.
    e().addDetail("d1", "C", "S", "0.1", true);
    e().addDetail("x1", "C", "T", "7", true);  // another account keeps its own numbering
    e().addDetail("d2", "C", "S", "0.2", true);
    e().addDetail("d3", "C", "S", "-0.3", true);
    // The second exactness check: 333.33 + 333.33 + 333.34 must print as 1000, with 666.66 in
    // between.
    e().addDetail("d4", "C", "S", "333.33", true);
    e().addDetail("d5", "C", "S", "333.33", true);
    e().addDetail("d6", "C", "S", "333.34", true);
    // Each row's balance after is the next row's balance before, on both money tracks. x1 was
    // inserted second but stands last because its site T sorts after S, and it starts again from
    // number 1 and balance 0.
    const Rows expected = {
        {"d1", "1", "0", "0.1", "0", "0.1", "1"},
        {"d2", "2", "0.1", "0.3", "0.1", "0.3", "1"},
        {"d3", "3", "0.3", "0", "0.3", "0", "1"},
        {"d4", "4", "0", "333.33", "0", "333.33", "1"},
        {"d5", "5", "333.33", "666.66", "333.33", "666.66", "1"},
        {"d6", "6", "666.66", "1000", "666.66", "1000", "1"},
        {"x1", "1", "0", "7", "0", "7", "1"},
    };
    EXPECT_EQ(e().rows(kBooked), expected);
    EXPECT_EQ(e().rows(kAccounts), (Rows{{"C", "S", "1000", "1000", "6"}, {"C", "T", "7", "7", "1"}}));
}

TEST_P(LedgerBoth, PendingDetailIsBookedWhenConfirmedLater) {
    e().addAccount("C", "S");
    e().addDetail("first", "C", "S", "50", true);
    e().addDetail("deposit", "C", "S", "120.5", false, "2024-06-01 09:00:00", "存款");
    // Inserting an unconfirmed detail must not book it, so the ledger mark is still unset at this
    // point.
    EXPECT_EQ(e().text("select BL_LEDGER from TAB_BALANCE_DETAIL where GUID = 'deposit'"), "");
    // Setting the confirmation and the confirming person in one statement is allowed, since the
    // detail only becomes fixed by this change. The number is given now and not at insertion:
    // deposit becomes number 2 and takes the balance from 50 to 170.5.
    EXPECT_EQ(
        e().tryExec("update TAB_BALANCE_DETAIL set BL_CONFIRM = 1, CONFIRM_MAN = '张三', CONFIRM_MAN_CODE = '001', "
                    "CONFIRM_SITE = 'C' where GUID = 'deposit'"),
        "");
    // A NULL confirmation counts as pending too.
    EXPECT_EQ(e().tryExec("insert into TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
                          "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BL_CONFIRM) "
                          "values('nul', '2024-06-01 11:00:00', '存款', 1, 1, 'C', 'S', null)"),
              "");
    // The flag is given as text here and must count as 1 on both databases. Booking adds 1 to
    // 170.5, which gives 171.5 under number 3.
    EXPECT_EQ(e().tryExec("update TAB_BALANCE_DETAIL set BL_CONFIRM = '1' where GUID = 'nul'"), "");
    EXPECT_EQ(e().rows("select GUID, BALANCE_ORDER, BALANCE_PRE_CONFIRM_MONEY, BALANCE_BACK_CONFIRM_MONEY, CONFIRM_MAN "
                       "from TAB_BALANCE_DETAIL order by BALANCE_ORDER"),
              (Rows{{"first", "1", "0", "50", "NULL"},
                    {"deposit", "2", "50", "170.5", "张三"},
                    {"nul", "3", "170.5", "171.5", "NULL"}}));
    EXPECT_EQ(e().rows(kAccounts), (Rows{{"C", "S", "171.5", "171.5", "3"}}));
}

TEST_P(LedgerBoth, OneStatementConfirmsABatchAndARefusalLateInAStatementUndoesOnlyIt) {
    e().addAccount("C", "S");
    e().addAccount("C", "T");
    e().addAccount("C", "closed", false);
    const std::string rows =
        "with recursive N(I) as (select 1 union all select I + 1 from N where I < 300) "
        "insert into TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, "
        "CENTER_NAME, SITE_NAME, BL_CONFIRM, BILL_CODE) "
        "select '%P' || I, '2024-06-02 10:00:00', '收中转费', 0.25, 0.25, 'C', "
        "case when I = 299 then '%LAST' when I % 2 = 0 then 'S' else 'T' end, %CONFIRM, 'B' || I from N";
    // Fills the three placeholders; the replaced lengths 2, 5 and 8 must match the placeholder
    // texts. The prefix keeps the GUIDs of two runs apart, so the second run cannot fail on
    // repeated keys instead of on the closed account.
    auto statement = [&](const std::string& prefix, const std::string& last, const std::string& confirm) {
        std::string sql = rows;
        sql.replace(sql.find("%P"), 2, prefix);
        sql.replace(sql.find("%LAST"), 5, last);
        sql.replace(sql.find("%CONFIRM"), 8, confirm);
        return sql;
    };
    // With T as the special site, both accounts get 150 pending details.
    EXPECT_EQ(e().tryExec(statement("p", "T", "0")), "");
    // One update books all 300 rows, so each row must see the balance and number left by the row
    // before it within the same statement.
    EXPECT_EQ(e().tryExec("update TAB_BALANCE_DETAIL set BL_CONFIRM = 1 where BL_CONFIRM = 0"), "");
    // These rows are inserted already confirmed, so the ones ahead of row 299 could be booked
    // before the refusal. The checks below show that none of them remains.
    EXPECT_NE(e().tryExec(statement("b", "closed", "1")).find("网点\"closed\"在结算中心\"C\"中不存在已启用帐号"),
              std::string::npos);
    // A count, a distinct count and a highest number that are all 150 prove numbering from 1 to
    // 150 without gaps or repeats. The sum is 150 * 0.25 = 37.5, with nothing left over from the
    // refused statement.
    EXPECT_EQ(e().rows("select SITE_NAME, count(*), count(distinct BALANCE_ORDER), max(BALANCE_ORDER), "
                       "sum(BALANCE_CONFIRM_MONEY) from TAB_BALANCE_DETAIL group by SITE_NAME order by SITE_NAME"),
              (Rows{{"S", "150", "150", "150", "37.5"}, {"T", "150", "150", "150", "37.5"}}));
    // All details share one day and one type, so each site has a single sum row, dated at midnight
    // of that day. The refused batch must not have raised these sums either.
    EXPECT_EQ(e().rows("select SITE_NAME, BALANCE_DATE, BALANCE_CONFIRM_MONEY, DETAIL_COUNT from TAB_BALANCE_SUM "
                       "order by SITE_NAME"),
              (Rows{{"S", "2024-06-02 00:00:00", "37.5", "150"}, {"T", "2024-06-02 00:00:00", "37.5", "150"}}));
}

// Runs a list of statements in order against one ledger and checks for each whether it is allowed
// or refused, and with which text. At the end the balances must be those of the two details booked
// at the start.
TEST_P(LedgerBoth, RefusalsAndWhatStaysEditable) {
    // This account exists but is not open, so the first steps show that a closed account gives the
    // same refusal as a missing one.
    e().addAccount("中心甲", "网点乙", false);
    e().addAccount("C", "S");
    e().addAccount("C", "T");
    // a and b are booked, giving S a balance of 30 and last number 2. p stays pending and is used
    // for the steps about what an unconfirmed detail still allows.
    e().addDetail("a", "C", "S", "10", true);
    e().addDetail("b", "C", "S", "20", true);
    e().addDetail("p", "C", "S", "5", false);
    // Each use appends date, type, current amount, confirmed amount, center, site and confirmation
    // flag, in that order. The GUID g can be repeated because every step built from this prefix is
    // refused.
    const std::string insert =
        "insert into TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, "
        "CENTER_NAME, SITE_NAME, BL_CONFIRM) values('g', ";
    const std::string noAccount = "网点\"网点乙\"在结算中心\"中心甲\"中不存在已启用帐号，不能记入结算明细！";
    const std::string immutable = "已确认的结算明细不能修改金额、帐户、类型、日期或确认状态，更正请另录新的明细！";
    const std::string direct = "帐户余额只能由已确认的结算明细改变，不能直接修改！";
    const std::string fields = "已确认的结算明细必须有结算类型、结算日期和两个金额！";
    // Expected when a statement sets the ledger mark itself on an unconfirmed detail, whether by
    // insert or by update; otherwise a row could pass as booked without moving any balance.
    const std::string mark = "结算明细的记帐标记只能由帐务规则设置！";
    struct Step {
        std::string sql;
        // Only a part of the error has to match, so a step may give just the start of a longer
        // message.
        std::string refusal;  // "" = allowed
    };
    // The order matters, since allowed steps change what later ones see: account N must be created
    // before it is renamed and deleted, and T must be closed before p is moved there. BILL_CODE is
    // tried with 26 characters, which count as 52 and are refused, and with 25, which count as 50
    // and fit. The replay step would move S from number 2 and 30 to number 3 and 40, a plausible
    // booking with no detail behind it. Setting CONFIRM_MONEY to 30 on S is allowed because it is
    // the present value.
    const std::vector<Step> steps = {
        {insert + "'2024-06-01 10:00:00', '存款', 5, 5, '中心甲', '网点乙', 0)", noAccount},
        {insert + "'2024-06-01 10:00:00', '存款', 5, 5, '中心甲', '网点乙', 1)", noAccount},
        {insert + "'2024-06-01 10:00:00', '存款', 5, 5, '中心甲', 'nowhere', 1)",
         "网点\"nowhere\"在结算中心\"中心甲\"中不存在已启用帐号"},
        {insert + "null, '存款', 1, 1, 'C', 'S', 1)", fields},
        {insert + "'2024-06-01 10:00:00', null, 1, 1, 'C', 'S', 1)", fields},
        {insert + "'2024-06-01 10:00:00', '存款', null, 1, 'C', 'S', 1)", fields},
        {insert + "'2024-06-01 10:00:00', '存款', 999999999, 99999999, 'C', 'S', 1)",
         "字段 BALANCE_CUR_MONEY 的金额超出帐务允许的范围（绝对值须小于100000000），不能保存！"},
        {insert + "'2024-06-01 10:00:00', '存款', 0.0000001, 1, 'C', 'S', 1)",
         "字段 BALANCE_CUR_MONEY 的金额比百万分之一更精细（最多六位小数），不能保存！"},
        {"update TAB_BALANCE_DETAIL set BILL_CODE = '一二三四五六七八九十一二三四五六七八九十一二三四五六' where GUID "
         "= 'p'",
         "字段 BILL_CODE 最多50个字符（一个汉字算两个），输入的内容过长！"},
        {"update TAB_BALANCE_DETAIL set BILL_CODE = '一二三四五六七八九十一二三四五六七八九十一二三四五' where GUID = "
         "'p'",
         ""},
        {"insert into TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, "
         "CENTER_NAME, SITE_NAME, BL_CONFIRM, BL_LEDGER, BALANCE_ORDER) "
         "values('fake', '2024-06-01 10:00:00', '存款', 5, 5, 'C', 'S', 0, 1, 9)",
         mark},
        {"update TAB_BALANCE_DETAIL set BL_LEDGER = 1, BALANCE_ORDER = 3, BALANCE_PRE_CONFIRM_MONEY = 30, "
         "BALANCE_BACK_CONFIRM_MONEY = 35 where GUID = 'p'",
         mark},
        {"update TAB_BALANCE_DETAIL set SITE_NAME = '网点乙', CENTER_NAME = '中心甲' where GUID = 'p'", noAccount},
        {"update TAB_BALANCE_DETAIL set BALANCE_CONFIRM_MONEY = 11 where GUID = 'a'", immutable},
        {"update TAB_BALANCE_DETAIL set BALANCE_CUR_MONEY = 11 where GUID = 'a'", immutable},
        {"update TAB_BALANCE_DETAIL set SITE_NAME = 'T' where GUID = 'a'", immutable},
        {"update TAB_BALANCE_DETAIL set BL_CONFIRM = 0 where GUID = 'a'", immutable},
        {"update TAB_BALANCE_DETAIL set BL_CONFIRM = null where GUID = 'a'", immutable},
        {"update TAB_BALANCE_DETAIL set BALANCE_ORDER = 5 where GUID = 'a'", immutable},
        {"update TAB_BALANCE_DETAIL set BALANCE_BACK_CONFIRM_MONEY = 0 where GUID = 'b'", immutable},
        {"update TAB_BALANCE_DETAIL set BALANCE_PRE_CUR_MONEY = 1 where GUID = 'b'", immutable},
        {"update TAB_BALANCE_DETAIL set BL_LEDGER = null where GUID = 'b'", immutable},
        {"update TAB_BALANCE_DETAIL set BALANCE_DATE = '2024-07-01 00:00:00' where GUID = 'b'", immutable},
        {"update TAB_BALANCE_DETAIL set GUID = 'z' where GUID = 'b'", immutable},
        {"delete from TAB_BALANCE_DETAIL where GUID = 'a'", "已确认的结算明细不能删除，更正请另录新的明细！"},
        {"update TAB_BALANCE_DETAIL set REMARK = coalesce(REMARK, '') || ' 修改' where GUID = 'a'", ""},
        {"update TAB_BALANCE_DETAIL set BL_CENTER = 1, CENTER_MAN = '李四', CENTER_DATE = '2024-06-02 08:00:00' "
         "where GUID = 'a'",
         ""},
        {"update TAB_BALANCE_DETAIL set BL_SITE = 1, SITE_MAN = '王五', SITE_DATE = '2024-06-02 09:00:00'", ""},
        // Writing back unchanged values (as a data set apply may) is not a change.
        {"update TAB_BALANCE_DETAIL set BALANCE_CONFIRM_MONEY = 10.0, BL_CONFIRM = '1', BALANCE_ORDER = 1 "
         "where GUID = 'a'",
         ""},
        {"insert into TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME, CONFIRM_MONEY) values('C', 'N', 100)",
         "新开帐户的余额必须为0，余额只能由已确认的结算明细产生！"},
        {"insert into TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME, CUR_MONEY) values('C', 'N', -1)",
         "新开帐户的余额必须为0"},
        {"insert into TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME, LAST_BALANCE_ORDER) values('C', 'N', 3)",
         "新开帐户的余额必须为0"},
        {"update TAB_BALANCE_ACCOUNT set CONFIRM_MONEY = 1000", direct},
        {"update TAB_BALANCE_ACCOUNT set CUR_MONEY = CUR_MONEY + 1 where SITE_NAME = 'S'", direct},
        {"update TAB_BALANCE_ACCOUNT set LAST_BALANCE_ORDER = 0, CONFIRM_MONEY = 0, CUR_MONEY = 0", direct},
        // Replaying a booking's step cannot move the balance again.
        {"update TAB_BALANCE_ACCOUNT set LAST_BALANCE_ORDER = 3, CONFIRM_MONEY = 40, CUR_MONEY = 40 "
         "where SITE_NAME = 'S'",
         direct},
        {"delete from TAB_BALANCE_ACCOUNT where SITE_NAME = 'S'", "已有结算明细的帐户不能删除，请停用该帐户！"},
        {"update TAB_BALANCE_ACCOUNT set SITE_NAME = 'S2' where SITE_NAME = 'S'",
         "已有结算明细的帐户不能改名，请另开帐户！"},
        // Account settings stay editable, and an account without details may go.
        {"update TAB_BALANCE_ACCOUNT set WATCH_MONEY = 5, CLOSE_MONEY = 1, BL_JUDGE_WATCH = 0, REMARK = 'x', "
         "CONFIRM_MONEY = 30 where SITE_NAME = 'S'",
         ""},
        {"insert into TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME, CONFIRM_MONEY, CUR_MONEY) values('C', 'N', 0, 0)",
         ""},
        {"update TAB_BALANCE_ACCOUNT set SITE_NAME = 'N2' where SITE_NAME = 'N'", ""},
        {"delete from TAB_BALANCE_ACCOUNT where SITE_NAME = 'N2'", ""},
        // A pending detail may still be corrected or deleted; once its account closes it cannot be confirmed.
        {"update TAB_BALANCE_DETAIL set BALANCE_CONFIRM_MONEY = 2, BALANCE_CUR_MONEY = 2 where GUID = 'p'", ""},
        {"update TAB_BALANCE_ACCOUNT set BL_OPEN = 0 where SITE_NAME = 'T'", ""},
        {"update TAB_BALANCE_DETAIL set SITE_NAME = 'T' where GUID = 'p'",
         "网点\"T\"在结算中心\"C\"中不存在已启用帐号"},
        {"delete from TAB_BALANCE_DETAIL where GUID = 'p'", ""},
    };
    for (const Step& s : steps) {
        // A refused step must leave the ledger as it was, because the next step runs on the same
        // data.
        const std::string error = e().tryExec(s.sql);
        if (s.refusal.empty()) {
            EXPECT_EQ(error, "") << e().name() << ": " << s.sql;
        } else {
            EXPECT_NE(error.find(s.refusal), std::string::npos) << e().name() << ": " << s.sql << "\n -> " << error;
        }
    }
    // S still has 30 and number 2 after all the attempts. T keeps its zero row although it was
    // closed, and N is gone.
    EXPECT_EQ(e().rows(kAccounts),
              (Rows{{"C", "S", "30", "30", "2"}, {"C", "T", "0", "0", "0"}, {"中心甲", "网点乙", "0", "0", "0"}}));
    // The update without a where clause reached both booked rows, so both carry SITE_MAN, while
    // CENTER_MAN was set on a only. The remark is just the appended text because coalesce turned
    // the missing remark into an empty one.
    EXPECT_EQ(e().rows("select GUID, BALANCE_CONFIRM_MONEY, CENTER_MAN, SITE_MAN, REMARK from TAB_BALANCE_DETAIL "
                       "order by GUID"),
              (Rows{{"a", "10", "李四", "王五", " 修改"}, {"b", "20", "NULL", "王五", "NULL"}}));
}

// The column rules asked by statements: the same verdict and the same text on both.
TEST_P(LedgerBoth, ColumnRulesOfStatements) {
    e().addAccount("C", "S");
    const std::string cur = "字段 BALANCE_CUR_MONEY ";
    const std::string notFinite = cur + "的值不是有限的数字，不能保存！";
    const std::string tooLarge = cur + "的金额超出帐务允许的范围（绝对值须小于100000000），不能保存！";
    const std::string tooFine = cur + "的金额比百万分之一更精细（最多六位小数），不能保存！";
    std::string chinese500;
    // Each character counts as two, so 500 of them fill the limit of 1000 exactly and one more
    // makes 1002.
    for (int i = 0; i < 500; ++i) chinese500 += "汉";
    std::string chinese26;
    for (int i = 0; i < 26; ++i) chinese26 += "汉";
    struct Case {
        const char* label;
        // Apart from refusal, these are SQL fragments pasted into the statement as they stand, so
        // text values bring their own quotes. That lets a case send an amount either as a number
        // or as quoted text.
        std::string date, type, amount, remark, refusal;
    };
    // Valid defaults. Each case replaces one of them, so a refusal can only come from the value
    // under test.
    const std::string d = "'2024-06-01 10:00:00'", t = "'存款'", a = "1.25", r = "'备注'";
    // The amount limit is tested on both sides: 100000000 and its negative are refused,
    // 99999999.999999 is accepted. The same goes for precision, with 0.000001 accepted and
    // 0.0000001 refused. The accepted amounts all go to one account and add up to little more than
    // 100 million, well below the balance limit.
    const std::vector<Case> cases = {
        {"NaN", d, t, "'NaN'", r, notFinite},
        {"nan", d, t, "'nan'", r, notFinite},
        {"inf as text", d, t, "'inf'", r, notFinite},
        {"1e13", d, t, "1e13", r, tooLarge},
        {"the bound itself", d, t, "100000000", r, tooLarge},
        {"minus the bound", d, t, "-100000000", r, tooLarge},
        {"a ten-millionth", d, t, "0.0000001", r, tooFine},
        {"seven decimals", d, t, "1.2345678", r, tooFine},
        {"just below the bound", d, t, "99999999.999999", r, ""},
        {"a millionth", d, t, "0.000001", r, ""},
        {"numeric text", d, t, "'12.5'", r, ""},
        {"year 20000", "'20000-01-01 00:00:00'", t, a, r,
         "字段 BALANCE_DATE 的值不是有效的日期时间（格式 YYYY-MM-DD HH:MM:SS），不能保存！"},
        {"29 February 2024", "'2024-02-29 10:00:00'", t, a, r, ""},
        {"501 Chinese characters", d, t, a, "'" + chinese500 + "汉'",
         "字段 REMARK 最多1000个字符（一个汉字算两个），输入的内容过长！"},
        {"500 Chinese characters", d, t, a, "'" + chinese500 + "'", ""},
        {"26 Chinese characters as type", d, "'" + chinese26 + "'", a, r,
         "字段 BALANCE_TYPE 最多50个字符（一个汉字算两个），输入的内容过长！"},
    };
    // n gives every attempt its own GUID, even after a refusal, so no case can fail on a repeated
    // key. taken counts the statements that were accepted.
    int n = 0, taken = 0;
    for (const Case& c : cases) {
        // The confirmed amount is fixed at a valid 1.25, so an amount refusal has to name
        // BALANCE_CUR_MONEY.
        const std::string sql =
            "insert into TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
            "BALANCE_CONFIRM_MONEY, "
            "CENTER_NAME, SITE_NAME, BL_CONFIRM, REMARK) values('g" +
            std::to_string(n++) + "', " + c.date + ", " + c.type + ", " + c.amount + ", 1.25, 'C', 'S', 1, " +
            c.remark + ")";
        const std::string error = e().tryExec(sql);
        taken += error.empty();
        if (c.refusal.empty()) {
            EXPECT_EQ(error, "") << e().name() << ": " << c.label;
        } else {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << e().name() << ": " << c.label << " -> " << error;
        }
    }
    // The table must hold exactly the accepted rows: a refusal leaves no row, and an accepted
    // statement does not drop its row silently.
    EXPECT_EQ(e().text("select count(*) from TAB_BALANCE_DETAIL"), std::to_string(taken));
}

TEST_P(LedgerBoth, BalanceMayNotLeaveTheLedgersRange) {
    e().addAccount("C", "S");
    // A single amount must stay below 100000000, so it takes several details to get near the
    // balance limit: 10 * 99999999 = 999999990.
    for (int i = 0; i < 10; ++i) e().addDetail("d" + std::to_string(i), "C", "S", "99999999", true);
    // Storing the detail as pending succeeds, because the balance range matters only when it is
    // booked.
    e().addDetail("over", "C", "S", "10", false);
    // 999999990 + 10 is exactly 1000000000, and the limit demands less than that, so this tests
    // the bound itself.
    EXPECT_NE(e().tryExec("update TAB_BALANCE_DETAIL set BL_CONFIRM = 1 where GUID = 'over'")
                  .find("记帐后帐户余额将超出帐务允许的范围（绝对值须小于1000000000），不能记入结算明细！"),
              std::string::npos);
    // Neither the balances nor the last number moved, so the refused booking used up no number.
    EXPECT_EQ(e().rows(kAccounts), (Rows{{"C", "S", "999999990", "999999990", "10"}}));
}

TEST_P(LedgerBoth, DailySumsAndTheDaysLastBalance) {
    e().addAccount("C", "S");
    e().addDetail("a", "C", "S", "100", true, "2024-06-01 09:00:00", "存款");
    e().addDetail("b", "C", "S", "-12.5", true, "2024-06-01 15:30:00", "收中转费");
    e().addDetail("c", "C", "S", "-7.5", true, "2024-06-01 18:00:00", "收中转费");
    e().addDetail("d", "C", "S", "-1.1", true, "2024-06-02 08:00:00", "收中转费");
    e().addDetail("late", "C", "S", "40", false, "2024-06-01 10:00:00", "存款");
    // One row per day and type, holding the sum of that day's confirmed details and how many there
    // are.
    const char* sums =
        "select BALANCE_DATE, BALANCE_TYPE, BALANCE_CONFIRM_MONEY, BALANCE_CUR_MONEY, DETAIL_COUNT from "
        "TAB_BALANCE_SUM "
        "order by BALANCE_DATE, BALANCE_TYPE";
    // One row per day with the running balance after the detail booked last for that day, together
    // with that detail's time and number.
    const char* days =
        "select BALANCE_DAY, BALANCE_DATE, BALANCE_CONFIRM_MONEY, BALANCE_CUR_MONEY, BALANCE_ORDER from "
        "TAB_BALANCE_SITEDAY_MONEY order by BALANCE_DAY";
    // The two charges of the first day are merged into -12.5 - 7.5 = -20 with count 2. The pending
    // deposit of 40 is left out.
    EXPECT_EQ(e().rows(sums), (Rows{{"2024-06-01 00:00:00", "存款", "100", "100", "1"},
                                    {"2024-06-01 00:00:00", "收中转费", "-20", "-20", "2"},
                                    {"2024-06-02 00:00:00", "收中转费", "-1.1", "-1.1", "1"}}));
    // The first day ends at 100 - 12.5 - 7.5 = 80 with number 3, and the second at 80 - 1.1 = 78.9
    // with number 4.
    EXPECT_EQ(e().rows(days), (Rows{{"2024-06-01 00:00:00", "2024-06-01 18:00:00", "80", "80", "3"},
                                    {"2024-06-02 00:00:00", "2024-06-02 08:00:00", "78.9", "78.9", "4"}}));
    // The late confirmation of a deposit dated on the first day joins that day's figures.
    EXPECT_EQ(e().tryExec("update TAB_BALANCE_DETAIL set BL_CONFIRM = 1 where GUID = 'late'"), "");
    // The sum row follows the detail's own date: 100 + 40 = 140, now from two details.
    EXPECT_EQ(e().rows(sums)[0], (std::vector<std::string>{"2024-06-01 00:00:00", "存款", "140", "140", "2"}));
    // The last detail of a day is the one with the highest running number and not the latest time.
    // late gets number 5, so its 10:00 replaces 18:00, and the balance is 78.9 + 40 = 118.9, which
    // already includes the charge of the second day.
    EXPECT_EQ(e().rows(days)[0],
              (std::vector<std::string>{"2024-06-01 00:00:00", "2024-06-01 10:00:00", "118.9", "118.9", "5"}));
}

TEST_P(LedgerBoth, MonthlySnapshotsAndMarkingARechargePaid) {
    e().addAccount("C", "S");
    e().addAccount("C", "T");
    e().addAccount("D", "S");  // no details: the snapshot shows 0
    e().addDetail("may", "C", "S", "100", true, "2024-05-31 20:00:00");
    // This detail lies exactly on the snapshot time and the next one is a second later, so the
    // pair shows that the cutoff includes its own second.
    e().addDetail("june", "C", "S", "-30.25", true, "2024-06-01 08:59:59");
    e().addDetail("after", "C", "S", "-5", true, "2024-06-01 09:00:00");
    e().addDetail("pending", "C", "T", "70", false, "2024-05-20 10:00:00", "支付宝充值");
    e().addDetail("t", "C", "T", "1.5", true, "2024-05-20 10:00:00");
    const char* snapshot =
        "select SELECT_TIME, CENTER_NAME, SITE_NAME, BALANCE_TIME, BALANCE_CUR_TIME from TAB_BALANCE_TIME_SITE "
        "order by 1, 2, 3";
    // The result is the number of rows written, one for each of the three accounts.
    EXPECT_EQ(e().takeSnapshot("2024-06-01 08:59:59", false), 3);
    // S shows 100 - 30.25 = 69.75, without the 5 charged at 09:00:00. T shows only 1.5 because the
    // 70 is still unconfirmed.
    EXPECT_EQ(e().rows(snapshot), (Rows{{"2024-06-01 08:59:59", "C", "S", "69.75", "69.75"},
                                        {"2024-06-01 08:59:59", "C", "T", "1.5", "1.5"},
                                        {"2024-06-01 08:59:59", "D", "S", "0", "0"}}));
    // Marking as paid confirms the pending detail and so books it. A second call must be refused,
    // or the same payment could be credited twice.
    EXPECT_EQ(e().markPaid("pending"), "");
    EXPECT_NE(e().markPaid("pending").find("已经确认"), std::string::npos);
    EXPECT_NE(e().markPaid("no-such").find("没有GUID为\"no-such\"的结算明细"), std::string::npos);
    // Taking the same time again replaces the rows with what is confirmed by then.
    EXPECT_EQ(e().takeSnapshot("2024-06-01 08:59:59", false), 3);
    // T is now 1.5 + 70 = 71.5. The detail counts by its own date in May, although it was
    // confirmed only after the first snapshot was taken.
    EXPECT_EQ(e().rows(snapshot)[1], (std::vector<std::string>{"2024-06-01 08:59:59", "C", "T", "71.5", "71.5"}));
    EXPECT_EQ(e().takeSnapshot("2024-07-01 08:59:59", true), 3);
    // The June rows were kept, so they take places 0 to 2 and the July rows start at 3. S is now
    // 69.75 - 5 = 64.75.
    EXPECT_EQ(e().rows(snapshot)[3], (std::vector<std::string>{"2024-07-01 08:59:59", "C", "S", "64.75", "64.75"}));
    // A time that cannot be read, and below it a well-formed one for a day that does not exist,
    // must both throw.
    EXPECT_THROW(e().takeSnapshot("yesterday", false), std::exception);
    EXPECT_THROW(e().takeSnapshot("2024-02-30 08:59:59", true), std::exception);
}

TEST_P(LedgerBoth, VerifyFindsEachKindOfDamage) {
    // The last damage in this test is never repaired, so the check in TearDown would fail.
    verifyAtEnd_ = false;
    e().addAccount("C", "S");
    e().addAccount("C", "T");
    e().addDetail("d1", "C", "S", "100", true, "2024-06-01 09:00:00", "存款");
    // From 100 the S balance goes to 87.66 here and to 87 with d3. The damages, repairs and
    // messages below depend on these figures.
    e().addDetail("d2", "C", "S", "-12.34", true, "2024-06-01 10:00:00");
    e().addDetail("d3", "C", "S", "-0.66", true, "2024-06-02 10:00:00");
    e().addDetail("d4", "C", "T", "5", true, "2024-06-02 11:00:00");
    e().addDetail("p1", "C", "S", "9", false, "2024-06-02 12:00:00", "存款");
    // Stops the test if the ledger is not consistent to begin with, since the findings below would
    // then prove nothing.
    ASSERT_EQ(e().verifyProblems(), "");
    // Each damage is made and undone in turn, with the rules off.
    struct Case {
        const char* name;
        // repair has to restore exactly what damage changed, and expected is a part of the report
        // that must appear in between.
        std::string damage, repair, expected;
    };
    // Each repair writes the original value as a constant, because nothing is recalculated while
    // the rules are off. A change to the details above therefore has to be carried over here. In
    // the first case d2 becomes -13, so 100 - 13 = 87 no longer matches the stored 87.66.
    const std::vector<Case> cases = {
        {"amount", "update TAB_BALANCE_DETAIL set BALANCE_CONFIRM_MONEY = -13 where GUID = 'd2'",
         "update TAB_BALANCE_DETAIL set BALANCE_CONFIRM_MONEY = -12.34 where GUID = 'd2'",
         "account C/S, detail d2: BALANCE_BACK_CONFIRM_MONEY 87.66 is not 100 + -13"},
        {"cur track", "update TAB_BALANCE_DETAIL set BALANCE_BACK_CUR_MONEY = 1 where GUID = 'd3'",
         "update TAB_BALANCE_DETAIL set BALANCE_BACK_CUR_MONEY = 87 where GUID = 'd3'",
         "account C/S, detail d3: BALANCE_BACK_CUR_MONEY 1 is not 87.66 + -0.66"},
        {"balance", "update TAB_BALANCE_ACCOUNT set CONFIRM_MONEY = CONFIRM_MONEY + 0.01 where SITE_NAME = 'S'",
         "update TAB_BALANCE_ACCOUNT set CONFIRM_MONEY = 87 where SITE_NAME = 'S'",
         "account C/S: CONFIRM_MONEY 87.01 differs from the sum of its confirmed details 87"},
        {"gap", "update TAB_BALANCE_DETAIL set BALANCE_ORDER = 7 where GUID = 'd3'",
         "update TAB_BALANCE_DETAIL set BALANCE_ORDER = 3 where GUID = 'd3'",
         "account C/S, detail d3: running number 7 where 3 was expected (gap)"},
        {"unbooked", "update TAB_BALANCE_DETAIL set BL_CONFIRM = 1 where GUID = 'p1'",
         "update TAB_BALANCE_DETAIL set BL_CONFIRM = 0 where GUID = 'p1'",
         "account C/S, detail p1: confirmed but not booked by the ledger (or a bad BL_LEDGER mark)"},
        {"unconfirmed", "update TAB_BALANCE_DETAIL set BL_CONFIRM = 0 where GUID = 'd4'",
         "update TAB_BALANCE_DETAIL set BL_CONFIRM = 1 where GUID = 'd4'",
         "account C/T, detail d4: booked but BL_CONFIRM is not 1"},
        {"daily sum", "update TAB_BALANCE_SUM set BALANCE_CONFIRM_MONEY = 0 where BALANCE_TYPE = '存款'",
         "update TAB_BALANCE_SUM set BALANCE_CONFIRM_MONEY = 100 where BALANCE_TYPE = '存款'",
         "daily sum C/S 2024-06-01 00:00:00 存款: BALANCE_CONFIRM_MONEY 0 but the details sum to 100"},
        {"day balance", "update TAB_BALANCE_SITEDAY_MONEY set BALANCE_CONFIRM_MONEY = 1 where SITE_NAME = 'T'",
         "update TAB_BALANCE_SITEDAY_MONEY set BALANCE_CONFIRM_MONEY = 5 where SITE_NAME = 'T'",
         "day balance C/T 2024-06-02 00:00:00: BALANCE_CONFIRM_MONEY 1 but the balance after the day is 5"},
        {"day time",
         "update TAB_BALANCE_SITEDAY_MONEY set BALANCE_DATE = '2024-06-01 09:00:00' where SITE_NAME = 'S' and "
         "BALANCE_DAY = '2024-06-01 00:00:00'",
         "update TAB_BALANCE_SITEDAY_MONEY set BALANCE_DATE = '2024-06-01 10:00:00' where SITE_NAME = 'S' and "
         "BALANCE_DAY = '2024-06-01 00:00:00'",
         "day balance C/S 2024-06-01 00:00:00: last detail 2024-06-01 09:00:00 #2 but the day's last booked is "
         "2024-06-01 10:00:00 #2"},
        {"orphan account", "insert into TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME, CONFIRM_MONEY) values('C', 'U', 3)",
         "delete from TAB_BALANCE_ACCOUNT where SITE_NAME = 'U'",
         "account C/U: no booked detail but balances or running number are not zero"},
        {"missing sum", "delete from TAB_BALANCE_SUM where SITE_NAME = 'T'",
         "insert into TAB_BALANCE_SUM values('C', 'T', '2024-06-02 00:00:00', '收中转费', 5, 5, 1)",
         "daily sum C T 2024-06-02 00:00:00 收中转费: missing (details sum to 5)"},
    };
    for (const Case& c : cases) {
        e().tamper(c.damage);
        const std::string problems = e().verifyProblems();
        // One damage may cause several findings, so the report is searched for the expected line
        // and not compared as a whole.
        EXPECT_NE(problems.find(c.expected), std::string::npos) << e().name() << " " << c.name << ":\n" << problems;
        e().tamper(c.repair);
        // An empty report here shows that the repair was complete, so the next case starts from a
        // sound ledger and its finding comes from its own damage.
        EXPECT_EQ(e().verifyProblems(), "") << e().name() << " after repairing " << c.name;
    }
    // A repeated running number: the unique index goes first.
    e().tamper("drop index TAB_BALANCE_DETAIL_ORDER");
    // d2 already has number 2 in the same account, which the unique index would not allow.
    e().tamper("update TAB_BALANCE_DETAIL set BALANCE_ORDER = 2 where GUID = 'd3'");
    EXPECT_NE(e().verifyProblems().find("account C/S, detail d3: running number 2 repeats"), std::string::npos)
        << e().verifyProblems();
}

// Runs every test above once for each engine, so a rule that holds on only one database shows up
// as a failure of the other.
INSTANTIATE_TEST_SUITE_P(Engines, LedgerBoth, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const ::testing::TestParamInfo<Engine>& p) {
                             // These names become part of the test names, where GoogleTest accepts
                             // only letters, digits and underscores and requires each to be
                             // unique.
                             return p.param == Engine::Sqlite ? "SQLite" : "PostgreSQL";
                         });
