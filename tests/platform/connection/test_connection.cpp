// The two servers a data set talks to on a real database file: the server core in this
// process (an embedded session) and a balance-server process on loopback through the
// socket connection (tcp://), with the client data set on top.
#include <gtest/gtest.h>

#include <QTextStream>

#include "bsrv/embeddedsession.h"
#include "platform/clientdataset.h"
#include "platform/rowsetprinter.h"
#include "platform/socketconnection.h"
#include "serverprocess.h"
#include "testdatabase.h"

using platform::RemoteError;

namespace {

// Checks the RemoteServer interface with the same tests in process and over a socket: applying a
// data set's changes, transactions, server time, and printing statement results. SetUp picks the
// connection by the test parameter, and the tests reach it through conn(), mostly checking the
// outcome through db instead. Two plain tests at the end need no server, because they cover how
// the socket connection refuses or fails to open.
enum class Mode { Embedded, Tcp };

class ConnectionTest : public ::testing::TestWithParam<Mode> {
protected:
    // A failed ASSERT here ends SetUp, and GoogleTest then skips the test body, so conn() is not
    // called on an empty session.
    void SetUp() override {
        if (GetParam() == Mode::Tcp) {
            server = std::make_unique<ServerProcess>(db.path());
            ASSERT_NE(server->port(), 0);
            auto socket = std::make_unique<platform::SocketConnection>();
            socket->setLoginPassword(kTestPassword);
            socket->open(server->url());
            loginEmployee(*socket);
            session = std::move(socket);
        } else {
            session = bsrv::EmbeddedSession::open(db.path());
        }
    }
    // session is declared after server so that it is destroyed first, while the server process and
    // the database still exist.
    TestDatabase db;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<platform::RemoteServer> session;
    platform::RemoteServer& conn() { return *session; }
};

void appendDetail(platform::ClientDataSet& cds, const QString& guid, const QString& site, double money) {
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

TEST_P(ConnectionTest, RefusedSecondOfThreeInsertsStaysPendingAlone) {
    platform::ClientDataSet cds;
    cds.setRemoteServer(&conn());
    // where 1=0 loads no rows but still delivers the columns, so the data set starts empty with
    // the fields appendDetail fills in.
    cds.setCommandText(
        "select GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, "
        "CENTER_NAME, SITE_NAME, BL_CONFIRM from TAB_BALANCE_DETAIL where 1=0");
    cds.open();
    appendDetail(cds, "C1", "网点1", 100);
    appendDetail(cds, "C2", "网点9", 50);  // no account: the ledger refuses it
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
    // The loop keeps the last changed row, which is the right one because exactly one change was
    // asserted above. If it finds none, -1 fails the next assertion before valueAt can use it as
    // an index.
    int pending = -1;
    for (int row = 0; row < cds.recordCount(); ++row)
        if (cds.updateStatusAt(row) != platform::UpdateStatus::Unmodified) pending = row;
    ASSERT_GE(pending, 0);
    EXPECT_EQ(cds.valueAt(pending, cds.fieldIndex("GUID")).toString(), "C2");

    // Re-read through the same connection: the ledger's booking is there.
    platform::ClientDataSet check;
    // A second data set is used because cds holds only its own detail rows. The 100 is C1 alone:
    // C2 was refused and C3 belongs to 网点2.
    check.setRemoteServer(&conn());
    check.setCommandText("select CONFIRM_MONEY from TAB_BALANCE_ACCOUNT where SITE_NAME = '网点1'");
    check.open();
    EXPECT_DOUBLE_EQ(check.asFloat("CONFIRM_MONEY"), 100.0);
}

TEST_P(ConnectionTest, ModifyThroughTheDataSetWritesBack) {
    conn().execute(detailInsert("M1", "网点1", 10, 0), 0);
    platform::ClientDataSet cds;
    cds.setRemoteServer(&conn());
    // M1 was inserted unconfirmed. BALANCE_ORDER is not selected, so the 1 checked at the end
    // cannot come from the data set: it is assigned when the update to BL_CONFIRM books the row.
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
    EXPECT_EQ(db.scalar("SELECT REMARK || '/' || BALANCE_ORDER FROM TAB_BALANCE_DETAIL WHERE GUID = 'M1'"), "已确认/1");
}

TEST_P(ConnectionTest, TransactionsAndServerTime) {
    conn().startTransaction();
    EXPECT_TRUE(conn().inTransaction());
    conn().execute(detailInsert("T1", "网点1", 1), 0);
    conn().execute(detailInsert("T2", "网点1", 2), 0);
    conn().rollback();
    EXPECT_FALSE(conn().inTransaction());
    // Both inserts must be gone, not just the last. The later count of 1 is then T3 alone.
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 0);
    conn().startTransaction();
    conn().execute(detailInsert("T3", "网点1", 3), 0);
    conn().commit();
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 1);
    // abs() accepts a clock difference in either direction, and the five seconds leave room for a
    // slow call.
    EXPECT_LE(std::abs(conn().serverTime().secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_THROW(conn().execute("create table X (A number)", 0), RemoteError);
}

TEST_P(ConnectionTest, PrintsStatementsLikeBalanceDb) {
    QString out, err;
    QTextStream o(&out), e(&err);
    // The two inserts print nothing, so the output starts with the header of the select. As
    // doubles 0.1 + 0.2 gives 0.30000000000000004, so the expected 0.3 also checks that the sum is
    // rounded on its way to the text. The empty REMARK still gets its tab.
    const int rc = platform::RowSetPrinter::runStatements(
        conn(),
        {detailInsert("P1", "网点1", 0.1), detailInsert("P2", "网点1", 0.2),
         "select SITE_NAME, CONFIRM_MONEY, START_DATE, REMARK from TAB_BALANCE_ACCOUNT order by SITE_NAME"},
        o, e);
    EXPECT_EQ(rc, 0) << err.toStdString();
    EXPECT_EQ(out.toStdString(),
              "SITE_NAME\tCONFIRM_MONEY\tSTART_DATE\tREMARK\n"
              "网点1\t0.3\t2026-01-01 00:00:00\t\n"
              "网点2\t0\t2026-01-01 00:00:00\t\n");
    out.clear();
    err.clear();
    // The second statement is valid and would print a header and a row if it were reached, so an
    // empty out proves that the run stopped at the first.
    EXPECT_EQ(platform::RowSetPrinter::runStatements(conn(), {"select * from NOPE", "select 1 from dual"}, o, e), 1);
    EXPECT_TRUE(out.isEmpty()) << "nothing after the failing statement runs";
    EXPECT_FALSE(err.isEmpty());
}

// The lambda gives the tests readable endings, Embedded or Tcp, in place of the index 0 or 1.
// GoogleTest requires these names to be unique.
INSTANTIATE_TEST_SUITE_P(Modes, ConnectionTest, ::testing::Values(Mode::Embedded, Mode::Tcp),
                         [](const auto& p) { return p.param == Mode::Embedded ? "Embedded" : "Tcp"; });

// Embedded mode is not the socket connection's: it refuses the target instead of opening a
// core behind the caller's back.
TEST(TcpConnection, RefusesAnEmbeddedTarget) {
    // The path belongs to a real database, so the refusal is about the kind of target and not
    // about a missing file.
    TestDatabase db;
    platform::SocketConnection c;
    try {
        c.open("embedded:" + db.path());
        FAIL() << "the socket connection opened a database file";
    } catch (const RemoteError& e) {
        EXPECT_NE(std::string(e.what()).find("tcp://"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(c.connected());
    // After the refused open, a query has to throw as well, not return an empty result.
    EXPECT_THROW(c.query("select 1 from dual"), RemoteError);
}

TEST(TcpConnection, UnreachableServerFailsClearly) {
    platform::SocketConnection c;
    // open() without an argument takes its target from these two settings, and the error must show
    // them joined as host:port.
    c.setServerName("127.0.0.1");
    c.setPort(1);  // nothing listens there
    try {
        c.open();
        FAIL();
    } catch (const RemoteError& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:1"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(c.connected());
}

}  // namespace
