// balance-db on a PostgreSQL connection string, as the administrator runs it.
#include <gtest/gtest.h>

#include <QProcess>
#include <unistd.h>

#include "pgcluster.h"
#include "pgserverdb.h"

namespace {

struct ToolRun {
    int status;
    QString out, err;
};

ToolRun balanceDb(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(BALANCE_DB_PATH), args);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

TEST(PgTools, InitDemoVerifySqlAndExplainOnAConnectionString) {
    PgServerDb empty;  // a schema of the settlement tables, to be refused by init and demo
    const ToolRun again = balanceDb({"init", empty.uri()});
    EXPECT_NE(again.status, 0);

    // a fresh schema: the server's search path names one that does not hold the tables yet
    pgtest::PgCluster::shared().ensureDatabase("balance_tools_test");
    const std::string info = pgtest::PgCluster::shared().connectionString("balance_tools_test");
    auto value = [&](const std::string& key) {
        const size_t at = info.find(key + "=");
        return info.substr(at + key.size() + 1, info.find(' ', at) - at - key.size() - 1);
    };
    const QString base = QString::fromStdString("postgresql://" + value("user") + ":" + value("password") +
                                                "@127.0.0.1:" + value("port") + "/balance_tools_test");
    const QString uri = base + "?options=-csearch_path%3Ddemo" + QString::number(::getpid());
    // the schema named on the search path must exist
    {
        PGconn* c = PQconnectdb(info.c_str());
        PQclear(PQexec(c, ("CREATE SCHEMA IF NOT EXISTS demo" + std::to_string(::getpid())).c_str()));
        PQfinish(c);
    }
    const ToolRun demo = balanceDb({"demo", uri, "--sites", "10", "--days", "3", "--seed", "7"});
    ASSERT_EQ(demo.status, 0) << demo.err.toStdString();
    EXPECT_TRUE(demo.out.contains("accounts")) << demo.out.toStdString();
    EXPECT_FALSE(demo.out.contains(QString::fromStdString(value("password"))));

    const ToolRun verify = balanceDb({"verify", uri});
    EXPECT_EQ(verify.status, 0) << verify.out.toStdString();
    EXPECT_TRUE(verify.out.startsWith("ledger ok: ")) << verify.out.toStdString();

    const ToolRun sql = balanceDb({"sql", uri, "select count(*) N from TAB_BALANCE_ACCOUNT where BL_OPEN = 1"});
    EXPECT_EQ(sql.status, 0) << sql.err.toStdString();
    EXPECT_TRUE(sql.out.startsWith("N\n")) << sql.out.toStdString();

    const ToolRun explain = balanceDb({"explain", uri, "select nvl(REMARK, 'x') from TAB_SITE"});
    EXPECT_TRUE(explain.out.contains("coalesce")) << explain.out.toStdString();

    const ToolRun refused = balanceDb({"sql", uri, "drop table TAB_SITE"});
    EXPECT_NE(refused.status, 0);

    const ToolRun nowhere = balanceDb({"verify", "postgresql://balance:secret-pw@127.0.0.1:1/none"});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_TRUE(nowhere.err.contains("无法连接数据库")) << nowhere.err.toStdString();
    EXPECT_FALSE(nowhere.err.contains("secret-pw"));
    {
        PGconn* c = PQconnectdb(info.c_str());
        PQclear(PQexec(c, ("DROP SCHEMA demo" + std::to_string(::getpid()) + " CASCADE").c_str()));
        PQfinish(c);
    }
}

}  // namespace
