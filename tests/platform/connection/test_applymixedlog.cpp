// One change log holding every kind of change, two of which the server refuses, applied
// through a real connection in both modes: the accepted changes are written, exactly the
// refused ones stay pending, and the error names the first refusal and how many there were.
#include <gtest/gtest.h>

#include "bsrv/embeddedsession.h"
#include "platform/clientdataset.h"
#include "platform/socketconnection.h"
#include "serverprocess.h"
#include "testdatabase.h"

using platform::RemoteError;
using platform::UpdateStatus;

namespace {

// Runs the same tests once against an in-process session and once against a spawned server reached
// by socket. SetUp writes three details through the connection before handing it to the data set,
// so they later load as unmodified rows. The tests queue edits there, send them with applyUpdates,
// and compare what the database holds, read through db, with what the data set still counts as
// changed.
enum class Mode { Embedded, Tcp };

class MixedLog : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        if (GetParam() == Mode::Tcp) {
            server = std::make_unique<ServerProcess>(db.path());
            ASSERT_NE(server->port(), 0);
            auto socket = std::make_unique<platform::SocketConnection>();
            socket->setLoginPassword(kTestPassword);
            socket->open(server->url());
            loginEmployee(*socket);
            // The login has to come before this move: afterwards socket is null and the connection
            // is known only as a RemoteServer.
            conn = std::move(socket);
        } else {
            conn = bsrv::EmbeddedSession::open(db.path());
        }
        // The last argument is the confirm flag: D1 is booked at once, P1 and P2 are not. 网点1
        // therefore starts at 10, not 13, and 网点2 at 0.
        conn->execute(detailInsert("D1", "网点1", 10, 1), 0);
        conn->execute(detailInsert("P1", "网点1", 3, 0), 0);
        conn->execute(detailInsert("P2", "网点2", 4, 0), 0);
        cds.setRemoteServer(conn.get());
    }

    bool locate(const QString& guid) { return cds.locate("GUID", guid); }

    // post() puts the row in the change log; the server sees it at applyUpdates. BL_CONFIRM 1 then
    // makes the ledger book the amount, so the site needs an account.
    void append(const QString& guid, const QString& site, double money) {
        cds.append();
        cds.setValue("GUID", guid);
        cds.setValue("BALANCE_DATE", QDateTime(QDate(2026, 3, 6), QTime(8, 0)));
        cds.setValue("BALANCE_TYPE", QStringLiteral("存款"));
        cds.setValue("BALANCE_CUR_MONEY", money);
        cds.setValue("BALANCE_CONFIRM_MONEY", money);
        cds.setValue("CENTER_NAME", QStringLiteral("中心A"));
        cds.setValue("SITE_NAME", site);
        cds.setValue("BL_CONFIRM", 1);
        cds.post();
    }

    // Members are destroyed in reverse order: cds goes before the connection it points to, the
    // connection before its server process, the database last.
    TestDatabase db;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<platform::RemoteServer> conn;
    platform::ClientDataSet cds;
};

// The changes are queued as accept, refuse, accept, refuse, accept (P1, D1, P2, N1, N2), so a run
// that stopped at a refusal would leave good rows unwritten.
TEST_P(MixedLog, AcceptedChangesAreWrittenAndExactlyTheRefusedOnesStay) {
    cds.setCommandText("select * from tab_balance_detail order by GUID");
    cds.open();
    ASSERT_EQ(cds.recordCount(), 3);

    ASSERT_TRUE(locate("P1"));
    cds.edit();
    cds.setValue("REMARK", QStringLiteral("已核对"));
    cds.post();
    ASSERT_TRUE(locate("D1"));  // a booked detail: its amount is fixed
    cds.edit();
    cds.setValue("BALANCE_CONFIRM_MONEY", 99);
    cds.post();
    ASSERT_TRUE(locate("P2"));
    cds.deleteRecord();
    append("N1", "网点9", 7);  // no account at this center
    append("N2", "网点2", 5);
    ASSERT_EQ(cds.changeCount(), 5);

    try {
        // The 0 must not stop the run at D1: P2, N1 and N2 are still tried, and both refusals come
        // back in one exception.
        cds.applyUpdates(0);
        FAIL() << "two refused changes were not reported";
    } catch (const RemoteError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("已确认的结算明细"), std::string::npos) << "the first refusal comes first: " << msg;
        EXPECT_NE(msg.find("共2条"), std::string::npos) << msg;
    }

    EXPECT_EQ(db.scalar("SELECT REMARK FROM TAB_BALANCE_DETAIL WHERE GUID = 'P1'"), "已核对");
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'P2'"), 0);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'N2' AND BALANCE_ORDER = 1"), 1);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'N1'"), 0);
    EXPECT_EQ(db.scalar("SELECT BALANCE_CONFIRM_MONEY FROM TAB_BALANCE_DETAIL WHERE GUID = 'D1'"), "10");
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点1'"), "10");
    // P2 was never booked, so deleting it takes nothing off: 0 + 5 from N2 = 5.
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点2'"), "5");

    ASSERT_EQ(cds.changeCount(), 2);
    QStringList pending;
    for (int row = 0; row < cds.recordCount(); ++row)
        if (cds.updateStatusAt(row) != UpdateStatus::Unmodified)
            pending << cds.valueAt(row, cds.fieldIndex("GUID")).toString();
    EXPECT_EQ(pending, (QStringList{"D1", "N1"}));
    // updateStatus() and asFloat() read the current row, so the cursor has to be on D1 first.
    ASSERT_TRUE(locate("D1"));
    EXPECT_EQ(cds.updateStatus(), UpdateStatus::Modified);
    EXPECT_DOUBLE_EQ(cds.asFloat("BALANCE_CONFIRM_MONEY"), 99.0) << "the user's edit stays in memory";

    // Undoing the refused edits leaves nothing to send.
    cds.cancelUpdates();
    EXPECT_EQ(cds.changeCount(), 0);
    EXPECT_EQ(cds.applyUpdates(0), 0);
}

TEST_P(MixedLog, OnlyTheUpdateTableIsWrittenAndAChangedKeyFindsItsRowByTheOldOne) {
    // The account form's sub-account list: joined columns ride along but are never written.
    cds.setCommandText(
        "select a.*,b.type as Site_type,b.site_name2 as site_name2 from tab_balance_account a "
        "left join tab_site b on a.site_name=b.site_name where (a.CENTER_NAME='中心A') and a.BL_OPEN=1");
    cds.open();
    ASSERT_EQ(cds.recordCount(), 2);
    ASSERT_TRUE(cds.locate("SITE_NAME", QStringLiteral("网点2")));
    cds.edit();
    cds.setValue("REMARK", QStringLiteral("备注"));
    // Site_type is an alias for b.type in the joined table. The edit is dropped without an error:
    // applyUpdates returns 0 and TAB_SITE keeps 网点.
    cds.setValue("Site_type", QStringLiteral("改过"));
    cds.post();
    EXPECT_EQ(cds.applyUpdates(0), 0);
    EXPECT_EQ(db.scalar("SELECT REMARK FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点2'"), "备注");
    EXPECT_EQ(db.scalar("SELECT TYPE FROM TAB_SITE WHERE SITE_NAME = '网点2'"), "网点");

    // A pending detail whose key the user retyped is found by the key it was loaded with.
    cds.close();
    cds.setCommandText("select GUID, REMARK from tab_balance_detail where GUID = 'P1'");
    cds.open();
    cds.edit();
    // Searching for P1-NEW would match no row. The two counts below show that the row was renamed,
    // not copied.
    cds.setValue("GUID", QStringLiteral("P1-NEW"));
    cds.post();
    EXPECT_EQ(cds.applyUpdates(0), 0);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'P1'"), 0);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'P1-NEW'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, MixedLog, ::testing::Values(Mode::Embedded, Mode::Tcp),
                         [](const auto& p) { return p.param == Mode::Embedded ? "Embedded" : "Tcp"; });

}  // namespace
