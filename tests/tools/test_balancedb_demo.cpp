// `balance-db demo` leaves either a finished database or nothing: bad options are refused
// before any file is made, and a run that fails or is stopped by a signal removes what it
// wrote. scripts/run.sh takes an existing file for a finished demo.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <signal.h>

namespace {

// Qt's exit code has meaning only after a normal exit, so the exit status is kept beside it.
struct CommandRun {
    int status = -1;
    QProcess::ExitStatus exit = QProcess::NormalExit;
    QByteArray out;
    QByteArray err;
};

// Blocks until the command ends, for at most two minutes, and then reads both streams whole. Tests
// that must act while the demo is running drive a QProcess of their own instead.
CommandRun balanceDb(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(BALANCE_DB_PATH), args);
    p.waitForFinished(120000);
    return {p.exitCode(), p.exitStatus(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// Hidden and system entries count too, so a leftover under a dot name is seen as well. Without "."
// and "..", an empty directory gives an empty list.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Waits until the demo has begun writing in dir (its staged file is there, the target not).
bool waitForStagedFile(const QString& dir, QProcess& p) {
    // Polls every 10 ms for at most 20 s. If the process ends first the loop stops at once, so the
    // caller fails quickly instead of sitting out the time limit.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000 && p.state() == QProcess::Running) {
        // Any entry will do as the sign, because the callers pass a fresh temporary directory that
        // is empty until the demo writes.
        if (!entries(dir).isEmpty()) return true;
        QThread::msleep(10);
    }
    return false;
}

// A run long enough to be caught in the middle.
const QStringList kLongRun = {"--sites", "150", "--days", "10", "--password", "demo1234"};

struct BadOptions {
    QStringList flags;
    const char* named;  // what the message must mention
};

TEST(BalanceDbDemo, BadOptionsAreRefusedInWordsBeforeAnyFileIsMade) {
    // The values fail in different ways: 12abc begins with a valid number, 99999999999 is beyond a
    // 32-bit int (2147483647), 2026-02-30 has the right shape but is no day, and a lone --sites
    // has no value. The last case puts a valid option before the unknown one.
    const BadOptions cases[] = {
        {{"--sites", "5"}, "--sites"},
        {{"--sites", "abc"}, "--sites"},
        {{"--sites", "12abc"}, "--sites"},
        {{"--sites", "99999999999"}, "--sites"},
        {{"--days", "0"}, "--days"},
        {{"--seed", "-1"}, "--seed"},
        {{"--today", "2026-02-30"}, "--today"},
        {{"--today", "5.3.2026"}, "--today"},
        {{"--password", ""}, "--password"},
        {{"--sites"}, "--sites"},
        {{"--days", "3", "--bogus", "1"}, "--bogus"},
    };
    for (const BadOptions& c : cases) {
        // A new directory for each case, so that a file left by one cannot be blamed on the next.
        QTemporaryDir dir;
        const QString target = dir.filePath("demo.db");
        const CommandRun run = balanceDb(QStringList{"demo", target} + c.flags);
        const std::string what = c.flags.join(' ').toStdString();
        EXPECT_NE(run.status, 0) << what;
        EXPECT_TRUE(run.err.contains(c.named)) << what << ": " << run.err.toStdString();
        // "stoi" is what libstdc++ puts in the exception text of a failed std::stoi; the user must
        // get a sentence about the option instead.
        EXPECT_FALSE(run.err.contains("stoi")) << what;
        EXPECT_TRUE(run.out.isEmpty()) << what;
        EXPECT_EQ(entries(dir.path()), QStringList()) << what;
    }
}

TEST(BalanceDbDemo, AnExistingFileIsNeverReplaced) {
    QTemporaryDir dir;
    const QString target = dir.filePath("demo.db");
    {
        // The block closes the file, so its bytes are on disk before the command looks at the
        // target.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone's data");
    }
    const CommandRun run = balanceDb({"demo", target, "--sites", "10", "--days", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("already exists")) << run.err.toStdString();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("someone's data"));
    // Also shows that the refused run left no staged file beside the target.
    EXPECT_EQ(entries(dir.path()), QStringList{"demo.db"});
}

TEST(BalanceDbDemo, ASignalMidRunLeavesNoFile) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        QTemporaryDir dir;
        const QString target = dir.filePath("demo.db");
        QProcess p;
        p.start(QStringLiteral(BALANCE_DB_PATH), QStringList{"demo", target} + kLongRun);
        ASSERT_TRUE(p.waitForStarted(5000));
        ASSERT_TRUE(waitForStagedFile(dir.path(), p)) << "signal " << sig;
        QThread::msleep(300);  // well inside the run: the database is open and being written
        // A signal sent after the demo had finished would prove nothing about cleaning up, so the
        // run must still be going here.
        ASSERT_EQ(p.state(), QProcess::Running) << "the demo ended before the signal: make kLongRun longer";
        ::kill(static_cast<pid_t>(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(20000));
        // On Unix, Qt reports CrashExit for a process killed by a signal. A handler that cleaned
        // up and then called exit() would fail here.
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << "the signal still ends the process, signal " << sig;
        EXPECT_EQ(entries(dir.path()), QStringList()) << "signal " << sig;
    }
}

TEST(BalanceDbDemo, ATargetThatAppearsMeanwhileIsKeptAndTheRunRemovesItsOwnFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath("demo.db");
    QProcess p;
    p.start(QStringLiteral(BALANCE_DB_PATH), QStringList{"demo", target} + kLongRun);
    ASSERT_TRUE(p.waitForStarted(5000));
    ASSERT_TRUE(waitForStagedFile(dir.path(), p));
    {
        // The target did not exist when the demo started, so its check at the start has passed.
        // Only a second check, when the finished file is put in place, can notice this one.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("written meanwhile");
    }
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("appeared"));
    // Nothing may look like success, such as the password line that a finished run prints.
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("written meanwhile"));
    EXPECT_EQ(entries(dir.path()), QStringList{"demo.db"});
}

TEST(BalanceDbDemo, ASuccessfulRunLeavesExactlyTheFinishedDatabase) {
    QTemporaryDir dir;
    const QString target = dir.filePath("demo.db");
    const CommandRun run = balanceDb({"demo", target, "--sites", "10", "--days", "2", "--password", "demo1234"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("password: demo1234"));
    // Must come before plain.db is made below, which would be a second entry.
    EXPECT_EQ(entries(dir.path()), QStringList{"demo.db"});
    const CommandRun verify = balanceDb({"verify", target});
    EXPECT_EQ(verify.status, 0) << verify.out.toStdString();
    const CommandRun sites = balanceDb({"sql", target, "select count(*) as n from tab_site where type = '网点'"});
    EXPECT_EQ(sites.status, 0);
    // The header is the alias in upper case, so this exact text would mean a count of zero.
    EXPECT_NE(sites.out, QByteArray("N\n0\n"));
    ASSERT_EQ(balanceDb({"init", dir.filePath("plain.db")}).status, 0);
    // Comparing with a file from init, made under the same umask, avoids fixing one mode in the
    // test.
    EXPECT_EQ(QFile::permissions(target), QFile::permissions(dir.filePath("plain.db")))
        << "the mode a new database gets, not a temporary file's";
}

}  // namespace
