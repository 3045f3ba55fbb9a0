// balance-server as a process on loopback, driven by the real SocketConnection and
// by a raw socket for misbehaving clients.
#include <gtest/gtest.h>

#include <functional>

#include <QCborArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <thread>

#include "bnet/messagecodec.h"
#include "bsrv/embeddedsession.h"
#include "bstore/database.h"
#include "bstore/ledger.h"
#include "platform/clientdataset.h"
#include "remote/rowsetbuilder.h"
#include "platform/socketconnection.h"
#include "serverprocess.h"
#include "testdatabase.h"

using platform::RemoteError;

namespace {

// Returns a connection that is open and has its employee logged in, so a test can send statements
// at once. The calls run in this order because the password must be set before open uses it, and
// the employee login travels over the open connection.
std::unique_ptr<platform::SocketConnection> connectTo(const ServerProcess& server) {
    auto c = std::make_unique<platform::SocketConnection>();
    c->setLoginPassword(kTestPassword);
    c->open(server.url());
    loginEmployee(*c);
    return c;
}

// The order matters: a ChangeRecord carries bare values, matched to these fields by position.
// detailChange fills the same eight slots, so a column added or moved here must change there too.
// Only GUID is flagged as key.
QList<platform::FieldDef> detailFields() {
    QList<platform::FieldDef> f;
    for (const char* n : {"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY",
                          "CENTER_NAME", "SITE_NAME", "BL_CONFIRM"})
        f.append({QString::fromLatin1(n), platform::FieldType::String, true, std::strcmp(n, "GUID") == 0});
    return f;
}

// Builds one confirmed detail with its values in the order of detailFields. The one amount goes
// into both the current and the confirmed money, and the last slot, index 7, is BL_CONFIRM.
platform::ChangeRecord detailChange(const QString& guid, const QString& site, double money) {
    platform::ChangeRecord c;
    c.newValues = {guid,
                   QDateTime(QDate(2026, 3, 5), QTime(9, 0)),
                   QStringLiteral("存款"),
                   money,
                   money,
                   QStringLiteral("中心A"),
                   site,
                   qint64(1)};
    return c;
}

// `count` pending details (nothing for the ledger to book) with a remark each, keys PREFIX00000 ….
platform::ApplyRequest pendingDetailsWithRemarks(const QString& prefix, int count,
                                                 const std::function<QString(int)>& remark) {
    platform::ApplyRequest r;
    r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    r.fields = detailFields();
    // REMARK becomes the ninth field, so the remark appended to each change below lands in the
    // matching slot.
    r.fields.append({QStringLiteral("REMARK"), platform::FieldType::String, true, false});
    for (int i = 0; i < count; ++i) {
        // Padding to five digits makes text order equal number order: 7 gives PREFIX00007, which
        // sorts before PREFIX00010. Tests that sort by GUID and look at the last row depend on it.
        platform::ChangeRecord change =
            detailChange(prefix + QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')), "网点1", 1);
        // Index 7 is BL_CONFIRM; this overrides the 1 set by detailChange and makes the row
        // pending.
        change.newValues[7] = qint64(0);
        change.newValues.append(remark(i));
        r.changes.append(change);
    }
    return r;
}

// Checks the ledger straight from the database file, not through a server, so it also works after
// the server has died. Each problem is appended to the given string, which must not be null, for
// the caller to print.
bool verified(const QString& path, std::string* problems) {
    bstore::OpenOptions o;
    o.create = false;
    bstore::Database db(path.toStdString(), o);
    const bstore::VerifyReport r = bstore::verifyLedger(db.handle());
    for (const auto& p : r.problems) *problems += p + "\n";
    return r.ok();
}

// Googletest builds a new fixture for each test, so no rows carry over between tests. Servers and
// connections are locals of the test bodies and are gone before db is destroyed.
class NetServerTest : public ::testing::Test {
protected:
    TestDatabase db;
};

// Walks one connection through a single insert, a batch, a join, a rollback, a commit and a
// refused statement. The expected counts build on each other, so adding a row early shifts the
// later ones.
TEST_F(NetServerTest, QueryExecuteApplyAndTransactionsOverTheWire) {
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    auto c = connectTo(server);
    EXPECT_TRUE(c->connected());

    EXPECT_EQ(c->execute(detailInsert("W1", "网点1", 0.1), 0), 1);
    platform::ApplyRequest r;
    r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    r.fields = detailFields();
    // The middle change names a site the server is expected to refuse. Its neighbours must still
    // be stored, which shows that a refusal is per row and not for the whole batch.
    r.changes = {detailChange("W2", "网点1", 0.2), detailChange("W3", "网点9", 1), detailChange("W4", "网点2", 3)};
    const platform::ApplyResult result = c->apply(r);
    // Refusals come back as positions in the request: index 1 is W3.
    EXPECT_EQ(result.refused, QList<int>{1});
    ASSERT_EQ(result.messages.size(), 1);
    EXPECT_TRUE(result.messages[0].contains("网点9"));

    const platform::RowSet rs = c->query(
        "select d.GUID, d.BALANCE_DATE, a.CONFIRM_MONEY, d.REMARK, d.BALANCE_ORDER from TAB_BALANCE_DETAIL d, "
        "TAB_BALANCE_ACCOUNT a where a.CENTER_NAME = d.CENTER_NAME and a.SITE_NAME = d.SITE_NAME order by GUID",
        0);
    // W1, W2 and W4 remain, each joined to the account of its site.
    ASSERT_EQ(rs.rows.size(), 3);
    EXPECT_EQ(rs.updateTable, "TAB_BALANCE_DETAIL");
    EXPECT_TRUE(rs.fields[0].key);
    EXPECT_EQ(rs.fields[1].type, platform::FieldType::DateTime);
    // Row 0 is W1, which came from detailInsert; the details made by detailChange are stamped 9:00
    // instead.
    EXPECT_EQ(rs.rows[0][1].toDateTime(), QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    // W1 and W2 book 0.1 and 0.2 on the same site. Adding those as doubles gives
    // 0.30000000000000004, so this exact comparison fails if the balance is summed in binary
    // floating point.
    EXPECT_EQ(rs.rows[0][2].toDouble(), 0.3) << "account balance as the ledger keeps it";
    EXPECT_TRUE(rs.rows[0][3].isNull());
    // CONFIRM_MONEY comes from the joined account table, so it must not be written back with the
    // details.
    EXPECT_FALSE(rs.fields[2].inUpdateTable);

    // Transactions through the wire; another client's reads go on meanwhile.
    c->startTransaction();
    EXPECT_TRUE(c->inTransaction());
    c->execute(detailInsert("W5", "网点2", 5), 0);
    auto other = connectTo(server);
    QElapsedTimer t;
    t.start();
    // Still 3: the second client must not see the uncommitted W5.
    EXPECT_EQ(other->query("select count(*) from TAB_BALANCE_DETAIL", 0).rows[0][0].toLongLong(), 3);
    // A read that had to wait for the open transaction would hang here, since the rollback comes
    // only afterwards.
    EXPECT_LT(t.elapsed(), 2000);
    c->rollback();
    EXPECT_FALSE(c->inTransaction());
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 3);
    c->startTransaction();
    c->execute(detailInsert("W6", "网点2", 6), 0);
    c->commit();
    // The three earlier rows plus W6; W5 went with the rollback.
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 4);

    try {
        c->execute("drop table TAB_SITE", 0);
        FAIL() << "DDL went through";
    } catch (const RemoteError&) {}
    // The table is still there with its four sites, so the refused statement had no effect.
    EXPECT_EQ(db.count("TAB_SITE"), 4);
    const QDateTime now = c->serverTime();
    EXPECT_LE(std::abs(now.secsTo(QDateTime::currentDateTime())), 5);

    // Taken only now, so the log covers the login and the refused 网点9 row, the two places where
    // such text could slip in.
    const QByteArray log = server.log();
    EXPECT_FALSE(log.contains(kTestPassword.toUtf8())) << "the password must never be logged";
    EXPECT_FALSE(log.contains("网点9")) << "row contents must not be logged";
}

// Each remark is 200 characters of three UTF-8 bytes, about 600 bytes, so 20000 rows make roughly
// 12 MB of text in both the request and the result.
TEST_F(NetServerTest, LargeResultsArriveWhole) {
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0);
    auto c = connectTo(server);
    const QString remark = QStringLiteral("备注").repeated(100);
    const platform::ApplyRequest r =
        pendingDetailsWithRemarks(QStringLiteral("R"), 20000, [&](int i) { return remark + QString::number(i); });
    ASSERT_TRUE(c->apply(r).refused.isEmpty());
    // Far more than one frame's worth of rows; every one arrives, in order.
    const platform::RowSet rs = c->query("select GUID, REMARK from TAB_BALANCE_DETAIL order by GUID", 0);
    ASSERT_EQ(rs.rows.size(), 20000);
    // The last key and its remark both carry 19999, which shows that rows were neither lost nor
    // mixed up at frame borders.
    EXPECT_EQ(rs.rows.last()[0].toString(), "R19999");
    EXPECT_EQ(rs.rows.last()[1].toString(), remark + "19999");
}

// count pending detail rows PREFIX0000… in one apply.
template <typename Money>
void insertPending(platform::SocketConnection& c, const char* prefix, int count, Money money) {
    platform::ApplyRequest r;
    r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    r.fields = detailFields();
    for (int i = 0; i < count; ++i) {
        platform::ChangeRecord change = detailChange(
            QString::fromLatin1(prefix) + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), "网点1", money(i));
        // BL_CONFIRM again, set to 0 so that the row stays pending.
        change.newValues[7] = qint64(0);
        r.changes.append(change);
    }
    ASSERT_TRUE(c.apply(r).refused.isEmpty());
}

// Takes rows until the given one, then fails as a full data set would.
struct FailingSink : platform::RowSetBuilder {
    platform::RowSet rows;
    int failAt;
    int seen = 0;
    explicit FailingSink(int at) : platform::RowSetBuilder(rows), failAt(at) {}
    void endRow() override {
        if (++seen == failAt) throw std::runtime_error("sink full");
        platform::RowSetBuilder::endRow();
    }
};

// A reply that breaks off, on either side, must not leave unread frames behind, or the next
// request would take them for its own answer. Each failure is therefore followed by a query whose
// result is known.
TEST_F(NetServerTest, FailuresWhileRowsStreamLeaveTheConnectionInStep) {
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0);
    auto c = connectTo(server);
    const QString remark = QStringLiteral("备注").repeated(200);
    // Remarks of 400 characters, about 1200 bytes each, make over 7 MB, so the reply needs many
    // frames.
    const platform::ApplyRequest r = pendingDetailsWithRemarks(QStringLiteral("S"), 6000, [&](int) { return remark; });
    ASSERT_TRUE(c->apply(r).refused.isEmpty());

    // The statement fails after several frames of rows went out: an error, no rows.
    const QString failsLate = QStringLiteral(
        "select GUID, REMARK, to_number(case when GUID < 'S05000' then '1' "
        "else 'x' end) N from TAB_BALANCE_DETAIL order by GUID");
    // Rows S00000 to S04999 convert '1' without trouble; S05000 is the first to convert 'x'. With
    // the ordering by GUID the error comes after 5000 good rows.
    EXPECT_THROW(c->query(failsLate, 0), RemoteError);
    // Sent on the same connection, so the right count shows that nothing of the failed reply was
    // left unread.
    EXPECT_EQ(c->query("select count(*) from TAB_BALANCE_DETAIL", 0).rows[0][0].toLongLong(), 6000);

    // The receiving side fails half-way inside a transaction: its error comes out, the
    // rest of the reply is read, and the transaction and connection go on.
    c->startTransaction();
    c->execute(detailInsert("T1", "网点1", 1, 0), 0);
    FailingSink sink(3000);
    try {
        // There are 6001 rows and the sink gives up at the 3000th, so about half the reply is
        // still to be read when the exception starts.
        c->queryInto("select GUID, REMARK from TAB_BALANCE_DETAIL order by GUID", 0, sink);
        ADD_FAILURE() << "the sink's failure must come out";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "sink full");
    }
    EXPECT_TRUE(c->inTransaction());
    // The 6000 rows plus T1, which this connection sees inside its own transaction.
    EXPECT_EQ(c->query("select count(*) from TAB_BALANCE_DETAIL", 0).rows[0][0].toLongLong(), 6001);
    c->commit();
    // Asked over a second connection, because the first would see T1 even if it had never been
    // committed.
    EXPECT_EQ(connectTo(server)
                  ->query("select count(*) from TAB_BALANCE_DETAIL where GUID = 'T1'", 0)
                  .rows[0][0]
                  .toLongLong(),
              1);
}

// A RowSet value as a data set holds it in a column of type t.
QVariant asStored(const QVariant& v, platform::FieldType t) {
    if (v.isNull()) return QVariant();
    switch (t) {
    case platform::FieldType::String:
        // Fifteen significant digits keep 0.1 as "0.1" rather than a longer binary tail. Integers
        // in a text column take the plain toString path, so 7 becomes "7".
        return v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 15) : v.toString();
    case platform::FieldType::Float:
        return v.toDouble();
    case platform::FieldType::Integer:
        return v.toLongLong();
    case platform::FieldType::DateTime:
        return v.toDateTime();
    }
    return v;
}

// Computed columns' types are settled only by their values; a data set streamed over the
// wire must end with the same types and values as the whole RowSet.
TEST_F(NetServerTest, StreamedResultsSettleTypesAsWholeResultsDo) {
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0);
    auto c = connectTo(server);
    // The lambda returns double for each row, as its two branches have that common type. Multiples
    // of 7 get a fraction: rows 0, 1 and 7 give 0.5, 1 and 7.5.
    insertPending(*c, "C", 3000, [](int i) { return i % 7 ? i : i + 0.5; });
    // Each computed column changes its mind at another point: X turns from whole to fraction at
    // C2990, Y from null to text at C2995, Z is text in row 1 alone, and W never has a value.
    const QString sql = QStringLiteral(
        "select GUID, BALANCE_CUR_MONEY, case when GUID < 'C2990' then 1 else 2.5 end X, "
        "case when GUID < 'C2995' then null else 'late text' end Y, "
        "case when GUID = 'C0001' then '0012' else 7 end Z, null W from TAB_BALANCE_DETAIL order by GUID");
    const platform::RowSet whole = c->query(sql, 0);
    ASSERT_EQ(whole.rows.size(), 3000);
    // A single fraction among whole numbers makes the column Float, and a single text, as in Z,
    // makes it String.
    EXPECT_EQ(whole.fields[2].type, platform::FieldType::Float);
    EXPECT_EQ(whole.fields[3].type, platform::FieldType::String);
    EXPECT_EQ(whole.fields[4].type, platform::FieldType::String);

    // Opened on the same file as the running server, so both paths read the same rows.
    const auto embedded = bsrv::EmbeddedSession::open(db.path());
    for (platform::RemoteServer* each :
         {static_cast<platform::RemoteServer*>(c.get()), static_cast<platform::RemoteServer*>(embedded.get())}) {
        platform::ClientDataSet ds;
        ds.setRemoteServer(each);
        ds.setCommandText(sql);
        ds.open();
        ASSERT_EQ(ds.recordCount(), 3000);
        ASSERT_EQ(ds.fieldCount(), whole.fields.size());
        for (int f = 0; f < ds.fieldCount(); ++f) EXPECT_EQ(ds.fieldDefs()[f].type, whole.fields[f].type) << f;
        // Rows 0 and 7 have fractional money, row 1 has the text in Z, 2989 and 2990 lie on either
        // side of the switch in X, and 2999 is past the switch in Y.
        for (int row : {0, 1, 7, 2989, 2990, 2999})
            for (int f = 0; f < ds.fieldCount(); ++f)
                EXPECT_EQ(ds.valueAt(row, f), asStored(whole.rows[row][f], whole.fields[f].type)) << row << "/" << f;
        EXPECT_EQ(ds.valueAt(1, 4).toString(), "0012") << "text sent for a number column keeps its form";
        EXPECT_EQ(ds.valueAt(0, 4).toString(), "7");
    }
}

// A client of the first protocol version still gets whole results it can read.
TEST_F(NetServerTest, FirstVersionClientsGetSettledTypesUpFront) {
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0);
    auto c = connectTo(server);
    insertPending(*c, "V", 4000, [](int) { return 1.0; });
    // Well over one frame of rows.
    const QString sql = QStringLiteral("select GUID, case when GUID < 'V3999' then 1 else 1.5 end X, GUID || '") +
                        QStringLiteral("备注").repeated(60) + QStringLiteral("' R from TAB_BALANCE_DETAIL");
    for (int version : {1, 2}) {
        RawClient raw(server.port());
        // The login is put together by hand so that the version member can be chosen.
        QCborMap login;
        login.insert(QStringLiteral("op"), QStringLiteral("login"));
        login.insert(QStringLiteral("user"), QStringLiteral("ST"));
        login.insert(QStringLiteral("password"), kTestPassword);
        login.insert(QStringLiteral("version"), version);
        raw.send(login);
        ASSERT_TRUE(raw.reply().has_value());
        raw.employeeLogin();
        ASSERT_TRUE(raw.reply().has_value());
        QCborMap query;
        query.insert(QStringLiteral("op"), QStringLiteral("query"));
        query.insert(QStringLiteral("sql"), sql);
        raw.send(query);
        std::optional<QCborMap> first = raw.reply();
        ASSERT_TRUE(first.has_value());
        ASSERT_TRUE(first->value(QStringLiteral("ok")).toBool()) << version;
        // Filled with one flag per column: true means that the type sent with it may still change.
        QList<bool> open;
        const auto fields = bnet::MessageCodec::decodeFields(first->value(QStringLiteral("fields")), &open);
        qsizetype rows = first->value(QStringLiteral("rows")).toArray().size();
        int frames = 1;
        // Follows the reply to its end. The final frame is kept because a version 2 client finds
        // the settled types there.
        QCborMap last = *first;
        while (last.value(QStringLiteral("more")).toBool()) {
            std::optional<QCborMap> next = raw.reply();
            ASSERT_TRUE(next.has_value());
            rows += next->value(QStringLiteral("rows")).toArray().size();
            last = *next;
            ++frames;
        }
        EXPECT_EQ(rows, 4000) << version;
        // With a single frame the test would say nothing about types that change while rows
        // stream.
        EXPECT_GT(frames, 1) << version;
        if (version == 1) {
            EXPECT_EQ(fields[1].type, platform::FieldType::Float) << "settled before the first row";
            EXPECT_FALSE(open.contains(true));
        } else {
            EXPECT_TRUE(open[1]) << "the values decide this column's type";
            EXPECT_FALSE(open[0]);
            // The first frame left X open; the last one must name it Float.
            const auto settled = bnet::MessageCodec::decodeFields(last.value(QStringLiteral("fields")));
            EXPECT_EQ(settled[1].type, platform::FieldType::Float);
        }
    }
}

// One refused login; what only names the case in failure messages.
struct Login {
    const char* what;
    const char* user;
    QString password;
};

// The fixture already derives from ::testing::Test through NetServerTest, so just the parameter
// interface is added. Each login thus gets its own database.
class LoginRefused : public NetServerTest, public ::testing::WithParamInterface<Login> {};

// Tried twice: through SocketConnection for the error a program sees, then through a raw socket
// that does not wait for the login's answer as a well-behaved client would.
TEST_P(LoginRefused, ClosesTheConnectionAndRunsNothing) {
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0);
    platform::SocketConnection c;
    c.setLoginUser(QString::fromUtf8(GetParam().user));
    c.setLoginPassword(GetParam().password);
    try {
        c.open(server.url());
        FAIL() << GetParam().what << " was let in";
    } catch (const RemoteError& e) {
        EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(c.connected());

    // A statement sent right behind the refused login is never run.
    RawClient raw(server.port());
    raw.login(QString::fromUtf8(GetParam().user), GetParam().password);
    // Sent before the login's reply is read, so the statement may already be waiting at the server
    // when the login is turned down.
    raw.send(op("execute", detailInsert("L1", "网点1", 1)));
    const auto reply = raw.reply();
    ASSERT_TRUE(reply.has_value());
    // The one reply read here answers the login. After it the server must close, with no answer to
    // the statement.
    EXPECT_FALSE(reply->value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(raw.closedByServer());
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 0);
    EXPECT_FALSE(server.log().contains(kTestPassword.toUtf8()));
}

// Wrong password, unknown user and empty password must all look alike to the client: the same word
// in the error and a closed connection.
INSTANTIATE_TEST_SUITE_P(Logins, LoginRefused,
                         ::testing::Values(Login{"a wrong password", "ST", QStringLiteral("pw-Ωtest-4712")},
                                           Login{"an unknown user", "SA", kTestPassword},
                                           Login{"an empty password", "ST", QString()}));

// The first frame on the connection is a statement. The client must be told that a login is
// needed, then cut off, and the row must not be stored.
TEST_F(NetServerTest, RequestsBeforeLoginAreRefused) {
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0);
    RawClient raw(server.port());
    raw.send(op("execute", detailInsert("L2", "网点1", 1)));
    const auto reply = raw.reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->value(QStringLiteral("error")).toString().contains("login"));
    EXPECT_TRUE(raw.closedByServer());
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 0);
}

TEST_F(NetServerTest, BadFramesCloseOnlyTheirConnection) {
    QTemporaryDir dir;
    const QString config = dir.filePath("server.ini");
    {
        // The inner scope closes the file, and so writes it out, before the server starts and
        // reads it.
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[server]\nframe_limit=4096\n");
    }
    ServerProcess server(db.path(), {"--config", config});
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    auto good = connectTo(server);

    // A frame starts with a four-byte big-endian length. This one announces 100000 bytes, above
    // the limit of 4096, but only 1000 follow, so the server has to act on the length alone and
    // not wait for the rest.
    QByteArray oversized(4, '\0');
    qToBigEndian<quint32>(100000, oversized.data());
    QByteArray garbage(4, '\0');
    // The length matches the six bytes that follow, so the frame is complete and only its content
    // is bad.
    qToBigEndian<quint32>(6, garbage.data());
    garbage += QByteArray("\xff\xfe\xfd\xfc\xfb\xfa", 6);
    const QList<std::pair<const char*, QByteArray>> bad = {
        {"oversized", oversized + QByteArray(1000, 'x')},
        {"malformed", garbage},
        {"not a request map", bnet::FrameCodec::encode(QCborValue(5))},
    };
    for (const auto& [what, bytes] : bad) {
        RawClient raw(server.port());
        // Both logins are completed and their replies read first, so the close that follows can
        // only come from the bad bytes.
        raw.login();
        ASSERT_TRUE(raw.reply().has_value()) << what;
        raw.employeeLogin();
        ASSERT_TRUE(raw.reply().has_value()) << what;
        raw.sendRaw(bytes);
        EXPECT_TRUE(raw.closedByServer()) << what;
        // The well-behaved client connected before the bad ones and must be served after each of
        // them.
        EXPECT_EQ(good->query("select count(*) from TAB_SITE", 0).rows[0][0].toLongLong(), 4) << what;
    }
    // A frame above the limit sent before login is refused as well.
    RawClient early(server.port());
    // Just the four length bytes, with no login and no content.
    early.sendRaw(oversized);
    EXPECT_TRUE(early.closedByServer());
    EXPECT_NO_THROW(good->execute(detailInsert("F1", "网点1", 1), 0));
}

// The client must be a process of its own, since only then can it die without running any cleanup
// that would end its transaction.
TEST_F(NetServerTest, KilledClientsTransactionIsRolledBackAndOthersGoOn) {
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0);
    QProcess client;
    // Starts this same test binary in the mode that opens a transaction and then sleeps.
    client.start(QStringLiteral(TEST_BINARY_PATH), {"--hold-transaction", server.url()});
    ASSERT_TRUE(client.waitForStarted());
    // Output may arrive in pieces, so it is collected until the word is complete.
    QByteArray out;
    while (!out.contains("holding") && client.waitForReadyRead(10000)) out += client.readAllStandardOutput();
    // The client prints this after its insert has returned, so from here on the transaction surely
    // holds a row.
    ASSERT_TRUE(out.contains("holding")) << client.readAllStandardError().toStdString();
    client.kill();
    client.waitForFinished();

    auto c = connectTo(server);
    // Being able to write also shows that the dead client's transaction no longer blocks others.
    EXPECT_EQ(c->execute(detailInsert("AFTER", "网点1", 5), 0), 1);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'KILLED'"), 0);
    // Only the 5 of AFTER is booked; with the killed client's 77 the balance would be 82.
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点1'"), "5");
}

// The server is killed during a large apply. The file is checked first, then a new server is
// started on it, and neither may show a trace of the batch.
TEST_F(NetServerTest, ServerKilledMidApplyLeavesNoneOfIt) {
    auto server = std::make_unique<ServerProcess>(db.path());
    ASSERT_NE(server->port(), 0);
    {  // some committed history first
        // The scope ends this connection before the kill, leaving one committed booking of 10 to
        // compare against.
        auto c = connectTo(*server);
        c->execute(detailInsert("BEFORE", "网点1", 10), 0);
    }
    platform::ApplyRequest r;
    r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    r.fields = detailFields();
    // Confirmed rows, unlike the bulk data of the other tests, so the ledger has to book each one.
    // Odd numbers go to 网点1 and even ones to 网点2, so both balances are in motion.
    for (int i = 0; i < 60000; ++i)
        r.changes.append(detailChange(QStringLiteral("BIG%1").arg(i), i % 2 ? "网点1" : "网点2", 1.25));
    QCborMap apply = op("apply");
    apply.insert(QStringLiteral("request"), bnet::MessageCodec::encodeApplyRequest(r));

    // A raw socket is used because the apply must be sent without waiting for its reply; the test
    // needs to go on and kill the server meanwhile.
    RawClient raw(server->port());
    raw.login();
    ASSERT_TRUE(raw.reply().has_value());
    raw.employeeLogin();
    ASSERT_TRUE(raw.reply().has_value());
    raw.send(apply);
    // Wait until the apply is visibly under way (its pages spill into the WAL),
    // then kill the server without warning.
    const QString wal = db.path() + "-wal";
    // QFileInfo gives 0 for a file that does not exist, so this works with or without a WAL at
    // this point.
    const qint64 walBefore = QFileInfo(wal).size();
    QElapsedTimer t;
    t.start();
    // Ends when the WAL has grown by 2 MiB, when a reply arrives or after 20 seconds. A new
    // QFileInfo is made each round because an existing one caches the size.
    while (QFileInfo(wal).size() < walBefore + 2 * 1024 * 1024 && t.elapsed() < 20000 && !raw.bytesWaiting())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A reply would mean that the apply was already over, and the kill would then prove nothing.
    ASSERT_FALSE(raw.bytesWaiting()) << "the apply finished before the kill; make it larger";
    server->signal(SIGKILL);
    // The process must be gone before its database file is examined.
    server->waitForExit();
    server.reset();

    std::string problems;
    EXPECT_TRUE(verified(db.path(), &problems)) << problems;
    // Not a single row of the batch may remain, while the row committed before it must.
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID LIKE 'BIG%'"), 0);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'BEFORE'"), 1);
    ServerProcess restarted(db.path());
    ASSERT_NE(restarted.port(), 0);
    auto c = connectTo(restarted);
    // Exactly the 10 of BEFORE; each booking left over from the batch would add 1.25.
    EXPECT_EQ(
        c->query("select CONFIRM_MONEY from TAB_BALANCE_ACCOUNT where SITE_NAME = '网点1'", 0).rows[0][0].toDouble(),
        10.0);
}

// The client object outlives its server and is used again without a call to open. Outside a
// transaction nothing is lost by connecting anew, so this must pass unnoticed.
TEST_F(NetServerTest, ReconnectsAfterADropWithoutTransaction) {
    auto first = std::make_unique<ServerProcess>(db.path(), QStringList{"--port", "0"});
    ASSERT_NE(first->port(), 0);
    // The first server's port is kept so that the second can take it over; the client knows only
    // the old address.
    const quint16 port = first->port();
    auto c = connectTo(*first);
    EXPECT_EQ(c->query("select count(*) from TAB_SITE", 0).rows[0][0].toLongLong(), 4);
    first->signal(SIGTERM);
    ASSERT_TRUE(first->waitForExit());
    first.reset();

    ServerProcess second(db.path(), {"--port", QString::number(port)});
    // Without the same port the client would find nobody, and the checks below would fail for the
    // wrong reason.
    ASSERT_EQ(second.port(), port) << second.log().toStdString();
    // The first request after the drop; it has to notice the dead connection, connect and log in
    // again, and then deliver the answer.
    EXPECT_EQ(c->query("select count(*) from TAB_SITE", 0).rows[0][0].toLongLong(), 4);
    EXPECT_EQ(c->execute(detailInsert("RC", "网点1", 1), 0), 1);
    EXPECT_TRUE(c->connected());
    // The new connection logged the same employee in again before the write.
    EXPECT_EQ(db.count("TAB_AUDIT_TRAIL", "KEY_TEXT = 'GUID=RC' AND EMPLOYEE_CODE = 'E1'"), 1);
}

// Here a silent reconnect would be wrong: TX1 is lost with the old server, and TX2 would be stored
// alone, outside its transaction.
TEST_F(NetServerTest, ADropDuringATransactionFailsClearly) {
    auto first = std::make_unique<ServerProcess>(db.path());
    ASSERT_NE(first->port(), 0);
    const quint16 port = first->port();
    auto c = connectTo(*first);
    c->startTransaction();
    c->execute(detailInsert("TX1", "网点1", 1), 0);
    first->signal(SIGKILL);
    first->waitForExit();
    first.reset();
    // A working server is back on the old port, so the error below is the client's decision and
    // not a failure to connect.
    ServerProcess second(db.path(), {"--port", QString::number(port)});
    ASSERT_EQ(second.port(), port);

    try {
        c->execute(detailInsert("TX2", "网点1", 1), 0);
        FAIL() << "a statement ran outside the transaction it belonged to";
    } catch (const RemoteError& e) {
        EXPECT_NE(std::string(e.what()).find("rolled the transaction back"), std::string::npos) << e.what();
    }
    // After the error the client must be out of the transaction, or later statements would be
    // refused as well.
    EXPECT_FALSE(c->inTransaction());
    EXPECT_NO_THROW(c->rollback()) << "the form's error handler rolls back";
    // Neither TX1 nor TX2 is stored.
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 0);
    // The next command works on a fresh connection.
    EXPECT_EQ(c->query("select count(*) from TAB_BALANCE_DETAIL", 0).rows[0][0].toLongLong(), 0);
}

// One client has finished work and the other an open transaction when the signal comes; only the
// finished work may stay.
TEST_F(NetServerTest, SigtermRollsBackOpenWorkAndExits) {
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0);
    auto done = connectTo(server);
    done->execute(detailInsert("DONE", "网点2", 2), 0);
    auto open = connectTo(server);
    open->startTransaction();
    open->execute(detailInsert("OPEN", "网点1", 1), 0);

    server.signal(SIGTERM);
    // The open client never ends its transaction, so the server must not wait for it.
    ASSERT_TRUE(server.waitForExit(15000));
    // QProcess reports CrashExit for a process that dies from a signal, so this shows that the
    // server handled SIGTERM and left by itself.
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_TRUE(server.log().contains("shutting down"));
    // The connection went with the server, so the call must throw rather than seem to work.
    EXPECT_THROW(open->execute(detailInsert("LATE", "网点1", 1), 0), RemoteError);

    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'OPEN'"), 0);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'DONE'"), 1);
    std::string problems;
    EXPECT_TRUE(verified(db.path(), &problems)) << problems;
}

// Makes a certificate for the loopback address, then connects three ways: trusting it, not
// trusting it, and without TLS.
TEST_F(NetServerTest, TlsWhenConfigured) {
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty()) GTEST_SKIP() << "openssl is needed to make a test certificate";
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
    QProcess make;
    make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
                         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    const QString config = dir.filePath("server.ini");
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Passing both paths to one arg call fills them in a single pass, so a percent sign in the
        // first path is not taken for a placeholder.
        f.write(QStringLiteral("[server]\ntls_cert=%1\ntls_key=%2\n").arg(cert, key).toUtf8());
    }
    ServerProcess server(db.path(), {"--config", config});
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(server.port());

    platform::SocketConnection tls;
    tls.setLoginPassword(kTestPassword);
    // A self-signed certificate is its own issuer, so the same file serves as the CA list.
    tls.setTlsCaCertificates(cert);
    tls.open("tls://" + address);
    loginEmployee(tls);
    EXPECT_EQ(tls.query("select count(*) from TAB_SITE", 0).rows[0][0].toLongLong(), 4);

    platform::SocketConnection untrusted;  // the server's certificate is not trusted here
    untrusted.setLoginPassword(kTestPassword);
    // Differs from the connection above only in the missing CA, so the refusal must come from the
    // certificate check.
    EXPECT_THROW(untrusted.open("tls://" + address), RemoteError);
    platform::SocketConnection plain;
    plain.setLoginPassword(kTestPassword);
    // A TLS server need not give a plain client an answer it can read, so the wait is kept short.
    plain.setReplyTimeoutMs(5000);
    EXPECT_THROW(plain.open("tcp://" + address), RemoteError);
    // The two failed attempts must not have disturbed the connection that was already open.
    EXPECT_EQ(tls.query("select count(*) from TAB_SITE", 0).rows[0][0].toLongLong(), 4);
}

}  // namespace
