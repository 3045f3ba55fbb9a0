// How fast clerks post, the way they post: one confirmed detail per apply, many workstations
// at once. In one run, for 1, 8 and 32 clients:
//   - balance-server on loopback (each apply answered once its commit is on disk);
//   - raw SQLite doing the same writes (the detail insert and the ledger's trigger writes)
//     with one durable commit per detail, one connection per client;
//   - pgbench's TPC-B on a throw-away PostgreSQL cluster started here with durable commits
//     (skipped with a message when PostgreSQL is not installed);
// then 32 clients mixing reads (a site's details of a time window) and applies, against the
// same reads with no writer, for the apply p99 and whether the writer slows the reads.
// bench_posting [--seconds S] [--clients 1,8,32] [--mixed-seconds S] [--rows N] [--no-pg]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <sqlite3.h>
#include <thread>

#include "bsrv/embeddedsession.h"
#include "bstore/database.h"
#ifdef BALANCE_HAVE_PGCLUSTER
#include "pgcluster.h"
#endif
#include "platform/socketconnection.h"

namespace {

// Goes to the child server through its environment and to each client through setLoginPassword, so
// both ends must read this one constant or the clients cannot open a connection.
const QString kPassword = QStringLiteral("bench-password");
// Sets how many accounts fill creates, how the earlier details are spread over them, and the range
// the random reads pick from. The three must agree, or reads would ask for sites that have no
// details.
constexpr int kSites = 64;

// Wraps around, so k may exceed the number of sites: 0 gives 网点1, 63 gives 网点64 and 64 gives 网点1
// again. The INSERT in fill builds the same names in SQL, so the two spellings must stay alike.
QString site(int k) {
    return QStringLiteral("网点%1").arg(1 + k % kSites);
}

// The accounts the clients post to (one site each, as workstations do), the clients' employee
// and `rows` earlier details of March for the reads to find.
void fill(const QString& path, int rows) {
    // The schema has to exist before the inserts, and the accounts go in ahead of the details that
    // name them.
    bstore::Database db(path.toStdString());
    db.init();
    // Builds one multi-row INSERT; only the first tuple goes without a leading comma.
    std::string accounts = "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN) VALUES ";
    for (int k = 0; k < kSites; ++k)
        accounts += (k ? ", ('中心A', '" : "('中心A', '") + site(k).toStdString() + "', 1)";
    db.exec(accounts);
    // The record of "bench-pass" at 1000 rounds.
    db.exec(
        "INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, PASSWORD_HASH, BL_OPEN) VALUES"
        " ('B1', '测试', '网点1', 'pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$"
        "91769fe46f41d56682fc76b0f5fd6ebf940bb16f18a2cf512e5312fd16cd80d8', 1)");
    // The details are committed together, so filling costs one commit however many rows are asked
    // for.
    bstore::Transaction tx(db);
    // Every value is computed from the counter i, so both files get identical rows. For i = 65 the
    // detail is dated 2026-03-10 13:05:00, has the money -16.25 and belongs to 网点2. These rows are
    // unconfirmed (BL_CONFIRM 0), unlike the ones the clients post. The counter starts from an
    // unconditional row, so a count of 0 still inserts one detail.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
            ") INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
            "BALANCE_CONFIRM_MONEY, FINANCE_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BL_CONFIRM, BALANCE_SITE, "
            "REMARK, BILL_CODE, BALANCE_MAN, OPERATA_DATE) "
            "SELECT printf('%032X', i), printf('2026-03-%02d %02d:%02d:00', 1 + i % 28, 8 + i % 10, i % 60), "
            "'收中转费', -(i % 1000) / 4.0, -(i % 1000) / 4.0, printf('2026-03-%02d 00:00:00', 1 + i % 28), '用户', "
            "'中心A', '网点' || (1 + i % " +
            std::to_string(kSites) +
            "), 0, '中心A', '运单' || i, printf('%012d', i), '张三', "
            "printf('2026-03-%02d 10:%02d:01', 1 + i % 28, i % 60) FROM n");
    tx.commit();
}

// Runs balance-server as a child process on one database file for the lifetime of the object. A
// port of 0 after construction means that no usable port was read, and the caller has to test for
// it.
struct Server {
    QProcess process;
    quint16 port = 0;
    explicit Server(const QString& db) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BALANCE_LOGIN_PASSWORD", kPassword);
        env.insert("QT_LOGGING_RULES", "balance.*.info=false");
        process.setProcessEnvironment(env);
        // Server errors go straight to this program's stderr, while stdout stays captured because
        // the port is read from it.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 lets the system choose a free port, so a run does not collide with a server that
        // is already listening.
        process.start(QStringLiteral(BALANCE_SERVER_PATH), {"--db", db, "--port", "0"});
        process.waitForStarted();
        // The port arrives in a line of text that may come in pieces, so output is gathered until
        // a newline appears. If the process exits or stays silent for 10 seconds, the wait returns
        // false and the loop ends with whatever was read.
        QByteArray out;
        while (!out.contains('\n') && process.waitForReadyRead(10000)) out += process.readAllStandardOutput();
        // Takes the digits after the last colon, so a line ending in ":40123" gives 40123. Empty
        // or non-numeric text converts to 0, the value that marks a failed start.
        port = static_cast<quint16>(out.mid(out.lastIndexOf(':') + 1).trimmed().toUInt());
    }
    // Waits for the process to end so that the database file is released before the next step of
    // main opens it.
    ~Server() {
        process.terminate();
        process.waitForFinished(10000);
    }
};

// Returns a connection with the bench employee logged in, ready for apply and query. It is called
// from the setup functions, which drive runs one at a time.
std::unique_ptr<platform::SocketConnection> connect(const Server& s) {
    auto c = std::make_unique<platform::SocketConnection>();
    c->setLoginPassword(kPassword);
    c->open(QStringLiteral("tcp://127.0.0.1:%1").arg(s.port));
    const platform::EmployeeLogin login =
        c->loginEmployee(QStringLiteral("网点1"), QStringLiteral("B1"), QStringLiteral("bench-pass"));
    // The exception is caught in drive, which prints it and counts the client as an error instead
    // of ending the bench.
    if (!login.accepted) throw std::runtime_error("bench employee login refused: " + login.message.toStdString());
    return c;
}

// Takes the values by copy because it sorts them. The index is p times the count, rounded down and
// held to the last element: of 10 values, p = 0.5 picks index 5 and p = 0.99 picks index 9, the
// largest. No values give 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size())))];
}

// The figures of one measured point. Errors cover clients whose setup failed as well as calls that
// returned false.
struct Run {
    double rate = 0;  // per second, all clients together
    double p50 = 0, p99 = 0;
    long errors = 0;
};

// Runs `clients` threads for `seconds`; each calls post(k, n) until the time is up and
// returns false when it failed. Latencies in ms.
template <typename Setup>
Run drive(int clients, double seconds, Setup setup) {
    // Control runs in three phases: the threads build their post functions, they meet at a
    // barrier, and then they call post until this flag is set. A call in progress is left to
    // finish, so a run lasts slightly longer than asked.
    std::atomic<bool> stop{false};
    // Counts clients that have finished setup, whether it worked or not. If a failed client were
    // not counted, the others and the main thread would spin for ever.
    std::atomic<int> ready{0};
    std::atomic<long> errors{0};
    // One mutex puts the setups in a queue and the other guards the merged latencies; neither is
    // held while calls are being timed.
    std::mutex mutex, setupMutex;
    std::vector<double> latencies;
    std::vector<std::thread> threads;
    QElapsedTimer clock;
    for (int k = 0; k < clients; ++k)
        threads.emplace_back([&, k] {
            // Stays empty when setup throws, and the loop below then ends at once because an empty
            // function tests false.
            std::function<bool(int)> post;
            try {
                // One login at a time: the server refuses a second login of an employee meanwhile.
                std::lock_guard lock(setupMutex);
                // Setup runs on the client's own thread, so the connection it opens is created,
                // used and dropped on that same thread.
                post = setup(k);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "client %d: %s\n", k, e.what());
                ++errors;
            }
            ++ready;
            while (ready < clients) std::this_thread::yield();
            // Latencies are gathered per thread and merged at the end, so the clients do not wait
            // for a shared lock between timed calls.
            std::vector<double> mine;
            for (int n = 0; post && !stop; ++n) {
                QElapsedTimer t;
                t.start();
                if (!post(n)) ++errors;
                // Recorded for failed calls too, so the rate counts calls made, not calls that
                // succeeded. The nanoseconds become milliseconds: 2500000 gives 2.5.
                mine.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            std::lock_guard lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    while (ready < clients) std::this_thread::yield();
    // Started after the barrier, so logins and statement preparation stay out of the measured
    // time.
    clock.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    stop = true;
    // Joining comes before any result is read: after it no thread touches the latencies, and the
    // closures from setup have been destroyed.
    for (auto& t : threads) t.join();
    Run r;
    // The clock is read after the join, so calls that ran past the stop count in both the number
    // and the time: 5000 calls in 5.02 s give about 996 per second.
    r.rate = double(latencies.size()) / (double(clock.nsecsElapsed()) / 1e9);
    r.p50 = percentile(latencies, 0.5);
    r.p99 = percentile(latencies, 0.99);
    r.errors = errors;
    return r;
}

// The request shape that the clients reuse, with the changes filled in per call. The order of the
// field names is the order confirmedDetail gives its values in, so a field added here needs a
// value at the same place there.
platform::ApplyRequest detailRequest() {
    platform::ApplyRequest r;
    r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    for (const char* n : {"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY",
                          "CENTER_NAME", "SITE_NAME", "BL_CONFIRM"})
        r.fields.append({QString::fromLatin1(n), platform::FieldType::String, true, false});
    return r;
}

platform::ChangeRecord confirmedDetail(const QString& guid, int k) {
    platform::ChangeRecord ch;
    // Eight values matching the eight fields of detailRequest by position. The last one sets
    // BL_CONFIRM to 1, which makes the detail a confirmed one, and the money is fixed so that each
    // post does the same work.
    ch.newValues = {
        guid,     QDateTime::currentDateTime(), QStringLiteral("存款"), 1.25, 1.25, QStringLiteral("中心A"), site(k),
        qint64(1)};
    return ch;
}

// The tag is the client count and becomes part of the GUID, which keeps the points of the curve
// apart although they post into one file. P8-3-17 is the 18th apply of client 3 in the run with 8
// clients.
Run serverApplies(const Server& server, int clients, double seconds, const QString& tag) {
    return drive(clients, seconds, [&](int k) -> std::function<bool(int)> {
        // std::function needs a closure that can be copied, so the connection and the request are
        // held by shared pointers rather than unique ones.
        auto c = std::shared_ptr<platform::SocketConnection>(connect(server));
        auto r = std::make_shared<platform::ApplyRequest>(detailRequest());
        return [c, r, k, tag](int n) {
            r->changes = {confirmedDetail(QStringLiteral("P%1-%2-%3").arg(tag).arg(k).arg(n), k)};
            try {
                // An apply counts as posted when the server's refused list comes back empty. An
                // exception is printed and counted as a failed call, and the client goes on with
                // its next one.
                return c->apply(*r).refused.isEmpty();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "apply: %s\n", e.what());
                return false;
            }
        };
    });
}

// The same applies through the server core in this process (no network, no login): what the
// wire and the threads add is the difference to the server's 1-client figure.
Run embeddedApplies(const QString& path, double seconds) {
    // Uses one client and GUIDs starting with E, which cannot meet the P ones the server run left
    // in the same file. The server process has to be stopped first, as main does, so that the two
    // do not compete for the file.
    return drive(1, seconds, [&](int k) -> std::function<bool(int)> {
        std::shared_ptr<platform::RemoteServer> c(bsrv::EmbeddedSession::open(path));
        auto r = std::make_shared<platform::ApplyRequest>(detailRequest());
        return [c, r, k](int n) {
            r->changes = {confirmedDetail(QStringLiteral("E-%1-%2").arg(k).arg(n), k)};
            return c->apply(*r).refused.isEmpty();
        };
    });
}

// The same detail straight into SQLite, its own BEGIN IMMEDIATE … COMMIT per detail.
Run rawApplies(const QString& path, int clients, double seconds, const QString& tag) {
    return drive(clients, seconds, [&](int k) -> std::function<bool(int)> {
        // The file must already exist, since fill creates it. Each connection is used by its own
        // thread alone, so SQLite's serialized mode is not needed, and the 30 second busy timeout
        // lets clients queue for the write lock instead of failing.
        bstore::OpenOptions o;
        o.create = false;
        o.serialized = false;
        o.busyTimeout = std::chrono::milliseconds(30000);
        auto db = std::make_shared<bstore::Database>(path.toStdString(), o);
        // Prepared once per client, so the timed calls measure the insert and commit without
        // parsing the SQL again.
        sqlite3_stmt* stmt = nullptr;
        bstore::check(db->handle(),
                      sqlite3_prepare_v3(db->handle(),
                                         "INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, "
                                         "BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, "
                                         "BL_CONFIRM) VALUES (?1, ?2, '存款', 1.25, 1.25, '中心A', ?3, 1)",
                                         -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr),
                      "prepare");
        // Finalizes the statement when the last copy of the closure is gone.
        auto holder = std::shared_ptr<sqlite3_stmt>(stmt, sqlite3_finalize);
        const std::string siteName = site(k).toStdString();
        return [db, holder, siteName, k, tag](int n) {
            sqlite3* h = db->handle();
            sqlite3_stmt* s = holder.get();
            const std::string guid = QStringLiteral("R%1-%2-%3").arg(tag).arg(k).arg(n).toStdString();
            // Written in the same text form as the dates from fill, so text comparison keeps them
            // in time order.
            const std::string when =
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
            // Takes the write lock at the start, so the waiting happens here under the busy
            // timeout and not halfway through the transaction. If it fails, no transaction is open
            // and there is nothing to roll back.
            if (sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
            // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the binding does not
            // depend on how long these strings live.
            sqlite3_bind_text(s, 1, guid.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, when.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 3, siteName.c_str(), -1, SQLITE_TRANSIENT);
            const bool ok = sqlite3_step(s) == SQLITE_DONE;
            // Puts the statement back to its start for the next call; the result of the step is
            // already kept in ok.
            sqlite3_reset(s);
            if (!ok || sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
                // Without the rollback a failed insert or commit could leave the transaction open,
                // and the next BEGIN on this connection would be refused.
                sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
                return false;
            }
            return true;
        };
    });
}

#ifdef BALANCE_HAVE_PGCLUSTER
// pgbench's TPC-B (three updates and an insert per transaction), durable commits.
class PgBench {
public:
    // Starts the cluster, creates the database and loads pgbench's tables, in that order because
    // each step needs the one before. Any failure leaves by exception, which main turns into the
    // line saying pgbench was skipped.
    PgBench(const QString& dir, int scale) {
        m_cluster = pgtest::PgCluster::start(dir.toStdString(), true);
        m_cluster->ensureDatabase("bench");
        m_bin = QString::fromStdString(pgBin());
        QProcess init;
        init.setProcessEnvironment(environment());
        init.start(m_bin + "/pgbench", arguments({"-i", "-q", "-s", QString::number(scale)}));
        // Loading gets up to ten minutes, as its time grows with the scale.
        if (!init.waitForFinished(600000) || init.exitCode() != 0)
            throw std::runtime_error("pgbench -i failed: " + init.readAllStandardError().toStdString());
    }
    // One measured point. pgbench takes whole seconds, so the time is rounded and held to at least
    // 1: 2.5 becomes 3 and 0.2 becomes 1. The worker threads follow the client count up to 8.
    double tps(int clients, double seconds) {
        QProcess run;
        run.setProcessEnvironment(environment());
        run.start(m_bin + "/pgbench", arguments({"-n", "-M", "prepared", "-c", QString::number(clients), "-j",
                                                 QString::number(std::min(clients, 8)), "-T",
                                                 QString::number(std::max(1, int(seconds + 0.5)))}));
        // Leaves two minutes beyond the run itself for connecting and finishing.
        run.waitForFinished(int(seconds * 1000) + 120000);
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        // Reads the number in front of "(without", the rate that leaves out the connection time.
        // If there is no such line, the exception carries pgbench's own error text.
        const auto m = QRegularExpression(QStringLiteral("tps = ([0-9.]+) \\(without")).match(out);
        if (!m.hasMatch()) throw std::runtime_error("pgbench: " + run.readAllStandardError().toStdString());
        return m.captured(1).toDouble();
    }

private:
    static std::string pgBin() {
        std::string best;
        // Tries the highest version directory first and stops at the first one that holds pgbench.
        for (int v = 30; v >= 10 && best.empty(); --v) {
            const std::string bin = "/usr/lib/postgresql/" + std::to_string(v) + "/bin";
            if (QFile::exists(QString::fromStdString(bin + "/pgbench"))) best = bin;
        }
        if (best.empty()) throw std::runtime_error("pgbench is not installed");
        return best;
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The connection string's password, handed over as libpq reads it.
        const std::string cs = m_cluster->connectionString("bench");
        // The string must contain a password= entry; the 9 is the length of that key. In
        // "password=abc user=x" the value starts at 9 and the next space is at 12, so 3 characters
        // are taken. When the password comes last, find returns npos, the length becomes very
        // large and substr stops at the end of the string.
        const auto at = cs.find("password=");
        env.insert("PGPASSWORD", QString::fromStdString(cs.substr(at + 9, cs.find(' ', at) - at - 9)));
        return env;
    }
    // The caller's options come first and the database name last, because pgbench takes it as its
    // positional argument.
    QStringList arguments(QStringList extra) const {
        return extra +
               QStringList{"-h", "127.0.0.1", "-p", QString::number(m_cluster->port()), "-U", "balance", "bench"};
    }
    std::unique_ptr<pgtest::PgCluster> m_cluster;
    QString m_bin;
};

#endif

// 32 clients: one in five requests an apply, the others read one site's details of a
// ten-minute window of a day, as the query forms do.
struct Mixed {
    // Reads and applies are reported apart, since a mean over both would hide how one affects the
    // other.
    Run reads, applies;
};
Mixed mixed(const Server& server, int clients, double seconds, bool writes) {
    std::mutex mutex;
    std::vector<double> reads, applies;
    std::atomic<long> errors{0};
    // The latencies that drive collects mix both kinds of request, so the separate lists filled
    // below are the source of the rates and percentiles.
    const Run all = drive(clients, seconds, [&](int k) -> std::function<bool(int)> {
        auto c = std::shared_ptr<platform::SocketConnection>(connect(server));
        auto r = std::make_shared<platform::ApplyRequest>(detailRequest());
        // Seeded with the client number, so a client repeats the same sequence of choices from one
        // bench run to the next.
        auto rng = std::make_shared<std::mt19937>(k);
        // The first list holds the read latencies and the second the apply latencies of this
        // client; no lock is needed while it runs.
        auto mine = std::make_shared<std::pair<std::vector<double>, std::vector<double>>>();
        // Handed back when the client's run is over (the closure is dropped with the thread).
        struct Flush {
            std::shared_ptr<std::pair<std::vector<double>, std::vector<double>>> mine;
            std::mutex& mutex;
            std::vector<double>& reads;
            std::vector<double>& applies;
            // Runs on the client's thread when its post function is destroyed, before drive's join
            // returns. Several clients can finish together, hence the lock.
            ~Flush() {
                std::lock_guard lock(mutex);
                reads.insert(reads.end(), mine->first.begin(), mine->first.end());
                applies.insert(applies.end(), mine->second.begin(), mine->second.end());
            }
        };
        // The temporary Flush is destroyed here as well, but its lists are still empty, so it adds
        // nothing.
        auto flush = std::make_shared<Flush>(Flush{mine, mutex, reads, applies});
        return [c, r, rng, mine, flush, k, writes, &errors](int n) {
            QElapsedTimer t;
            t.start();
            try {
                // About one call in five is an apply. With writes off the test stops at the first
                // operand and draws no random number.
                if (writes && (*rng)() % 5 == 0) {
                    // The GUID has no run tag because main makes a single writing run on the file;
                    // a second one would produce the same GUIDs again.
                    r->changes = {confirmedDetail(QStringLiteral("M%1-%2").arg(k).arg(n), k)};
                    c->apply(*r);
                    mine->second.push_back(double(t.nsecsElapsed()) / 1e6);
                } else {
                    // Days 1 to 28 and hours 8 to 17 are the ranges fill uses. Day 5 and hour 9
                    // ask for 2026-03-05 09:00:00 to 09:10:00; the zero padding keeps the literals
                    // in the form that to_date is given.
                    const int day = 1 + int((*rng)() % 28), hour = 8 + int((*rng)() % 10);
                    c->query(QStringLiteral("select GUID, BALANCE_DATE, BALANCE_CONFIRM_MONEY, REMARK from "
                                            "TAB_BALANCE_DETAIL where SITE_NAME = '%1' and BALANCE_DATE between "
                                            "to_date('2026-03-%2 %3:00:00','yyyy-mm-dd hh24:mi:ss') and "
                                            "to_date('2026-03-%2 %3:10:00','yyyy-mm-dd hh24:mi:ss')")
                                 .arg(site(int((*rng)() % kSites)))
                                 .arg(day, 2, 10, QLatin1Char('0'))
                                 .arg(hour, 2, 10, QLatin1Char('0')),
                             0);
                    mine->first.push_back(double(t.nsecsElapsed()) / 1e6);
                }
                return true;
            } catch (const std::exception& e) {
                ++errors;
                return false;
            }
        };
    });
    Mixed m;
    // The lists are complete here, because drive has joined its threads and each one has flushed.
    // The rate divides by the requested seconds.
    m.reads.rate = double(reads.size()) / seconds;
    m.reads.p50 = percentile(reads, 0.5);
    m.reads.p99 = percentile(reads, 0.99);
    m.applies.rate = double(applies.size()) / seconds;
    m.applies.p50 = percentile(applies, 0.5);
    m.applies.p99 = percentile(applies, 0.99);
    m.reads.errors = all.errors + errors;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    // With TZ unset, glibc checks the time zone file again on local time conversions, which would
    // add to each timed call. It is set before any thread starts, and the server inherits it
    // through systemEnvironment.
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    double seconds = 5, mixedSeconds = 10;
    int rows = 200000;
    bool pg = true;
    QList<int> counts{1, 8, 32};
    const QStringList args = app.arguments();
    // Options with a value also consume the following argument. A value missing at the end reads
    // as an empty string and so as 0; unknown arguments are passed over.
    for (int i = 1; i < args.size(); ++i) {
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (args[i] == "--seconds") {
            seconds = next.toDouble();
            ++i;
        } else if (args[i] == "--mixed-seconds") {
            mixedSeconds = next.toDouble();
            ++i;
        } else if (args[i] == "--rows") {
            rows = next.toInt();
            ++i;
        } else if (args[i] == "--clients") {
            counts.clear();
            for (const QString& c : next.split(',')) counts.append(c.toInt());
            ++i;
        } else if (args[i] == "--no-pg") {
            pg = false;
        }
    }
    QTemporaryDir dir;
    // The server and raw SQLite get a file each, with the same rows, so the writes of one do not
    // enlarge the tables the other works on.
    const QString serverFile = dir.filePath("server.db"), rawFile = dir.filePath("raw.db");
    std::printf("filling two files with %d details each ...\n", rows);
    std::fflush(stdout);
    fill(serverFile, rows);
    fill(rawFile, rows);

    std::map<int, Run> server, raw;
    std::map<int, double> pgbench;
    if (seconds <= 0) counts.clear();  // the mixed figures only
    if (!counts.isEmpty()) {
        // The block ends the server before embeddedApplies opens the same file further down.
        Server s(serverFile);
        if (s.port == 0) {
            std::fprintf(stderr, "balance-server did not start\n");
            return 1;
        }
        for (int n : counts) server[n] = serverApplies(s, n, seconds, QString::number(n));
    }
    for (int n : counts) raw[n] = rawApplies(rawFile, n, seconds, QString::number(n));
    const Run embedded = counts.isEmpty() ? Run{} : embeddedApplies(serverFile, seconds);
    QString pgNote;
    if (pg && !counts.isEmpty()) {
#ifndef BALANCE_HAVE_PGCLUSTER
        pgNote = QStringLiteral("pgbench skipped: built without the tests (their PostgreSQL cluster)");
#else
        try {
            // A TPC-B transaction updates one branch row and the scale sets how many there are. A
            // scale no smaller than the largest client count keeps clients from mostly waiting for
            // each other's row: 1, 8 and 32 clients give a scale of 32.
            PgBench bench(dir.filePath("pg"), std::max(8, *std::max_element(counts.begin(), counts.end())));
            // If a later point throws, the points already measured stay in the map and the table
            // shows a dash for the others.
            for (int n : counts) pgbench[n] = bench.tps(n, seconds);
        } catch (const std::exception& e) {
            pgNote = QStringLiteral("pgbench skipped: %1").arg(QString::fromUtf8(e.what()));
        }
#endif
    } else {
        // Also reached when there are no client counts, but then the table and this note are not
        // printed.
        pgNote = QStringLiteral("pgbench skipped (--no-pg)");
    }

    // The base for the raw(1) ratios. Without a 1-client point it falls back to the smallest count
    // measured, since the map is sorted: with --clients 8,32 it is the rate at 8.
    const double raw1 = raw.empty() ? 0 : raw.count(1) ? raw[1].rate : raw.begin()->second.rate;
    if (!counts.isEmpty()) {
        std::printf("\nsingle-row confirmed applies, %.0f s per point (the curve)\n", seconds);
        std::printf("%8s %16s %9s %9s %16s %14s %12s %12s %14s\n", "clients", "server apply/s", "p50 ms", "p99 ms",
                    "raw SQLite tx/s", "pgbench tps", "srv/raw(1)", "srv/raw(N)", "srv/pgbench");
        for (int n : counts) {
            const Run& s = server[n];
            const Run& r = raw[n];
            std::printf("%8d %16.0f %9.2f %9.2f %16.0f", n, s.rate, s.p50, s.p99, r.rate);
            if (pgbench.count(n))
                std::printf(" %14.0f", pgbench[n]);
            else
                std::printf(" %14s", "-");
            // The first ratio compares with raw SQLite at the base count, the second at the same
            // count. A server rate of 3000 against raw rates of 1500 and 1000 prints 2.00 and
            // 3.00.
            std::printf(" %12.2f %12.2f", s.rate / raw1, s.rate / r.rate);
            if (pgbench.count(n))
                std::printf(" %14.2f\n", s.rate / pgbench[n]);
            else
                std::printf(" %14s\n", "-");
            if (s.errors || r.errors) std::printf("         (errors: server %ld, raw %ld)\n", s.errors, r.errors);
        }
        if (!pgNote.isEmpty()) std::printf("%s\n", qPrintable(pgNote));
        std::printf("embedded server core, 1 client (no network): %.0f applies/s, p50 %.2f ms (%.2fx raw(1))\n",
                    embedded.rate, embedded.p50, embedded.rate / raw1);
        // Compares the first and last counts in the order they were given on the command line.
        if (counts.size() > 1)
            std::printf("server growth %d -> %d clients: %.2fx\n", counts.front(), counts.back(),
                        server[counts.back()].rate / server[counts.front()].rate);
    }

    if (mixedSeconds > 0) {
        Server s(serverFile);
        const int clients = 32;
        // The quiet run comes first, so its reads see the table before the mixed applies add to
        // it; it gets half the time.
        const Mixed quiet = mixed(s, clients, mixedSeconds / 2, false);
        const Mixed busy = mixed(s, clients, mixedSeconds, true);
        std::printf("\n%d clients, reads only for %.0f s, then one request in five an apply for %.0f s\n", clients,
                    mixedSeconds / 2, mixedSeconds);
        std::printf("  reads alone:      %7.0f reads/s, p50 %.2f ms, p99 %.2f ms\n", quiet.reads.rate, quiet.reads.p50,
                    quiet.reads.p99);
        // The closing ratio answers whether the writer slows the reads: 1.20 means that their p99
        // is a fifth longer than without it.
        std::printf("  reads with apply: %7.0f reads/s, p50 %.2f ms, p99 %.2f ms (p99 %.2fx of reads alone)\n",
                    busy.reads.rate, busy.reads.p50, busy.reads.p99, busy.reads.p99 / quiet.reads.p99);
        std::printf("  applies:          %7.0f applies/s, p50 %.2f ms, p99 %.2f ms (target < 50 ms)\n",
                    busy.applies.rate, busy.applies.p50, busy.applies.p99);
        if (quiet.reads.errors || busy.reads.errors)
            std::printf("  errors: %ld, %ld\n", quiet.reads.errors, busy.reads.errors);
    }
    return 0;
}
