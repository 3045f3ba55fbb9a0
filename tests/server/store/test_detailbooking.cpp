// Bulk booking gives the same file as the triggers booking row by row, refuses the same rows with
// the same texts, and leaves nothing behind when a run is abandoned.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <thread>
#include <string>
#include <vector>

#include "bstore/database.h"
#include "bstore/detailbooking.h"
#include "bstore/ledger.h"
#include "testdb.h"

namespace {

using bstore::Value;

// Compares DetailBooking with the row-by-row triggers and checks what an unfinished, failed or
// concurrent run leaves in the file. The central test feeds the same generated rows to two
// databases with equal starting data, then compares the refusal texts and a typed dump of the
// ledger tables. A run follows a fixed order: construct it, obtain a shape for a column list,
// insert rows against that shape, then call finish. Refusals come back as values from insert,
// while storage errors are thrown. The order of this column list is also the index order of the
// rows that mixedRows builds.
const std::vector<std::string> kColumns = {
    "GUID",      "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CONFIRM_MONEY", "BALANCE_CUR_MONEY", "CENTER_NAME",
    "SITE_NAME", "BL_CONFIRM",   "REMARK",       "BALANCE_ORDER",         "BL_LEDGER"};

// Every table the ledger writes, one line per row with each value quoted as SQLite holds it
// (so 0 and 0.0, '1' and 1 differ).
std::vector<std::string> dump(sqlite3* db) {
    std::vector<std::string> lines;
    for (const char* table :
         {"TAB_BALANCE_DETAIL", "TAB_BALANCE_ACCOUNT", "TAB_BALANCE_SUM", "TAB_BALANCE_SITEDAY_MONEY"}) {
        sqlite3_stmt* stmt = nullptr;
        // Sorting by the first four columns keeps the dump independent of the order in which rows
        // were stored, which may differ between the two ways of booking.
        const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY 1, 2, 3, 4";
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string line = table;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                line += " | ";
                // The prefix keeps storage classes apart: integer 5 gives i5, real 5.0 gives r5
                // and text 5 gives '5'. A plain text read would hide such a difference.
                switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_NULL:
                    line += "NULL";
                    break;
                case SQLITE_INTEGER:
                    line += "i" + std::to_string(sqlite3_column_int64(stmt, i));
                    break;
                case SQLITE_FLOAT: {
                    char b[40];
                    // Seventeen significant digits identify a double uniquely, so balances that
                    // differ only in the last bit give different lines; 0.1 prints as
                    // r0.10000000000000001.
                    std::snprintf(b, sizeof b, "r%.17g", sqlite3_column_double(stmt, i));
                    line += b;
                    break;
                }
                default:
                    line += std::string("'") + reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)) + "'";
                }
            }
            lines.push_back(line);
        }
        sqlite3_finalize(stmt);
    }
    return lines;
}

// Both files hold the same rows; names the first row that differs.
void expectSameFile(sqlite3* got, sqlite3* expected) {
    const auto a = dump(got), b = dump(expected);
    // Stops at the first difference, because one extra or missing row shifts the lines after it
    // and would report them all.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) {
            ADD_FAILURE() << "first difference:\n  bulk:     " << a[i] << "\n  triggers: " << b[i];
            return;
        }
    // Catches the case where one dump is just the beginning of the other, which the loop over the
    // shorter length can't see.
    EXPECT_EQ(a.size(), b.size());
}

// The same row as a plain INSERT with bound values, in a savepoint of its own as the server's
// apply runs each change; returns the refusal or "".
std::string insertThroughTriggers(sqlite3* db, const std::vector<Value>& row) {
    std::string names, marks;
    for (size_t i = 0; i < kColumns.size(); ++i) {
        names += (i ? ", " : "") + kColumns[i];
        marks += i ? ", ?" : "?";
    }
    const std::string sql = "INSERT INTO TAB_BALANCE_DETAIL (" + names + ") VALUES (" + marks + ")";
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    // Value i goes to parameter i + 1, since SQLite counts parameters from 1. A Value that holds
    // none of the three types stays unbound, and SQLite then inserts NULL.
    for (size_t i = 0; i < row.size(); ++i) {
        const int at = int(i) + 1;
        if (const auto* n = std::get_if<int64_t>(&row[i]))
            sqlite3_bind_int64(stmt, at, *n);
        else if (const auto* d = std::get_if<double>(&row[i]))
            sqlite3_bind_double(stmt, at, *d);
        else if (const auto* s = std::get_if<std::string>(&row[i]))
            sqlite3_bind_text(stmt, at, s->c_str(), -1, SQLITE_TRANSIENT);
    }
    execOk(db, "SAVEPOINT one");
    std::string refusal;
    // The message is read at once, because later calls on the same connection replace it.
    if (sqlite3_step(stmt) != SQLITE_DONE) refusal = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    // ROLLBACK TO undoes the row but leaves the savepoint open, so RELEASE has to follow.
    // Otherwise each refused row would leave one more savepoint nested inside the next.
    execOk(db, refusal.empty() ? "RELEASE one" : "ROLLBACK TO one; RELEASE one");
    return refusal;
}

// Accounts, and a ledger that already has bookings (so runs continue existing numbers and sums).
void prepare(TestDb& t) {
    // S1 has accounts under both C and D, S2 only under C. After the bookings below, C/S1 stands
    // at 10.5 with number 1 and C/S2 at -3 with number 1; oldp stays pending and moves nothing.
    // Other tests rely on these values.
    t.addAccount("C", "S1");
    t.addAccount("C", "S2");
    t.addAccount("D", "S1");
    t.addAccount("C", "Shut", false);
    t.addDetail("old1", "C", "S1", "10.5", true, "2024-06-02 08:00:00");
    t.addDetail("old2", "C", "S2", "-3", true, "2024-06-02 08:00:00", "存款");
    t.addDetail("oldp", "C", "S2", "4.25", false, "2024-06-02 08:00:00");
}

// A mix of rows: several accounts, days and types, integers, decimals, numeric text, pending rows,
// and rows each rule refuses.
std::vector<std::vector<Value>> mixedRows(unsigned seed) {
    // The generator's sequence is fixed by the C++ standard, so a seed named in a failure trace
    // reproduces the same rows.
    std::mt19937 rng(seed);
    const char* sites[] = {"S1", "S2"};
    const char* centers[] = {"C", "D"};
    const char* types[] = {"收中转费", "存款", "罚款"};
    std::vector<std::vector<Value>> rows;
    for (int i = 0; i < 300; ++i) {
        const int kind = int(rng() % 20);
        Value amount;
        switch (rng() % 4) {
        case 0:
            // The cast to int comes before the subtraction; in unsigned arithmetic a draw below
            // 1000 would wrap to a huge number. The result runs from -1000 to 999.
            amount = int64_t(int(rng() % 2000) - 1000);
            break;
        case 1:
            amount = double(int(rng() % 2000000) - 1000000) / 10000.0;
            break;
        case 2:
            amount = std::to_string(int(rng() % 500)) + ".25";
            break;
        default:
            // These amounts carry binary rounding noise: a draw of 3 gives 0.1 * 3 - 0.3, which is
            // about 5.6e-17 and not 0. Both ways of booking must treat it alike.
            amount = 0.1 * double(rng() % 7) - 0.3;
            break;
        }
        const std::string day = "2024-06-0" + std::to_string(2 + int(rng() % 3));
        // The days run from 2 to 4 June, so part of the rows land on the day prepare already
        // booked. The initialisers in the braces are evaluated from left to right, which keeps the
        // order of the random draws fixed.
        std::vector<Value> row = {std::string("n") + std::to_string(i),
                                  day + " 1" + std::to_string(rng() % 10) + ":00:00",
                                  std::string(types[rng() % 3]),
                                  amount,
                                  amount,
                                  std::string(centers[rng() % 2]),
                                  std::string(sites[rng() % 2]),
                                  int64_t(rng() % 4 == 0 ? 0 : 1),
                                  std::string("备注"),
                                  Value{},
                                  Value{}};
        // D has no account for S2, so the site is changed to S1. Without this, about a quarter of
        // the rows would be refused for a missing account and too few would be booked.
        if (std::get<std::string>(row[5]) == "D") row[6] = std::string("S1");
        // Kinds 0 to 7 each bend the row in one way after it was built as a plain one; the other
        // twelve of the twenty kinds leave it as it is.
        switch (kind) {
        case 0:
            row[6] = std::string("Shut");
            break;  // closed account
        case 1:
            row[6] = std::string("Nowhere");
            break;  // no account
        case 2:
            row[10] = int64_t(1);
            break;  // booking mark by hand
        case 3:
            row[2] = Value{};
            row[7] = int64_t(1);
            break;  // confirmed without a type
        case 4:
            row[0] = std::string("old1");
            break;  // key taken
        case 5:
            row[9] = int64_t(77);
            row[7] = int64_t(0);
            break;  // pending keeps its given number
        case 6:
            row[7] = std::string("1");
            break;  // numeric text
        case 7:
            row[3] = row[4] = 1.2345678;
            break;  // finer than the ledger's millionths
        default:
            break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

TEST(DetailBooking, SameFileAndRefusalsAsTheTriggers) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TestDb triggers, bulk;
        prepare(triggers);
        prepare(bulk);
        const auto rows = mixedRows(seed);

        std::vector<std::string> expected;
        // One transaction around the loop makes each savepoint a nested one. Outside a
        // transaction, releasing it would commit every row separately.
        execOk(triggers.handle(), "BEGIN");
        // Both files must receive the rows in the same order, because the running numbers and the
        // balances before and after each booking depend on it.
        for (const auto& row : rows) expected.push_back(insertThroughTriggers(triggers.handle(), row));
        execOk(triggers.handle(), "COMMIT");

        std::vector<std::string> got;
        {
            bstore::DetailBooking run(bulk.db());
            const int shape = run.shape(kColumns);
            // insert returns no value for an accepted row, which becomes the empty text that
            // insertThroughTriggers returns in the same case.
            for (const auto& row : rows) got.push_back(run.insert(shape, row).value_or(""));
            run.finish();
            EXPECT_GT(run.booked(), 100);
        }
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "row " << i;
        // Once a refusal differs, the files must differ too, so comparing them would only bury the
        // cause. The return also skips the remaining seeds.
        if (got != expected) return;
        size_t refused = 0;
        for (const std::string& r : got) refused += !r.empty();
        // Kinds 0 to 4 are a quarter of the draws, about 75 of 300 rows. The low floor only makes
        // sure that the comparison really covered refusals.
        EXPECT_GT(refused, 20u);
        expectSameFile(bulk.handle(), triggers.handle());
        EXPECT_TRUE(bstore::verifyLedger(bulk.handle()).ok());

        // The triggers are back: confirming a pending row of the run books it alike on both files,
        // and a direct balance write is refused.
        for (TestDb* t : {&triggers, &bulk}) {
            // Some of these keys may be missing or already confirmed, depending on the seed. oldp
            // is pending on both files, so at least one booking goes through the triggers and
            // continues the numbers the run left.
            execOk(t->handle(),
                   "UPDATE TAB_BALANCE_DETAIL SET BL_CONFIRM = 1 WHERE GUID IN ('oldp', 'n0', 'n1', 'n2', 'n3')");
            EXPECT_NE(tryExec(t->handle(), "UPDATE TAB_BALANCE_ACCOUNT SET CONFIRM_MONEY = 1 WHERE SITE_NAME = 'S1'"),
                      "");
        }
        expectSameFile(bulk.handle(), triggers.handle());
        EXPECT_TRUE(bstore::verifyLedger(bulk.handle()).ok());
    }
}

TEST(DetailBooking, AbandonedRunLeavesNothingAndRestoresTheRules) {
    TestDb t;
    prepare(t);
    const auto before = dump(t.handle());
    {
        bstore::DetailBooking run(t.db());
        const int shape = run.shape(kColumns);
        for (const auto& row : mixedRows(9)) run.insert(shape, row);
        // Shows that rows were really booked, so the unchanged dump below is the work of the
        // rollback and not of a run that did nothing.
        EXPECT_GT(run.booked(), 0);
    }  // no finish()
    EXPECT_EQ(dump(t.handle()), before);
    EXPECT_EQ(
        tryExec(t.handle(), "INSERT INTO TAB_BALANCE_DETAIL(GUID, CENTER_NAME, SITE_NAME) VALUES('x', 'C', 'Shut')"),
        "网点\"Shut\"在结算中心\"C\"中不存在已启用帐号，不能记入结算明细！");
    EXPECT_NE(tryExec(t.handle(), "UPDATE TAB_BALANCE_DETAIL SET BALANCE_CONFIRM_MONEY = 1 WHERE GUID = 'old1'"), "");
}

TEST(DetailBooking, RunInsideACallersTransactionGoesWithIt) {
    TestDb t;
    prepare(t);
    const auto before = dump(t.handle());
    {
        // The order of declaration matters: locals are destroyed in reverse, so the run ends
        // before the transaction that surrounds it rolls back.
        bstore::Transaction outer(t.db());
        bstore::DetailBooking run(t.db());
        const int shape = run.shape({"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CONFIRM_MONEY",
                                     "BALANCE_CUR_MONEY", "CENTER_NAME", "SITE_NAME", "BL_CONFIRM"});
        const std::vector<Value> row = {std::string("in"),
                                        std::string("2024-06-05 10:00:00"),
                                        std::string("存款"),
                                        2.5,
                                        2.5,
                                        std::string("C"),
                                        std::string("S1"),
                                        int64_t(1)};
        EXPECT_FALSE(run.insert(shape, row).has_value());
        run.finish();
        // prepare gave old1 number 1 on C/S1, so this booking gets 2. The query reads it on the
        // same connection, after finish and before the outer rollback.
        EXPECT_EQ(queryInt(t.handle(), "SELECT BALANCE_ORDER FROM TAB_BALANCE_DETAIL WHERE GUID = 'in'"), 2);
    }  // outer rolled back
    EXPECT_EQ(dump(t.handle()), before);
    EXPECT_THROW(
        {
            bstore::DetailBooking run(t.db());
            run.shape({"GUID", "NO_SUCH_COLUMN"});
        },
        bstore::StoreError);
}

TEST(DetailBooking, DiskFullSpoilsTheRunAndKeepsNothing) {
    TestDb t;
    prepare(t);
    const auto before = dump(t.handle());
    const long long pages = queryInt(t.handle(), "PRAGMA page_count");
    // Leaves eight pages to grow. Even at SQLite's largest page size of 64 KiB that is 512 KiB,
    // while 1000 rows with remarks of 1000 characters need about 1 MB, so the loop below has to
    // hit the limit.
    execOk(t.handle(), "PRAGMA max_page_count = " + std::to_string(pages + 8));
    {
        bstore::DetailBooking run(t.db());
        const int shape = run.shape({"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CONFIRM_MONEY",
                                     "BALANCE_CUR_MONEY", "CENTER_NAME", "SITE_NAME", "BL_CONFIRM", "REMARK"});
        bool full = false;
        for (int i = 0; i < 1000 && !full; ++i) {
            const std::vector<Value> row = {"big" + std::to_string(i),
                                            std::string("2024-06-05 10:00:00"),
                                            std::string("存款"),
                                            1.0,
                                            1.0,
                                            std::string("C"),
                                            std::string("S1"),
                                            int64_t(1),
                                            std::string(1000, 'x')};
            // A full database is not a refusal of the row: it must arrive as an exception, while a
            // returned text here would be a test failure.
            try {
                EXPECT_FALSE(run.insert(shape, row).has_value());
            } catch (const bstore::StoreError&) {
                full = true;
            }
        }
        ASSERT_TRUE(full) << "the page limit was never reached";
        // This row is valid and small, and S2 has an open account, so an exception can only come
        // from the state of the run after the earlier failure.
        const std::vector<Value> small = {std::string("late"),
                                          std::string("2024-06-05 10:00:00"),
                                          std::string("存款"),
                                          1.0,
                                          1.0,
                                          std::string("C"),
                                          std::string("S2"),
                                          int64_t(1),
                                          Value{}};
        EXPECT_THROW(run.insert(shape, small), bstore::StoreError);
        // finish has to fail as well, otherwise the rows inserted before the failure would be kept
        // as if the run were complete.
        EXPECT_THROW(run.finish(), bstore::StoreError);
    }
    // Lifts the limit again, so that the refusal expected at the end comes from the ledger rules
    // and not from a lack of pages.
    execOk(t.handle(), "PRAGMA max_page_count = 1073741823");
    EXPECT_EQ(dump(t.handle()), before);
    EXPECT_TRUE(bstore::verifyLedger(t.handle()).ok());
    EXPECT_NE(tryExec(t.handle(), "UPDATE TAB_BALANCE_ACCOUNT SET CONFIRM_MONEY = 1 WHERE SITE_NAME = 'S1'"), "");
}

TEST(DetailBooking, TwoWritersBookingRunsOnOneAccountLoseNothing) {
    TestDb t;
    prepare(t);
    const double start = queryDouble(
        t.handle(), "SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = 'S1' AND CENTER_NAME = 'C'");
    auto writer = [&](const std::string& prefix) {
        // Each thread opens its own connection, so the two meet at the file's write lock as
        // separate programs would.
        bstore::Database db(t.file());
        for (int r = 0; r < 5; ++r) {
            // A new run for every hundred rows gives the other writer a chance to book in between,
            // so a run must pick up the balance and number it finds at its start rather than ones
            // remembered from before.
            bstore::DetailBooking run(db);
            const int shape = run.shape({"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CONFIRM_MONEY",
                                         "BALANCE_CUR_MONEY", "CENTER_NAME", "SITE_NAME", "BL_CONFIRM"});
            for (int i = 0; i < 100; ++i) {
                // r * 100 + i counts from 0 to 499, so the keys are a0 to a499 and b0 to b499 and
                // never clash.
                const std::vector<Value> row = {prefix + std::to_string(r * 100 + i),
                                                std::string("2024-06-05 10:00:00"),
                                                std::string("存款"),
                                                0.25,
                                                0.25,
                                                std::string("C"),
                                                std::string("S1"),
                                                int64_t(1)};
                EXPECT_FALSE(run.insert(shape, row).has_value());
            }
            run.finish();
        }
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    // The account starts at 10.5 and gains 250, so 260.5 is expected. Both 10.5 and 0.25 are exact
    // in binary, which allows an exact comparison.
    EXPECT_EQ(queryDouble(t.handle(),
                          "SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = 'S1' AND CENTER_NAME = 'C'"),
              start + 1000 * 0.25);
    // The pattern needs a digit after the first letter a or b, so the rows from prepare, which
    // begin with o, are not counted.
    EXPECT_EQ(queryInt(t.handle(), "SELECT count(*) FROM TAB_BALANCE_DETAIL WHERE GUID GLOB '[ab][0-9]*'"), 1000);
    const bstore::VerifyReport report = bstore::verifyLedger(t.handle());
    EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems.front());
}
