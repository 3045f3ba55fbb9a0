// Prints: confirmed details booked through the ledger's triggers per second, on SQLite (one
// connection, the only writer it allows) and on PostgreSQL with 1, 2, 4 and 8 connections, each
// booking on accounts of its own, and with 4 connections all on one account (they queue on its row
// lock), then the same number booked by one statement on each. Transactions of 50 bookings;
// durability off on both (the cluster runs with fsync off, SQLite with synchronous=OFF), so the
// figures compare the rules, not the disks.
// usage: pgledger_bench [BOOKINGS]  (default 8000 per run)
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bpgschema/pgschema.h"
#include "bstore/database.h"
#include "bstore/ledger.h"
#include "pgcluster.h"

namespace {

using Clock = std::chrono::steady_clock;
// Detail i is booked on account i % 64. kRunSql writes that 64 out as a literal, so the two must
// stay equal if this number changes.
constexpr int kAccounts = 64;
// A run of 8000 makes 160 transactions of this size. A count that is not a multiple of 50 ends in
// a shorter one: 120 rows go as 50, 50 and 20.
constexpr int kPerTransaction = 50;

// The booking as one prepared statement: GUID, date, amount, site, bill.
std::string bookingSql(const char* p1, const char* p2, const char* p3, const char* p4, const char* p5) {
    // p3 goes in twice, so the current and the confirmed amount of a row are equal. Callers pass
    // the placeholders in their engine's own syntax, ?1 for SQLite and $1 with a cast for
    // PostgreSQL, and both engines run the same INSERT.
    return std::string(
               "INSERT INTO \"TAB_BALANCE_DETAIL\"(\"GUID\", \"BALANCE_DATE\", \"BALANCE_TYPE\", "
               "\"BALANCE_CUR_MONEY\", \"BALANCE_CONFIRM_MONEY\", \"CENTER_NAME\", \"SITE_NAME\", "
               "\"BL_CONFIRM\", \"BILL_CODE\") VALUES(") +
           p1 + ", " + p2 + ", '收中转费', " + p3 + ", " + p3 + ", '中心', " + p4 + ", 1, " + p5 + ")";
}

// All fields are text, because libpq gets them as C strings. The object must outlive the call that
// reads its pointers.
struct Values {
    std::string guid, date, money, site, bill;
};

// Row n yields the same date and amount on both engines. Every seventh amount is positive and the
// others stay negative: n = 7 gives 12.57 and n = 8 gives -1.17.
Values values(const std::string& guid, int account, int n) {
    char money[32];
    std::snprintf(money, sizeof money, "%.2f", (n % 7 == 0 ? 12.5 : -1.25) + (n % 100) * 0.01);
    // 1 + n % 9 stays within 1 to 9, so one digit after the "0" makes a valid day.
    return {guid, "2024-06-0" + std::to_string(1 + n % 9) + " 10:00:00", money, "网点" + std::to_string(account),
            "B" + std::to_string(n)};
}

// PQexec runs several statements joined by semicolons, stops at the first that fails and returns
// the last result, so one check covers them all.
void check(PGconn* conn, const std::string& sql) {
    PGresult* r = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    // The text is copied out before PQclear frees the result that holds it, and the throw comes
    // last so the result is released on failure too.
    const std::string error = ok ? "" : bpgschema::errorText(r);
    PQclear(r);
    if (!ok) throw std::runtime_error(error + "\n" + sql);
}

// Times single-row bookings on a new database file. Accounts and the prepared statement are ready
// before the clock starts, and verification comes after it stops.
double sqliteRate(int bookings) {
    const auto dir = std::filesystem::temp_directory_path() / ("pgledger-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Declared outside the block so that db is closed before its directory is removed.
    double rate = 0;
    {
        bstore::Database db((dir / "ledger.db").string());
        db.init();
        // SQLite keeps this setting per connection and does not change it inside a transaction, so
        // it is set here, before the first booking.
        db.exec("PRAGMA synchronous=OFF");
        for (int a = 0; a < kAccounts; ++a)
            db.exec("INSERT INTO TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME) VALUES('中心', '网点" + std::to_string(a) +
                    "')");
        // Prepared once for the whole run, so the loop pays for binding and stepping but not for
        // parsing the SQL.
        sqlite3_stmt* st = nullptr;
        bstore::check(
            db.handle(),
            sqlite3_prepare_v2(db.handle(), bookingSql("?1", "?2", "?3", "?4", "?5").c_str(), -1, &st, nullptr),
            "prepare");
        const auto start = Clock::now();
        for (int n = 0; n < bookings; n += kPerTransaction) {
            bstore::Transaction tx(db);
            // The second bound cuts the last transaction short when bookings is not a multiple of
            // 50.
            for (int i = n; i < n + kPerTransaction && i < bookings; ++i) {
                const Values v = values("s" + std::to_string(i), i % kAccounts, i);
                // SQLITE_TRANSIENT makes SQLite copy the text. The bindings survive sqlite3_reset
                // while v is gone at the end of the iteration, so a borrowed pointer would dangle.
                sqlite3_bind_text(st, 1, v.guid.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 2, v.date.c_str(), -1, SQLITE_TRANSIENT);
                // SQLite gets the amount as a double, PostgreSQL gets the same digits as text cast
                // to numeric.
                sqlite3_bind_double(st, 3, std::atof(v.money.c_str()));
                sqlite3_bind_text(st, 4, v.site.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 5, v.bill.c_str(), -1, SQLITE_TRANSIENT);
                bstore::check(db.handle(), sqlite3_step(st), "booking");
                // Without the reset, the binds of the next row would be refused, as the statement
                // would still count as running.
                sqlite3_reset(st);
            }
            tx.commit();
        }
        // sqlite3_close refuses a connection that still has prepared statements, so this one goes
        // before db leaves the block.
        sqlite3_finalize(st);
        rate = bookings / std::chrono::duration<double>(Clock::now() - start).count();
        if (!bstore::verifyLedger(db.handle()).ok()) throw std::runtime_error("SQLite ledger does not verify");
    }
    std::filesystem::remove_all(dir);
    return rate;
}

// bookings spread over `clients` connections; oneAccount: all on account 0.
double pgRate(pgtest::PgCluster& cluster, int run, int clients, bool oneAccount, int bookings) {
    const std::string schema = "bench" + std::to_string(run);
    // The search_path in the options lets every client find the unqualified table names in this
    // run's schema from its first statement on.
    const std::string conninfo = cluster.connectionString("balance_bench") + " options='-c search_path=" + schema +
                                 " -c client_min_messages=warning'";
    // The message level keeps back notices, such as the one DROP SCHEMA IF EXISTS gives when there
    // is nothing to drop.
    PGconn* admin =
        PQconnectdb((cluster.connectionString("balance_bench") + " options='-c client_min_messages=warning'").c_str());
    if (PQstatus(admin) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(admin));
    // createSchema and verifyLedger are given only this connection, so the search_path must be set
    // before either is called.
    check(admin,
          "DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema + "; SET search_path = " + schema);
    bpgschema::createSchema(admin);
    for (int a = 0; a < kAccounts; ++a)
        check(admin, "INSERT INTO \"TAB_BALANCE_ACCOUNT\"(\"CENTER_NAME\", \"SITE_NAME\") VALUES('中心', '网点" +
                         std::to_string(a) + "')");
    std::vector<PGconn*> conns;
    // A prepared statement belongs to its session, so each connection has to prepare "book" for
    // itself.
    for (int c = 0; c < clients; ++c) {
        conns.push_back(PQconnectdb(conninfo.c_str()));
        if (PQstatus(conns.back()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conns.back()));
        PGresult* r = PQprepare(conns.back(), "book",
                                bookingSql("$1", "$2::timestamp(0)", "$3::numeric", "$4", "$5").c_str(), 5, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok) throw std::runtime_error(PQerrorMessage(conns.back()));
    }
    // An exception that leaves a thread function ends the process, so the clients catch theirs and
    // raise this flag, which is read after the joins.
    std::atomic<bool> failed{false};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    // c is captured by value because the loop goes on changing it. Each thread uses only conns[c],
    // as libpq does not allow two threads on one connection at the same time.
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            try {
                // The division drops a remainder: 8001 bookings over 8 clients give 1000 each. The
                // rate below counts the same 8000.
                const int mine = bookings / clients;
                for (int n = 0; n < mine; n += kPerTransaction) {
                    check(conns[size_t(c)], "BEGIN");
                    for (int i = n; i < n + kPerTransaction && i < mine; ++i) {
                        // With 4 clients, client 1 books on accounts 1, 5, 9 up to 61 and then
                        // starts again. The clients stay apart only if their number divides 64;
                        // with 3, client 0 would reach account 2, which client 2 uses.
                        const int account = oneAccount ? 0 : (i * clients + c) % kAccounts;
                        // The client number in the GUID keeps it unique across clients, which all
                        // count i from 0.
                        const Values v = values("c" + std::to_string(c) + "-" + std::to_string(i), account, i);
                        // These pointers borrow from v, which lives until the synchronous
                        // PQexecPrepared has returned.
                        const char* params[] = {v.guid.c_str(), v.date.c_str(), v.money.c_str(), v.site.c_str(),
                                                v.bill.c_str()};
                        PGresult* r = PQexecPrepared(conns[size_t(c)], "book", 5, params, nullptr, nullptr, 0);
                        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
                        const std::string error = ok ? "" : bpgschema::errorText(r);
                        PQclear(r);
                        if (!ok) throw std::runtime_error(error);
                    }
                    check(conns[size_t(c)], "COMMIT");
                }
            } catch (const std::exception& e) {
                // A failed client stops here with its transaction uncommitted, while the others
                // book on to their end.
                std::fprintf(stderr, "client %d: %s\n", c, e.what());
                failed = true;
            }
        });
    for (auto& t : threads) t.join();
    // Time is taken after the last join, so the slowest client sets the rate.
    const double rate = (bookings / clients) * clients / std::chrono::duration<double>(Clock::now() - start).count();
    for (PGconn* c : conns) PQfinish(c);
    if (failed) throw std::runtime_error("a client failed");
    if (!bpgschema::verifyLedger(admin).ok()) throw std::runtime_error("PostgreSQL ledger does not verify");
    check(admin, "DROP SCHEMA " + schema + " CASCADE");
    PQfinish(admin);
    return rate;
}

// One statement booking `bookings` rows over the accounts (a run, as an apply of many rows sends it).
const char* const kRunSql =
    "INSERT INTO \"TAB_BALANCE_DETAIL\"(\"GUID\", \"BALANCE_DATE\", \"BALANCE_TYPE\", \"BALANCE_CUR_MONEY\", "
    "\"BALANCE_CONFIRM_MONEY\", \"CENTER_NAME\", \"SITE_NAME\", \"BL_CONFIRM\", \"BILL_CODE\") "
    "SELECT 'r' || i, '2024-06-01 10:00:00', '收中转费', 1.25, 1.25, '中心', '网点' || (i % 64), 1, 'B' || i FROM N";

// The insert runs outside an explicit transaction, so SQLite commits all rows together when the
// statement ends.
double sqliteRunRate(int bookings) {
    const auto dir = std::filesystem::temp_directory_path() / ("pgledger-run-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    double rate = 0;
    {
        bstore::Database db((dir / "ledger.db").string());
        db.init();
        db.exec("PRAGMA synchronous=OFF");
        for (int a = 0; a < kAccounts; ++a)
            db.exec("INSERT INTO TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME) VALUES('中心', '网点" + std::to_string(a) +
                    "')");
        const auto start = Clock::now();
        // kRunSql selects from N, which each engine has to define in front of it. Here a recursive
        // query counts from 1 to bookings, and i = 64 lands on account 0.
        db.exec("WITH RECURSIVE N(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM N WHERE i < " + std::to_string(bookings) +
                ") " + kRunSql);
        rate = bookings / std::chrono::duration<double>(Clock::now() - start).count();
        if (!bstore::verifyLedger(db.handle()).ok()) throw std::runtime_error("SQLite ledger does not verify");
    }
    std::filesystem::remove_all(dir);
    return rate;
}

// The PostgreSQL side of the one-statement run, on a single connection and in a schema of its own
// that is dropped at the end.
double pgRunRate(pgtest::PgCluster& cluster, int run, int bookings) {
    const std::string schema = "bench" + std::to_string(run);
    PGconn* conn =
        PQconnectdb((cluster.connectionString("balance_bench") + " options='-c client_min_messages=warning'").c_str());
    if (PQstatus(conn) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn));
    check(conn,
          "DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema + "; SET search_path = " + schema);
    bpgschema::createSchema(conn);
    for (int a = 0; a < kAccounts; ++a)
        check(conn, "INSERT INTO \"TAB_BALANCE_ACCOUNT\"(\"CENTER_NAME\", \"SITE_NAME\") VALUES('中心', '网点" +
                        std::to_string(a) + "')");
    const auto start = Clock::now();
    // generate_series takes the place of SQLite's recursive N; the INSERT after it is the same
    // text.
    check(conn, "WITH N(i) AS (SELECT generate_series(1, " + std::to_string(bookings) + ")) " + kRunSql);
    const double rate = bookings / std::chrono::duration<double>(Clock::now() - start).count();
    if (!bpgschema::verifyLedger(conn).ok()) throw std::runtime_error("PostgreSQL ledger does not verify");
    check(conn, "DROP SCHEMA " + schema + " CASCADE");
    PQfinish(conn);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    const int bookings = argc > 1 ? std::atoi(argv[1]) : 8000;
    try {
        // The process id keeps the directories of two benchmarks running at once apart.
        const auto dir = std::filesystem::temp_directory_path() / ("pgledger-cluster-" + std::to_string(getpid()));
        auto cluster = pgtest::PgCluster::start(dir.string());
        cluster->ensureDatabase("balance_bench");
        std::printf("confirmed bookings through the ledger rules, %d per run, %d per transaction, %u cores\n", bookings,
                    kPerTransaction, std::thread::hardware_concurrency());
        // Runs first because every factor in the first table is divided by this rate.
        const double lite = sqliteRate(bookings);
        // With SQLite at 20000 per second, a rate of 50000 is printed as 2.50x.
        auto line = [&](const std::string& what, double rate) {
            std::printf("  %-42s %9.0f /s  %5.2fx\n", what.c_str(), rate, rate / lite);
        };
        line("SQLite, 1 connection", lite);
        // Gives each PostgreSQL run its schema: bench0 to bench3 for the client counts, bench4 for
        // the shared account and bench5 for the single statement.
        int run = 0;
        for (int clients : {1, 2, 4, 8})
            line(
                "PostgreSQL, " + std::to_string(clients) + " connection" + (clients == 1 ? "" : "s") + ", own accounts",
                pgRate(*cluster, run++, clients, false, bookings));
        line("PostgreSQL, 4 connections, one account", pgRate(*cluster, run++, 4, true, bookings));
        const double liteRun = sqliteRunRate(bookings);
        std::printf("the same bookings as one statement (a run) on %d accounts\n", kAccounts);
        std::printf("  %-42s %9.0f /s  %5.2fx\n", "SQLite, triggers", liteRun, 1.0);
        // Compared with liteRun, not with the row-by-row rate of the first table.
        const double pgRun = pgRunRate(*cluster, run++, bookings);
        std::printf("  %-42s %9.0f /s  %5.2fx\n", "PostgreSQL, triggers", pgRun, pgRun / liteRun);
        // The server must be down before the directory with its files is removed.
        cluster->stop();
        std::filesystem::remove_all(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pgledger_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
