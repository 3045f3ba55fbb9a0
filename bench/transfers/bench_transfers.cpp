// Transfers per second through balance-server on loopback, one and eight clients, against a
// TPC-B-like anchor in the same run: the same durability (WAL, synchronous FULL), one transaction
// of three balance updates and a history insert on plain SQLite, one and eight threads.
// A transfer is TTransferPosting::Post as the voucher calls it: the checks inside one write
// transaction and its seven rows (庚站 to 己站 under voziva with a fee of 1), committed.
// Usage: bench_transfers [SECONDS_PER_RUN]
#include "formtest/formtestenvironment.h"
#include "utransferposting.h"

#include <bsrv/embeddedsession.h>
#include <bstore/database.h>
#include <platform/clientdataset.h>
#include <platform/socketconnection.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <functional>
#include <sqlite3.h>
#include <vector>

namespace {

// Given to the server through its environment and to each connection before it opens, so both
// sides use this one constant.
const QString ServerPassword = QStringLiteral("transfer-bench-pw");
// "e1-pass", 1000 rounds.
const char* const EmployeeRecord =
    "pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$"
    "7a09223d6b425dc2dedaf8af1d18dc4956e7f28db3c42f1ba03f322a94955b14";

// Returns one SQL script for the test environment: the two sites' accounts and positions, the
// cashier who logs in, and the opening funds.
QString network() {
    QString sql = QStringLiteral(
        "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, WATCH_MONEY, CLOSE_MONEY,"
        " BL_JUDGE_WATCH) VALUES ('voziva', '庚站', 1, '2024-01-01 08:00:00', 0, 0, 1),"
        " ('voziva', '己站', 1, '2024-01-01 08:00:00', 0, 0, 1);"
        "INSERT INTO TAB_BALANCE_AT (CENTER_NAME, SITE_NAME, CENTER_POS, BL_OPEN) VALUES"
        " ('voziva', '己站', '上海系统', 1), ('voziva', '庚站', '上海系统', 1);"
        "INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE, USER_TYPE, BL_OPEN,"
        " PASSWORD_HASH) VALUES ('3001', '庚站出纳', '庚站', '出纳', '1', 1, '");
    // The script so far ends inside an open quote, so the record becomes the last value and the
    // text after it closes the quote and the row.
    sql += QLatin1String(EmployeeRecord) + QStringLiteral("');");
    // Every account on the sender's side funded for the whole run.
    int n = 0;
    // Each entry is center|site. The first gives CENTER_NAME voziva and SITE_NAME 庚站 under GUID
    // {TB-1}. Even if a transfer took its full 10 plus 1 from one account, 90,000,000 would last
    // for more than 8 million transfers.
    for (const char* account : {"voziva|庚站", "上海|voziva", "revu|上海"}) {
        const QStringList cs = QString::fromUtf8(account).split(QLatin1Char('|'));
        // The first arg call fills %1; the second then fills %2 and %3 together, with %2 used for
        // both CENTER_NAME and BALANCE_SITE.
        sql += QStringLiteral(
                   "INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY,"
                   " BALANCE_CONFIRM_MONEY, FINANCE_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BL_CONFIRM,"
                   " BALANCE_SITE, OPERATA_DATE) VALUES ('{TB-%1}', '2024-02-01 10:00:00', '存款', 90000000,"
                   " 90000000, '2024-02-01 10:00:00', '用户', '%2', '%3', 1, '%2', '2024-02-01 10:00:00');")
                   .arg(++n)
                   .arg(cs[0], cs[1]);
    }
    return sql;
}

// The part of the voucher that is the same for all transfers. transferCode is left out on purpose
// of the shared values: each worker sets its own before posting. Site and employee match the
// cashier seeded in network().
TTransferVoucher voucher() {
    TTransferVoucher v;
    v.out = {QStringLiteral("庚站"), QStringLiteral("voziva"), QStringLiteral("上海")};
    v.in = {QStringLiteral("己站"), QStringLiteral("voziva"), QStringLiteral("上海")};
    v.amount = 10;
    v.fee = 1;
    // The row count in main finds the transfers by the start of this remark, so the two must
    // change together.
    v.remark = QStringLiteral("压测转帐(庚站-己站)");
    v.waybill = QStringLiteral("880000000001");
    v.sameSystem = true;
    v.otherPosition = QStringLiteral("上海系统");
    v.site = QStringLiteral("庚站");
    v.employeeName = QStringLiteral("庚站出纳");
    v.employeeCode = QStringLiteral("3001");
    return v;
}

// Runs `work(thread, i)` on `threads` threads for `seconds`; committed units per second.
double rate(int threads, double seconds, const std::function<bool(int, long)>& setup,
            const std::function<bool(int, long)>& work) {
    // Units whose work returned true; failed units take time but are not counted.
    std::atomic<long> done{0};
    std::atomic<int> ready{0};
    std::atomic<bool> stop{false};
    std::vector<QThread*> pool;
    for (int t = 0; t < threads; ++t) {
        pool.push_back(QThread::create([&, t] {
            // A thread whose setup fails still reports ready, or the others and the caller would
            // wait forever. It does no work, so the rate then comes from the remaining threads.
            if (!setup(t, 0)) {
                ++ready;
                return;
            }
            // Each thread waits here until all are set up, so slow logins or opens stay out of the
            // measurement.
            ++ready;
            while (ready.load() < threads) QThread::yieldCurrentThread();
            // The flag is checked between units, so a transaction under way when time runs out is
            // finished, not cut off.
            for (long i = 0; !stop.load(); ++i)
                if (work(t, i)) ++done;
        }));
        pool.back()->start();
    }
    while (ready.load() < threads) QThread::msleep(1);
    // The caller polls once a millisecond, so workers may already have finished some units; these
    // are subtracted.
    const long before = done.load();
    QElapsedTimer timer;
    timer.start();
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    // Read before stop is set, so units finishing during shutdown do not count. Dividing by the
    // measured time instead of the requested one absorbs a late wake-up: 10,000 units in 5.01 s
    // give 1,996 per second.
    const long counted = done.load() - before;
    const double elapsed = double(timer.nsecsElapsed()) / 1e9;
    stop = true;
    for (QThread* t : pool) {
        // The threads use this function's locals by reference, so all must have ended before it
        // returns.
        t->wait();
        delete t;
    }
    return double(counted) / elapsed;
}

// The anchor: TPC-B's transaction (account, teller and branch updated, a history row) on SQLite.
struct Anchor {
    QString file;
    // Creates the tables over a connection of its own and closes it; the worker threads then each
    // call open().
    explicit Anchor(const QString& path) : file(path) {
        sqlite3* db = open();
        sqlite3_exec(db,
                     "CREATE TABLE branches (bid INTEGER PRIMARY KEY, bbalance NUMBER, filler TEXT);"
                     "CREATE TABLE tellers (tid INTEGER PRIMARY KEY, bid INTEGER, tbalance NUMBER, filler TEXT);"
                     "CREATE TABLE accounts (aid INTEGER PRIMARY KEY, bid INTEGER, abalance NUMBER, filler TEXT);"
                     "CREATE TABLE history (tid INTEGER, bid INTEGER, aid INTEGER, delta NUMBER, mtime TEXT,"
                     " filler TEXT);"
                     "INSERT INTO branches SELECT value, 0, '' FROM generate_series(1, 1);"
                     "INSERT INTO tellers SELECT value, 1, 0, '' FROM generate_series(1, 10);"
                     "INSERT INTO accounts SELECT value, 1, 0, printf('%84s', '') FROM generate_series(1, 100000);",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    sqlite3* open() const {
        sqlite3* db = nullptr;
        sqlite3_open(file.toUtf8().constData(), &db);
        // SQLite allows one writer at a time. With this timeout a thread waits up to 10 seconds
        // for its turn instead of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 10000);
        // synchronous belongs to the connection, not the file, so it is set on each open. In WAL
        // mode FULL syncs the log at every commit, which is the durability being compared.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
        return db;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin when constructed; offscreen needs
    // no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5;

    FormTestEnvironment env(network());
    QProcess server;
    QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
    penv.insert(QStringLiteral("BALANCE_LOGIN_PASSWORD"), ServerPassword);
    // Keeps a user name set in the calling shell from reaching the server.
    penv.remove(QStringLiteral("BALANCE_LOGIN_USER"));
    server.setProcessEnvironment(penv);
    server.start(QStringLiteral(BALANCE_SERVER_PATH),
                 {QStringLiteral("--db"), env.databaseFile(), QStringLiteral("--port"), QStringLiteral("0")});
    // Collects output until a full line is there. The wait returns false after 10 seconds without
    // output or when the process ends, which leaves the loop.
    QByteArray out;
    while (!out.contains('\n') && server.waitForReadyRead(10000)) out += server.readAllStandardOutput();
    // Takes the digits after the last colon, so a line ending in ":40123" gives 40123. Text that
    // is no number gives 0, which the next check rejects.
    const quint16 port = out.mid(out.lastIndexOf(':') + 1).trimmed().toUShort();
    if (!out.contains("listening on") || port == 0) {
        std::fprintf(stderr, "balance-server did not start: %s\n", out.constData());
        return 1;
    }

    const TTransferVoucher v = voucher();
    std::atomic<long> refused{0};
    // Runs the given number of clients, each with its own connection and pair of data sets. The
    // vectors get their full size first, so threads touch only their own slot and need no lock.
    // Being declared after the connections, the data sets are destroyed before the connections
    // they point to.
    auto transfers = [&](int clients) {
        std::vector<std::unique_ptr<platform::SocketConnection>> connections(clients);
        std::vector<std::unique_ptr<platform::ClientDataSet>> checks(clients), writers(clients);
        // Static, so the eight-client run continues the numbering of the one-client run in the
        // same database.
        static std::atomic<long> code{0};
        return rate(
            clients, seconds,
            [&](int t, long) {
                connections[t] = std::make_unique<platform::SocketConnection>();
                connections[t]->setLoginPassword(ServerPassword);
                connections[t]->open(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
                // Up to 50 tries 200 ms apart, so a client gives up after about 10 seconds of
                // pauses. Eight clients logging in together need this room.
                for (int attempt = 0; attempt < 50; ++attempt) {
                    if (connections[t]
                            ->loginEmployee(QStringLiteral("庚站"), QStringLiteral("3001"), QStringLiteral("e1-pass"))
                            .accepted) {
                        checks[t] = std::make_unique<platform::ClientDataSet>();
                        checks[t]->setRemoteServer(connections[t].get());
                        checks[t]->setDBID(1);
                        writers[t] = std::make_unique<platform::ClientDataSet>();
                        writers[t]->setRemoteServer(connections[t].get());
                        return true;
                    }
                    QThread::msleep(200);  // the server's pause between logins
                }
                return false;
            },
            [&](int t, long) {
                // The shared voucher is copied because each transfer needs its own code. Number 1
                // becomes 2026 followed by 0000000000000001.
                TTransferVoucher mine = v;
                mine.transferCode = QStringLiteral("2026%1").arg(++code, 16, 10, QLatin1Char('0'));
                const TTransferResult r = TTransferPosting(*checks[t], *writers[t]).Post(mine, std::nullopt);
                // Anything but Posted is left out of the rate and added to the refusals printed at
                // the end.
                if (r.outcome != TTransferResult::Outcome::Posted) {
                    ++refused;
                    return false;
                }
                return true;
            });
    };
    // The transport's floor: requests that touch no database (the server's clock), one client.
    auto roundTrips = [&] {
        std::unique_ptr<platform::SocketConnection> c;
        return rate(
            1, seconds,
            [&](int, long) {
                c = std::make_unique<platform::SocketConnection>();
                c->setLoginPassword(ServerPassword);
                c->open(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
                for (int attempt = 0; attempt < 50; ++attempt) {
                    if (c->loginEmployee(QStringLiteral("庚站"), QStringLiteral("3001"), QStringLiteral("e1-pass"))
                            .accepted)
                        return true;
                    QThread::msleep(200);
                }
                return false;
            },
            [&](int, long) { return c->serverTime().isValid(); });
    };
    // The runs follow one another, so they do not compete for the processor or the disk.
    const double trips = roundTrips();
    const double one = transfers(1);
    const double eight = transfers(8);
    // Counted over both client runs before the embedded run adds rows with the same remark. It
    // includes transfers that finished outside the timed windows, so it can exceed what the rates
    // suggest.
    const qint64 legs =
        env.otherWorkstation()
            .query(QStringLiteral("select count(*) from tab_balance_detail where remark like '压测转帐%'"), 0)
            .rows.at(0)
            .at(0)
            .toLongLong();
    // The server has to be gone before the embedded session opens the same database file, so the
    // two do not compete for it.
    server.kill();
    server.waitForFinished(5000);

    // The same transfers on the server core in this process: what is left once the network is gone.
    double embedded = 0;
    {
        std::unique_ptr<bsrv::EmbeddedSession> session = bsrv::EmbeddedSession::open(env.databaseFile());
        platform::ClientDataSet checks, writer;
        checks.setRemoteServer(session.get());
        checks.setDBID(1);
        writer.setRemoteServer(session.get());
        static std::atomic<long> code{0};
        // Setup has nothing to do, as the session and data sets are ready. The calling thread only
        // sleeps inside rate, so one thread at a time uses them.
        embedded = rate(
            1, seconds, [](int, long) { return true; },
            [&](int, long) {
                TTransferVoucher mine = v;
                // This counter starts again at 1, and the 2027 prefix keeps its codes apart from
                // the 2026 ones already in the database.
                mine.transferCode = QStringLiteral("2027%1").arg(++code, 16, 10, QLatin1Char('0'));
                return TTransferPosting(checks, writer).Post(mine, std::nullopt).outcome ==
                       TTransferResult::Outcome::Posted;
            });
    }

    Anchor anchor(env.folder() + QStringLiteral("/anchor.db"));
    auto tpcb = [&](int threads) {
        std::vector<sqlite3*> dbs(threads, nullptr);
        // Five statements per thread in one flat array: statement k of thread t is at t * 5 + k,
        // so thread 2's history insert (k = 4) is at 14.
        std::vector<sqlite3_stmt*> stmts(threads * 5, nullptr);
        const double r = rate(
            threads, seconds,
            [&](int t, long) {
                dbs[t] = anchor.open();
                // The numbers mean the same in all five texts: ?1 the amount, ?2 the account, ?3
                // the teller. That lets one loop bind them all.
                const char* texts[] = {"UPDATE accounts SET abalance = abalance + ?1 WHERE aid = ?2",
                                       "SELECT abalance FROM accounts WHERE aid = ?2",
                                       "UPDATE tellers SET tbalance = tbalance + ?1 WHERE tid = ?3",
                                       "UPDATE branches SET bbalance = bbalance + ?1 WHERE bid = 1",
                                       "INSERT INTO history VALUES (?3, 1, ?2, ?1, datetime('now'), '')"};
                for (int k = 0; k < 5; ++k) sqlite3_prepare_v2(dbs[t], texts[k], -1, &stmts[t * 5 + k], nullptr);
                return true;
            },
            [&](int t, long i) {
                sqlite3* db = dbs[t];
                // Takes the write lock at the start, so waiting for other threads happens here
                // under the busy timeout and not halfway through the transaction.
                if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
                for (int k = 0; k < 5; ++k) {
                    sqlite3_stmt* s = stmts[t * 5 + k];
                    // Amounts run from -5000 to 4999. Binding a number higher than a statement
                    // uses only returns an error code, which leaves the other bindings intact.
                    sqlite3_bind_int(s, 1, int(i % 10000) - 5000);
                    // Gives 1 to 100000. Thread 0 starts at 1, then 7920; thread 1 starts at 4730.
                    // As 7919 shares no factor with 100000, a thread goes through all the numbers
                    // before repeating one.
                    sqlite3_bind_int(s, 2, int((i * 7919 + t * 104729) % 100000) + 1);
                    sqlite3_bind_int(s, 3, int(i % 10) + 1);
                    // The SELECT returns a row before it is done, so stepping continues until no
                    // row comes back.
                    while (sqlite3_step(s) == SQLITE_ROW) {}
                    // A statement must be reset before it can take new values in the next
                    // transaction.
                    sqlite3_reset(s);
                }
                return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
            });
        // Statements go first, because sqlite3_close refuses a connection that still has any. rate
        // has already joined the threads that used them.
        for (sqlite3_stmt* s : stmts) sqlite3_finalize(s);
        for (sqlite3* db : dbs) sqlite3_close(db);
        return r;
    };
    const double anchorOne = tpcb(1);
    // Runs on the same file as the one-thread anchor, with its history rows already in place.
    const double anchorEight = tpcb(8);

    std::printf("transfers through balance-server on loopback (7 rows each, durable), %.0f s a run\n", seconds);
    // The ratio is transfers divided by anchor transactions: 1,200 against 1,000 prints 1.20.
    std::printf(
        "  1 client:  %8.1f transfers/s   anchor (TPC-B-like on SQLite, WAL, synchronous FULL) %8.1f/s"
        "   ratio %.2f (target >= 1)\n",
        one, anchorOne, one / anchorOne);
    std::printf("  8 clients: %8.1f transfers/s   anchor 8 threads %8.1f/s   ratio %.2f\n", eight, anchorEight,
                eight / anchorEight);
    std::printf("  the same transfers on the server core in this process (no network), 1 client: %8.1f/s\n", embedded);
    // Converts the rate to microseconds per trip: 20,000 a second is 50 us each.
    std::printf("  round trips without database work (server time), 1 client: %8.1f/s (%.0f us each)\n", trips,
                1e6 / trips);
    std::printf("  %lld rows written, %ld transfers refused\n", legs, refused.load());
    return 0;
}
