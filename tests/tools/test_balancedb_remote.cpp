// `balance-db sql --server` prints exactly what `balance-db sql FILE` prints (rows, row counts,
// errors), takes its password from the environment or balance-server's configuration file, and a
// wrong password is refused with status 1. Tables the server keeps are refused through the server
// but stay the administrator's to change on the file.
#include "serverprocess.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct CommandRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// With password empty, BALANCE_LOGIN_PASSWORD is not set at all.
CommandRun balanceDb(const QStringList& args, const QString& password = kTestPassword)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("BALANCE_LOGIN_PASSWORD");
    env.remove("BALANCE_LOGIN_USER");
    if (!password.isEmpty())
        env.insert("BALANCE_LOGIN_PASSWORD", password);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BALANCE_DB_PATH), args);
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

class RemoteSql : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db = dir.filePath("remote.db");
        ASSERT_EQ(balanceDb({"init", db}).status, 0);
        const CommandRun seed = balanceDb({"sql", db,
                                    "insert into tab_site(site_name,type) values('上海','网点')",
                                    "insert into tab_site(site_name,type) values('O''Neil','中心')"});
        ASSERT_EQ(seed.status, 0) << seed.err.toStdString();
    }
    QTemporaryDir dir;
    QString db;
};

TEST_F(RemoteSql, PrintsWhatTheFileModePrints)
{
    const QString query = "select site_name, type, nvl('', 'x') as filler, 1+2 as n, 0.1+0.2 as m "
                          "from tab_site order by site_name";
    const CommandRun local = balanceDb({"sql", db, query});
    ASSERT_EQ(local.status, 0) << local.err.toStdString();
    ServerProcess server(db);
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    const CommandRun remote = balanceDb({"sql", "--server", server.url(), query});
    EXPECT_EQ(remote.status, 0) << remote.err.toStdString();
    EXPECT_EQ(remote.out, local.out);
    EXPECT_TRUE(local.out.contains("O'Neil\t中心\tx\t3\t0.3"));
}

TEST_F(RemoteSql, WrongPasswordAndBadStatementsFail)
{
    ServerProcess server(db);
    ASSERT_NE(server.port(), 0);
    const CommandRun refused = balanceDb({"sql", "--server", server.url(), "select 1 from dual"}, "wrong");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.isEmpty());
    EXPECT_FALSE(refused.err.isEmpty());
    const CommandRun ddl = balanceDb({"sql", "--server", server.url(), "drop table tab_site"});
    EXPECT_EQ(ddl.status, 1);
    const CommandRun still = balanceDb({"sql", db, "select count(*) as c from tab_site"});
    EXPECT_EQ(still.out, QByteArray("C\n2\n"));
}

// A database file is not a server: the command points to the file mode and opens nothing.
TEST_F(RemoteSql, AnEmbeddedTargetPointsToTheFileMode)
{
    const CommandRun run = balanceDb({"sql", "--server", "embedded:" + db, "delete from tab_site"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("balance-db sql FILE")) << run.err.toStdString();
    EXPECT_EQ(balanceDb({"sql", db, "select count(*) as c from tab_site"}).out, QByteArray("C\n2\n"));
}

TEST_F(RemoteSql, RowCountsAndErrorsPrintAsInFileMode)
{
    ServerProcess server(db);
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    struct Case {
        QString statement;
        QByteArray err;
    };
    // Each runs on the file first, then through the server, against the same state.
    const Case cases[] = {
        {"insert into tab_site(site_name,type) values('北京','网点')", "1 row affected\n"},
        {"update tab_site set type = type", "3 rows affected\n"},
        {"delete from tab_site where site_name = 'none'", "0 rows affected\n"},
    };
    for (const Case& c : cases) {
        const CommandRun local = balanceDb({"sql", db, c.statement});
        EXPECT_EQ(local.status, 0) << local.err.toStdString();
        EXPECT_EQ(local.err, c.err) << c.statement.toStdString();
        if (c.statement.startsWith("insert"))
            ASSERT_EQ(balanceDb({"sql", db, "delete from tab_site where site_name = '北京'"}).status, 0);
        const CommandRun remote = balanceDb({"sql", "--server", server.url(), c.statement});
        EXPECT_EQ(remote.status, 0) << remote.err.toStdString();
        EXPECT_EQ(remote.err, c.err) << c.statement.toStdString();
        EXPECT_TRUE(remote.out.isEmpty());
    }
    // The first error ends the run, printed as file mode prints it; the statement after it never runs.
    const QStringList failing = {"select * from no_such_table", "insert into tab_site(site_name) values('后')"};
    const CommandRun local = balanceDb(QStringList{"sql", db} + failing);
    const CommandRun remote = balanceDb(QStringList{"sql", "--server", server.url()} + failing);
    EXPECT_EQ(local.status, 1);
    EXPECT_EQ(remote.status, 1);
    EXPECT_TRUE(local.err.startsWith("balance-db sql: ")) << local.err.toStdString();
    EXPECT_EQ(remote.err, local.err);
    EXPECT_EQ(balanceDb({"sql", db, "select count(*) as c from tab_site"}).out, QByteArray("C\n3\n"));
}

TEST_F(RemoteSql, PasswordFromTheEnvironmentElseFromTheServersConfigurationFile)
{
    ServerProcess server(db);
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    auto writeConfig = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const QString good = writeConfig("good.ini", "[server]\nport=8866\n[login]\nuser=ST\npassword=" +
                                                    kTestPassword.toUtf8() + "\n");
    const QString wrong = writeConfig("wrong.ini", "[login]\npassword=not-it\n");
    const QString none = writeConfig("none.ini", "[server]\nport=8866\n");
    const QString query = "select count(*) as c from tab_site";

    const CommandRun fromFile = balanceDb({"sql", "--server", server.url(), "--config", good, query}, {});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err.toStdString();
    EXPECT_EQ(fromFile.out, QByteArray("C\n2\n"));
    const CommandRun envWins = balanceDb({"sql", "--server", server.url(), "--config", wrong, "--user", "ST", query});
    EXPECT_EQ(envWins.status, 0) << envWins.err.toStdString();
    const CommandRun wrongInFile = balanceDb({"sql", "--server", server.url(), "--config", wrong, query}, {});
    EXPECT_EQ(wrongInFile.status, 1);
    EXPECT_TRUE(wrongInFile.out.isEmpty());

    // Without any password nothing is sent, and the message says where one comes from.
    for (const QStringList& args : {QStringList{"sql", "--server", server.url(), query},
                                    QStringList{"sql", "--server", server.url(), "--config", none, query}}) {
        const CommandRun missing = balanceDb(args, {});
        EXPECT_EQ(missing.status, 1);
        EXPECT_TRUE(missing.err.startsWith("balance-db sql: no login password")) << missing.err.toStdString();
        EXPECT_TRUE(missing.err.contains("BALANCE_LOGIN_PASSWORD")) << missing.err.toStdString();
    }
    const CommandRun unreadable =
        balanceDb({"sql", "--server", server.url(), "--config", dir.filePath("absent.ini"), query}, {});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_TRUE(unreadable.err.contains("absent.ini")) << unreadable.err.toStdString();
}

TEST_F(RemoteSql, ServerTablesAreRefusedThroughTheServerButNotOnTheFile)
{
    ServerProcess server(db);
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    const QString reset = "update ora_sequences set value = 0";
    const CommandRun refused = balanceDb({"sql", "--server", server.url(), reset});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("ORA_SEQUENCES cannot be changed from a workstation")) << refused.err.toStdString();
    const CommandRun employee = balanceDb(
        {"sql", "--server", server.url(), "insert into tab_employee (employee_code, employee_name) values ('1', 'x')"});
    EXPECT_EQ(employee.status, 1);
    EXPECT_TRUE(employee.err.contains("TAB_EMPLOYEE cannot be changed from a workstation")) << employee.err.toStdString();
    // The administrator's own command on the file is not the server's client.
    const CommandRun admin = balanceDb({"sql", db, reset});
    EXPECT_EQ(admin.status, 0) << admin.err.toStdString();
    EXPECT_EQ(admin.err, QByteArray("1 row affected\n"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
