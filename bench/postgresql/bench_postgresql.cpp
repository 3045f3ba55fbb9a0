// The settlement core on PostgreSQL, in one run on a local cluster it starts and stops:
//   confirmed single-row applies and a bulk booking of detail inserts, PostgreSQL beside SQLite;
//   ledger transfers (a debit and a credit of two accounts in one transaction) with 1, 8 and 32
//   clients beside pgbench's TPC-B on the same cluster, with the ratio per client count.
// The legs of a transfer are booked lower account first (deadlock-free, as TPC-B is).
// Targets: with 8 clients, transfers ≥ 0.5 × TPC-B tps; transfers grow with clients up to the
// core count.
//
//   bench_postgresql [--seconds S]   (default 3 per point)
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bpg/pgcore.h"
#include "bpgschema/pgschema.h"
#include "bsrv/servercore.h"
#include "bsrv/session.h"
#include "bstore/database.h"
#include "pgcluster.h"

namespace {

// A center with a thousand sites: transfers between two of them rarely meet.
constexpr int kAccounts = 1000;

// Builds the same seed for both engines: one center, its sites and an account for each. PostgreSQL
// folds unquoted names to lower case, so its upper-case tables and columns need the quotes.
std::string seedRows(bool quoted) {
    auto q = [&](const char* name) { return quoted ? "\"" + std::string(name) + "\"" : std::string(name); };
    std::string sql =
        "INSERT INTO " + q("TAB_SITE") + " (" + q("SITE_NAME") + ", " + q("TYPE") + ") VALUES ('中心A', '财务中心')";
    // The center's row is already in the statement, so each site can put a comma in front; the
    // accounts below start empty and need the test on i.
    for (int i = 0; i < kAccounts; ++i) sql += ", ('网点" + std::to_string(i) + "', '网点')";
    sql += "; INSERT INTO " + q("TAB_BALANCE_ACCOUNT") + " (" + q("CENTER_NAME") + ", " + q("SITE_NAME") + ", " +
           q("BL_OPEN") + ", " + q("START_DATE") + ") VALUES ";
    for (int i = 0; i < kAccounts; ++i)
        sql += std::string(i ? ", " : "") + "('中心A', '网点" + std::to_string(i) + "', 1, '2026-01-01 00:00:00')";
    return sql;
}

// Builds one request with rows first to first + count - 1. The GUID is prefix plus row number, so
// calls on the same ledger need different prefixes or ranges.
remote::ApplyRequest details(const std::string& prefix, int first, int count) {
    remote::ApplyRequest r;
    r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    // The order of these eight names must match the order of newValues below, since values are
    // paired with fields by position. The last flag is set for GUID alone.
    for (const char* n : {"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY",
                          "CENTER_NAME", "SITE_NAME", "BL_CONFIRM"})
        r.fields.append({QString::fromLatin1(n), remote::FieldType::String, true, std::strcmp(n, "GUID") == 0});
    for (int i = first; i < first + count; ++i) {
        remote::ChangeRecord c;
        c.kind = remote::ChangeRecord::Kind::Insert;
        // i % kAccounts spreads the rows evenly: 5000 details put five on each site.
        c.newValues = {QString::fromStdString(prefix + std::to_string(i)),
                       QStringLiteral("2026-03-05 10:00:00"),
                       QStringLiteral("存款"),
                       1.25,
                       1.25,
                       QStringLiteral("中心A"),
                       QStringLiteral("网点%1").arg(i % kAccounts),
                       1};
        r.changes.append(c);
    }
    return r;
}

// One side of a transfer as SQL text; a negative amount debits the account. sysdate is not a
// PostgreSQL function, so the text is meant for a session's execute and not for libpq directly.
QString transferLeg(const std::string& guid, int account, double money) {
    // Each arg() fills the lowest marker left, so GUID, account and amount go to %1, %2 and %3
    // although %3 comes earlier in the text. The amount fills both of its places at once.
    return QStringLiteral(
               "insert into TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
               "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BL_CONFIRM, SOURCE_TYPE) values ('%1', sysdate, "
               "'存款', %3, %3, '中心A', '网点%2', 1, '用户')")
        .arg(QString::fromStdString(guid))
        .arg(account)
        .arg(money);
}

// Open is a callable returning a session, which lets one function time both cores. The session is
// opened before the timer starts.
template <typename Open>
double singleRowApplies(Open open, int count, const char* prefix) {
    auto s = open();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        const auto r = s->apply(details(prefix, i, 1));
        // Refused rows come back in the result and would otherwise be counted as booked, so one
        // refusal ends the benchmark.
        if (!r.refused.isEmpty()) throw std::runtime_error(r.messages[0].toStdString());
    }
    // 1000 rows in 500 ms give 2000 per second. The lower bound of 1 ms avoids a division by zero
    // on a very short run.
    return count * 1000.0 / std::max<qint64>(1, t.elapsed());
}

// Sends all rows in one apply. Building the request falls inside the timed span, as it does for
// the single rows.
template <typename Open>
double bulkBooking(Open open, int count, const char* prefix) {
    auto s = open();
    QElapsedTimer t;
    t.start();
    const auto r = s->apply(details(prefix, 0, count));
    if (!r.refused.isEmpty()) throw std::runtime_error(r.messages[0].toStdString());
    return count * 1000.0 / std::max<qint64>(1, t.elapsed());
}

// Runs the clients for the given seconds and returns committed transfers per second. round goes
// into the GUIDs, so each call on the same ledger needs a new one.
double transfers(bpg::PgCore& core, int clients, int seconds, int round) {
    std::atomic<long> done{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            auto s = core.openSession();
            // The factor is far larger than the round numbers used, so no two pairs of client and
            // round share a seed, and the choice of accounts can be repeated.
            std::minstd_rand random(unsigned(c * 7919 + round));
            // stop is read only between transfers, so one that has begun is finished and, if it
            // commits, still counted.
            for (long n = 0; !stop; ++n) {
                const int from = int(random() % kAccounts);
                // Draws from one account fewer and steps over from, so the two always differ: with
                // from = 5, draws 0 to 4 stay and 5 to 998 become 6 to 999.
                int to = int(random() % (kAccounts - 1));
                if (to >= from) ++to;
                // Round, client and counter make the id unique, and the suffix tells the legs
                // apart, as in T3_2_17a and T3_2_17b.
                const std::string id = "T" + std::to_string(round) + "_" + std::to_string(c) + "_" + std::to_string(n);
                try {
                    // the lower account first, as TPC-B takes its rows in one order: two transfers
                    // of one pair then wait for each other instead of deadlocking
                    s->startTransaction();
                    // A transfer from 7 to 3 takes the else branch and books the credit on 3
                    // before the debit on 7. The amounts cancel out in either order.
                    if (from < to) {
                        s->execute(transferLeg(id + "a", from, -2.5), 0);
                        s->execute(transferLeg(id + "b", to, 2.5), 0);
                    } else {
                        s->execute(transferLeg(id + "b", to, 2.5), 0);
                        s->execute(transferLeg(id + "a", from, -2.5), 0);
                    }
                    s->commit();
                    // Counted after the commit has returned, so failed transfers do not raise the
                    // rate.
                    ++done;
                } catch (const std::exception& e) {
                    // Ends the failed transaction so that the session can start the next one. The
                    // client carries on with a new id.
                    s->rollback();
                    std::fprintf(stderr, "transfer: %s\n", e.what());
                }
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    // Divides by the nominal time; what the clients finish after stop is set counts too.
    return double(done) / seconds;
}

// Runs pgbench as a child process and reads the rate from its output. The tables must exist
// already, which the init step in main takes care of.
double pgbench(const std::string& bin, const pgtest::PgCluster& cluster, const std::string& password, int clients,
               int seconds) {
    // -n skips the vacuum before the run and -j caps the worker threads at 8, so 32 clients share
    // 8 threads. Error output is merged in, which lets the exception below show it.
    const std::string command = "PGPASSWORD=" + password + " " + bin + "/pgbench -h 127.0.0.1 -p " +
                                std::to_string(cluster.port()) + " -U balance -n -b tpcb-like -c " +
                                std::to_string(clients) + " -j " + std::to_string(std::min(clients, 8)) + " -T " +
                                std::to_string(seconds) + " bench_tpcb 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run pgbench");
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
    // Without this text the run did not get as far as its summary, so the whole output becomes the
    // error message.
    const size_t at = out.find("tps = ");
    if (at == std::string::npos) throw std::runtime_error("pgbench: " + out);
    // 6 is the length of "tps = ". atof stops at the first character after the number.
    return std::atof(out.c_str() + at + 6);
}

// Cuts one value out of a space-separated key=value string: for password in "port=5 password=ab
// user=u" it returns "ab". A value at the very end works too, as substr clamps the length. The key
// must be present.
std::string valueOf(const std::string& info, const std::string& key) {
    const size_t at = info.find(key + "=");
    return info.substr(at + key.size() + 1, info.find(' ', at) - at - key.size() - 1);
}

// The newest installed PostgreSQL programs, as the cluster helper finds them.
std::string serverBin() {
    // A non-empty setting wins and is returned as it is, without looking for pgbench in it.
    if (const char* env = std::getenv("BALANCE_PG_BIN"); env && *env) return env;
    std::string best;
    int bestVersion = 0;
    // With an error code the iterator yields nothing for a missing directory instead of throwing,
    // and the message below is reached.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        // Compared as numbers, since as text "9" would sort after "16". A name that does not start
        // with a digit gives 0 and is never chosen.
        const int version = std::atoi(entry.path().filename().c_str());
        if (version > bestVersion && std::filesystem::exists(entry.path() / "bin" / "pgbench")) {
            bestVersion = version;
            best = (entry.path() / "bin").string();
        }
    }
    if (best.empty()) throw std::runtime_error("pgbench is not installed: run scripts/deps.sh");
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int seconds = 3;
    // Text that is not a number, zero and negative values all become 1, since the rates are
    // divided by the seconds.
    if (argc == 3 && std::string(argv[1]) == "--seconds") seconds = std::max(1, std::atoi(argv[2]));
    try {
        auto cluster = pgtest::PgCluster::start(std::string(BALANCE_BENCH_DIR) + "/cluster");
        const std::string info = cluster->connectionString("postgres");
        // pgbench is started through the shell and gets its password from the environment, so it
        // is taken out of the connection string here.
        const std::string password = valueOf(info, "password");
        const std::string bin = serverBin();
        // Ledger and TPC-B get a database each on the same server, so they share its settings but
        // no tables.
        cluster->ensureDatabase("bench_ledger");
        cluster->ensureDatabase("bench_tpcb");
        {
            PGconn* c = PQconnectdb(cluster->connectionString("bench_ledger").c_str());
            // The tables have to exist before the seed rows go in, and both before PgCore is given
            // the database.
            bpgschema::createSchema(c);
            PQclear(PQexec(c, seedRows(true).c_str()));
            PQfinish(c);
        }
        bpg::PgCore pg(QString::fromStdString(cluster->connectionString("bench_ledger")));

        // Declared before lite, so it is destroyed after it and the database file outlives the
        // core that uses it.
        QTemporaryDir dir;
        const std::string file = dir.filePath(QStringLiteral("bench.db")).toStdString();
        {
            // The block closes this setup connection before ServerCore is given the same file.
            bstore::Database db(file);
            db.init();
            db.exec(seedRows(false));
        }
        bsrv::ServerCore lite(QString::fromStdString(file));

        const int hardware = int(std::thread::hardware_concurrency());
        std::printf(
            "PostgreSQL beside SQLite; the ledger and pgbench on one local cluster (fsync off for both); "
            "%d accounts; %d cores\n\n",
            kAccounts, hardware);
        auto openPg = [&] { return pg.openSession(); };
        auto openLite = [&] { return lite.openSession(); };
        // The prefixes S and B keep the GUIDs of the single and the bulk rows apart, as both go
        // into the same ledger. The T of the transfers does the same later.
        const double pgSingle = singleRowApplies(openPg, 1000, "S");
        const double liteSingle = singleRowApplies(openLite, 1000, "S");
        const double pgBulk = bulkBooking(openPg, 5000, "B");
        const double liteBulk = bulkBooking(openLite, 5000, "B");
        std::printf("%-40s %12s %12s %8s\n", "", "PostgreSQL", "SQLite", "PG/SQLite");
        std::printf("%-40s %12.0f %12.0f %8.2f\n", "confirmed single-row applies /s", pgSingle, liteSingle,
                    pgSingle / liteSingle);
        std::printf("%-40s %12.0f %12.0f %8.2f\n\n", "bulk booking, 5000 details in one apply /s", pgBulk, liteBulk,
                    pgBulk / liteBulk);

        // pgbench's own tables, scale 32: as many branches as the most clients, so TPC-B's
        // branch rows are no tighter a spot than two of the ledger's accounts
        {
            // -i creates and fills the tables, with 32 as the scale. The output is discarded, so
            // the exit status is the only sign of failure.
            const std::string init = "PGPASSWORD=" + password + " " + bin + "/pgbench -i -q -s 32 -h 127.0.0.1 -p " +
                                     std::to_string(cluster->port()) + " -U balance bench_tpcb >/dev/null 2>&1";
            if (std::system(init.c_str()) != 0) throw std::runtime_error("pgbench -i failed");
        }
        std::printf("%-8s %18s %16s %8s\n", "clients", "ledger transfers/s", "pgbench TPC-B tps", "ratio");
        // previous starts at 0, so the first client count cannot register as a drop.
        double eight = 0, eightTpcb = 0, previous = 0;
        bool grows = true;
        int round = 0;
        for (int clients : {1, 2, 4, 8, 16, 32}) {
            // The two loads run one after the other, so each has the server to itself while it is
            // measured.
            const double t = transfers(pg, clients, seconds, round++);
            const double b = pgbench(bin, *cluster, password, clients, seconds);
            std::printf("%-8d %18.0f %16.0f %8.2f\n", clients, t, b, t / b);
            std::fflush(stdout);
            if (clients == 8) {
                eight = t;
                eightTpcb = b;
            }
            // Only counts up to the number of cores are judged: on 6 cores that is 1, 2 and 4. Any
            // drop from the count before, however small, clears the flag for good.
            if (clients <= hardware && t < previous) grows = false;
            previous = t;
        }
        // 4000 transfers against 10000 TPC-B transactions give 0.40 and print NOT met.
        std::printf("\n8 clients: transfers %.2f x TPC-B (target >= 0.5): %s\n", eight / eightTpcb,
                    eight / eightTpcb >= 0.5 ? "met" : "NOT met");
        std::printf("transfers grow with clients up to %d cores: %s\n", hardware, grows ? "yes" : "NO");

        // All client threads have been joined by now, so the check sees a ledger that no transfer
        // is still changing.
        PGconn* c = PQconnectdb(cluster->connectionString("bench_ledger").c_str());
        const bpgschema::VerifyReport report = bpgschema::verifyLedger(c);
        PQfinish(c);
        std::printf("ledger after the run: %s (%lld booked details)\n", report.ok() ? "verified" : "WRONG",
                    static_cast<long long>(report.bookedDetails));
        // The exit status depends on the ledger check alone; a missed target is printed but does
        // not fail the run.
        return report.ok() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_postgresql: %s\n", e.what());
        return 1;
    }
}
