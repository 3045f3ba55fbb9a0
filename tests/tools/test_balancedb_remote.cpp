// `balance-db sql --server` prints exactly what `balance-db sql FILE` prints, and a wrong
// password is refused with status 1.
#include "serverprocess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct CommandRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

CommandRun balanceDb(const QStringList& args, const QString& password = kTestPassword)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
