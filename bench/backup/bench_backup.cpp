// An online backup next to clients posting details through balance-server: the posting rate
// while `balance-db backup` copies the database, as a ratio to the rate without it, from one run.
//
// bench_backup [--db FILE (an existing demo; default: a new full-size one)] [--sites N] [--days D]
//              [--clients N] [--seconds S]
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <sqlite3.h>
#include <thread>
#include <vector>

#include "platform/socketconnection.h"

namespace {

// Server places this in the child's environment and each client passes the same value to
// setLoginPassword, so both ends have to change together.
const QString kPassword = QStringLiteral("bench-server-pass");
// Given to the tool on standard input when BK01 is added, and again by each client at login.
const QString kEmployeePassword = QStringLiteral("bench-employee-pass");

struct Account {
    QString center;
    QString site;
};

// Runs balance-db to its end and returns the exit code, with no time limit because making a large
// demo can take long. Closing the write channel after the input lets a tool that reads standard
// input see its end.
int runTool(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(BALANCE_DB_PATH), args);
    p.waitForStarted();
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    return p.exitCode();
}

// The connection is read-only and closed before the server starts. Sorting by both names makes the
// first account, which main uses for the login, the same on each run over the same data.
std::vector<Account> openAccounts(const QString& db) {
    std::vector<Account> out;
    sqlite3* h = nullptr;
    sqlite3_open_v2(db.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h, "SELECT CENTER_NAME, SITE_NAME FROM TAB_BALANCE_ACCOUNT WHERE BL_OPEN = 1 ORDER BY 1, 2", -1,
                       &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        out.push_back({QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))),
                       QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)))});
    sqlite3_finalize(s);
    sqlite3_close(h);
    return out;
}

// Ties the server process to a scope: the constructor returns once the port line has been read or
// waiting has ended, and the destructor stops the process.
struct Server {
    QProcess process;
    quint16 port = 0;
    explicit Server(const QString& db) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BALANCE_LOGIN_PASSWORD", kPassword);
        env.insert("QT_LOGGING_RULES", "balance.*.info=false");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 lets the system pick a free port, so the real one has to be read back from the
        // server's output.
        process.start(QStringLiteral(BALANCE_SERVER_PATH), {"--db", db, "--port", "0"});
        process.waitForStarted();
        // Output may arrive in pieces, so it is collected up to a newline. Each wait lasts at most
        // 60 seconds, and a timeout ends the loop with what has come so far.
        QByteArray out;
        while (!out.contains('\n') && process.waitForReadyRead(60000)) out += process.readAllStandardOutput();
        // Takes the digits after the last colon: a line ending in ":40123" gives 40123. Text
        // without a number gives 0, which main takes as a failed start.
        port = static_cast<quint16>(out.mid(out.lastIndexOf(':') + 1).trimmed().toUInt());
    }
    ~Server() {
        process.terminate();
        process.waitForFinished(30000);
    }
};

// Clients that apply one confirmed detail at a time, as a clerk's entry form does.
class Posters {
public:
    // Starts one thread per client. The lambda copies the login, the account list and k, so a
    // thread needs nothing from the caller's arguments, while the stop flag and the counters are
    // shared through this.
    Posters(quint16 port, const Account& login, const std::vector<Account>& accounts, int clients) {
        for (int k = 0; k < clients; ++k)
            m_threads.emplace_back([=, this] {
                platform::SocketConnection c;
                c.setLoginPassword(kPassword);
                c.open(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
                // A refused login counts as one error and ends only this client; the rate then
                // comes from the remaining ones.
                if (!c.loginEmployee(login.site, QStringLiteral("BK01"), kEmployeePassword).accepted) {
                    ++m_errors;
                    return;
                }
                // The table and field list are built once and reused; only the changes are
                // replaced for each post. The values in newValues have to follow the order of
                // these field names.
                platform::ApplyRequest r;
                r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
                for (const char* n : {"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY",
                                      "BALANCE_CONFIRM_MONEY", "CENTER_NAME", "SITE_NAME", "BL_CONFIRM", "SOURCE_TYPE"})
                    r.fields.append({QString::fromLatin1(n), platform::FieldType::String, true, false});
                // The serial also advances after a failed apply, so a client does not use the same
                // GUID twice in a run.
                for (int serial = 0; !m_stop; ++serial) {
                    // The factor spreads the starting points, and the serial then walks through
                    // the accounts and wraps. With 2000 accounts client 0 starts at 0, client 1 at
                    // 1919 and client 2 at 1838.
                    const Account& a = accounts[size_t(k * 7919 + serial) % accounts.size()];
                    platform::ChangeRecord ch;
                    ch.newValues = {QStringLiteral("BK-%1-%2").arg(k).arg(serial),
                                    QDateTime::currentDateTime(),
                                    QStringLiteral("存款"),
                                    1.5,
                                    1.5,
                                    a.center,
                                    a.site,
                                    qint64(1),
                                    QStringLiteral("用户")};
                    r.changes = {ch};
                    try {
                        c.apply(r);
                        // Reached only when apply returned without throwing, so failed posts do
                        // not enter the rate.
                        ++m_posted;
                    } catch (const std::exception& e) {
                        // The old value is tested, so just the first error of all clients together
                        // is printed and the later ones are only counted.
                        if (m_errors++ == 0) std::fprintf(stderr, "client %d: %s\n", k, e.what());
                    }
                }
            });
    }
    ~Posters() {
        // The flag is looked at between posts, so a request under way finishes before its thread
        // can be joined.
        m_stop = true;
        for (auto& t : m_threads) t.join();
    }
    long posted() const { return m_posted; }
    long errors() const { return m_errors; }

private:
    // The threads start in the constructor body, when the atomics below are already initialised,
    // and are joined before these members are destroyed.
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_posted{0};
    std::atomic<long> m_errors{0};
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString db;
    int sites = 2000, days = 90, clients = 8;
    double seconds = 10;
    // Options are read in pairs; a last option without a value is ignored, and an unknown name is
    // skipped together with its value.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--db")
            db = args[i + 1];
        else if (args[i] == "--sites")
            sites = args[i + 1].toInt();
        else if (args[i] == "--days")
            days = args[i + 1].toInt();
        else if (args[i] == "--clients")
            clients = args[i + 1].toInt();
        else if (args[i] == "--seconds")
            seconds = args[i + 1].toDouble();
    }
    // Declared before the server and the clients, so it is destroyed after them and the folder
    // goes away only once they have stopped.
    QTemporaryDir dir;
    const QString work = dir.filePath("bench.db");
    if (db.isEmpty()) {
        std::printf("making the demo: %d sites, %d days …\n", sites, days);
        std::fflush(stdout);
        if (runTool({"demo", work, "--sites", QString::number(sites), "--days", QString::number(days), "--password",
                     "demo-bench-1"}) != 0)
            return 1;
    } else if (!QFile::copy(db, work)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(db));
        return 1;
    }
    const std::vector<Account> accounts = openAccounts(work);
    if (accounts.empty()) return 1;
    // The employee is added at the site of the first account, the same account the clients log in
    // with below.
    if (runTool({"employee", "add", work, accounts[0].site, "BK01", "备份测试"}, kEmployeePassword.toUtf8() + "\n") !=
        0)
        return 1;
    std::printf("database %.0f MB, %zu open accounts, %d clients posting one detail per apply\n",
                QFileInfo(work).size() / 1e6, accounts.size(), clients);

    // The order of these two objects matters: the clients are destroyed first and stop posting
    // while the server still runs.
    Server server(work);
    if (!server.port) return 1;
    Posters posters(server.port, accounts[0], accounts, clients);
    QThread::msleep(1000);  // logins and warm-up

    const long before = posters.posted();
    QElapsedTimer t;
    t.start();
    QThread::msleep(int(seconds * 1000));
    // Divides by the measured time, since a sleep can last longer than asked.
    const double quietRate = (posters.posted() - before) / (t.nsecsElapsed() / 1e9);

    // Back-to-back backups for the same time; the rate counts only while one runs.
    int backups = 0;
    // Time and posts are summed around the tool call alone: two backups of 4 s with 3000 posts
    // each give 6000 / 8 = 750 details/s.
    double backupSeconds = 0;
    long duringPosts = 0;
    qint64 bytes = 0;
    t.restart();
    // At least one backup is made however short the time is, so the divisions below have a
    // divisor. A backup begun in time runs to its end.
    while (t.elapsed() < seconds * 1000 || backups == 0) {
        const QString copy = dir.filePath(QStringLiteral("copy-%1.db").arg(backups));
        const long start = posters.posted();
        QElapsedTimer b;
        b.start();
        if (runTool({"backup", work, copy}) != 0) return 1;
        backupSeconds += b.nsecsElapsed() / 1e9;
        duringPosts += posters.posted() - start;
        bytes = QFileInfo(copy).size();
        // Removed at once, so the folder does not fill up with one full copy per round.
        QFile::remove(copy);
        ++backups;
    }
    const double busyRate = duringPosts / backupSeconds;
    std::printf("posting without a backup: %8.1f details/s\n", quietRate);
    std::printf(
        "posting during backups:   %8.1f details/s  (%d backups of %.0f MB, %.2f s each, copied and verified)\n",
        busyRate, backups, bytes / 1e6, backupSeconds / backups);
    // With 1000 details/s before and 750 during backups this prints 0.75x. The target is only
    // printed; the exit code does not depend on it.
    std::printf("ratio during/without:     %8.2fx  (target >= 0.70x)\n", busyRate / quietRate);
    std::printf("client errors: %ld\n", posters.errors());
    return 0;
}
