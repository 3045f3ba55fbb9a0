// SocketConnection in both of its modes on a real database file: in-process
// (embedded:) and through a balance-server process on loopback (tcp://), with the
// client data set on top.
#include <gtest/gtest.h>

#include <QTextStream>

#include "platform/clientdataset.h"
#include "platform/embeddedserver.h"
#include "platform/rowsetprinter.h"
#include "platform/socketconnection.h"
#include "serverprocess.h"
#include "testdatabase.h"

using platform::RemoteError;

namespace {

enum class Mode { Embedded, Tcp };

class ConnectionTest : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override
    {
        if (GetParam() == Mode::Tcp) {
            server = std::make_unique<ServerProcess>(db.path());
            ASSERT_NE(server->port(), 0);
            url = server->url();
        } else {
            url = "embedded:" + db.path();
        }
        conn.setLoginPassword(kTestPassword);
        conn.open(url);
        if (GetParam() == Mode::Tcp)
            loginEmployee(conn);
    }
    TestDatabase db;
    std::unique_ptr<ServerProcess> server;
    QString url;
    platform::SocketConnection conn;
};

void appendDetail(platform::ClientDataSet& cds, const QString& guid, const QString& site, double money)
{
    cds.append();
    cds.setValue("GUID", guid);
    cds.setValue("BALANCE_DATE", QDateTime(QDate(2026, 3, 5), QTime(9, 30)));
    cds.setValue("BALANCE_TYPE", QStringLiteral("存款"));
    cds.setValue("BALANCE_CUR_MONEY", money);
    cds.setValue("BALANCE_CONFIRM_MONEY", money);
    cds.setValue("CENTER_NAME", QStringLiteral("中心A"));
    cds.setValue("SITE_NAME", site);
    cds.setValue("BL_CONFIRM", 1);
    cds.post();
}

TEST_P(ConnectionTest, RefusedSecondOfThreeInsertsStaysPendingAlone)
{
    platform::ClientDataSet cds;
    cds.setRemoteServer(&conn);
    cds.setCommandText("select GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, "
                       "CENTER_NAME, SITE_NAME, BL_CONFIRM from TAB_BALANCE_DETAIL where 1=0");
    cds.open();
    appendDetail(cds, "C1", "网点1", 100);
    appendDetail(cds, "C2", "网点9", 50); // no account: the ledger refuses it
    appendDetail(cds, "C3", "网点2", 30);
    ASSERT_EQ(cds.changeCount(), 3);
    try {
        cds.applyUpdates(0);
        FAIL() << "a refused row was not reported";
    } catch (const RemoteError& e) {
        EXPECT_NE(std::string(e.what()).find("网点9"), std::string::npos) << e.what();
    }
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID IN ('C1', 'C3')"), 2);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'C2'"), 0);
    ASSERT_EQ(cds.changeCount(), 1);
    int pending = -1;
    for (int row = 0; row < cds.recordCount(); ++row)
        if (cds.updateStatusAt(row) != platform::UpdateStatus::Unmodified)
            pending = row;
    ASSERT_GE(pending, 0);
    EXPECT_EQ(cds.valueAt(pending, cds.fieldIndex("GUID")).toString(), "C2");

    // Re-read through the same connection: the ledger's booking is there.
    platform::ClientDataSet check;
    check.setRemoteServer(&conn);
    check.setCommandText("select CONFIRM_MONEY from TAB_BALANCE_ACCOUNT where SITE_NAME = '网点1'");
    check.open();
    EXPECT_DOUBLE_EQ(check.asFloat("CONFIRM_MONEY"), 100.0);
}

TEST_P(ConnectionTest, ModifyThroughTheDataSetWritesBack)
{
    conn.execute(detailInsert("M1", "网点1", 10, 0));
    platform::ClientDataSet cds;
    cds.setRemoteServer(&conn);
    cds.setCommandText("select GUID, REMARK, BL_CONFIRM, BALANCE_DATE from TAB_BALANCE_DETAIL where GUID = 'M1'");
    cds.open();
    ASSERT_EQ(cds.recordCount(), 1);
    EXPECT_EQ(cds.asDateTime("BALANCE_DATE"), QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    cds.edit();
    cds.setValue("REMARK", QStringLiteral("已确认"));
    cds.setValue("BL_CONFIRM", 1);
    cds.post();
    EXPECT_EQ(cds.applyUpdates(0), 0);
    EXPECT_EQ(cds.changeCount(), 0);
    EXPECT_EQ(db.scalar("SELECT REMARK || '/' || BALANCE_ORDER FROM TAB_BALANCE_DETAIL WHERE GUID = 'M1'"),
              "已确认/1");
}

TEST_P(ConnectionTest, TransactionsAndServerTime)
{
    conn.StartTransaction();
    EXPECT_TRUE(conn.inTransaction());
    conn.execute(detailInsert("T1", "网点1", 1));
    conn.execute(detailInsert("T2", "网点1", 2));
    conn.Rollback();
    EXPECT_FALSE(conn.inTransaction());
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 0);
    conn.StartTransaction();
    conn.execute(detailInsert("T3", "网点1", 3));
    conn.Commit();
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 1);
    EXPECT_LE(std::abs(conn.serverTime().secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_THROW(conn.execute("create table X (A number)"), RemoteError);
}

TEST_P(ConnectionTest, PrintsStatementsLikeBalanceDb)
{
    QString out, err;
    QTextStream o(&out), e(&err);
    const int rc = platform::RowSetPrinter::runStatements(
        conn,
        {detailInsert("P1", "网点1", 0.1), detailInsert("P2", "网点1", 0.2),
         "select SITE_NAME, CONFIRM_MONEY, START_DATE, REMARK from TAB_BALANCE_ACCOUNT order by SITE_NAME"},
        o, e);
    EXPECT_EQ(rc, 0) << err.toStdString();
    EXPECT_EQ(out.toStdString(), "SITE_NAME\tCONFIRM_MONEY\tSTART_DATE\tREMARK\n"
                                 "网点1\t0.3\t2026-01-01 00:00:00\t\n"
                                 "网点2\t0\t2026-01-01 00:00:00\t\n");
    out.clear();
    err.clear();
    EXPECT_EQ(platform::RowSetPrinter::runStatements(conn, {"select * from NOPE", "select 1 from dual"}, o, e), 1);
    EXPECT_TRUE(out.isEmpty()) << "nothing after the failing statement runs";
    EXPECT_FALSE(err.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Modes, ConnectionTest, ::testing::Values(Mode::Embedded, Mode::Tcp),
                         [](const auto& p) { return p.param == Mode::Embedded ? "Embedded" : "Tcp"; });

TEST(EmbeddedConnection, SharesOneCorePerFileAndRefusesMissingFiles)
{
    TestDatabase db;
    platform::SocketConnection a, b;
    a.open("embedded:" + db.path());
    b.open("embedded:" + db.path());
    EXPECT_EQ(platform::EmbeddedServer::coreFor(db.path()), platform::EmbeddedServer::coreFor(db.path()));
    a.execute(detailInsert("E1", "网点1", 1));
    EXPECT_EQ(b.query("select GUID from TAB_BALANCE_DETAIL").rows.at(0).at(0).toString(), "E1");
    // Each connection has its own session: b's transaction is not a's.
    b.startTransaction();
    EXPECT_FALSE(a.inTransaction());
    b.rollback();

    platform::SocketConnection missing;
    try {
        missing.open("embedded:" + db.dir() + "/nope.db");
        FAIL() << "a missing file was opened";
    } catch (const RemoteError& e) {
        EXPECT_NE(std::string(e.what()).find("nope.db"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(missing.connected());
    EXPECT_THROW(missing.query("select 1 from dual"), RemoteError);
    EXPECT_FALSE(QFile::exists(db.dir() + "/nope.db")) << "opening must not create an empty database";
}

TEST(TcpConnection, UnreachableServerFailsClearly)
{
    platform::SocketConnection c;
    c.setServerName("127.0.0.1");
    c.setPort(1); // nothing listens there
    try {
        c.open();
        FAIL();
    } catch (const RemoteError& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:1"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(c.connected());
}

} // namespace
