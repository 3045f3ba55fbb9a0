// Bookings on PostgreSQL from several connections: the account row lock makes two bookings of one
// account queue (no lost update, no repeated running number), and bookings of different accounts
// do not wait for each other.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bpgschema/pgschema.h"
#include "pgledgerdb.h"

namespace {

std::string booking(const std::string& guid, const std::string& site, const std::string& amount,
                    const char* confirmed = "1") {
    return "INSERT INTO \"TAB_BALANCE_DETAIL\"(\"GUID\", \"BALANCE_DATE\", \"BALANCE_TYPE\", \"BALANCE_CUR_MONEY\", "
           "\"BALANCE_CONFIRM_MONEY\", \"CENTER_NAME\", \"SITE_NAME\", \"BL_CONFIRM\") VALUES('" +
           guid + "', '2024-06-01 10:00:00', '存款', " + amount + ", " + amount + ", 'C', '" + site + "', " +
           confirmed + ")";
}

void addAccount(PgLedgerDb& db, const std::string& site) {
    ASSERT_EQ(
        db.tryExec("INSERT INTO \"TAB_BALANCE_ACCOUNT\"(\"CENTER_NAME\", \"SITE_NAME\") VALUES('C', '" + site + "')"),
        "");
}

std::string problems(PGconn* conn) {
    std::string s;
    for (const auto& p : bpgschema::verifyLedger(conn).problems) s += p + "\n";
    return s;
}

}  // namespace

TEST(PgConcurrency, TwoWritersOnOneAccountLoseNothingAndShareNoNumber) {
    PgLedgerDb db;
    addAccount(db, "S");
    constexpr int perWriter = 100;
    auto writer = [&](const std::string& prefix, const std::string& amount) {
        PGconn* conn = db.connect();
        for (int i = 0; i < perWriter; ++i) {
            // Two statements per transaction: the second reads what the first booked.
            ASSERT_EQ(PgLedgerDb::tryExec(conn, "BEGIN"), "");
            ASSERT_EQ(PgLedgerDb::tryExec(conn, booking(prefix + std::to_string(i), "S", amount)), "");
            ASSERT_EQ(PgLedgerDb::tryExec(conn, booking(prefix + std::to_string(i) + "b", "S", amount)), "");
            ASSERT_EQ(PgLedgerDb::tryExec(conn, "COMMIT"), "");
        }
        PQfinish(conn);
    };
    std::thread a(writer, "a", "0.25");
    std::thread b(writer, "b", "1.5");
    a.join();
    b.join();
    EXPECT_EQ(db.rows("SELECT \"CONFIRM_MONEY\", \"CUR_MONEY\", \"LAST_BALANCE_ORDER\" FROM \"TAB_BALANCE_ACCOUNT\""),
              (std::vector<std::vector<std::string>>{{"350.00", "350.00", "400"}}));
    EXPECT_EQ(db.text("SELECT count(DISTINCT \"BALANCE_ORDER\") FROM \"TAB_BALANCE_DETAIL\""), "400");
    EXPECT_EQ(db.text("SELECT max(\"BALANCE_ORDER\") FROM \"TAB_BALANCE_DETAIL\""), "400");
    EXPECT_EQ(problems(db.conn()), "");
}

TEST(PgConcurrency, ABookingWaitsForItsAccountOnlyAndARolledBackOneLeavesNoTrace) {
    PgLedgerDb db;
    addAccount(db, "S");
    addAccount(db, "T");
    PGconn* holder = db.connect();
    PGconn* other = db.connect();
    // holder books on S and keeps its transaction open: S's row is locked until it ends.
    ASSERT_EQ(PgLedgerDb::tryExec(holder, "BEGIN"), "");
    ASSERT_EQ(PgLedgerDb::tryExec(holder, booking("held", "S", "10")), "");
    // A booking on T goes through at once ...
    ASSERT_EQ(PgLedgerDb::tryExec(other, "SET lock_timeout = '3s'"), "");
    EXPECT_EQ(PgLedgerDb::tryExec(other, booking("t1", "T", "5")), "");
    // ... one on S waits for the lock (and gives up here after a short wait).
    ASSERT_EQ(PgLedgerDb::tryExec(other, "SET lock_timeout = '200ms'"), "");
    EXPECT_NE(PgLedgerDb::tryExec(other, booking("s1", "S", "5")).find("lock timeout"), std::string::npos);
    // Pending details take no account lock.
    EXPECT_EQ(PgLedgerDb::tryExec(other, booking("s2", "S", "5", "0")), "");
    ASSERT_EQ(PgLedgerDb::tryExec(holder, "ROLLBACK"), "");
    // The waiting booking, tried again, takes running number 1: the rolled-back one left nothing.
    ASSERT_EQ(PgLedgerDb::tryExec(other, "SET lock_timeout = '3s'"), "");
    EXPECT_EQ(PgLedgerDb::tryExec(other, booking("s1", "S", "5")), "");
    EXPECT_EQ(db.rows("SELECT \"GUID\", \"BALANCE_ORDER\", \"BALANCE_BACK_CONFIRM_MONEY\" FROM \"TAB_BALANCE_DETAIL\" "
                      "WHERE \"BL_LEDGER\" = 1 ORDER BY 1"),
              (std::vector<std::vector<std::string>>{{"s1", "1", "5"}, {"t1", "1", "5"}}));
    EXPECT_EQ(problems(db.conn()), "");
    PQfinish(holder);
    PQfinish(other);
}

// Six writers whose transactions book two of four accounts in either order: some pairs deadlock,
// PostgreSQL fails one of them, the writer retries it; in the end every transaction is in once.
TEST(PgConcurrency, CrossedBookingsDeadlockRetryAndEndConsistent) {
    PgLedgerDb db;
    const std::vector<std::string> sites = {"S0", "S1", "S2", "S3"};
    for (const auto& s : sites) addAccount(db, s);
    constexpr int writers = 6, perWriter = 15;
    std::atomic<int> retries{0}, failures{0};
    auto writer = [&](int w) {
        PGconn* conn = db.connect();
        // Deadlocks are looked for after this wait (1 s by default, which would make the test slow).
        EXPECT_EQ(PgLedgerDb::tryExec(conn, "SET deadlock_timeout = '10ms'"), "");
        unsigned seed = unsigned(w) * 7919u + 17u;
        for (int i = 0; i < perWriter; ++i) {
            seed = seed * 1103515245u + 12345u;
            const std::string first = sites[(seed >> 16) % 4], second = sites[((seed >> 16) + 1 + (seed >> 8) % 3) % 4];
            const std::string guid = "w" + std::to_string(w) + "-" + std::to_string(i);
            bool done = false;
            for (int attempt = 0; attempt < 20 && !done; ++attempt) {
                std::string error = PgLedgerDb::tryExec(conn, "BEGIN");
                if (error.empty()) error = PgLedgerDb::tryExec(conn, booking(guid + "a", first, "1.5"));
                if (error.empty()) error = PgLedgerDb::tryExec(conn, booking(guid + "b", second, "-0.25"));
                if (error.empty()) error = PgLedgerDb::tryExec(conn, "COMMIT");
                if (error.empty()) {
                    done = true;
                } else {
                    PgLedgerDb::tryExec(conn, "ROLLBACK");
                    if (error.find("deadlock") == std::string::npos) break;
                    ++retries;
                }
            }
            if (!done) ++failures;
        }
        PQfinish(conn);
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) threads.emplace_back(writer, w);
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // Every account's running numbers are 1..n and its balance the sum of its details.
    EXPECT_EQ(db.rows("SELECT count(*), sum(\"BALANCE_CONFIRM_MONEY\") FROM \"TAB_BALANCE_DETAIL\""),
              (std::vector<std::vector<std::string>>{{std::to_string(2 * writers * perWriter), "112.50"}}));
    EXPECT_EQ(db.text("SELECT count(*) FROM \"TAB_BALANCE_ACCOUNT\" a WHERE \"LAST_BALANCE_ORDER\" <> "
                      "(SELECT count(*) FROM \"TAB_BALANCE_DETAIL\" d WHERE d.\"SITE_NAME\" = a.\"SITE_NAME\")"),
              "0");
    EXPECT_EQ(problems(db.conn()), "");
    std::printf("%d deadlocks retried\n", retries.load());
}

// A writer that dies in the middle of its transaction (kill -9, a lost connection) leaves nothing:
// the server rolls the open transaction back, the account keeps its balance and running number.
TEST(PgConcurrency, KilledWriterLeavesTheLedgerAsBeforeItsBatch) {
    PgLedgerDb db;
    addAccount(db, "S");
    ASSERT_EQ(db.tryExec(booking("before", "S", "10")), "");
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipeFds[0]);
        PGconn* conn = db.connect();
        bool ok = PgLedgerDb::tryExec(conn, "BEGIN").empty();
        for (int i = 0; ok && i < 200; ++i)
            ok = PgLedgerDb::tryExec(conn, booking("k" + std::to_string(i), "S", "1.25")).empty();
        if (ok && write(pipeFds[1], "half", 4) != 4) ok = false;
        for (int i = 200; ok && i < 100000; ++i)
            ok = PgLedgerDb::tryExec(conn, booking("k" + std::to_string(i), "S", "1.25")).empty();
        _exit(ok ? 0 : 1);
    }
    close(pipeFds[1]);
    char buf[8] = {};
    const ssize_t got = read(pipeFds[0], buf, 4);
    close(pipeFds[0]);
    ASSERT_EQ(got, 4) << "the writer never reached the middle of its batch";
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    // The server notices the closed socket and rolls back; the row lock goes with it.
    PGconn* after = db.connect();
    ASSERT_EQ(PgLedgerDb::tryExec(after, "SET lock_timeout = '10s'"), "");
    EXPECT_EQ(PgLedgerDb::tryExec(after, booking("after", "S", "5")), "");
    PQfinish(after);
    EXPECT_EQ(db.text("SELECT count(*) FROM \"TAB_BALANCE_DETAIL\" WHERE \"GUID\" LIKE 'k%'"), "0");
    EXPECT_EQ(db.rows("SELECT \"CONFIRM_MONEY\", \"LAST_BALANCE_ORDER\" FROM \"TAB_BALANCE_ACCOUNT\""),
              (std::vector<std::vector<std::string>>{{"15", "2"}}));
    EXPECT_EQ(problems(db.conn()), "");
}

// Statements PostgreSQL has and SQLite lacks cannot get round the ledger either.
TEST(PgLedgerStatements, UpsertAndTruncateNeitherBookTwiceNorEmptyTheLedger) {
    PgLedgerDb db;
    addAccount(db, "S");
    ASSERT_EQ(db.tryExec(booking("a", "S", "10")), "");
    // The key is taken: nothing is stored, so nothing is booked.
    EXPECT_EQ(db.tryExec(booking("a", "S", "10") + " ON CONFLICT DO NOTHING"), "");
    EXPECT_NE(
        db.tryExec(booking("a", "S", "10") + " ON CONFLICT (\"GUID\") DO UPDATE SET \"BALANCE_CONFIRM_MONEY\" = 99")
            .find("已确认的结算明细不能修改金额"),
        std::string::npos);
    EXPECT_NE(db.tryExec(booking("a", "S", "10")).find("duplicate key"), std::string::npos);
    EXPECT_NE(db.tryExec("TRUNCATE \"TAB_BALANCE_DETAIL\" CASCADE").find("已确认的结算明细不能删除"),
              std::string::npos);
    EXPECT_NE(db.tryExec("TRUNCATE \"TAB_BALANCE_ACCOUNT\"").find("已有结算明细的帐户不能删除"), std::string::npos);
    EXPECT_EQ(db.rows("SELECT \"CONFIRM_MONEY\", \"LAST_BALANCE_ORDER\" FROM \"TAB_BALANCE_ACCOUNT\""),
              (std::vector<std::vector<std::string>>{{"10", "1"}}));
    EXPECT_EQ(problems(db.conn()), "");
}

// A run booked by one statement writes each of its accounts once, however many rows it books.
TEST(PgLedgerStatements, ARunInOneStatementWritesEachAccountOnce) {
    PgLedgerDb db;
    addAccount(db, "S");
    addAccount(db, "T");
    ASSERT_EQ(db.tryExec("BEGIN"), "");
    ASSERT_EQ(
        db.tryExec("INSERT INTO \"TAB_BALANCE_DETAIL\"(\"GUID\", \"BALANCE_DATE\", \"BALANCE_TYPE\", "
                   "\"BALANCE_CUR_MONEY\", \"BALANCE_CONFIRM_MONEY\", \"CENTER_NAME\", \"SITE_NAME\", \"BL_CONFIRM\") "
                   "SELECT 'r' || i, '2024-06-01 10:00:00'::timestamp + i * interval '1 hour', '收中转费', 0.5, 0.5, "
                   "'C', CASE WHEN i % 3 = 0 THEN 'S' ELSE 'T' END, 1 FROM generate_series(1, 300) i"),
        "");
    EXPECT_EQ(db.text("SELECT n_tup_upd FROM pg_stat_xact_user_tables WHERE schemaname = current_schema() "
                      "AND relname = 'TAB_BALANCE_ACCOUNT'"),
              "2");
    ASSERT_EQ(db.tryExec("COMMIT"), "");
    EXPECT_EQ(db.rows("SELECT \"SITE_NAME\", \"CONFIRM_MONEY\", \"LAST_BALANCE_ORDER\" FROM \"TAB_BALANCE_ACCOUNT\" "
                      "ORDER BY 1"),
              (std::vector<std::vector<std::string>>{{"S", "50.0", "100"}, {"T", "100.0", "200"}}));
    // 300 hours from 1 June 10:00: thirteen days, each with its sum and its day balance.
    EXPECT_EQ(db.text("SELECT count(*) FROM \"TAB_BALANCE_SITEDAY_MONEY\""), "26");
    EXPECT_EQ(db.text("SELECT sum(\"DETAIL_COUNT\") FROM \"TAB_BALANCE_SUM\""), "300");
    EXPECT_EQ(problems(db.conn()), "");
}

// A run booked by one statement leaves the ledger that booking its rows one statement at a time
// leaves: the same running numbers, balances, daily sums and day balances.
TEST(PgLedgerStatements, ARunInOneStatementBooksAsRowByRow) {
    PgLedgerDb one, rows;
    std::vector<std::string> values;
    for (int i = 0; i < 240; ++i) {
        char money[16];
        std::snprintf(money, sizeof money, "%.2f", (i % 5 == 0 ? 30.0 : -1.5) + (i % 7) * 0.01);
        values.push_back("('g" + std::to_string(i) + "', '2024-06-0" + std::to_string(1 + i % 3) + " " +
                         std::to_string(10 + i % 12) + ":00:00', '" + (i % 4 ? "收中转费" : "存款") + "', " + money +
                         ", " + money + ", 'C', 'S" + std::to_string(i % 5) + "', " + (i % 9 ? "1" : "0") + ")");
    }
    const std::string head =
        "INSERT INTO \"TAB_BALANCE_DETAIL\"(\"GUID\", \"BALANCE_DATE\", \"BALANCE_TYPE\", "
        "\"BALANCE_CUR_MONEY\", \"BALANCE_CONFIRM_MONEY\", \"CENTER_NAME\", \"SITE_NAME\", "
        "\"BL_CONFIRM\") VALUES ";
    for (PgLedgerDb* db : {&one, &rows})
        for (int a = 0; a < 5; ++a) addAccount(*db, "S" + std::to_string(a));
    std::string all;
    for (const auto& v : values) all += (all.empty() ? "" : ", ") + v;
    ASSERT_EQ(one.tryExec(head + all), "");
    for (const auto& v : values) ASSERT_EQ(rows.tryExec(head + v), "");
    // and the pending ones confirmed: by one statement, and one by one
    ASSERT_EQ(one.tryExec("UPDATE \"TAB_BALANCE_DETAIL\" SET \"BL_CONFIRM\" = 1 WHERE \"BL_CONFIRM\" = 0"), "");
    for (int i = 0; i < 240; i += 9)
        ASSERT_EQ(rows.tryExec("UPDATE \"TAB_BALANCE_DETAIL\" SET \"BL_CONFIRM\" = 1 WHERE \"GUID\" = 'g" +
                               std::to_string(i) + "'"),
                  "");
    for (const char* sql :
         {"SELECT \"SITE_NAME\", \"CONFIRM_MONEY\", \"CUR_MONEY\", \"LAST_BALANCE_ORDER\" FROM \"TAB_BALANCE_ACCOUNT\" "
          "ORDER BY 1",
          "SELECT * FROM \"TAB_BALANCE_SUM\" ORDER BY 1, 2, 3, 4",
          "SELECT * FROM \"TAB_BALANCE_SITEDAY_MONEY\" ORDER BY 1, 2, 3",
          "SELECT \"SITE_NAME\", count(*), max(\"BALANCE_ORDER\"), sum(\"BALANCE_CONFIRM_MONEY\") FROM "
          "\"TAB_BALANCE_DETAIL\" GROUP BY 1 ORDER BY 1"})
        EXPECT_EQ(one.rows(sql), rows.rows(sql)) << sql;
    EXPECT_EQ(problems(one.conn()), "");
    EXPECT_EQ(problems(rows.conn()), "");
}
