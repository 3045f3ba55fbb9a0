// Tables that belong to the server, not to the workstations: the employees and their
// login records, and what the ledger keeps (daily sums, day balances, the monthly
// snapshot, the sequence numbers). Client text and change logs cannot write them,
// in a session of the core and over TCP; the ledger, the sequences and the snapshot
// still move them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QThread>
#include <functional>

#include "bauth/employeeauthenticator.h"
#include "bauth/passwordrecord.h"
#include "bsrv/embeddedsession.h"
#include "bsrv/servercore.h"
#include "bsrv/session.h"
#include "bstore/database.h"
#include "bstore/ledger.h"
#include "platform/socketconnection.h"
#include "serverprocess.h"
#include "testdatabase.h"

using platform::RemoteError;

namespace {

constexpr const char* kWorkstation = "cannot be changed from a workstation";

// A password record the client picks for itself: what a takeover would store.
const QString& chosenRecord() {
    static const QString record = bauth::PasswordRecord::make("chosen-pw", 300);
    return record;
}

QString employeeInsert(const QString& record) {
    return QStringLiteral(
               "insert into TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, USER_TYPE, "
               "PASSWORD_HASH, BL_OPEN) values ('100', '张总', '网点1', '1', '%1', 1)")
        .arg(record);
}

// The real database with one employee whose password is "right-pw" and one booked detail.
class ServerTables : public ::testing::Test {
protected:
    ServerTables() {
        bstore::OpenOptions o;
        o.create = false;
        bstore::Database raw(db.path().toStdString(), o);
        raw.exec(employeeInsert(bauth::PasswordRecord::make("right-pw", 300)).toStdString());
        raw.exec(
            "INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
            "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BL_CONFIRM) VALUES ('B1', '2026-03-05 10:00:00', "
            "'存款', 100, 100, '中心A', '网点1', 1)");
        // One wrong password: the server's failure table exists and counts one.
        EXPECT_FALSE(bauth::EmployeeAuthenticator(raw.handle(), {}).login("网点1", "100", "wrong").accepted());
    }
    std::string employeeRow() const {
        return db.scalar(
            "SELECT EMPLOYEE_NAME || '|' || USER_TYPE || '|' || PASSWORD_HASH FROM TAB_EMPLOYEE "
            "WHERE EMPLOYEE_CODE = '100'");
    }
    // Everything the ledger keeps, as one text.
    std::string ledgerState() const {
        return db.scalar(
            "SELECT (SELECT group_concat(BALANCE_CONFIRM_MONEY || '/' || DETAIL_COUNT) FROM TAB_BALANCE_SUM)"
            " || '|' || (SELECT group_concat(BALANCE_CONFIRM_MONEY) FROM TAB_BALANCE_SITEDAY_MONEY)"
            " || '|' || (SELECT count(*) FROM TAB_BALANCE_TIME_SITE)"
            " || '|' || (SELECT group_concat(NAME || '=' || VALUE) FROM ORA_SEQUENCES)");
    }
    std::string ledgerProblems() const {
        bstore::OpenOptions o;
        o.create = false;
        bstore::Database raw(db.path().toStdString(), o);
        std::string problems;
        for (const auto& p : bstore::verifyLedger(raw.handle()).problems) problems += p + "\n";
        return problems;
    }
    TestDatabase db;
};

// The refusal names the table and says why in words, not SQLite's "not authorized".
void expectRefusal(const std::function<void()>& run, const std::string& table, const std::string& what) {
    try {
        run();
        ADD_FAILURE() << "accepted: " << what;
    } catch (const RemoteError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(table), std::string::npos) << what << ": " << message;
        EXPECT_NE(message.find(kWorkstation), std::string::npos) << what << ": " << message;
        EXPECT_NE(message.find("不能在工作站上"), std::string::npos) << what << ": " << message;
    }
}

struct RefusedWrite {
    const char* table;
    const char* sql;
};

const RefusedWrite kEmployeeWrites[] = {
    {"TAB_EMPLOYEE", "delete from TAB_EMPLOYEE where EMPLOYEE_CODE = '100'"},
    {"TAB_EMPLOYEE", "update TAB_EMPLOYEE set PASSWORD_HASH = null where EMPLOYEE_CODE = '100'"},
    {"TAB_EMPLOYEE", "update TAB_EMPLOYEE set USER_TYPE = '2'"},
    {"TAB_EMPLOYEE",
     "insert into TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, BL_OPEN) "
     "values ('101', '新人', '网点1', 1)"},
};

// The failure counts live in a file of their own (the settlement file's name + "-logins"),
// which no session reaches; their table's name is refused all the same.
const char* const kLoginCountWrites[] = {
    "delete from TAB_EMPLOYEE_LOGIN_FAIL",
    "insert into TAB_EMPLOYEE_LOGIN_FAIL (EMPLOYEE_CODE, FAIL_COUNT) values ('100', 0)",
};

const RefusedWrite kLedgerWrites[] = {
    {"TAB_BALANCE_SUM", "update TAB_BALANCE_SUM set BALANCE_CONFIRM_MONEY = 999"},
    {"TAB_BALANCE_SUM", "delete from TAB_BALANCE_SUM"},
    {"TAB_BALANCE_SITEDAY_MONEY", "update TAB_BALANCE_SITEDAY_MONEY set BALANCE_CONFIRM_MONEY = 999"},
    {"TAB_BALANCE_SITEDAY_MONEY", "delete from TAB_BALANCE_SITEDAY_MONEY"},
    {"TAB_BALANCE_TIME_SITE", "insert into TAB_BALANCE_TIME_SITE values (sysdate, '中心A', '网点1', 123456, 123456)"},
    {"ORA_SEQUENCES", "update ORA_SEQUENCES set VALUE = 0"},
    {"ORA_SEQUENCES", "delete from ORA_SEQUENCES"},
    {"ORA_SEQUENCES", "insert into ORA_SEQUENCES (NAME, VALUE) values ('X', 1)"},
};

class ServerTablesInSession : public ServerTables {
protected:
    ServerTablesInSession() : core(db.path(), options()) {}
    static bsrv::CoreOptions options() {
        bsrv::CoreOptions o;
        o.writeWaitMs = 300;
        o.clock = [] { return QDateTime(QDate(2026, 3, 5), QTime(14, 30, 15)); };
        return o;
    }
    bsrv::ServerCore core;
};

TEST_F(ServerTablesInSession, NoClientStatementOrChangeLogTakesOverALogin) {
    auto s = core.openSession();
    std::string before = employeeRow();
    // The takeover: drop the row, put it back with a record of the client's choosing.
    expectRefusal([&] { s->execute("delete from TAB_EMPLOYEE where EMPLOYEE_CODE = '100'", 0); }, "TAB_EMPLOYEE",
                  "delete");
    expectRefusal([&] { s->execute(employeeInsert(chosenRecord()), 0); }, "TAB_EMPLOYEE", "insert");
    for (const RefusedWrite& w : kEmployeeWrites)
        expectRefusal([&] { s->execute(QString::fromUtf8(w.sql), 0); }, w.table, w.sql);
    for (const char* sql : kLoginCountWrites) EXPECT_THROW(s->execute(QString::fromUtf8(sql), 0), RemoteError) << sql;
    EXPECT_EQ(employeeRow(), before);
    {
        sqlite3* logins = nullptr;
        ASSERT_EQ(sqlite3_open_v2((db.path() + "-logins").toUtf8().constData(), &logins, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(logins, "SELECT FAIL_COUNT FROM TAB_EMPLOYEE_LOGIN_FAIL WHERE EMPLOYEE_CODE = '100'", -1, &q,
                           nullptr);
        ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(q, 0), 1);
        sqlite3_finalize(q);
        sqlite3_close(logins);
    }
    EXPECT_FALSE(s->loginEmployee("网点1", "100", "chosen-pw").accepted);
    EXPECT_TRUE(s->loginEmployee("网点1", "100", "right-pw").accepted);
    // That login rewrote the record made with few iterations; the server's own write.
    EXPECT_NE(employeeRow(), before);
    before = employeeRow();

    // A change log on TAB_EMPLOYEE is a client write too.
    const platform::RowSet rs = s->query(
        "select EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, USER_TYPE, PASSWORD_HASH, BL_OPEN from TAB_EMPLOYEE "
        "where EMPLOYEE_CODE = '100'",
        0);
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_TRUE(rs.rows[0][4].isNull()) << "password records read as NULL";
    platform::ApplyRequest r;
    r.updateTable = rs.updateTable;
    r.fields = rs.fields;
    platform::ChangeRecord modify;
    modify.kind = platform::ChangeRecord::Kind::Modify;
    modify.oldValues = rs.rows[0];
    modify.newValues = rs.rows[0];
    modify.newValues[1] = QStringLiteral("改名");
    modify.newValues[4] = chosenRecord();
    platform::ChangeRecord remove;
    remove.kind = platform::ChangeRecord::Kind::Delete;
    remove.oldValues = rs.rows[0];
    platform::ChangeRecord insert;
    insert.newValues = {QStringLiteral("102"), QStringLiteral("李四"), QStringLiteral("网点1"),
                        QStringLiteral("1"),   chosenRecord(),         qint64(1)};
    r.changes = {modify, remove, insert};
    const platform::ApplyResult result = s->apply(r);
    EXPECT_EQ(result.refused, (QList<int>{0, 1, 2}));
    for (const QString& m : result.messages) {
        EXPECT_TRUE(m.contains("TAB_EMPLOYEE")) << m.toStdString();
        EXPECT_TRUE(m.contains(QLatin1StringView(kWorkstation))) << m.toStdString();
    }
    EXPECT_EQ(employeeRow(), before);
    EXPECT_EQ(db.count("TAB_EMPLOYEE", "EMPLOYEE_CODE NOT IN ('E1', 'E2')"), 1);
    EXPECT_FALSE(s->loginEmployee("网点1", "102", "chosen-pw").accepted);

    // The login records stay unreadable, and their refusal says so.
    try {
        s->query("select * from TAB_EMPLOYEE_LOGIN_FAIL", 0);
        ADD_FAILURE() << "the login records were readable";
    } catch (const RemoteError& e) {
        EXPECT_NE(std::string(e.what()).find("TAB_EMPLOYEE_LOGIN_FAIL"), std::string::npos) << e.what();
    }
}

TEST_F(ServerTablesInSession, LedgerTablesMoveOnlyWithTheLedgerTheSequencesAndTheSnapshot) {
    auto s = core.openSession();
    ASSERT_EQ(db.scalar("SELECT BALANCE_CONFIRM_MONEY FROM TAB_BALANCE_SUM"), "100");
    const std::string before = ledgerState();
    for (const RefusedWrite& w : kLedgerWrites)
        expectRefusal([&] { s->execute(QString::fromUtf8(w.sql), 0); }, w.table, w.sql);
    EXPECT_EQ(ledgerState(), before);

    // Inside a transaction the refusal goes alone; the work around it commits.
    s->startTransaction();
    s->execute(detailInsert("T1", "网点1", 5), 0);
    expectRefusal([&] { s->execute("update ORA_SEQUENCES set VALUE = 0", 0); }, "ORA_SEQUENCES", "in a transaction");
    s->commit();
    EXPECT_EQ(db.scalar("SELECT BALANCE_CONFIRM_MONEY FROM TAB_BALANCE_SUM"), "105");
    EXPECT_EQ(db.scalar("SELECT BALANCE_CONFIRM_MONEY FROM TAB_BALANCE_SITEDAY_MONEY"), "105");

    // Reads stay open.
    for (const char* table : {"TAB_BALANCE_SUM", "TAB_BALANCE_SITEDAY_MONEY", "TAB_BALANCE_TIME_SITE", "ORA_SEQUENCES"})
        EXPECT_NO_THROW(s->query(QStringLiteral("select * from %1").arg(QLatin1StringView(table)), 0)) << table;

    // Sequence numbers, taken by a query and by a statement, still advance from the stored value.
    const qint64 stored = std::stoll(db.scalar("SELECT VALUE FROM ORA_SEQUENCES WHERE NAME = 'TRANSFER_ORDER'"));
    const qint64 next = s->query("select transfer_order.nextval from dual", 0).rows[0][0].toLongLong();
    EXPECT_EQ(next, stored + 1);
    EXPECT_EQ(s->execute("update TAB_BALANCE_DETAIL set REMARK = transfer_order.nextval where GUID = 'B1'", 0), 1);
    EXPECT_EQ(db.scalar("SELECT REMARK FROM TAB_BALANCE_DETAIL WHERE GUID = 'B1'"), std::to_string(stored + 2));
    EXPECT_EQ(db.scalar("SELECT VALUE FROM ORA_SEQUENCES WHERE NAME = 'TRANSFER_ORDER'"), std::to_string(stored + 2));

    // The monthly snapshot is the server's own write.
    core.takeMonthlySnapshot(QDateTime(QDate(2026, 4, 1), QTime(8, 59, 59)));
    EXPECT_EQ(db.scalar("SELECT BALANCE_TIME FROM TAB_BALANCE_TIME_SITE WHERE SITE_NAME = '网点1'"), "105");
    EXPECT_EQ(ledgerProblems(), "");
}

// The embedded session of a workstation is the same core: the audit's takeover and resets.
TEST_F(ServerTables, TheEmbeddedSessionRefusesTheSame) {
    const auto session = bsrv::EmbeddedSession::open(db.path());
    platform::RemoteServer& c = *session;
    expectRefusal([&] { c.execute("delete from tab_employee where employee_code = '100'", 0); }, "TAB_EMPLOYEE",
                  "delete");
    expectRefusal([&] { c.execute(employeeInsert(chosenRecord()), 0); }, "TAB_EMPLOYEE", "insert");
    EXPECT_FALSE(c.loginEmployee("网点1", "100", "chosen-pw").accepted);
    const std::string before = ledgerState();
    for (const RefusedWrite& w : kLedgerWrites)
        expectRefusal([&] { c.execute(QString::fromUtf8(w.sql), 0); }, w.table, w.sql);
    EXPECT_EQ(ledgerState(), before);
    EXPECT_EQ(c.execute(detailInsert("E1", "网点1", 1), 0), 1);
    EXPECT_EQ(db.scalar("SELECT BALANCE_CONFIRM_MONEY FROM TAB_BALANCE_SUM"), "101");
}

TEST_F(ServerTables, OverTcpTheRefusalsArriveInWordsAndTheLedgerGoesOn) {
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    platform::SocketConnection c;
    c.setLoginPassword(kTestPassword);
    c.open(server.url());
    loginEmployee(c);
    // The server catches up the monthly snapshot the file lacks as it starts: its own write.
    QElapsedTimer waited;
    waited.start();
    while (db.count("TAB_BALANCE_TIME_SITE") < 2 && waited.elapsed() < 10000) QThread::msleep(20);
    EXPECT_EQ(db.count("TAB_BALANCE_TIME_SITE"), 2);

    expectRefusal([&] { c.execute("delete from TAB_EMPLOYEE where EMPLOYEE_CODE = '100'"); }, "TAB_EMPLOYEE", "delete");
    expectRefusal([&] { c.execute(employeeInsert(chosenRecord())); }, "TAB_EMPLOYEE", "insert");
    EXPECT_FALSE(c.loginEmployee("网点1", "100", "chosen-pw").accepted);
    EXPECT_TRUE(c.loginEmployee("网点1", "100", "right-pw").accepted);
    EXPECT_TRUE(c.query("select PASSWORD_HASH from TAB_EMPLOYEE").rows.value(0).value(0).isNull());

    const std::string before = ledgerState();
    for (const RefusedWrite& w : kLedgerWrites)
        expectRefusal([&] { c.execute(QString::fromUtf8(w.sql)); }, w.table, w.sql);
    EXPECT_EQ(ledgerState(), before);

    // Booking and sequence numbers through the same connection.
    EXPECT_EQ(c.execute(detailInsert("T2", "网点2", 7)), 1);
    EXPECT_EQ(db.scalar("SELECT BALANCE_CONFIRM_MONEY FROM TAB_BALANCE_SUM WHERE SITE_NAME = '网点2'"), "7");
    const qint64 stored = std::stoll(db.scalar("SELECT VALUE FROM ORA_SEQUENCES WHERE NAME = 'TRANSFER_ORDER'"));
    EXPECT_EQ(c.query("select transfer_order.nextval from dual").rows[0][0].toLongLong(), stored + 1);
    EXPECT_EQ(ledgerProblems(), "");
}

}  // namespace
