// balance-server --db FILE|postgresql://… [--port N] [--config FILE] [--user U]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

#include "bnet/netserver.h"
#include "bnet/serverconfig.h"
#include "bpg/pgcore.h"
#include "bsrv/servercore.h"
#include "bsrv/session.h"
#include "bpay/notificationlistener.h"
#include "payments.h"
#include "backupscheduler.h"
#include "servedfiles.h"
#include "serverlog.h"
#include "signalwatcher.h"
#include "snapshottimer.h"

namespace {

// Returns the fallback unchecked when the key is missing. The text is read as 64 bits, so a number
// too large for int fails the range test instead of wrapping into it; the final cast is then
// exact.
int readLimit(QSettings& s, const QString& key, int fallback, int min, int max) {
    if (!s.contains(key)) return fallback;
    bool ok = false;
    const qint64 v = s.value(key).toString().trimmed().toLongLong(&ok);
    if (!ok || v < min || v > max)
        throw std::runtime_error(QStringLiteral("configuration: %1 must be a number from %2 to %3")
                                     .arg(key)
                                     .arg(min)
                                     .arg(max)
                                     .toStdString());
    return int(v);
}

// [login] lock_after and lock_seconds: wrong employee passwords in a row before a lock, and
// its length. The file itself has been checked by ServerConfig::load already.
void readLoginLock(const QString& iniPath, bsrv::CoreOptions& options) {
    if (iniPath.isEmpty()) return;
    QSettings s(iniPath, QSettings::IniFormat);
    // The value already in options serves as the fallback, so a missing key leaves the default of
    // CoreOptions in force.
    options.loginMaxFailures = readLimit(s, QStringLiteral("login/lock_after"), options.loginMaxFailures, 1, 1000);
    // The longest lock is thirty days, 2,592,000 seconds.
    options.loginLockSeconds =
        readLimit(s, QStringLiteral("login/lock_seconds"), options.loginLockSeconds, 1, 30 * 24 * 3600);
    // [administrators] NAME=password record (balance-db password-record makes one): logins for
    // the administrator's tools, audited under the name. Never a clear password.
    s.beginGroup(QStringLiteral("administrators"));
    for (const QString& name : s.childKeys()) {
        const QString record = s.value(name).toString().trimmed();
        // A record is recognised by the '$' in it. An entry that is empty or has none stops the
        // start, and the message gives the name but not the value, which may be a password typed
        // in clear.
        if (record.isEmpty() || !record.contains(QLatin1Char('$')))
            throw std::runtime_error("configuration: [administrators] " + name.toStdString() +
                                     " must be a password record made by balance-db password-record");
        options.administrators.insert(name.trimmed(), record);
    }
    s.endGroup();
}

// Every connection is a descriptor, and so is each database connection (file, WAL and
// shared memory). The soft limit (often 1024) is raised to what the system allows;
// connections beyond what then fits wait in the listen backlog.
int raiseDescriptorLimit() {
    rlimit r = {};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
    if (r.rlim_cur < r.rlim_max) {
        // Changed in a copy, so that when setrlimit refuses, r still holds the limit really in
        // force.
        rlimit raised = r;
        raised.rlim_cur = r.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
    }
    // The cap also covers an unlimited setting, whose value would not fit an int, and keeps the
    // callers' subtractions in range.
    return r.rlim_cur > 1000000 ? 1000000 : int(r.rlim_cur);
}

// On PostgreSQL: the sessions over libpq, no file of its own (backups and the monthly snapshot
// belong to the database server's administration, docs/postgresql.md). Several processes may
// serve one database.
int servePostgres(QCoreApplication& app, bnet::ServerConfig config, const bsrv::CoreOptions& options,
                  const QString& database) {
    // One descriptor is counted per pooled connection, for the main database and each further one,
    // and 64 are set aside. A limit of 4096, a pool of 24 and two further databases leave 4096 -
    // 72 - 64 = 3960 connections; 16 is the least.
    config.connectionLimit =
        std::max(16, raiseDescriptorLimit() - options.poolSize * (1 + int(config.databases.size())) - 64);
    bpg::PgCore core(database, options);
    // Gathers the connection string of each database given to the core, and goes to NetServer with
    // the session factory. A database added to one must be added to the other.
    QStringList hidden{database};
    for (auto it = config.databases.cbegin(); it != config.databases.cend(); ++it) {
        // The two kinds do not mix: once the main database is on PostgreSQL, a file path in
        // [databases] ends the start.
        if (!bpg::isConnectionString(it.value()))
            throw std::runtime_error("configuration: [databases] " + std::to_string(it.key()) +
                                     " must be a postgresql:// connection string when --db is one");
        core.setDatabase(it.key(), it.value());
        hidden << it.value();
        if (core.isReplica(it.key()))
            qInfo("database %d reads from the replica %s; its writes go to the main database", it.key(),
                  qPrintable(bpg::shownConnection(it.value())));
    }
    qInfo("main database %s", qPrintable(bpg::shownConnection(database)));
    bnet::NetServer server(
        config,
        [&core](const QString& user, const QString& peer) {
            std::shared_ptr<bpg::PgSession> session(core.openRemoteSession(user, peer));
            bnet::NetServer::OpenedSession opened;
            // Holds the session weakly, so that keeping the interrupt function does not keep the
            // session alive. If the session is gone the call does nothing; otherwise lock() keeps
            // it in being until interrupt() returns.
            opened.interrupt = [weak = std::weak_ptr<bpg::PgSession>(session)] {
                if (auto s = weak.lock()) s->interrupt();
            };
            opened.session = std::move(session);
            return opened;
        },
        hidden);
    // Must come before the message: with port 0 the real number is known only once the socket is
    // bound.
    server.listen();
    std::printf("balance-server listening on %s:%u\n", qPrintable(server.address().toString()),
                unsigned(server.port()));
    // Standard output into a pipe or file is buffered in blocks, so without the flush a program
    // waiting for this line might not see it.
    std::fflush(stdout);
    SignalWatcher watcher;
    // A termination request does not quit the event loop directly. It asks the server to shut
    // down, and the loop ends when the server reports stopped.
    QObject::connect(&watcher, &SignalWatcher::terminateRequested, &server, [&server](int) { server.shutdown(); });
    QObject::connect(&server, &bnet::NetServer::stopped, &app, [](bool clean) {
        if (!clean) {
            // the database rolls back what the lost connections had not committed
            qWarning("stopped with commands still running; their work is not committed");
            // _exit does not flush stdio buffers and runs no destructors, so the warning is pushed
            // out by hand before it.
            std::fflush(stderr);
            ::_exit(1);
        }
        qInfo("stopped");
        QCoreApplication::quit();
    });
    return app.exec();
}

}  // namespace

// Settles options and configuration first, then serves either PostgreSQL or local files until the
// event loop ends. A missing --db returns 2, an exception during the start is printed and returns
// 1, and an orderly stop returns what exec() gives. The objects of the file branch refer to the
// core, so their order of declaration matters: later ones are destroyed first.
int main(int argc, char** argv) {
    // Without TZ, glibc checks /etc/localtime on every local-time conversion,
    // under a process-wide lock: for every date of every row sent. Same zone file,
    // read once.
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("balance-server"));
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-dd hh:mm:ss} %{category} %{type}: %{message}"));

    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("The settlement application server."));
    args.addHelpOption();
    args.addOption({QStringLiteral("db"), QStringLiteral("Main database file, or a PostgreSQL connection string."),
                    QStringLiteral("FILE|postgresql://…")});
    args.addOption(
        {QStringLiteral("port"), QStringLiteral("TCP port (default 8866; 0 picks a free one)."), QStringLiteral("N")});
    args.addOption({QStringLiteral("config"), QStringLiteral("INI configuration file."), QStringLiteral("FILE")});
    args.addOption({QStringLiteral("user"), QStringLiteral("Login user (default ST)."), QStringLiteral("U")});
    args.addOption({QStringLiteral("payments-port"),
                    QStringLiteral("Loopback port for payment notifications (0 picks a free one)."),
                    QStringLiteral("N")});
    // Handles --help and unknown options itself by ending the process, so the code below sees only
    // options that were parsed.
    args.process(app);

    if (!args.isSet(QStringLiteral("db"))) {
        std::fprintf(stderr, "balance-server: --db FILE or --db postgresql://… is required\n");
        return 2;
    }
    try {
        bnet::ServerConfig config = bnet::ServerConfig::load(args.value(QStringLiteral("config")));
        // The command line wins over the configuration file, here and for the user below. toUInt
        // refuses a negative number, and the bound keeps the cast to 16 bits from changing the
        // value.
        if (args.isSet(QStringLiteral("port"))) {
            bool ok = false;
            const uint port = args.value(QStringLiteral("port")).toUInt(&ok);
            if (!ok || port > 65535) throw std::runtime_error("--port must be a number from 0 to 65535");
            config.port = static_cast<quint16>(port);
        }
        if (args.isSet(QStringLiteral("user"))) config.loginUser = args.value(QStringLiteral("user"));

        config.requirePrivateFile(args.value(QStringLiteral("config")));
        for (const QString& w : std::as_const(config.warnings)) qWarning("%s", qPrintable(w));

        bsrv::CoreOptions options;
        options.writeWaitMs = config.writeWaitMs;
        options.statementLimitMs = config.statementLimitMs;
        // Without a positive dbConnections the pool follows the worker threads with eight to
        // spare: 16 threads give 24 connections.
        options.poolSize = config.dbConnections > 0 ? config.dbConnections : config.threads + 8;
        // Must run before the log is installed, because the administrators' records it puts into
        // options are handed to ServerLog together with the login password.
        readLoginLock(args.value(QStringLiteral("config")), options);
        ServerLog::install(args.value(QStringLiteral("config")),
                           QStringList{config.loginPassword} + options.administrators.values());
        // PostgreSQL leaves here, so payments, snapshots, backups and the statistics refresh below
        // are started for database files only.
        if (bpg::isConnectionString(args.value(QStringLiteral("db"))))
            return servePostgres(app, config, options, args.value(QStringLiteral("db")));
        const QStringList databaseFiles = checkedDatabaseFiles(args.value(QStringLiteral("db")), config.databases);
        // Loaded before anything is opened or listens, so a wrong [backup] section ends the start
        // instead of showing at the hour of the first backup.
        const BackupSettings backupSettings = BackupSettings::load(args.value(QStringLiteral("config")));

        const int descriptors = raiseDescriptorLimit();
        // The main file counts as one. With 1024 descriptors, a pool of 24 and one further file,
        // 1024 - 3 * 24 * 2 - 64 leaves 816 connections.
        const int files = 1 + int(config.databases.size());
        // Three descriptors per database connection, some for the process itself.
        config.connectionLimit = std::max(16, descriptors - 3 * options.poolSize * files - 64);
        qInfo("descriptor limit %d: up to %d connections", descriptors, config.connectionLimit);

        // Declared ahead of the server, timers and thread pool that hold references to it, so it
        // is destroyed after them. Moving it below any of them would leave that one with a
        // dangling reference during teardown.
        bsrv::ServerCore core(args.value(QStringLiteral("db")), options);
        QStringList hiddenPaths{args.value(QStringLiteral("db"))};
        for (auto it = config.databases.cbegin(); it != config.databases.cend(); ++it) {
            core.setDatabase(it.key(), it.value());
            hiddenPaths << it.value();
        }

        bnet::NetServer server(
            config,
            [&core](const QString& user, const QString& peer) {
                std::shared_ptr<bsrv::Session> session(core.openRemoteSession(user, peer));
                bnet::NetServer::OpenedSession opened;
                opened.interrupt = [weak = std::weak_ptr<bsrv::Session>(session)] {
                    if (auto s = weak.lock()) s->interrupt();
                };
                // Moved only after the weak pointer was made from it; the other way round,
                // interrupt would watch an empty pointer and never reach the session.
                opened.session = std::move(session);
                return opened;
            },
            hiddenPaths);
        server.listen();
        std::printf("balance-server listening on %s:%u\n", qPrintable(server.address().toString()),
                    unsigned(server.port()));
        std::fflush(stdout);
        const auto payments = startPayments(args.value(QStringLiteral("config")), args.value(QStringLiteral("db")),
                                            args.value(QStringLiteral("payments-port")), config.writeWaitMs);

        SnapshotTimer snapshots(core);
        snapshots.start();
        // The scheduler reads the time from the core and not from the system clock itself, so the
        // due time and the stamp in the file names follow core.now().
        BackupScheduler backups(backupSettings, databaseFiles, [&core] { return core.now(); });
        backups.start();

        // The planner's statistics follow the details as they grow: looked at on a thread of its
        // own at start and hourly, measured anew (ANALYZE) only when stale.
        QThreadPool statisticsThread;
        // With a single thread, a measurement that outlasts the hour makes the next one queue
        // behind it instead of running beside it. The pool's destructor waits for its tasks, which
        // use the core.
        statisticsThread.setMaxThreadCount(1);
        const auto refreshStatistics = [&core, &statisticsThread] {
            statisticsThread.start([&core] {
                // Caught inside the task, since an exception leaving a pool thread would end the
                // process; the server goes on with the statistics it has, and the next hour tries
                // again.
                try {
                    if (core.refreshStatistics() > 0) qInfo("planner statistics measured anew");
                } catch (const std::exception& e) {
                    qWarning("measuring the planner statistics failed: %s", e.what());
                }
            });
        };
        QTimer statistics;
        QObject::connect(&statistics, &QTimer::timeout, refreshStatistics);
        statistics.start(std::chrono::hours(1));
        // The timer first fires after a full hour, so the look at start needs its own call.
        refreshStatistics();

        SignalWatcher watcher;
        QObject::connect(&watcher, &SignalWatcher::terminateRequested, &server, [&server](int) { server.shutdown(); });
        QObject::connect(&server, &bnet::NetServer::stopped, &app, [](bool clean) {
            if (!clean) {
                // A command that would not stop: the process ends without it. SQLite
                // discards what it had not committed, as after a kill.
                qWarning("stopped with commands still running; their work is not committed");
                std::fflush(stderr);
                ::_exit(1);
            }
            qInfo("stopped");
            QCoreApplication::quit();
        });
        // Blocks until quit() is called from the stopped handler. On return the scheduler's
        // destructor abandons a running backup and joins its thread while the core still exists.
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "balance-server: %s\n", e.what());
        return 1;
    }
}
