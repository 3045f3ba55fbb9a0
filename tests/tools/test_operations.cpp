// The operations commands driven as processes, on real files and a real balance-server: online
// backups while a client writes, restore, the schema upgrade from a database of the first
// released schema, employee administration, and the server's own backups and log.
#include "serverprocess.h"
#include "testdatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QRegularExpression>
#include <QTime>
#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// What one run of the command line tool left behind. A status of -1 marks a process that ended by
// a signal, so it cannot be taken for an exit code of the tool.
struct ToolRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool to its end and collects its output. Without shellPrefix the arguments go straight
// to the process; with one, bash applies the prefix first and then becomes the tool. The call
// blocks, so a test that must act during a run starts its own QProcess instead.
ToolRun balanceDb(const QStringList& args, const QByteArray& input = {}, const QString& shellPrefix = {}) {
    QProcess p;
    if (shellPrefix.isEmpty()) {
        p.start(QStringLiteral(BALANCE_DB_PATH), args);
    } else {
        // A limit or a signal disposition set for the command alone.
        QStringList quoted;
        // Single quotes keep bash from expanding anything in a path or name. A quote inside is
        // closed, escaped and reopened: it's becomes 'it'\''s'.
        for (const QString& a : QStringList{QStringLiteral(BALANCE_DB_PATH)} + args)
            quoted << "'" + QString(a).replace("'", "'\\''") + "'";
        // exec replaces bash by the tool in the same process, so limits and ignored signals set by
        // the prefix carry over and the exit status is the tool's own.
        p.start("bash", {"-c", shellPrefix + "; exec " + quoted.join(' ')});
    }
    p.waitForStarted();
    if (!input.isEmpty()) p.write(input);
    // Closing stdin gives the tool an end of file. A command that reads a password then finds its
    // end even when input is empty, rather than waiting until the timeout.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Gives the first column of the first row as text. Failures come back as marker strings, <error>
// for SQL that does not prepare, <no row> and <null>, so a comparison in a test fails with a
// readable value. The read-only open does not create a missing file.
std::string scalarOf(const QString& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // A running server or writer may hold a lock on the file; wait up to ten seconds for it
    // instead of failing at once.
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* stmt = nullptr;
    std::string out = "<error>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        out = "<no row>";
        if (sqlite3_step(stmt) == SQLITE_ROW)
            out = sqlite3_column_text(stmt, 0) ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)) : "<null>";
    }
    // The statement has to go before the connection: sqlite3_close refuses to close while a
    // statement is unfinalized. Finalizing a null statement, as after a failed prepare, does
    // nothing.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// A marker such as <error> is no number, so std::stoll throws and the test fails; a broken query
// cannot pass for a count of 0.
long long countOf(const QString& file, const std::string& table, const std::string& where = "1=1") {
    return std::stoll(scalarOf(file, "SELECT count(*) FROM " + table + " WHERE " + where));
}

// Runs one or more statements on a plain SQLite connection, without functions an application might
// register. The open creates a missing file, which fixtureCopy relies on. The ASSERT leaves only
// this function, not the calling test.
void execRaw(const QString& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The text is cut to 200 characters because a whole schema dump may be passed in.
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << " in " << sql.substr(0, 200);
    sqlite3_free(error);
    sqlite3_close(db);
}

// Changes an account's balance behind the ledger's back (its guard triggers set aside meanwhile),
// so that verify finds it wrong.
void breakLedger(const QString& file) {
    // The names come back in one string separated by spaces, since scalarOf returns a single
    // value; the loop below splits them again.
    const std::string names = scalarOf(file,
                                       "SELECT group_concat(name, ' ') FROM sqlite_master WHERE type = 'trigger'"
                                       " AND tbl_name = 'TAB_BALANCE_ACCOUNT'");
    std::string drop;
    std::string make;
    for (const QString& name : QString::fromStdString(names).split(' ', Qt::SkipEmptyParts)) {
        drop += "DROP TRIGGER " + name.toStdString() + ";";
        // The CREATE text has to be read now, while the trigger still exists; once dropped it is
        // gone from sqlite_master.
        make += scalarOf(file, "SELECT sql FROM sqlite_master WHERE name = '" + name.toStdString() + "'") + ";";
    }
    // One transaction drops the triggers, adds 1 to a single account's balance and puts the
    // triggers back. The schema ends as it was, so the wrong balance is the one thing left for
    // verify to find.
    execRaw(file, "BEGIN;" + drop + "UPDATE TAB_BALANCE_ACCOUNT SET CUR_MONEY = CUR_MONEY + 1 WHERE rowid = 1;" + make +
                      "COMMIT;");
}

// A database of the first released schema, as today's code made it before versions were recorded.
QString fixtureCopy(const QString& folder, const QString& name = QStringLiteral("v1.db")) {
    // The checks here are EXPECT because ASSERT needs a function returning void, and this one
    // returns the path.
    QFile dump(QStringLiteral(BALANCE_FIXTURE_DIR "/schema-v1.sql"));
    EXPECT_TRUE(dump.open(QIODevice::ReadOnly));
    const QString path = QDir(folder).filePath(name);
    execRaw(path, dump.readAll().toStdString());
    return path;
}

// A file that cannot be opened gives an empty array, so a missing file compares equal before and
// after a command that leaves it missing.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A client of the server inserting details one by one, each committed on its own; counts the
// ones whose commit was confirmed.
class DetailWriter {
public:
    explicit DetailWriter(quint16 port, const QString& prefix = QStringLiteral("W-")) {
        // The thread starts in the constructor body, when all members are initialised. Started
        // from the initialiser list it could read m_stop too early, because m_thread is declared
        // before the flags.
        m_thread = std::thread([this, port, prefix] {
            RawClient client(port);
            client.login();
            // A login without a reply ends the thread with committed() at 0 and failed() still
            // false; failed() speaks of inserts alone.
            if (!client.reply()) return;
            client.employeeLogin();
            if (!client.reply()) return;
            // Counting from 1 makes the last confirmed number equal to the number of confirmed
            // inserts. The stop flag is looked at between requests, so an insert already sent is
            // still answered and counted.
            for (int i = 1; !m_stop; ++i) {
                // Six digits with leading zeros make text order equal to number order: W-000009
                // sorts before W-000010. The backup test selects by GUID <= on the strength of
                // this.
                client.send(op("execute", detailInsert(prefix + QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')),
                                                       QStringLiteral("网点1"), 1)));
                const std::optional<QCborMap> reply = client.reply(10000);
                // No answer within ten seconds counts as a failure just as a refusal does. This is
                // how a test sees that something held the writer up.
                if (!reply || !reply->value(QStringLiteral("ok")).toBool()) {
                    m_failed = true;
                    return;
                }
                // Set after the server's confirmation, so the database can be one detail ahead of
                // this count but not behind it.
                m_committed = i;
            }
        });
    }
    ~DetailWriter() { stop(); }
    // May be called more than once: after the first join the thread is no longer joinable. The
    // destructor calls it too, since destroying a joinable std::thread terminates the program.
    // Tests declare the writer after its server, so it is joined while the server object still
    // exists.
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    int committed() const { return m_committed; }
    bool failed() const { return m_failed; }

private:
    std::thread m_thread;
    // Atomic because the test's thread sets the stop flag and reads the other two while the writer
    // thread is running.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_committed{0};
};

// Gives each test a fresh temporary folder, removed with everything in it when the test's fixture
// object is destroyed.
class Operations : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs with an
    // unusable folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// ---- backup ---------------------------------------------------------------------------------

TEST_F(Operations, BackupWhileAClientAppliesHoldsEveryDetailCommittedBeforeIt) {
    TestDatabase db;
    // Bulk the file up so the copy takes a while next to the writer.
    execRaw(db.path(),
            "CREATE TABLE PADDING (X); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
            "WHERE i < 40000) INSERT INTO PADDING SELECT randomblob(300) FROM n;");
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    DetailWriter writer(server.port());
    // Waits at most 200 times 20 ms, about four seconds, for 30 confirmed details, so the backup
    // starts against a writer that is well under way.
    for (int i = 0; i < 200 && writer.committed() < 30; ++i) QThread::msleep(20);
    // Read before the backup starts: every detail counted here was committed earlier and has to be
    // in the copy.
    const int before = writer.committed();
    ASSERT_GE(before, 30) << server.log().toStdString();

    const QString copy = path("copy.db");
    const ToolRun backup = balanceDb({"backup", db.path(), copy});
    // Read right after the backup returns and before the writer is stopped, so it bounds from
    // above what the copy can hold.
    const int after = writer.committed();
    writer.stop();
    ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
    // The writer fails if one insert goes ten seconds without an answer, so this shows the backup
    // did not block writers for that long.
    EXPECT_FALSE(writer.failed()) << "a writer waited on the backup: " << server.log().toStdString();
    EXPECT_TRUE(backup.out.contains("verify ok")) << backup.out.toStdString();

    // The copy stands alone: no -wal next to it, private to its owner.
    EXPECT_FALSE(QFile::exists(copy + "-wal"));
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    const ToolRun verify = balanceDb({"verify", copy});
    EXPECT_EQ(verify.status, 0) << verify.out.toStdString();
    const QString firstDetails = QStringLiteral("W-%1").arg(before, 6, 10, QLatin1Char('0'));
    // With before at 32 this counts the GUIDs up to W-000032 and expects exactly 32, so a gap
    // among the early details shows even if later ones make up the total.
    EXPECT_EQ(countOf(copy, "TAB_BALANCE_DETAIL", "GUID <= '" + firstDetails.toStdString() + "'"), before);
    const long long copied = countOf(copy, "TAB_BALANCE_DETAIL");
    // If 32 details were confirmed before the backup and 40 after it, the copy may hold from 32 to
    // 41.
    EXPECT_GE(copied, before);
    EXPECT_LE(copied, after + 1);  // the one in flight as the backup began may be in it
}

TEST_F(Operations, RefusedBackupsLeaveNoFileAndTheDatabaseUntouched) {
    TestDatabase db;
    // The insert text calls to_date, which plain SQLite does not have and execRaw does not
    // register, so the call is replaced by the date as text.
    execRaw(db.path(), detailInsert("B-1", "网点1", 5)
                           .replace("to_date('2026-03-05 10:00:00','yyyy-mm-dd hh24:mi:ss')", "'2026-03-05 10:00:00'")
                           .toStdString());
    const QByteArray original = fileBytes(db.path());
    QFile notADatabase(path("notes.txt"));
    ASSERT_TRUE(notADatabase.open(QIODevice::WriteOnly));
    notADatabase.write("not a database at all, just some text long enough to fill a header\n");
    notADatabase.close();
    QFile::copy(db.path(), path("existing.db"));

    struct Case {
        const char* what;
        QString source;
        QString destination;
        // Commands run by bash before the tool. ulimit -f counts blocks of 1024 bytes in bash, so
        // 64 makes writes beyond 64 KiB fail. Without the trap, SIGXFSZ would kill the process
        // before it could report the error.
        QString shellPrefix;
        QByteArray message;
    };
    const Case cases[] = {
        {"destination exists", db.path(), path("existing.db"), {}, "已存在，不会覆盖"},
        {"no such folder", db.path(), path("missing/copy.db"), {}, "不存在"},
        {"folder is a file", db.path(), path("notes.txt") + "/copy.db", {}, "不存在"},
        {"not a settlement database", path("notes.txt"), path("n.db"), {}, "不是结算数据库"},
        // The destination's disk fills up (a file size limit; the signal ignored, writes fail).
        {"disk full", db.path(), path("full/copy.db"), "trap '' XFSZ; ulimit -f 64", "磁盘已满"},
    };
    // The folder has to exist before the loop, or the disk full case would be refused for a
    // missing folder instead.
    QDir(dir.path()).mkdir("full");
    for (const Case& c : cases) {
        // Lists the destination's folder before the run, to be compared with the same listing
        // afterwards. Hidden files are included so that a leftover with a dot name is seen; a
        // folder that does not exist lists as empty.
        const QStringList before = QDir(QFileInfo(c.destination).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        const ToolRun run = balanceDb({"backup", c.source, c.destination}, {}, c.shellPrefix);
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << c.what << ": " << run.err.toStdString();
        const QStringList after = QDir(QFileInfo(c.destination).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        // What remains after removing the earlier names is what the run added. A lock file may
        // stay behind, as its presence alone does not block a later backup; anything else, such as
        // a partial copy, fails the case.
        QStringList added = after;
        for (const QString& f : before) added.removeAll(f);
        added.removeAll("notes.txt.backup-lock");
        EXPECT_TRUE(added.isEmpty() || (added.size() == 1 && added[0].endsWith(".backup-lock")))
            << c.what << ": " << added.join(' ').toStdString();
    }
    EXPECT_EQ(fileBytes(path("existing.db")), fileBytes(db.path()));
    EXPECT_EQ(fileBytes(db.path()), original);
    EXPECT_EQ(balanceDb({"verify", db.path()}).status, 0);
}

TEST_F(Operations, TwoBackupsOfOneDatabaseAtOnceAreRefused) {
    TestDatabase db;
    // What a running backup holds: the lock beside the database.
    const QByteArray lockPath = (db.path() + ".backup-lock").toUtf8();
    // The test takes the lock itself, so the refusal does not depend on the timing of two real
    // backups. flock belongs to an open file description, so the tool, opening the file anew,
    // conflicts with this one.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes a lock that is already taken fail here instead of hanging the test.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const ToolRun second = balanceDb({"backup", db.path(), path("second.db")});
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(second.err.contains("正在备份中")) << second.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("second.db")));
    ::close(fd);
    // Closing the descriptor released the lock while the lock file stayed on disk. The backup goes
    // through now, so it is the held lock that counts and not the file's existence.
    const ToolRun afterwards = balanceDb({"backup", db.path(), path("second.db")});
    EXPECT_EQ(afterwards.status, 0) << afterwards.err.toStdString();
}

// Stopped by a signal while it copies: no partial file and no copy.
TEST_F(Operations, AnInterruptedBackupLeavesNothing) {
    TestDatabase db;
    // 60000 rows of 1000 random bytes make about 60 MB, enough for the signal to arrive while the
    // copy is still being written.
    execRaw(db.path(),
            "CREATE TABLE PADDING (X); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
            "WHERE i < 60000) INSERT INTO PADDING SELECT randomblob(1000) FROM n;");
    // A folder of its own, so whatever appears in it comes from the backup.
    QDir().mkpath(path("out"));
    QProcess backup;
    // Started directly because balanceDb returns only when the command has ended, and the signal
    // has to be sent before that.
    backup.start(QStringLiteral(BALANCE_DB_PATH), {"backup", db.path(), path("out/copy.db")});
    ASSERT_TRUE(backup.waitForStarted());
    QElapsedTimer t;
    t.start();
    // The first file in the folder, hidden or not, shows that the copy has begun. Polling every
    // 200 microseconds gets the signal in early; after ten seconds the loop gives up.
    while (QDir(path("out")).entryList(QDir::Files | QDir::Hidden).isEmpty() && t.elapsed() < 10000)
        QThread::usleep(200);
    ::kill(pid_t(backup.processId()), SIGINT);
    ASSERT_TRUE(backup.waitForFinished(30000));
    // Exit code 1 means that the tool handled the interruption and ended by itself.
    EXPECT_EQ(backup.exitCode(), 1) << backup.readAllStandardError().toStdString();
    EXPECT_TRUE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(path("out")).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    EXPECT_EQ(balanceDb({"verify", db.path()}).status, 0);
}

// ---- restore --------------------------------------------------------------------------------

TEST_F(Operations, RestoreRoundTripKeepsTheReplacedDatabase) {
    TestDatabase db;
    const QString live = db.path();
    {
        // The inner block ends the writer and then the server, in reverse order of declaration,
        // before the file is counted and backed up.
        ServerProcess server(live);
        ASSERT_NE(server.port(), 0);
        DetailWriter writer(server.port());
        for (int i = 0; i < 200 && writer.committed() < 10; ++i) QThread::msleep(20);
        writer.stop();
    }
    // Taken with the server gone, so this count and the balance below describe exactly what
    // night.db holds and what the restore has to bring back.
    const long long atBackup = countOf(live, "TAB_BALANCE_DETAIL");
    ASSERT_GE(atBackup, 10);
    ASSERT_EQ(balanceDb({"backup", live, path("night.db")}).status, 0);
    const std::string balanceAtBackup =
        scalarOf(live, "SELECT CUR_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME='网点1'");
    {
        ServerProcess server(live);
        // Another prefix, because both writers count from 000001 and would otherwise produce the
        // same GUIDs.
        DetailWriter writer(server.port(), QStringLiteral("L-"));
        for (int i = 0; i < 200 && writer.committed() < 5; ++i) QThread::msleep(20);
        writer.stop();

        // Refused while the server has the file open; nothing changes.
        const ToolRun refused = balanceDb({"restore", path("night.db"), live});
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(refused.err.contains("正被程序打开")) << refused.err.toStdString();
        // The details written after the backup are still there, so the refused restore has not put
        // the older file in place.
        EXPECT_GT(countOf(live, "TAB_BALANCE_DETAIL"), atBackup);
    }
    // The count just before the restore. The database set aside has to show the same number, or
    // the later details would be lost.
    const long long later = countOf(live, "TAB_BALANCE_DETAIL");
    const ToolRun restore = balanceDb({"restore", path("night.db"), live});
    ASSERT_EQ(restore.status, 0) << restore.err.toStdString();
    EXPECT_EQ(countOf(live, "TAB_BALANCE_DETAIL"), atBackup);
    EXPECT_EQ(scalarOf(live, "SELECT CUR_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME='网点1'"), balanceAtBackup);
    EXPECT_EQ(balanceDb({"verify", live}).status, 0);
    const QStringList kept = QDir(db.dir()).entryList({"balance.db.replaced-*"}, QDir::Files);
    // The pattern keeps names that end in a hyphen and six digits. A name ending in -101500
    // counts, while the same name with -wal after it does not, so companion files do not disturb
    // the count of one.
    ASSERT_EQ(kept.filter(QRegularExpression("-\\d{6}$")).size(), 1) << kept.join(' ').toStdString();
    EXPECT_EQ(countOf(QDir(db.dir()).filePath(kept.filter(QRegularExpression("-\\d{6}$"))[0]), "TAB_BALANCE_DETAIL"),
              later);
    // A backup is only read: no lock file beside it.
    EXPECT_FALSE(QFile::exists(path("night.db.backup-lock")));
    // And the server runs on the restored file.
    ServerProcess again(live);
    EXPECT_NE(again.port(), 0) << again.log().toStdString();
}

TEST_F(Operations, RestoreRefusesFilesThatAreNotSoundSettlementDatabases) {
    TestDatabase db;
    const QByteArray original = fileBytes(db.path());
    QFile text(path("text.db"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // 4096 bytes of text fill a whole page but lack the header of an SQLite file.
    text.write(QByteArray(4096, 'x'));
    text.close();
    // A proper SQLite file without the settlement tables, so it passes as a database and has to be
    // refused for its content.
    execRaw(path("other.db"), "CREATE TABLE T (A); INSERT INTO T VALUES (1);");
    // A settlement database whose ledger does not add up.
    ASSERT_EQ(balanceDb({"backup", db.path(), path("wrong.db")}).status, 0);
    // Starting from a good backup leaves the changed balance as the single reason for refusal; the
    // same holds for newer.db and its version below.
    breakLedger(path("wrong.db"));
    ASSERT_EQ(balanceDb({"backup", db.path(), path("newer.db")}).status, 0);
    execRaw(path("newer.db"), "PRAGMA user_version = 99");

    struct Case {
        QString file;
        QByteArray message;
    };
    const Case cases[] = {
        {path("absent.db"), "不存在"},        {path("text.db"), "不是 SQLite 数据库"},
        {path("other.db"), "不是结算数据库"}, {path("wrong.db"), "帐务核对未通过"},
        {path("newer.db"), "比本程序新"},
    };
    for (const Case& c : cases) {
        const ToolRun run = balanceDb({"restore", c.file, db.path()});
        EXPECT_EQ(run.status, 1) << c.file.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << c.file.toStdString() << ": " << run.err.toStdString();
        // Checked after each case, so a restore that touched the live file is reported under the
        // file that caused it.
        EXPECT_EQ(fileBytes(db.path()), original) << c.file.toStdString();
    }
    // Neither a replaced database nor a working file may be left. The second pattern begins with a
    // dot, so the listing needs QDir::Hidden to see such names.
    EXPECT_TRUE(QDir(db.dir())
                    .entryList({"balance.db.replaced-*", ".balance.db.restore-*"}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

// Declared ahead because an upgrade test below needs it before its definition among the employee
// tests.
bool employeeLogsIn(quint16 port, const QString& site, const QString& code, const QString& password);

// ---- schema versions and upgrade ------------------------------------------------------------

TEST_F(Operations, UpgradeFromTheFirstReleasedSchemaKeepsEveryDetail) {
    const QString v1 = fixtureCopy(dir.path());
    // The first schema did not record a version, so the file says 0, which the upgrade reports as
    // version 1.
    ASSERT_EQ(scalarOf(v1, "PRAGMA user_version"), "0");
    const long long details = countOf(v1, "TAB_BALANCE_DETAIL");
    const std::string money = scalarOf(v1, "SELECT sum(CUR_MONEY) FROM TAB_BALANCE_ACCOUNT");
    ASSERT_GT(details, 100);

    // The server refuses it and says how to upgrade.
    {
        ServerProcess refused(v1);
        EXPECT_EQ(refused.port(), 0);
        // Waiting for the exit makes sure that the refusal has been written to the log before it
        // is searched.
        refused.waitForExit();
        EXPECT_TRUE(refused.log().contains(QByteArray(QByteArray("balance-db upgrade ") + v1.toUtf8())))
            << refused.log().toStdString();
    }
    const ToolRun upgrade = balanceDb({"upgrade", v1});
    ASSERT_EQ(upgrade.status, 0) << upgrade.err.toStdString();
    EXPECT_TRUE(upgrade.out.contains("from schema version 1 to 4")) << upgrade.out.toStdString();
    EXPECT_EQ(scalarOf(v1, "PRAGMA user_version"), "4");
    // The employees there were keep their passwords: none is an administrator, none must change.
    EXPECT_EQ(countOf(v1, "TAB_EMPLOYEE", "BL_ADMIN = 0 AND BL_CHANGE_PASSWORD = 0"), countOf(v1, "TAB_EMPLOYEE"));
    EXPECT_EQ(countOf(v1, "TAB_BALANCE_DETAIL"), details);
    EXPECT_EQ(scalarOf(v1, "SELECT sum(CUR_MONEY) FROM TAB_BALANCE_ACCOUNT"), money);
    EXPECT_EQ(balanceDb({"verify", v1}).status, 0);
    EXPECT_EQ(QDir(dir.path()).entryList({"v1.db.before-upgrade-*"}, QDir::Files).size(), 1);
    // A second upgrade finds nothing to do and still reports success, so repeating the command is
    // no error.
    const ToolRun again = balanceDb({"upgrade", v1});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(again.out.contains("already")) << again.out.toStdString();
    ServerProcess server(v1);
    EXPECT_NE(server.port(), 0) << server.log().toStdString();
}

// A file of version 2 (before employees had the administrator flag and the forced change)
// gets both columns; its employees log in as before.
TEST_F(Operations, UpgradeFromVersionTwoAddsTheEmployeeFlags) {
    TestDatabase db;
    // Takes the two employee columns away and sets the version back, which turns the test database
    // into one the upgrade treats as version 2.
    execRaw(db.path(),
            "ALTER TABLE TAB_EMPLOYEE DROP COLUMN BL_CHANGE_PASSWORD; ALTER TABLE TAB_EMPLOYEE DROP COLUMN BL_ADMIN;"
            "PRAGMA user_version = 2;");
    const ToolRun upgrade = balanceDb({"upgrade", db.path()});
    ASSERT_EQ(upgrade.status, 0) << upgrade.err.toStdString();
    EXPECT_TRUE(upgrade.out.contains("from schema version 2 to 4")) << upgrade.out.toStdString();
    EXPECT_EQ(countOf(db.path(), "TAB_EMPLOYEE", "BL_ADMIN = 0 AND BL_CHANGE_PASSWORD = 0"), 2);
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    EXPECT_TRUE(employeeLogsIn(server.port(), "网点1", "E1", "e1-pass"));
}

// What the upgrade makes of a file equals what init makes: missing indexes, columns and rules
// come back, a rule of an older text is replaced.
TEST_F(Operations, UpgradeBringsTablesIndexesAndRulesLevelWithInit) {
    const QString v1 = fixtureCopy(dir.path());
    // A database made by init serves as the reference for everything the upgrade should arrive at.
    ASSERT_EQ(balanceDb({"init", path("fresh.db")}).status, 0);
    // This query and the next use the same order, so the name and the table belong to the same
    // trigger.
    const std::string someTrigger =
        scalarOf(v1, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name LIMIT 1");
    const std::string triggerTable =
        scalarOf(v1, "SELECT tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY name LIMIT 1");
    // Makes one fault of each kind: an index missing, a column missing, and a trigger with the
    // right name but another body. The last shows that the upgrade looks at a rule's text and not
    // just its name.
    execRaw(v1, "DROP INDEX TAB_EMPLOYEE_U; ALTER TABLE TAB_EMPLOYEE DROP COLUMN REMARK; DROP TRIGGER " + someTrigger +
                    "; CREATE TRIGGER " + someTrigger + " AFTER INSERT ON " + triggerTable + " BEGIN SELECT 1; END;");
    ASSERT_EQ(balanceDb({"upgrade", v1}).status, 0);
    // Joins the text of the indexes and triggers in name order, so the order of creation does not
    // matter. Automatic indexes have no SQL text; their line becomes NULL and group_concat leaves
    // it out. Tables are excluded here, and TAB_EMPLOYEE is compared by its columns below.
    const std::string schemaText =
        "SELECT group_concat(type || ' ' || name || ': ' || sql, char(10)) FROM "
        "(SELECT * FROM sqlite_master WHERE name NOT IN ('TAB_AUDIT_TRAIL', "
        "'TAB_AUDIT_TRAIL_I', 'TAB_EMPLOYEE_LOGIN_FAIL') AND type <> 'table' ORDER BY name)";
    EXPECT_EQ(scalarOf(v1, schemaText), scalarOf(path("fresh.db"), schemaText));
    EXPECT_EQ(scalarOf(v1, "SELECT group_concat(name) FROM pragma_table_info('TAB_EMPLOYEE')"),
              scalarOf(path("fresh.db"), "SELECT group_concat(name) FROM pragma_table_info('TAB_EMPLOYEE')"));
    EXPECT_EQ(balanceDb({"verify", v1}).status, 0);
}

// Version 4's customer sort keys: a file of version 2 gets the columns, indexes and rules, and the
// customers already there get their keys, so the look-up lists them in text order (GBK: 李 王 张,
// unlike their code points).
TEST_F(Operations, UpgradeToVersionFourGivesTheCustomersTheirSortKeys) {
    const QString v2 = path("v2.db");
    ASSERT_EQ(balanceDb({"init", v2}).status, 0);
    // The triggers and indexes go first because SQLite refuses to drop a column that they still
    // use. The customers are inserted after that, so they have no sort keys until the upgrade
    // fills them in.
    execRaw(v2,
            "DROP TRIGGER TAB_CUSTOMER_KEY_I; DROP TRIGGER TAB_CUSTOMER_KEY_U; DROP INDEX TAB_CUSTOMER_NK;"
            " DROP INDEX TAB_CUSTOMER_CK; DROP INDEX TAB_CUSTOMER_SK;"
            " ALTER TABLE TAB_CUSTOMER DROP COLUMN CUSTOMER_NAME_KEY;"
            " ALTER TABLE TAB_CUSTOMER DROP COLUMN CUSTOMER_CODE_KEY;"
            " INSERT INTO TAB_CUSTOMER (CUSTOMER_CODE, CUSTOMER_NAME, OWNER_SITE) VALUES"
            " ('K3', '张三', 'S'), ('K1', '李四', 'S'), ('K2', '王五', 'S');"
            " PRAGMA user_version = 2;");
    const ToolRun upgrade = balanceDb({"upgrade", v2});
    ASSERT_EQ(upgrade.status, 0) << upgrade.err.toStdString();
    EXPECT_EQ(scalarOf(v2, "PRAGMA user_version"), "4");
    // In GBK 李 is C0EE, 王 CDF5 and 张 D5C5, which gives this order. By code point 张 (5F20) would
    // come first, and it was also inserted first, so neither of those orders would pass.
    EXPECT_EQ(scalarOf(v2,
                       "SELECT group_concat(CUSTOMER_NAME, ',') FROM (SELECT CUSTOMER_NAME FROM TAB_CUSTOMER"
                       " ORDER BY CUSTOMER_NAME_KEY)"),
              "李四,王五,张三");
    EXPECT_EQ(scalarOf(v2,
                       "SELECT group_concat(CUSTOMER_CODE, ',') FROM (SELECT CUSTOMER_CODE FROM TAB_CUSTOMER"
                       " ORDER BY CUSTOMER_CODE_KEY)"),
              "K1,K2,K3");
    // The five are the triggers KEY_I and KEY_U and the indexes NK, CK and SK, the same ones that
    // were dropped above.
    EXPECT_EQ(scalarOf(v2, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'TAB_CUSTOMER_%K%'"), "5");
}

TEST_F(Operations, UpgradeRefusalsChangeNothing) {
    const QString wrong = fixtureCopy(dir.path(), "wrong.db");
    breakLedger(wrong);
    const QString newer = fixtureCopy(dir.path(), "newer.db");
    // Version 7 lies above the 4 that the upgrade leads to, so the file counts as made by a newer
    // program.
    execRaw(newer, "PRAGMA user_version = 7");
    struct Case {
        QString file;
        QByteArray message;
    };
    // A file a server has open is left alone, though older (made so behind the server's back).
    const QString servedOld = path("served.db");
    ASSERT_EQ(balanceDb({"init", servedOld}).status, 0);
    ServerProcess serving(servedOld);
    ASSERT_NE(serving.port(), 0);
    // Lowered after the server has started, because the server refuses an older file at its start.
    // The file is now both old and open, and the message has to name the open file.
    execRaw(servedOld, "PRAGMA user_version = 0");

    const Case cases[] = {
        {wrong, "帐务核对"},
        {newer, "比本程序新"},
        {servedOld, "正被程序打开"},
        {path("missing.db"), "不存在"},
    };
    for (const Case& c : cases) {
        // Read for each case just before its run. For missing.db both readings are empty.
        const QByteArray before = fileBytes(c.file);
        const ToolRun run = balanceDb({"upgrade", c.file});
        EXPECT_EQ(run.status, 1) << c.file.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << c.file.toStdString() << ": " << run.err.toStdString();
        EXPECT_EQ(fileBytes(c.file), before) << c.file.toStdString();
    }
    EXPECT_TRUE(
        QDir(dir.path()).entryList({"*.before-upgrade-*", ".*.upgrade-*"}, QDir::Files | QDir::Hidden).isEmpty());
    // The server refuses the newer file and names the remedy.
    ServerProcess refused(newer);
    EXPECT_EQ(refused.port(), 0);
    refused.waitForExit();
    EXPECT_TRUE(refused.log().contains("新版本的 balance-server")) << refused.log().toStdString();
    // So does a file of [databases], though the main one is current.
    QFile ini(path("numbered.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[databases]\n3=" + wrong + "\n").toUtf8());
    ini.close();
    // The main database is current, so the refusal can come only from the file entered under
    // number 3.
    ASSERT_EQ(balanceDb({"init", path("current.db")}).status, 0);
    ServerProcess numbered(path("current.db"), {"--config", ini.fileName()});
    EXPECT_EQ(numbered.port(), 0);
    numbered.waitForExit();
    EXPECT_TRUE(numbered.log().contains(QByteArray(QByteArray("balance-db upgrade ") + wrong.toUtf8())))
        << numbered.log().toStdString();
}

// ---- employees ------------------------------------------------------------------------------

struct LoginAnswer {
    bool accepted = false;
    bool mustChange = false;
    // Holds the reply's message and error texts joined, so a test can search one string whichever
    // key the server used.
    QString message;
};

// Opens a new connection for each request, so nothing from an earlier login carries over. A
// missing reply gives the default answer, which looks like a refusal without text; a test that
// needs the reason checks message.
LoginAnswer askServer(quint16 port, const QCborMap& request) {
    RawClient client(port);
    client.login();
    if (!client.reply()) return {};
    client.send(request);
    const std::optional<QCborMap> reply = client.reply();
    if (!reply) return {};
    // A key missing from the reply reads as false or as an empty string, so answers that leave
    // some keys out need no special case.
    return {reply->value(QStringLiteral("accepted")).toBool(), reply->value(QStringLiteral("mustchange")).toBool(),
            reply->value(QStringLiteral("message")).toString() + reply->value(QStringLiteral("error")).toString()};
}

LoginAnswer employeeLogin(quint16 port, const QString& site, const QString& code, const QString& password) {
    QCborMap m = op("employee-login");
    m.insert(QStringLiteral("site"), site);
    m.insert(QStringLiteral("code"), code);
    m.insert(QStringLiteral("password"), password);
    return askServer(port, m);
}

// A right password that still has to be changed counts as not logged in here; a test that needs
// the difference calls employeeLogin.
bool employeeLogsIn(quint16 port, const QString& site, const QString& code, const QString& password) {
    return employeeLogin(port, site, code, password).accepted;
}

// Goes over a new connection with no employee logged in, so the old password in the request is
// what identifies the employee.
LoginAnswer changePassword(quint16 port, const QString& site, const QString& code, const QString& oldPassword,
                           const QString& newPassword) {
    QCborMap m = op("change-password");
    m.insert(QStringLiteral("site"), site);
    m.insert(QStringLiteral("code"), code);
    m.insert(QStringLiteral("password"), oldPassword);
    m.insert(QStringLiteral("newpassword"), newPassword);
    return askServer(port, m);
}

TEST_F(Operations, EmployeesAddedOnTheFileLogInThroughTheServer) {
    TestDatabase db;
    const QByteArray password = "Qi-7-Pass-Word";
    // The password goes in through stdin, ended by a newline, and not as an argument; a password
    // given as an argument gets the usage message.
    const ToolRun add =
        balanceDb({"employee", "add", db.path(), "网点1", "E77", "王七", "--type", "会计"}, password + "\n");
    ASSERT_EQ(add.status, 0) << add.err.toStdString();
    EXPECT_FALSE(add.out.contains(password));
    EXPECT_FALSE(add.err.contains(password));
    const std::string record = scalarOf(db.path(), "SELECT PASSWORD_HASH FROM TAB_EMPLOYEE WHERE EMPLOYEE_CODE='E77'");
    EXPECT_EQ(record.find(password.toStdString()), std::string::npos);
    // rfind from position 0 can match only at the start, so this tests that the record begins with
    // the name of the hash method.
    EXPECT_EQ(record.rfind("pbkdf2-sha256$", 0), 0u);

    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    // The administrator's password opens nothing until the employee has chosen a new one.
    const LoginAnswer first = employeeLogin(server.port(), "网点1", "E77", password);
    EXPECT_FALSE(first.accepted);
    EXPECT_TRUE(first.mustChange);
    EXPECT_TRUE(first.message.contains("首次登录须先修改密码")) << first.message.toStdString();
    // The need for a change is told only to someone who gave the right password; a wrong one gets
    // a plain refusal.
    EXPECT_FALSE(employeeLogin(server.port(), "网点1", "E77", "wrong-password").mustChange);
    EXPECT_TRUE(changePassword(server.port(), "网点1", "E77", password, "Qi-Own-Pass-1").accepted);
    EXPECT_FALSE(employeeLogsIn(server.port(), "网点1", "E77", password));
    EXPECT_TRUE(employeeLogsIn(server.port(), "网点1", "E77", "Qi-Own-Pass-1"));

    // Changed on the file while the server runs, and the next logins already follow it. A password
    // set this way has to be changed again at the next login, as after add.
    ASSERT_EQ(balanceDb({"employee", "set-password", db.path(), "E77"}, "Another-Pass-9\n").status, 0);
    EXPECT_FALSE(employeeLogsIn(server.port(), "网点1", "E77", "Qi-Own-Pass-1"));
    EXPECT_TRUE(employeeLogin(server.port(), "网点1", "E77", "Another-Pass-9").mustChange);
    EXPECT_TRUE(changePassword(server.port(), "网点1", "E77", "Another-Pass-9", "Another-Pass-10").accepted);
    EXPECT_TRUE(employeeLogsIn(server.port(), "网点1", "E77", "Another-Pass-10"));

    // Five wrong passwords lock; unlock clears it.
    for (int i = 0; i < 5; ++i) employeeLogsIn(server.port(), "网点1", "E77", "wrong-password");
    // The right password is refused as well, so it is the lock that answers and not the password
    // check.
    EXPECT_FALSE(employeeLogsIn(server.port(), "网点1", "E77", "Another-Pass-10"));
    const ToolRun listed = balanceDb({"employee", "list", db.path()});
    // The 5 near the end is the number of failed attempts. The right password refused during the
    // lock has not raised it to 6.
    EXPECT_TRUE(listed.out.contains("E77\t王七\t网点1\t会计\t1\t1\tset\t5\t")) << listed.out.toStdString();
    EXPECT_FALSE(listed.out.contains("pbkdf2"));
    ASSERT_EQ(balanceDb({"employee", "unlock", db.path(), "E77"}).status, 0);
    EXPECT_TRUE(employeeLogsIn(server.port(), "网点1", "E77", "Another-Pass-10"));

    ASSERT_EQ(balanceDb({"employee", "disable", db.path(), "E77"}).status, 0);
    EXPECT_FALSE(employeeLogsIn(server.port(), "网点1", "E77", "Another-Pass-10"));
    ASSERT_EQ(balanceDb({"employee", "enable", db.path(), "E77"}).status, 0);
    EXPECT_TRUE(employeeLogsIn(server.port(), "网点1", "E77", "Another-Pass-10"));

    // Every change is in the trail under the administrator, or the employee for their own
    // changes; never with a password.
    const ToolRun trail = balanceDb({"audit", db.path(), "--table", "TAB_EMPLOYEE"});
    // The four are add, set-password, disable and enable; unlock adds no entry for this table. The
    // two under the employee are the two password changes made through the server.
    EXPECT_EQ(trail.out.count("\tadministrator\t"), 4) << trail.out.toStdString();
    EXPECT_EQ(trail.out.count("\temployee\tE77\t王七\t网点1\t"), 2) << trail.out.toStdString();
    for (const char* columns : {"\tinsert\t", "\tupdate\tPASSWORD_HASH,BL_CHANGE_PASSWORD", "\tupdate\tBL_OPEN"})
        EXPECT_TRUE(trail.out.contains(columns)) << columns;
    for (const QByteArray& secret :
         {password, QByteArray("Qi-Own-Pass-1"), QByteArray("Another-Pass-9"), QByteArray("Another-Pass-10")}) {
        EXPECT_FALSE(trail.out.contains(secret));
        EXPECT_FALSE(server.log().contains(secret));
    }
}

TEST_F(Operations, EmployeePasswordRulesAndRefusals) {
    TestDatabase db;
    struct Case {
        // The words after "employee" on the command line; the loop puts that word in front.
        QStringList args;
        QByteArray input;
        int status;
        QByteArray message;
    };
    // Each refused input breaks one rule and keeps the others. E8000000 is paired with e8000000,
    // which is eight characters long, so it passes the length rule and is refused for matching the
    // code regardless of case.
    const Case cases[] = {
        {{"add", db.path(), "网点1", "E80", "赵八"}, "short\n", 1, "至少要有 8 个字符"},
        {{"add", db.path(), "网点1", "E8000000", "赵八"}, "e8000000\n", 1, "不能与职员编号相同"},
        {{"add", db.path(), "网点1", "E80", "赵八"}, " padded-pass \n", 1, "空格"},
        {{"add", db.path(), "网点1", "E80", "赵八"}, "", 1, "没有读到密码"},
        {{"add", db.path(), "没有的网点", "E80", "赵八"}, "good-pass-1\n", 1, "不存在"},
        {{"add", db.path(), "网点1", "E1", "重复"}, "good-pass-1\n", 1, "已存在"},
        {{"set-password", db.path(), "E404"}, "good-pass-1\n", 1, "不存在"},
        {{"add", db.path(), "网点1", "E80", "赵八", "good-pass-1"}, "", 2, "usage"},
        // Eight characters, counted as characters, not bytes.
        {{"add", db.path(), "网点1", "E81", "钱九"}, "密码密码密码密码\n", 0, ""},
        {{"add", db.path(), "网点1", "E82", "孙十"}, "密码密码密码\n", 1, "至少要有 8 个字符"},
    };
    for (const Case& c : cases) {
        const ToolRun run = balanceDb(QStringList{"employee"} + c.args, c.input);
        EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString() << ": " << run.err.toStdString();
        // An empty expected message is contained in any output, so the successful case passes this
        // check without an entry of its own.
        EXPECT_TRUE(run.err.contains(c.message)) << c.args.join(' ').toStdString() << ": " << run.err.toStdString();
        // An empty password has to be skipped, because every output contains the empty string and
        // the check would fail.
        if (!c.input.trimmed().isEmpty()) {
            EXPECT_FALSE(run.out.contains(c.input.trimmed()) || run.err.contains(c.input.trimmed()));
        }
    }
    // The two employees of the test database and E81. 密码密码密码密码 has eight characters and is
    // accepted; E82's six characters are refused although they take 18 bytes in UTF-8.
    EXPECT_EQ(db.count("TAB_EMPLOYEE"), 3);
    EXPECT_EQ(db.count("TAB_EMPLOYEE", "EMPLOYEE_CODE = 'E81'"), 1);
}

// ---- the server's own backups and log -------------------------------------------------------

TEST_F(Operations, TheServerBacksUpOnScheduleAndKeepsTheNewest) {
    TestDatabase db;
    const QString folder = path("backups");
    QDir().mkpath(folder);
    // Older copies of this file and one of another file, which is left alone.
    for (const char* old : {"balance-20200101-023000.db", "balance-20200102-023000.db", "other-20200101-023000.db"}) {
        QFile f(QDir(folder).filePath(old));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Three seconds ahead leaves the server time to start before the backup falls due.
    const QString at = QTime::currentTime().addSecs(3).toString("HH:mm:ss");
    QFile ini(path("server.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[backup]\ntime=" + at + "\nfolder=" + folder + "\nkeep=2\n").toUtf8());
    ini.close();
    ServerProcess server(db.path(), {"--config", ini.fileName()});
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    DetailWriter writer(server.port());
    EXPECT_TRUE(server.logContains("verify ok", 15000)) << server.log().toStdString();
    // The removal has to be waited for as well, or the folder could be listed while the oldest
    // copy is still there.
    EXPECT_TRUE(server.logContains("removed the old backup balance-20200101-023000.db", 5000))
        << server.log().toStdString();
    writer.stop();
    const QStringList left = QDir(folder).entryList(QDir::Files, QDir::Name);
    // Three files before and one new make four; keep=2 removes the older of the two early balance
    // copies, which leaves three. The file with the other prefix is not counted against the limit.
    ASSERT_EQ(left.size(), 3) << left.join(' ').toStdString();
    EXPECT_EQ(left[0], "balance-20200102-023000.db");
    EXPECT_TRUE(left[1].startsWith("balance-" + QDate::currentDate().toString("yyyyMMdd")));
    EXPECT_EQ(left[2], "other-20200101-023000.db");
    EXPECT_EQ(balanceDb({"verify", QDir(folder).filePath(left[1])}).status, 0);
    EXPECT_FALSE(writer.failed());
}

// SIGTERM while the server's backup copies: the copy is abandoned, its partial file removed, and
// the server stops cleanly.
TEST_F(Operations, AStopDuringTheServersBackupAbandonsIt) {
    TestDatabase db;
    // About 100 MB, so the copy is still running when the signal arrives.
    execRaw(db.path(),
            "CREATE TABLE PADDING (X); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
            "WHERE i < 100000) INSERT INTO PADDING SELECT randomblob(1000) FROM n;");
    const QString folder = path("backups");
    QFile ini(path("server.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(
        ("[backup]\ntime=" + QTime::currentTime().addSecs(2).toString("HH:mm:ss") + "\nfolder=" + folder + "\nkeep=2\n")
            .toUtf8());
    ini.close();
    ServerProcess server(db.path(), {"--config", ini.fileName()});
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    QElapsedTimer t;
    t.start();
    while (QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty() && t.elapsed() < 15000) QThread::usleep(200);
    // Sent once a file has appeared in the folder, or after 15 seconds at most, so that it meets
    // the copy in progress.
    server.signal(SIGTERM);
    ASSERT_TRUE(server.waitForExit(30000));
    // A normal exit shows that the server handled SIGTERM itself instead of being killed by it.
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0) << server.log().toStdString();
    EXPECT_TRUE(server.log().contains("backup abandoned")) << server.log().toStdString();
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

TEST_F(Operations, BadBackupAndLogSettingsStopTheStart) {
    TestDatabase db;
    // Each text has one bad value: an hour of 25, a relative folder, keep at 0, an unknown
    // rotation and a max_size of 10.
    const char* settings[] = {"[backup]\ntime=25:00\nfolder=/tmp\n", "[backup]\ntime=02:00\nfolder=relative\n",
                              "[backup]\ntime=02:00\nfolder=/tmp\nkeep=0\n", "[log]\nfile=/tmp/x.log\nrotate=weekly\n",
                              "[log]\nfile=/tmp/x.log\nrotate=size\nmax_size=10\n"};
    for (const char* text : settings) {
        QFile ini(path("bad.ini"));
        // The same file is rewritten for each case; Truncate removes the previous text, which may
        // be longer.
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text);
        ini.close();
        ServerProcess server(db.path(), {"--config", ini.fileName()});
        EXPECT_EQ(server.port(), 0) << text;
        server.waitForExit();
        EXPECT_TRUE(server.log().contains("configuration: ")) << text << server.log().toStdString();
    }
}

TEST_F(Operations, TheLogFileRotatesAndNeverHoldsThePasswords) {
    TestDatabase db;
    const QString logs = path("log");
    QDir().mkpath(logs);
    // Yesterday's log: the first line of today starts a new file.
    const QString file = QDir(logs).filePath("server.log");
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("yesterday\n");
        old.close();
        // Reopened because setFileTime needs an open file, and only after the text has been
        // closed, since writing it out later would set the time back to now. ReadWrite keeps the
        // content.
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    }
    QFile ini(path("server.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[log]\nfile=" + file + "\nrotate=daily\nkeep=3\n").toUtf8());
    ini.close();
    {
        ServerProcess server(db.path(), {"--config", ini.fileName()});
        ASSERT_NE(server.port(), 0);
        EXPECT_TRUE(employeeLogsIn(server.port(), "网点1", "E1", "e1-pass"));
        // The wrong password contains kTestPassword, so the search for that text below would also
        // find a log line that repeats the rejected attempt.
        EXPECT_FALSE(employeeLogsIn(server.port(), "网点1", "E1", "guess-" + kTestPassword));
        server.signal(SIGTERM);
        // The log is read only after the exit, so that its last line, the one about stopping, is
        // there.
        server.waitForExit();
    }
    const QStringList rotated = QDir(logs).entryList({"server.log.*"}, QDir::Files);
    ASSERT_EQ(rotated.size(), 1) << rotated.join(' ').toStdString();
    EXPECT_EQ(fileBytes(QDir(logs).filePath(rotated[0])), "yesterday\n");
    const QByteArray today = fileBytes(file);
    EXPECT_TRUE(today.contains("listening on")) << today.toStdString();
    EXPECT_TRUE(today.contains("stopped")) << today.toStdString();
    EXPECT_FALSE(today.contains(kTestPassword.toUtf8()));
    EXPECT_FALSE(today.contains("e1-pass"));

    // By size: many small files, never more than `keep` of them.
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    ini.write(("[log]\nfile=" + file + "\nrotate=size\nmax_size=4096\nkeep=2\n").toUtf8());
    ini.close();
    // Runs in the same folder, where the file from the daily rotation still matches server.log.*,
    // so that file counts towards the two allowed below.
    ServerProcess server(db.path(), {"--config", ini.fileName()});
    ASSERT_NE(server.port(), 0);
    // Each login makes a connection of its own and adds to the log, so forty of them push it past
    // 4096 bytes repeatedly.
    for (int i = 0; i < 40; ++i) employeeLogsIn(server.port(), "网点1", "E1", "e1-pass");
    server.signal(SIGTERM);
    server.waitForExit();
    const QStringList sized = QDir(logs).entryList({"server.log.*"}, QDir::Files);
    EXPECT_EQ(sized.size(), 2) << sized.join(' ').toStdString();
    // The current file is checked along with the rotated ones. The extra 512 bytes allow for a
    // file going somewhat over the limit, so up to 4608 bytes pass.
    for (const QString& f : sized + QStringList{"server.log"})
        EXPECT_LE(QFileInfo(QDir(logs).filePath(f)).size(), 4096 + 512) << f.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    // The application object has to exist before the tests run, as Qt's process and event handling
    // expect one.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Returns nonzero when a test has failed, which makes the result visible to whatever runs this
    // program.
    return RUN_ALL_TESTS();
}
