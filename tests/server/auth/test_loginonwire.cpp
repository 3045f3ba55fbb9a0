// The employee login as a client asks it: through the server core in-process (an embedded session) and
// through a real balance-server over TCP, both deciding on the same database file.
#include "bauth/passwordrecord.h"

#include "bsrv/embeddedsession.h"
#include "bstore/database.h"

#include <platform/socketconnection.h>

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Opens the server to a client program and is separate from the employees' passwords. The server
// gets it through its environment and each SocketConnection through setLoginPassword; the two must
// match.
const QString kServicePassword = QStringLiteral("svc-pw-1");

// Fixture with one database file holding the employee E1. The server process runs only in tests
// that start it; others open the same file in-process, so both ways of asking can be compared on
// the same stored state.
class LoginOnWireTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("wire.db");
        // A local connection, closed when SetUp returns, so the server or session opens a file
        // nobody else is holding.
        bstore::Database db(path.toStdString());
        db.init();
        const std::string record = bauth::PasswordRecord::make("secret", 300).toStdString();
        db.exec(
            "INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE, USER_TYPE, "
            "PASSWORD_HASH, BL_OPEN) VALUES ('E1', '张三', '网点A', '财务', '2', '" +
            record + "', 1)");
    }

    // A balance-server on a free loopback port; its address, or "" when it did not start.
    QString startServer() {
        // Starts from the system environment, so the child keeps the variables it needs to run and
        // gets the service password on top.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BALANCE_LOGIN_PASSWORD", kServicePassword);
        server.setProcessEnvironment(env);
        // Port 0 lets the system pick a free port; the real number is read from the server's
        // output.
        server.start(QStringLiteral(BALANCE_SERVER_PATH), {"--db", path, "--port", "0"});
        if (!server.waitForStarted(5000)) return QString();
        // The line may arrive in pieces, so reading goes on until a line break. A wait that fails,
        // by the 10 second limit or because the process ended, also ends the loop.
        QByteArray out;
        while (!out.contains('\n') && server.waitForReadyRead(10000)) out += server.readAllStandardOutput();
        // The port is what follows the last colon: output ending in ":54321" and a line break
        // gives 54321 after trimming.
        const qsizetype colon = out.lastIndexOf(':');
        if (!out.contains("listening on") || colon < 0) return QString();
        return QStringLiteral("tcp://127.0.0.1:") + QString::fromLatin1(out.mid(colon + 1).trimmed());
    }

    // Runs after a failed ASSERT too, so a started server does not outlive its test. It waits for
    // the end so the process is gone before the directory is removed.
    void TearDown() override {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    QTemporaryDir dir;
    QString path;
    QProcess server;
};

TEST_F(LoginOnWireTest, EmbeddedSessionAsksTheInProcessServer) {
    const auto session = bsrv::EmbeddedSession::open(path);
    // Used through the RemoteServer interface, so the call does not depend on the session being
    // in-process.
    platform::RemoteServer& c = *session;
    const platform::EmployeeLogin ok = c.loginEmployee("网点A", "E1", "secret");
    ASSERT_TRUE(ok.accepted) << ok.message.toStdString();
    EXPECT_EQ(ok.name, "张三");
    EXPECT_EQ(ok.site, "网点A");
    EXPECT_EQ(ok.userType, "2");
    EXPECT_EQ(ok.type, "财务");

    const platform::EmployeeLogin wrong = c.loginEmployee("网点A", "E1", "Secret");
    EXPECT_FALSE(wrong.accepted);
    EXPECT_TRUE(wrong.name.isEmpty());
    // No options are set here, so the server's own lock time of 15 minutes shows in the text; one
    // failure out of five leaves four.
    EXPECT_EQ(wrong.message.toStdString(), "密码错误！再错4次将锁定15分钟。");
}

TEST_F(LoginOnWireTest, TcpServerDecidesAndCountsInTheSameFile) {
    const QString url = startServer();
    ASSERT_FALSE(url.isEmpty()) << server.readAllStandardError().toStdString();
    platform::SocketConnection tcp;
    // Set before open, so that it is there when the connection is made.
    tcp.setLoginPassword(kServicePassword);
    tcp.open(url);

    const platform::EmployeeLogin ok = tcp.loginEmployee("网点A", "E1", "secret");
    ASSERT_TRUE(ok.accepted) << ok.message.toStdString();
    EXPECT_EQ(ok.code, "E1");
    EXPECT_EQ(ok.name, "张三");

    // Neither refusal counts as a wrong password, so the five attempts below form a whole series
    // of their own.
    EXPECT_EQ(tcp.loginEmployee("网点B", "E1", "secret").message.toStdString(), "职员\"E1\"不属于网点\"网点B\"！");
    EXPECT_EQ(tcp.loginEmployee("网点A", "NOBODY", "x").message.toStdString(), "职员编号\"NOBODY\"不存在！");

    platform::EmployeeLogin last;
    // Only the fifth answer is kept; it is the one that sets the lock.
    for (int i = 0; i < 5; ++i) last = tcp.loginEmployee("网点A", "E1", "wrong");
    EXPECT_FALSE(last.accepted);
    EXPECT_TRUE(last.message.startsWith("密码连续错误5次")) << last.message.toStdString();

    // Another client of the same file sees the lock: it is the database's, not the process's.
    const auto embedded = bsrv::EmbeddedSession::open(path);
    const platform::EmployeeLogin locked = embedded->loginEmployee("网点A", "E1", "secret");
    EXPECT_FALSE(locked.accepted);
    EXPECT_TRUE(locked.message.contains("已锁定")) << locked.message.toStdString();

    // What the server keeps for logins is not for its clients: no hash to guess against
    // offline, no count to wipe.
    const platform::RowSet hash = tcp.query("select EMPLOYEE_CODE, PASSWORD_HASH from TAB_EMPLOYEE");
    ASSERT_EQ(hash.rows.size(), 1);
    EXPECT_TRUE(hash.rows[0][1].isNull());
    EXPECT_THROW(tcp.execute("delete from TAB_EMPLOYEE_LOGIN_FAIL"), platform::RemoteError);
    EXPECT_THROW(tcp.query("select * from TAB_EMPLOYEE_LOGIN_FAIL"), platform::RemoteError);
    EXPECT_THROW(tcp.execute("update TAB_EMPLOYEE set PASSWORD_HASH='x' where EMPLOYEE_CODE='E1'"),
                 platform::RemoteError);
    // Still refused with the right password: the attempts above neither cleared the count nor
    // lifted the lock.
    EXPECT_FALSE(embedded->loginEmployee("网点A", "E1", "secret").accepted);

    // The connection keeps working after refusals.
    EXPECT_EQ(tcp.query("select count(*) from TAB_EMPLOYEE").rows.value(0).value(0).toLongLong(), 1);
}

}  // namespace

namespace {

// The settled failure count of an employee in the server's login file.
int settledFailures(const QString& settlementPath, const char* code) {
    // The counts are in a file of their own beside the settlement file, named with "-logins" at
    // the end. It is opened read-only, so this check cannot create or change it.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((settlementPath + "-logins").toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails, so it is closed here too. -1 keeps
        // this case apart from 0, which stands for no row.
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt* s = nullptr;
    // Takes the pending attempts out of the count: FAIL_COUNT 7 with PENDING_COUNT 2 gives 5
    // settled failures.
    sqlite3_prepare_v2(db, "SELECT FAIL_COUNT - PENDING_COUNT FROM TAB_EMPLOYEE_LOGIN_FAIL WHERE EMPLOYEE_CODE = ?1",
                       -1, &s, nullptr);
    sqlite3_bind_text(s, 1, code, -1, SQLITE_STATIC);
    const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : 0;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

}  // namespace

TEST_F(LoginOnWireTest, FortyEightSimultaneousGuessesOverTcpGetFiveChecks) {
    const QString url = startServer();
    ASSERT_FALSE(url.isEmpty()) << server.readAllStandardError().toStdString();
    constexpr int kClients = 48;
    std::vector<std::unique_ptr<platform::SocketConnection>> clients;
    // The connections are opened one by one before any thread starts, so only the login requests
    // race.
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<platform::SocketConnection>());
        clients.back()->setLoginPassword(kServicePassword);
        clients.back()->open(url);
    }
    std::vector<platform::EmployeeLogin> answers(kClients);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < kClients) std::this_thread::yield();
            // The last client alone has the right password; the other 47 guess. Each thread writes
            // its own element of answers.
            answers[size_t(i)] =
                clients[size_t(i)]->loginEmployee("网点A", "E1", i == kClients - 1 ? "secret" : "guess");
        });
    for (auto& t : threads) t.join();
    int checked = 0;
    for (const platform::EmployeeLogin& a : answers) {
        // The answer is judged by its text: accepted, a wrong password, or the failure that set
        // the lock mean that the password was compared.
        const bool wasChecked = a.accepted || a.message.startsWith("密码错误") || a.message.startsWith("密码连续错误");
        checked += wasChecked;
        if (!wasChecked) {
            EXPECT_TRUE(a.message.contains("锁定") || a.message.contains("稍后") || a.message.contains("频繁"))
                << a.message.toStdString();
        }
    }
    // A lower bound and not exactly five, since attempts may also be turned away for coming too
    // often.
    EXPECT_GE(checked, 1);
    // The bound of ten is four guesses before the right password, the right password itself, and
    // five guesses after it.
    if (answers.back().accepted) {
        // The right password ended the series it was checked in (at most four guesses with it);
        // guesses admitted after it start a new series of at most five.
        EXPECT_LE(checked, 10);
    } else {
        EXPECT_LE(checked, 5);
        // The guesses took the checks: exactly as many failures as checks, and locked.
        EXPECT_EQ(settledFailures(path, "E1"), checked);
    }
}

TEST_F(LoginOnWireTest, WrongPasswordsCountWhileAnotherClientHoldsAWriteTransaction) {
    {
        // the holder's own employee: a session writes only after its employee login
        bstore::Database db(path.toStdString());
        const std::string record = bauth::PasswordRecord::make("secret", 300).toStdString();
        db.exec(
            "INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE, USER_TYPE, "
            "PASSWORD_HASH, BL_OPEN) VALUES ('E2', '李四', '网点A', '财务', '2', '" +
            record + "', 1)");
    }
    const QString url = startServer();
    ASSERT_FALSE(url.isEmpty()) << server.readAllStandardError().toStdString();
    // Two connections, because the transaction and the guesses must belong to different sessions.
    platform::SocketConnection holder, guesser;
    holder.setLoginPassword(kServicePassword);
    guesser.setLoginPassword(kServicePassword);
    holder.open(url);
    guesser.open(url);
    ASSERT_TRUE(holder.loginEmployee("网点A", "E2", "secret").accepted);
    holder.StartTransaction();
    // The insert makes the transaction a writing one, which stays open during all the guesses
    // below.
    holder.execute("insert into TAB_SITE (SITE_NAME) values ('网点Z')");
    for (int i = 1; i <= 4; ++i) {
        const platform::EmployeeLogin r = guesser.loginEmployee("网点A", "E1", "guess");
        // Counts down from 4 to 1. A failure that went uncounted while the holder writes would
        // repeat a number.
        EXPECT_EQ(r.message.toStdString(), "密码错误！再错" + std::to_string(5 - i) + "次将锁定15分钟。");
    }
    EXPECT_TRUE(guesser.loginEmployee("网点A", "E1", "guess").message.startsWith("密码连续错误5次"));
    EXPECT_FALSE(guesser.loginEmployee("网点A", "E1", "secret").accepted);
    holder.Rollback();
    // Read after the rollback: the five failures are not part of the holder's transaction and must
    // outlast it.
    EXPECT_EQ(settledFailures(path, "E1"), 5);
}

namespace {

// A free loopback port for a server that must come back on the same address.
quint16 freePort() {
    // Port 0 makes the system choose. The probe is closed on return, which frees the port for the
    // server.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The forced change as the client makes it: the given password opens nothing, the change is the
// login, and a connection opened again after the server came back logs in with the new password.
TEST_F(LoginOnWireTest, TheForcedChangeIsTheLoginAndAReconnectUsesTheNewPassword) {
    {
        bstore::Database db(path.toStdString());
        db.exec("UPDATE TAB_EMPLOYEE SET BL_CHANGE_PASSWORD = 1 WHERE EMPLOYEE_CODE = 'E1'");
    }
    // Fixed once for both starts. With startServer's port 0 the restarted server could come up
    // elsewhere and the open connection would not find it.
    const quint16 port = freePort();
    // Called twice on the same QProcess, so the first server must have ended before the second
    // call. True means the server has announced that it is listening.
    const auto start = [&] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BALANCE_LOGIN_PASSWORD", kServicePassword);
        server.setProcessEnvironment(env);
        server.start(QStringLiteral(BALANCE_SERVER_PATH), {"--db", path, "--port", QString::number(port)});
        QByteArray out;
        while (!out.contains('\n') && server.waitForReadyRead(10000)) out += server.readAllStandardOutput();
        return out.contains("listening on");
    };
    ASSERT_TRUE(start()) << server.readAllStandardError().toStdString();
    platform::SocketConnection tcp;
    tcp.setLoginPassword(kServicePassword);
    tcp.open(QStringLiteral("tcp://127.0.0.1:%1").arg(port));

    const platform::EmployeeLogin given = tcp.loginEmployee("网点A", "E1", "secret");
    EXPECT_FALSE(given.accepted);
    EXPECT_TRUE(given.mustChangePassword);
    // Knowing the given password is not enough to read data: the session stays closed until the
    // change is made.
    EXPECT_THROW(tcp.query("select count(*) from TAB_SITE"), platform::RemoteError);

    const platform::EmployeeLogin weak = tcp.changePassword("网点A", "E1", "secret", "e1");
    EXPECT_FALSE(weak.accepted);
    EXPECT_TRUE(weak.message.contains("至少要有 8 个字符")) << weak.message.toStdString();
    EXPECT_TRUE(weak.mustChangePassword) << "the old one was right: a new one is still to be chosen";
    // With a wrong old password the answer must not reveal that a change is due.
    EXPECT_FALSE(tcp.changePassword("网点A", "E1", "not-it", "my-own-secret").mustChangePassword);
    const platform::EmployeeLogin changed = tcp.changePassword("网点A", "E1", "secret", "my-own-secret");
    ASSERT_TRUE(changed.accepted) << changed.message.toStdString();
    EXPECT_EQ(changed.name, "张三");
    EXPECT_FALSE(changed.mustChangePassword);
    // The same connection may now query without a loginEmployee call, so the change served as the
    // login.
    EXPECT_EQ(tcp.query("select count(*) from TAB_EMPLOYEE").rows.value(0).value(0).toLongLong(), 1);

    server.kill();
    // Waits for the process to end, so the port and the database file are released before the new
    // server takes them.
    server.waitForFinished(5000);
    ASSERT_TRUE(start()) << server.readAllStandardError().toStdString();
    // No login is made here by the test. The connection has to reconnect and log in by itself, and
    // that works only if it kept the new password in place of the old one.
    EXPECT_EQ(tcp.query("select count(*) from TAB_EMPLOYEE").rows.value(0).value(0).toLongLong(), 1);

    // The in-process server decides the same on the same file.
    const auto embedded = bsrv::EmbeddedSession::open(path);
    // The old password is refused by a server that took no part in the change, so the change is in
    // the file and not in the memory of the TCP server.
    EXPECT_FALSE(embedded->loginEmployee("网点A", "E1", "secret").accepted);
    const platform::EmployeeLogin own = embedded->loginEmployee("网点A", "E1", "my-own-secret");
    EXPECT_TRUE(own.accepted) << own.message.toStdString();
    EXPECT_FALSE(own.mustChangePassword);
}

}  // namespace
