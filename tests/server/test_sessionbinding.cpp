// What a client of balance-server can do, through a real server process: nothing but an
// employee login until one succeeds; writes entered in the audit trail under the employee;
// other sites' transfer password hashes unreadable; a change to a row someone else changed
// meanwhile refused; constraint refusals in words, with the database text in the server log.
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>

#include "bnet/messagecodec.h"
#include "platform/clientdataset.h"
#include "platform/socketconnection.h"
#include "serverprocess.h"
#include "testdatabase.h"

using platform::RemoteError;

namespace {

// Starts a real server process on a database file for every test and talks to it over a socket,
// while db reads the file directly to see what was stored. db is declared first, so the server
// process object goes away before the database it works on.
class SessionBinding : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<ServerProcess>(db.path());
        // Port 0 means that the server did not come up. Its log is printed because the reason is
        // to be found there and not in this process.
        ASSERT_NE(server->port(), 0) << server->log().toStdString();
    }
    // Gives a connection that has passed both steps, the server password and then the employee
    // login, so the caller can start with queries and writes. The password has to be set before
    // open.
    std::unique_ptr<platform::SocketConnection> connect(const TestEmployee& e = kEmployee1) {
        auto c = std::make_unique<platform::SocketConnection>();
        c->setLoginPassword(kTestPassword);
        c->open(server->url());
        loginEmployee(*c, e);
        return c;
    }
    // Turns a call into the text of its refusal, or into "<accepted>" if it went through, so a
    // test can compare either outcome as a string. Other kinds of exception pass on and fail the
    // test.
    std::string message(const std::function<void()>& f) {
        try {
            f();
        } catch (const RemoteError& e) {
            return e.what();
        }
        return "<accepted>";
    }
    TestDatabase db;
    std::unique_ptr<ServerProcess> server;
};

// An unpaid online recharge: pending, waiting for the gateway's confirmation.
void addUnpaidRecharge(const TestDatabase& db, const char* guid) {
    bstore::OpenOptions o;
    // The file must already exist. Writing to it directly bypasses the server, so the row is set
    // up without any login.
    o.create = false;
    bstore::Database file(db.path().toStdString(), o);
    file.exec(std::string("INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
                          "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BL_CONFIRM, SOURCE_TYPE) VALUES ('") +
              guid + "', '2026-03-05 10:00:00', '网上充值', 500, 500, '中心A', '网点1', 0, '财付通')");
}

TEST_F(SessionBinding, TheServerPasswordAloneRunsNothingButAnEmployeeLogin) {
    addUnpaidRecharge(db, "PAY1");
    // Sends single messages by hand, which allows requests at a point where an ordinary client
    // would have logged in an employee first.
    RawClient raw(server->port());
    raw.login();
    ASSERT_TRUE(raw.reply().has_value());

    QCborMap apply = op("apply");
    {
        platform::ApplyRequest r;
        r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
        r.fields = {{QStringLiteral("GUID"), platform::FieldType::String, true, true},
                    {QStringLiteral("BL_CONFIRM"), platform::FieldType::Integer, true, false}};
        // Would confirm the recharge through apply: GUID finds the row and only BL_CONFIRM is
        // marked as changed, from 0 to 1. It is the same step that the execute text below
        // attempts.
        platform::ChangeRecord confirm;
        confirm.kind = platform::ChangeRecord::Kind::Modify;
        confirm.oldValues = {QStringLiteral("PAY1"), qint64(0)};
        confirm.newValues = {QStringLiteral("PAY1"), qint64(1)};
        confirm.changed = {false, true};
        r.changes = {confirm};
        apply.insert(QStringLiteral("request"), bnet::MessageCodec::encodeApplyRequest(r));
    }
    // Covers reading, writing, transaction control and even the harmless time request, because the
    // rule is about the login and not about what a request does.
    const QCborMap refusedRequests[] = {
        op("execute", "update TAB_BALANCE_DETAIL set BL_CONFIRM = 1 where GUID = 'PAY1'"),
        apply,
        op("query", "select count(*) from TAB_SITE"),
        op("begin"),
        op("commit"),
        op("rollback"),
        op("time"),
    };
    // Used twice, so that a failed employee login is held to the same refusals as no login at all.
    // The ASSERT leaves only this lambda, not the test.
    auto expectRefused = [&](const char* when) {
        for (const QCborMap& request : refusedRequests) {
            raw.send(request);
            const auto reply = raw.reply();
            ASSERT_TRUE(reply.has_value()) << when;
            EXPECT_FALSE(reply->value(QStringLiteral("ok")).toBool())
                << when << ": " << request.value(QStringLiteral("op")).toString().toStdString();
            // Checking the reason matters: a request refused for some other fault, such as a
            // commit without a transaction, would otherwise pass as a refusal for want of a login.
            EXPECT_TRUE(reply->value(QStringLiteral("error")).toString().contains("employee login required"))
                << reply->value(QStringLiteral("error")).toString().toStdString();
        }
    };
    expectRefused("after the server login");
    // A refused employee login changes nothing.
    raw.employeeLogin(QStringLiteral("网点1"), QStringLiteral("E1"), QStringLiteral("wrong"));
    const auto wrong = raw.reply();
    ASSERT_TRUE(wrong.has_value());
    EXPECT_FALSE(wrong->value(QStringLiteral("accepted")).toBool());
    expectRefused("after a wrong employee password");
    EXPECT_EQ(db.scalar("SELECT BL_CONFIRM FROM TAB_BALANCE_DETAIL WHERE GUID = 'PAY1'"), "0");
    // A confirmation that got through would have booked the recharge of 500 here.
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点1'"), "0");

    // On the same connection, so the earlier refusals and the wrong password have not locked it
    // out.
    raw.employeeLogin();
    const auto right = raw.reply();
    ASSERT_TRUE(right.has_value());
    ASSERT_TRUE(right->value(QStringLiteral("accepted")).toBool());
    raw.send(op("query", "select count(*) from TAB_SITE"));
    const auto rows = raw.reply();
    ASSERT_TRUE(rows.has_value());
    EXPECT_TRUE(rows->value(QStringLiteral("ok")).toBool());
}

TEST_F(SessionBinding, EveryWriteIsInTheAuditTrailUnderItsEmployeeAndNoClientTouchesIt) {
    auto one = connect(kEmployee1);
    auto two = connect(kEmployee2);
    one->execute(detailInsert("A1", "网点1", 10, 0), 0);
    // The second employee changes the first one's row, so one key ends up with two entries under
    // different names.
    two->execute("update TAB_BALANCE_DETAIL set BL_CONFIRM = 1, CONFIRM_MAN = '李二' where GUID = 'A1'", 0);
    // A run of inserts booked in bulk, one of them refused by the ledger; and a rolled-back transaction.
    platform::ClientDataSet cds;
    cds.setRemoteServer(one.get());
    cds.setCommandText(
        "select GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, "
        "CENTER_NAME, SITE_NAME, BL_CONFIRM from TAB_BALANCE_DETAIL where 1=0");
    cds.open();
    // Twenty rows in a single apply, with number 7 on a site that has no account. The other
    // nineteen must be stored and entered in the trail.
    for (int i = 0; i < 20; ++i) {
        cds.append();
        cds.setValue("GUID", QStringLiteral("B%1").arg(i));
        cds.setValue("BALANCE_DATE", QDateTime(QDate(2026, 3, 6), QTime(9, 0)));
        cds.setValue("BALANCE_TYPE", QStringLiteral("存款"));
        cds.setValue("BALANCE_CUR_MONEY", 1.5);
        cds.setValue("BALANCE_CONFIRM_MONEY", 1.5);
        cds.setValue("CENTER_NAME", QStringLiteral("中心A"));
        cds.setValue("SITE_NAME", i == 7 ? QStringLiteral("网点9") : QStringLiteral("网点1"));
        cds.setValue("BL_CONFIRM", 1);
        cds.post();
    }
    EXPECT_THROW(cds.applyUpdates(0), RemoteError);
    // The refused row stays in the data set as a pending change while the nineteen stored ones are
    // done with.
    EXPECT_EQ(cds.changeCount(), 1);
    // The audit entry is expected to share the fate of its write: after the rollback neither the
    // row nor an entry for it may remain.
    two->startTransaction();
    two->execute(detailInsert("GONE", "网点2", 3), 0);
    two->rollback();
    // A1 is taken already, so this insert fails on its key and must leave no entry either.
    EXPECT_NE(message([&] { two->execute(detailInsert("A1", "网点2", 3), 0); }), "<accepted>");

    // Counts in the file itself, because a client connection is refused any access to this table.
    const auto trail = [&](const std::string& where) { return db.count("TAB_AUDIT_TRAIL", where); };
    // The insert and the confirmation of A1 make 2, the accepted rows of the run 19. The
    // confirmation also made the ledger update its own tables, and those updates are not counted.
    EXPECT_EQ(trail("1=1"), 2 + 19) << "writes that did not happen have no entry, the ledger's own have none";
    EXPECT_EQ(
        trail("TABLE_NAME = 'TAB_BALANCE_DETAIL' AND KEY_TEXT = 'GUID=A1' AND CHANGE_KIND = 'insert' AND "
              "ACTOR_KIND = 'employee' AND EMPLOYEE_CODE = 'E1' AND EMPLOYEE_NAME = '张一' AND SITE_NAME = '网点1'"),
        1);
    // The entry names the columns that were written and the site of the employee who did it, 网点2,
    // although the detail belongs to 网点1.
    EXPECT_EQ(trail("KEY_TEXT = 'GUID=A1' AND CHANGE_KIND = 'update' AND EMPLOYEE_CODE = 'E2' AND SITE_NAME = '网点2' "
                    "AND CHANGED_COLUMNS = 'BL_CONFIRM,CONFIRM_MAN'"),
              1);
    EXPECT_EQ(trail("KEY_TEXT LIKE 'GUID=B%' AND CHANGE_KIND = 'insert' AND EMPLOYEE_CODE = 'E1'"), 19);
    EXPECT_EQ(trail("KEY_TEXT IN ('GUID=B7', 'GUID=GONE')"), 0);
    // Every entry has the client's address and a time in the fixed text form, where each
    // underscore stands for exactly one character.
    EXPECT_EQ(trail("WORKSTATION LIKE '127.0.0.1:%' AND AUDIT_TIME LIKE '____-__-__ __:__:__'"), 21);

    const std::string refusal = "TAB_AUDIT_TRAIL cannot be read or changed from a workstation";
    for (const char* sql :
         {"delete from TAB_AUDIT_TRAIL", "update TAB_AUDIT_TRAIL set EMPLOYEE_CODE = 'X'",
          "insert into TAB_AUDIT_TRAIL (AUDIT_TIME, TABLE_NAME, CHANGE_KIND) values (sysdate, 'T', 'x')"})
        EXPECT_NE(message([&] { one->execute(QString::fromLatin1(sql), 0); }).find(refusal), std::string::npos) << sql;
    // The second text names the table only inside a subselect, so looking at the outer table alone
    // would let it through.
    for (const char* sql : {"select * from TAB_AUDIT_TRAIL",
                            "select count(*) from TAB_BALANCE_DETAIL where exists "
                            "(select 1 from TAB_AUDIT_TRAIL)"})
        EXPECT_NE(message([&] { one->query(QString::fromLatin1(sql), 0); }).find(refusal), std::string::npos) << sql;
    // The refused attempts neither removed, changed nor added an entry.
    EXPECT_EQ(trail("1=1"), 21);
}

TEST_F(SessionBinding, OtherSitesTransferPasswordHashesReadAsNull) {
    {
        bstore::OpenOptions o;
        o.create = false;
        bstore::Database file(db.path().toStdString(), o);
        // Set directly in the file, since the server refuses to let a workstation write this
        // column, as the end of the test shows.
        file.exec(
            "UPDATE TAB_SITE SET JY_PWD = 'hash-one' WHERE SITE_NAME = '网点1';"
            "UPDATE TAB_SITE SET JY_PWD = 'hash-two' WHERE SITE_NAME = '网点2';");
    }
    auto c = connect(kEmployee1);  // of 网点1
    struct Case {
        const char* sql;
        const char* expected;  // first row, first column
    };
    // Hiding the value in the result would not be enough, because a filter or an aggregate can
    // reveal it piece by piece. So comparisons must find nothing and expressions must give NULL.
    // This goes for the employee's own hash as well: 'hash-one' > 'h' is true as text, yet the
    // query using that filter expects no row.
    const Case cases[] = {
        {"select JY_PWD from TAB_SITE where SITE_NAME = '网点1'", "hash-one"},  // what the transfer voucher reads
        {"select t.jy_pwd p from tab_site t where t.site_name = '网点1'", "hash-one"},
        {"select JY_PWD from TAB_SITE where SITE_NAME = '网点2'", "<null>"},
        {"select JY_PWD from TAB_SITE where SITE_NAME = '网点2' order by JY_PWD", "<null>"},
        {"select substr(JY_PWD, 1, 4) from TAB_SITE where SITE_NAME = '网点2'", "<null>"},
        {"select max(JY_PWD) from TAB_SITE", "<null>"},
        {"select count(*) from TAB_SITE where JY_PWD = 'hash-two'", "0"},
        {"select count(*) from TAB_SITE where JY_PWD like 'hash-t%'", "0"},
        {"select SITE_NAME from TAB_SITE where SITE_NAME = (select max(SITE_NAME) from TAB_SITE where JY_PWD > 'h')",
         "<no row>"},
        {"select x from (select JY_PWD x from TAB_SITE where SITE_NAME = '网点2') where x > 'a'", "<no row>"},
    };
    for (const Case& k : cases) {
        const platform::RowSet rs = c->query(QString::fromUtf8(k.sql), 0);
        // Keeps an empty result apart from a row holding NULL, since the cases expect one or the
        // other.
        std::string first = "<no row>";
        if (!rs.rows.isEmpty()) first = rs.rows[0][0].isNull() ? "<null>" : rs.rows[0][0].toString().toStdString();
        EXPECT_EQ(first, k.expected) << k.sql;
    }
    const platform::RowSet all = c->query("select SITE_NAME, JY_PWD from TAB_SITE", 0);
    // Counts the visible hashes. Checking only the site name in the loop would also pass if every
    // hash were hidden.
    int shown = 0;
    for (const platform::Row& row : all.rows)
        if (!row[1].isNull()) {
            ++shown;
            EXPECT_EQ(row[0].toString(), QStringLiteral("网点1"));
        }
    EXPECT_EQ(shown, 1);
    // Copied into a readable column by a statement, it arrives as NULL too.
    c->execute("update TAB_SITE set REMARK = JY_PWD where SITE_NAME = '网点2'", 0);
    EXPECT_EQ(db.scalar("SELECT REMARK FROM TAB_SITE WHERE SITE_NAME = '网点2'"), "<null>");
    EXPECT_EQ(db.scalar("SELECT JY_PWD FROM TAB_SITE WHERE SITE_NAME = '网点2'"), "hash-two");
    // Nor can a workstation overwrite a transfer password, another site's or its own.
    for (const char* site : {"网点2", "网点1"}) {
        EXPECT_THROW(c->execute(QStringLiteral("update TAB_SITE set JY_PWD = 'mine' where SITE_NAME = '%1'")
                                    .arg(QString::fromUtf8(site)),
                                0),
                     platform::RemoteError)
            << site;
    }
    EXPECT_EQ(db.scalar("SELECT JY_PWD FROM TAB_SITE WHERE SITE_NAME = '网点2'"), "hash-two");
    EXPECT_EQ(db.scalar("SELECT JY_PWD FROM TAB_SITE WHERE SITE_NAME = '网点1'"), "hash-one");
}

TEST_F(SessionBinding, AConfirmationMadeMeanwhileIsNotOverwrittenAndTheLateChangeStaysPending) {
    auto first = connect(kEmployee1);
    auto second = connect(kEmployee2);
    first->execute(detailInsert("D1", "网点1", 80, 0), 0);
    const QString sql = "select GUID, BL_CONFIRM, CONFIRM_MAN, REMARK from TAB_BALANCE_DETAIL where GUID = 'D1'";
    platform::ClientDataSet a;
    // Both data sets must be opened before either one saves, so that b keeps the unconfirmed
    // values as its old ones.
    platform::ClientDataSet b;
    a.setRemoteServer(first.get());
    b.setRemoteServer(second.get());
    a.setCommandText(sql);
    b.setCommandText(sql);
    a.open();
    b.open();  // both workstations show the deposit unconfirmed
    auto confirm = [](platform::ClientDataSet& cds, const char* who) {
        cds.edit();
        cds.setValue("BL_CONFIRM", 1);
        cds.setValue("CONFIRM_MAN", QString::fromUtf8(who));
        cds.post();
    };
    confirm(a, "张一");
    EXPECT_EQ(a.applyUpdates(0), 0);
    // At this point b still believes BL_CONFIRM is 0, while the stored row already has 1 and
    // another name.
    confirm(b, "李二");
    try {
        b.applyUpdates(0);
        FAIL() << "the second confirmation overwrote the first";
    } catch (const RemoteError& e) {
        // The user is told that the record was changed by someone else and has to be refreshed,
        // which differs from the words for a refusal by the ledger.
        EXPECT_NE(std::string(e.what()).find("记录已被其他用户修改，请刷新后重试"), std::string::npos) << e.what();
    }
    EXPECT_EQ(b.changeCount(), 1) << "the refused change stays pending";
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MAN FROM TAB_BALANCE_DETAIL WHERE GUID = 'D1'"), "张一");
    // The deposit of 80 was booked once, not a second time by the late confirmation.
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点1'"), "80");

    // A column the other workstation did not change still saves; a deleted row says so.
    platform::ClientDataSet c;
    c.setRemoteServer(second.get());
    c.setCommandText(sql);
    c.open();
    // c has loaded 张一 as CONFIRM_MAN, so its copy of the row is out of date, but in a column it
    // does not touch.
    first->execute("update TAB_BALANCE_DETAIL set CONFIRM_MAN = '王五' where GUID = 'D1'", 0);
    c.edit();
    c.setValue("REMARK", QStringLiteral("已核对"));
    c.post();
    // Only the columns being changed count as a conflict. Comparing the whole row would refuse
    // this remark for no reason the user could see.
    EXPECT_EQ(c.applyUpdates(0), 0);
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MAN || '/' || REMARK FROM TAB_BALANCE_DETAIL WHERE GUID = 'D1'"),
              "王五/已核对");
}

TEST_F(SessionBinding, ConstraintRefusalsNameWhatWasTypedAndTheDatabaseTextStaysInTheLog) {
    auto c = connect();
    platform::ClientDataSet accounts;
    accounts.setRemoteServer(c.get());
    // Returns no rows, so the data set starts empty and the appended record is its only change.
    accounts.setCommandText("select CENTER_NAME, SITE_NAME, BL_OPEN from TAB_BALANCE_ACCOUNT where 1=0");
    accounts.open();
    accounts.append();
    accounts.setValue("CENTER_NAME", QStringLiteral("中心A"));
    accounts.setValue("SITE_NAME", QStringLiteral("网点1"));  // already has an account
    accounts.setValue("BL_OPEN", 1);
    accounts.post();
    // Stays empty if the save is accepted, and the search for the expected words then fails, so no
    // FAIL is needed in the try block.
    std::string duplicate;
    try {
        accounts.applyUpdates(0);
    } catch (const RemoteError& e) {
        duplicate = e.what();
    }
    struct Case {
        std::string got;
        std::string expected;
    };
    // An apply knows the values of its record, so the first message can quote the centre and the
    // site. The refusals of plain statements name only the columns concerned.
    const Case cases[] = {
        {duplicate, "保存被拒绝：结算帐户已存在（财务中心“中心A”，网点“网点1”），不能重复添加"},
        {message([&] {
             c->execute("insert into TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME) values ('中心A', '网点2')", 0);
         }),
         "保存被拒绝：已有相同财务中心、网点的结算帐户，不能重复添加"},
        {message([&] { c->execute("insert into TAB_BALANCE_ACCOUNT (CENTER_NAME) values ('中心A')", 0); }),
         "保存被拒绝：结算帐户的“网点”不能为空"},
        {message([&] {
             // Two identical inserts make the outcome independent of whether this type is already
             // in the table: one of them must be refused, and message returns the first refusal.
             c->execute("insert into TAB_BALANCE_TYPE (BALANCE_TYPE) values ('存款')", 0);
             c->execute("insert into TAB_BALANCE_TYPE (BALANCE_TYPE) values ('存款')", 0);
         }),
         "保存被拒绝：已有相同结算类型的结算类型，不能重复添加"},
    };
    for (const Case& k : cases) {
        EXPECT_NE(k.got.find(k.expected), std::string::npos) << k.got;
        // The English wording of the database and the path of its file must not reach the user.
        EXPECT_EQ(k.got.find("constraint"), std::string::npos) << k.got;
        EXPECT_EQ(k.got.find(db.path().toStdString()), std::string::npos) << k.got;
    }
    // The refused account stays pending, so the user can correct it and save again.
    EXPECT_EQ(accounts.changeCount(), 1);
    // The database's own words went to the server's log.
    EXPECT_TRUE(
        server->logContains("UNIQUE constraint failed: TAB_BALANCE_ACCOUNT.CENTER_NAME, TAB_BALANCE_ACCOUNT.SITE_NAME"))
        << server->log().toStdString();
    // The reason withheld from the client has to be found in the log, or nobody could trace the
    // refusal to its column.
    EXPECT_TRUE(server->logContains("NOT NULL constraint failed: TAB_BALANCE_ACCOUNT.SITE_NAME"))
        << server->log().toStdString();
}

}  // namespace
