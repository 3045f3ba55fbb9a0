// verify on sound, tampered and crashed ledgers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bstore/database.h"
#include "bstore/ledger.h"
#include "testdb.h"

namespace {

// Joins the problems one to a line, to search for an expected fragment and to print when a check
// fails.
std::string allProblems(const bstore::VerifyReport& r) {
    std::string s;
    for (const auto& p : r.problems) s += p + "\n";
    return s;
}

// A small sound ledger: two accounts, two days, pending and confirmed details.
void fillLedger(TestDb& t) {
    t.addAccount("C", "S");
    t.addAccount("C", "T");
    // The confirmed details of C/S add up to 100 - 12.34 - 0.66 = 87, numbered 1 to 3 in this
    // order. The tampering cases build on these amounts and numbers, so a change here must be
    // carried over to them.
    t.addDetail("d1", "C", "S", "100", true, "2024-06-01 09:00:00", "存款");
    t.addDetail("d2", "C", "S", "-12.34", true, "2024-06-01 10:00:00");
    t.addDetail("d3", "C", "S", "-0.66", true, "2024-06-02 10:00:00");
    t.addDetail("d4", "C", "T", "5", true, "2024-06-02 11:00:00");
    // Stays unconfirmed, so it is not among the booked details until a tampering case flips its
    // flag.
    t.addDetail("p1", "C", "S", "9", false, "2024-06-02 12:00:00", "存款");
}

// Copies the closed database and applies `tamper` on the copy with the ledger triggers dropped.
std::string tamperedCopy(TestDb& t, const std::string& name, const std::string& tamper) {
    const std::string copy = (t.dir() / name).string();
    // copy_file fails when the target already exists, so each call on the same TestDb needs a new
    // name.
    std::filesystem::copy_file(t.file(), copy);
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(copy.c_str(), &raw), SQLITE_OK);
    // The names are collected and the statement finalized first, so the list is not being read
    // from sqlite_master while the drops change it.
    std::vector<std::string> triggers;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw, "SELECT name FROM sqlite_master WHERE type = 'trigger'", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        triggers.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    EXPECT_FALSE(triggers.empty());
    // With the triggers gone, the tampering statement changes just the rows it names and nothing
    // follows it up, which leaves the inconsistency for verify to find.
    for (const auto& trigger : triggers) execOk(raw, "DROP TRIGGER " + trigger);
    if (!tamper.empty()) execOk(raw, tamper);
    sqlite3_close(raw);
    return copy;
}

bstore::VerifyReport verifyFile(const std::string& file) {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    // The report is held by value, so it can be used after the connection is closed.
    bstore::VerifyReport report = bstore::verifyLedger(raw);
    sqlite3_close(raw);
    return report;
}

}  // namespace

TEST(Verify, SoundLedgerPassesAndCountsWhatItChecked) {
    TestDb t;
    fillLedger(t);
    const bstore::VerifyReport r = bstore::verifyLedger(t.handle());
    EXPECT_TRUE(r.ok()) << allProblems(r);
    EXPECT_EQ(r.accounts, 2);
    // Five details were added, but p1 is pending.
    EXPECT_EQ(r.bookedDetails, 4);
    EXPECT_EQ(r.dailySums, 4);  // S: 06-01 存款, 06-01 收中转费, 06-02 收中转费; T: 06-02 收中转费
    // Day balances are not split by type: C/S has two days and C/T one.
    EXPECT_EQ(r.dayBalances, 3);
}

TEST(Verify, DetectsEachKindOfTampering) {
    TestDb t;
    fillLedger(t);
    t.close();
    // The control case: copying and dropping the triggers must not be reported, so that a problem
    // found below comes from its statement.
    EXPECT_TRUE(verifyFile(tamperedCopy(t, "untouched.db", "")).ok());
    struct Case {
        const char* name;
        std::string tamper;
        std::string expected;
    };
    // Each expected text is a fragment of the message for that damage. Setting d2 to -13 gives 100
    // - 13 = 87, but its stored balance afterwards is still 87.66. Adding 0.01 to the account
    // gives the 87.01 searched for. Deleting d2 leaves numbers 1 and 3. The repeat case has to
    // drop the order index first, because it would refuse a second number 2.
    const std::vector<Case> cases = {
        {"amount", "UPDATE TAB_BALANCE_DETAIL SET BALANCE_CONFIRM_MONEY = -13 WHERE GUID = 'd2'",
         "BALANCE_BACK_CONFIRM_MONEY"},
        {"cur-track", "UPDATE TAB_BALANCE_DETAIL SET BALANCE_BACK_CUR_MONEY = 1 WHERE GUID = 'd3'",
         "BALANCE_BACK_CUR_MONEY"},
        {"balance", "UPDATE TAB_BALANCE_ACCOUNT SET CONFIRM_MONEY = CONFIRM_MONEY + 0.01 WHERE SITE_NAME = 'S'",
         "CONFIRM_MONEY 87.01 differs"},
        {"gap", "DELETE FROM TAB_BALANCE_DETAIL WHERE GUID = 'd2'", "gap"},
        {"repeat",
         "DROP INDEX TAB_BALANCE_DETAIL_ORDER; UPDATE TAB_BALANCE_DETAIL SET BALANCE_ORDER = 2 WHERE GUID = 'd3'",
         "repeats"},
        {"unbooked", "UPDATE TAB_BALANCE_DETAIL SET BL_CONFIRM = 1 WHERE GUID = 'p1'", "not booked"},
        {"unconfirmed", "UPDATE TAB_BALANCE_DETAIL SET BL_CONFIRM = 0 WHERE GUID = 'd4'", "BL_CONFIRM is not 1"},
        {"daily sum", "UPDATE TAB_BALANCE_SUM SET BALANCE_CONFIRM_MONEY = 0 WHERE BALANCE_TYPE = '存款'", "daily sum"},
        {"missing sum", "DELETE FROM TAB_BALANCE_SUM WHERE SITE_NAME = 'T'", "missing"},
        {"day balance", "UPDATE TAB_BALANCE_SITEDAY_MONEY SET BALANCE_CONFIRM_MONEY = 1 WHERE SITE_NAME = 'S'",
         "day balance"},
        {"day time",
         "UPDATE TAB_BALANCE_SITEDAY_MONEY SET BALANCE_DATE = '2024-06-01 09:00:00' WHERE SITE_NAME = 'S' AND "
         "BALANCE_DAY = '2024-06-01 00:00:00'",
         "last detail"},
        {"orphan account", "INSERT INTO TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME, CONFIRM_MONEY) VALUES('C', 'U', 3)",
         "no booked detail"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const bstore::VerifyReport r = verifyFile(tamperedCopy(t, "tampered" + std::to_string(n++) + ".db", c.tamper));
        EXPECT_FALSE(r.ok()) << c.name;
        // One change can upset several figures at once, so the fragment is searched for in the
        // whole list and other problems are allowed.
        EXPECT_NE(allProblems(r).find(c.expected), std::string::npos) << c.name << ":\n" << allProblems(r);
    }
}

TEST(Verify, KilledWriterLeavesTheLedgerAsBeforeItsBatch) {
    // Row-by-row statements through the triggers, and one run of the bulk booking.
    for (const std::string mode : {"rows", "bulk"}) {
        // Names the mode in failure messages, which would otherwise look the same for both rounds.
        SCOPED_TRACE(mode);
        TestDb t;
        t.addAccount("C", "S");
        t.addDetail("before", "C", "S", "10", true);
        t.close();

        // A batch that runs to the end commits entirely.
        std::string out;
        // These 200 rows have to be in the file before the kill; the totals at the end count on
        // them.
        ASSERT_EQ(runCommand(std::string(LEDGER_WRITER_BIN) + " " + t.file() + " whole- 200 0 " + mode, &out, nullptr),
                  0);
        EXPECT_NE(out.find("done"), std::string::npos);

        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The writer's standard output goes into the pipe, which is how the parent learns how
            // far it has come.
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
            execl(LEDGER_WRITER_BIN, LEDGER_WRITER_BIN, t.file().c_str(), "killed-", "2000", "2000", mode.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves at once, without running the cleanup of
            // the test process that the child inherited.
            _exit(127);
        }
        // The parent must give up its own write end: while it is open, read would not report the
        // end of the stream, and a writer that died early would hang the loop below.
        close(pipeFds[1]);
        std::string seen;
        char buf[64];
        // A read may return only part of what was written, so the text is collected and searched
        // as a whole: "ha" and "lf" may come separately.
        while (seen.find("half") == std::string::npos) {
            const ssize_t got = read(pipeFds[0], buf, sizeof buf);
            if (got <= 0) break;
            seen.append(buf, static_cast<size_t>(got));
        }
        close(pipeFds[0]);
        ASSERT_NE(seen.find("half"), std::string::npos) << "writer never reached the middle of its batch";
        // SIGKILL cannot be caught, so the writer gets no chance to roll back or close its
        // database.
        kill(pid, SIGKILL);
        int status = 0;
        // Waiting makes sure the process and its file locks are gone before the database is opened
        // again.
        waitpid(pid, &status, 0);
        // A writer that ended by itself would show an exit status here, and the checks below would
        // not be about an interrupted batch.
        EXPECT_TRUE(WIFSIGNALED(status));

        bstore::Database db(t.file());
        EXPECT_EQ(queryInt(db.handle(), "SELECT count(*) FROM TAB_BALANCE_DETAIL WHERE GUID LIKE 'killed-%'"), 0);
        // One detail from before plus the 200 of the completed batch.
        EXPECT_EQ(queryInt(db.handle(), "SELECT count(*) FROM TAB_BALANCE_DETAIL"), 201);
        EXPECT_EQ(queryDouble(db.handle(), "SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT"), 10 + 200 * 1.25);
        std::string verifyOut;
        // The command-line tool repeats the check in a process of its own; both its exit status
        // and its text are part of the contract.
        EXPECT_EQ(runCommand(std::string(BALANCE_DB_BIN) + " verify " + t.file(), &verifyOut, nullptr), 0) << verifyOut;
        EXPECT_NE(verifyOut.find("ledger ok"), std::string::npos) << verifyOut;
    }
}

TEST(Verify, SumsBeyondSixtyFourBitsOfMillionthsStayExact) {
    // A file written without the rules (an old one, or one edited by hand) may hold amounts the
    // ledger refuses today; verify still adds them exactly: 3 x 4e12 is 1.2e19 millionths.
    TestDb t;
    fillLedger(t);
    t.close();
    // One amount is 4e18 millionths and two are 8e18, which still fit a signed 64-bit integer
    // (about 9.22e18); the third takes the sum past it. Running balances, daily sum, day balance
    // and account all agree at 12e12, so any problem reported would come from the arithmetic.
    const std::string big =
        "INSERT INTO TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME, CONFIRM_MONEY, CUR_MONEY, LAST_BALANCE_ORDER) "
        "VALUES('C', 'Z', 12e12, 12e12, 3);"
        "INSERT INTO TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, "
        "CENTER_NAME, SITE_NAME, BL_CONFIRM, BL_LEDGER, BALANCE_ORDER, BALANCE_PRE_CONFIRM_MONEY, "
        "BALANCE_PRE_CUR_MONEY, "
        "BALANCE_BACK_CONFIRM_MONEY, BALANCE_BACK_CUR_MONEY) VALUES "
        "('z1', '2024-06-03 10:00:00', '存款', 4e12, 4e12, 'C', 'Z', 1, 1, 1, 0, 0, 4e12, 4e12),"
        "('z2', '2024-06-03 10:00:00', '存款', 4e12, 4e12, 'C', 'Z', 1, 1, 2, 4e12, 4e12, 8e12, 8e12),"
        "('z3', '2024-06-03 10:00:00', '存款', 4e12, 4e12, 'C', 'Z', 1, 1, 3, 8e12, 8e12, 12e12, 12e12);"
        "INSERT INTO TAB_BALANCE_SUM VALUES('C', 'Z', '2024-06-03 00:00:00', '存款', 12e12, 12e12, 3);"
        "INSERT INTO TAB_BALANCE_SITEDAY_MONEY VALUES('C', 'Z', '2024-06-03 00:00:00', '2024-06-03 10:00:00', 12e12, "
        "12e12, 3);";
    const bstore::VerifyReport sound = verifyFile(tamperedCopy(t, "big.db", big));
    EXPECT_TRUE(sound.ok()) << allProblems(sound);

    // Half a unit on twelve trillion must still be noticed, and both figures must be printed in
    // full, without an exponent or rounding.
    const bstore::VerifyReport off =
        verifyFile(tamperedCopy(t, "bigoff.db",
                                big + "UPDATE TAB_BALANCE_ACCOUNT SET CONFIRM_MONEY = 12000000000000.5 "
                                      "WHERE SITE_NAME = 'Z'"));
    EXPECT_NE(allProblems(off).find("CONFIRM_MONEY 12000000000000.5 differs from the sum of its confirmed details "
                                    "12000000000000"),
              std::string::npos)
        << allProblems(off);
}
