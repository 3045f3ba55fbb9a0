// balance-server as a process on loopback, driven by the real SocketConnection and
// by a raw socket for misbehaving clients.
#include <gtest/gtest.h>

#include <QCborArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <thread>

#include "bnet/messagecodec.h"
#include "bstore/database.h"
#include "bstore/ledger.h"
#include "platform/socketconnection.h"
#include "serverprocess.h"
#include "testdatabase.h"

using platform::RemoteError;

namespace {

std::unique_ptr<platform::SocketConnection> connectTo(const ServerProcess& server)
{
    auto c = std::make_unique<platform::SocketConnection>();
    c->setLoginPassword(kTestPassword);
    c->open(server.url());
    return c;
}

QList<platform::FieldDef> detailFields()
{
    QList<platform::FieldDef> f;
    for (const char* n : {"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY",
                          "CENTER_NAME", "SITE_NAME", "BL_CONFIRM"})
        f.append({QString::fromLatin1(n), platform::FieldType::String, true, std::strcmp(n, "GUID") == 0});
    return f;
}

platform::ChangeRecord detailChange(const QString& guid, const QString& site, double money)
{
    platform::ChangeRecord c;
    c.newValues = {guid, QDateTime(QDate(2026, 3, 5), QTime(9, 0)), QStringLiteral("存款"), money, money,
                   QStringLiteral("中心A"), site, qint64(1)};
    return c;
}

bool verified(const QString& path, std::string* problems)
{
    bstore::OpenOptions o;
    o.create = false;
    bstore::Database db(path.toStdString(), o);
    const bstore::VerifyReport r = bstore::verifyLedger(db.handle());
    for (const auto& p : r.problems)
        *problems += p + "\n";
    return r.ok();
}

class NetServerTest : public ::testing::Test {
protected:
    TestDatabase db;
};

TEST_F(NetServerTest, QueryExecuteApplyAndTransactionsOverTheWire)
{
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    auto c = connectTo(server);
    EXPECT_TRUE(c->connected());

    EXPECT_EQ(c->execute(detailInsert("W1", "网点1", 0.1), 0), 1);
    platform::ApplyRequest r;
    r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    r.fields = detailFields();
    r.changes = {detailChange("W2", "网点1", 0.2), detailChange("W3", "网点9", 1), detailChange("W4", "网点2", 3)};
    const platform::ApplyResult result = c->apply(r);
    EXPECT_EQ(result.refused, QList<int>{1});
    ASSERT_EQ(result.messages.size(), 1);
    EXPECT_TRUE(result.messages[0].contains("网点9"));

    const platform::RowSet rs = c->query(
        "select d.GUID, d.BALANCE_DATE, a.CONFIRM_MONEY, d.REMARK, d.BALANCE_ORDER from TAB_BALANCE_DETAIL d, "
        "TAB_BALANCE_ACCOUNT a where a.CENTER_NAME = d.CENTER_NAME and a.SITE_NAME = d.SITE_NAME order by GUID",
        0);
    ASSERT_EQ(rs.rows.size(), 3);
    EXPECT_EQ(rs.updateTable, "TAB_BALANCE_DETAIL");
    EXPECT_TRUE(rs.fields[0].key);
    EXPECT_EQ(rs.fields[1].type, platform::FieldType::DateTime);
    EXPECT_EQ(rs.rows[0][1].toDateTime(), QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    EXPECT_EQ(rs.rows[0][2].toDouble(), 0.3) << "account balance as the ledger keeps it";
    EXPECT_TRUE(rs.rows[0][3].isNull());
    EXPECT_FALSE(rs.fields[2].inUpdateTable);

    // Transactions through the wire; another client's reads go on meanwhile.
    c->startTransaction();
    EXPECT_TRUE(c->inTransaction());
    c->execute(detailInsert("W5", "网点2", 5), 0);
    auto other = connectTo(server);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(other->query("select count(*) from TAB_BALANCE_DETAIL", 0).rows[0][0].toLongLong(), 3);
    EXPECT_LT(t.elapsed(), 2000);
    c->rollback();
    EXPECT_FALSE(c->inTransaction());
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 3);
    c->startTransaction();
    c->execute(detailInsert("W6", "网点2", 6), 0);
    c->commit();
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 4);

    try {
        c->execute("drop table TAB_SITE", 0);
        FAIL() << "DDL went through";
    } catch (const RemoteError&) {
    }
    EXPECT_EQ(db.count("TAB_SITE"), 4);
    const QDateTime now = c->serverTime();
    EXPECT_LE(std::abs(now.secsTo(QDateTime::currentDateTime())), 5);

    const QByteArray log = server.log();
    EXPECT_FALSE(log.contains(kTestPassword.toUtf8())) << "the password must never be logged";
    EXPECT_FALSE(log.contains("网点9")) << "row contents must not be logged";
}

TEST_F(NetServerTest, LargeResultsArriveWhole)
{
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0);
    auto c = connectTo(server);
    platform::ApplyRequest r;
    r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    r.fields = detailFields();
    r.fields.append({QStringLiteral("REMARK"), platform::FieldType::String, true, false});
    const QString remark = QStringLiteral("备注").repeated(100);
    for (int i = 0; i < 20000; ++i) {
        platform::ChangeRecord change = detailChange(QStringLiteral("R%1").arg(i, 5, 10, QLatin1Char('0')), "网点1", 1);
        change.newValues[7] = qint64(0); // pending: the ledger has nothing to book
        change.newValues.append(QString(remark + QString::number(i)));
        r.changes.append(change);
    }
    ASSERT_TRUE(c->apply(r).refused.isEmpty());
    // Far more than one frame's worth of rows; every one arrives, in order.
    const platform::RowSet rs = c->query("select GUID, REMARK from TAB_BALANCE_DETAIL order by GUID", 0);
    ASSERT_EQ(rs.rows.size(), 20000);
    EXPECT_EQ(rs.rows.last()[0].toString(), "R19999");
    EXPECT_EQ(rs.rows.last()[1].toString(), remark + "19999");
}

struct Login {
    const char* what;
    const char* user;
    QString password;
};

class LoginRefused : public NetServerTest, public ::testing::WithParamInterface<Login> {};

TEST_P(LoginRefused, ClosesTheConnectionAndRunsNothing)
{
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
    raw.send(op("execute", detailInsert("L1", "网点1", 1)));
    const auto reply = raw.reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(raw.closedByServer());
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 0);
    EXPECT_FALSE(server.log().contains(kTestPassword.toUtf8()));
}

INSTANTIATE_TEST_SUITE_P(Logins, LoginRefused,
                         ::testing::Values(Login{"a wrong password", "ST", QStringLiteral("pw-Ωtest-4712")},
                                           Login{"an unknown user", "SA", kTestPassword},
                                           Login{"an empty password", "ST", QString()}));

TEST_F(NetServerTest, RequestsBeforeLoginAreRefused)
{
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

TEST_F(NetServerTest, BadFramesCloseOnlyTheirConnection)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("server.ini");
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[server]\nframe_limit=4096\n");
    }
    ServerProcess server(db.path(), {"--config", config});
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    auto good = connectTo(server);

    QByteArray oversized(4, '\0');
    qToBigEndian<quint32>(100000, oversized.data());
    QByteArray garbage(4, '\0');
    qToBigEndian<quint32>(6, garbage.data());
    garbage += QByteArray("\xff\xfe\xfd\xfc\xfb\xfa", 6);
    const QList<std::pair<const char*, QByteArray>> bad = {
        {"oversized", oversized + QByteArray(1000, 'x')},
        {"malformed", garbage},
        {"not a request map", bnet::FrameCodec::encode(QCborValue(5))},
    };
    for (const auto& [what, bytes] : bad) {
        RawClient raw(server.port());
        raw.login();
        ASSERT_TRUE(raw.reply().has_value()) << what;
        raw.sendRaw(bytes);
        EXPECT_TRUE(raw.closedByServer()) << what;
        EXPECT_EQ(good->query("select count(*) from TAB_SITE", 0).rows[0][0].toLongLong(), 4) << what;
    }
    // A frame above the limit sent before login is refused as well.
    RawClient early(server.port());
    early.sendRaw(oversized);
    EXPECT_TRUE(early.closedByServer());
    EXPECT_NO_THROW(good->execute(detailInsert("F1", "网点1", 1), 0));
}

TEST_F(NetServerTest, KilledClientsTransactionIsRolledBackAndOthersGoOn)
{
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0);
    QProcess client;
    client.start(QStringLiteral(TEST_BINARY_PATH), {"--hold-transaction", server.url()});
    ASSERT_TRUE(client.waitForStarted());
    QByteArray out;
    while (!out.contains("holding") && client.waitForReadyRead(10000))
        out += client.readAllStandardOutput();
    ASSERT_TRUE(out.contains("holding")) << client.readAllStandardError().toStdString();
    client.kill();
    client.waitForFinished();

    auto c = connectTo(server);
    EXPECT_EQ(c->execute(detailInsert("AFTER", "网点1", 5), 0), 1);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'KILLED'"), 0);
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点1'"), "5");
}

TEST_F(NetServerTest, ServerKilledMidApplyLeavesNoneOfIt)
{
    auto server = std::make_unique<ServerProcess>(db.path());
    ASSERT_NE(server->port(), 0);
    { // some committed history first
        auto c = connectTo(*server);
        c->execute(detailInsert("BEFORE", "网点1", 10), 0);
    }
    platform::ApplyRequest r;
    r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    r.fields = detailFields();
    for (int i = 0; i < 60000; ++i)
        r.changes.append(detailChange(QStringLiteral("BIG%1").arg(i), i % 2 ? "网点1" : "网点2", 1.25));
    QCborMap apply = op("apply");
    apply.insert(QStringLiteral("request"), bnet::MessageCodec::encodeApplyRequest(r));

    RawClient raw(server->port());
    raw.login();
    ASSERT_TRUE(raw.reply().has_value());
    raw.send(apply);
    // Wait until the apply is visibly under way (its pages spill into the WAL),
    // then kill the server without warning.
    const QString wal = db.path() + "-wal";
    const qint64 walBefore = QFileInfo(wal).size();
    QElapsedTimer t;
    t.start();
    while (QFileInfo(wal).size() < walBefore + 2 * 1024 * 1024 && t.elapsed() < 20000 && !raw.bytesWaiting())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(raw.bytesWaiting()) << "the apply finished before the kill; make it larger";
    server->signal(SIGKILL);
    server->waitForExit();
    server.reset();

    std::string problems;
    EXPECT_TRUE(verified(db.path(), &problems)) << problems;
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID LIKE 'BIG%'"), 0);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'BEFORE'"), 1);
    ServerProcess restarted(db.path());
    ASSERT_NE(restarted.port(), 0);
    auto c = connectTo(restarted);
    EXPECT_EQ(c->query("select CONFIRM_MONEY from TAB_BALANCE_ACCOUNT where SITE_NAME = '网点1'", 0)
                  .rows[0][0]
                  .toDouble(),
              10.0);
}

TEST_F(NetServerTest, ReconnectsAfterADropWithoutTransaction)
{
    auto first = std::make_unique<ServerProcess>(db.path(), QStringList{"--port", "0"});
    ASSERT_NE(first->port(), 0);
    const quint16 port = first->port();
    auto c = connectTo(*first);
    EXPECT_EQ(c->query("select count(*) from TAB_SITE", 0).rows[0][0].toLongLong(), 4);
    first->signal(SIGTERM);
    ASSERT_TRUE(first->waitForExit());
    first.reset();

    ServerProcess second(db.path(), {"--port", QString::number(port)});
    ASSERT_EQ(second.port(), port) << second.log().toStdString();
    EXPECT_EQ(c->query("select count(*) from TAB_SITE", 0).rows[0][0].toLongLong(), 4);
    EXPECT_EQ(c->execute(detailInsert("RC", "网点1", 1), 0), 1);
    EXPECT_TRUE(c->connected());
}

TEST_F(NetServerTest, ADropDuringATransactionFailsClearly)
{
    auto first = std::make_unique<ServerProcess>(db.path());
    ASSERT_NE(first->port(), 0);
    const quint16 port = first->port();
    auto c = connectTo(*first);
    c->startTransaction();
    c->execute(detailInsert("TX1", "网点1", 1), 0);
    first->signal(SIGKILL);
    first->waitForExit();
    first.reset();
    ServerProcess second(db.path(), {"--port", QString::number(port)});
    ASSERT_EQ(second.port(), port);

    try {
        c->execute(detailInsert("TX2", "网点1", 1), 0);
        FAIL() << "a statement ran outside the transaction it belonged to";
    } catch (const RemoteError& e) {
        EXPECT_NE(std::string(e.what()).find("rolled the transaction back"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(c->inTransaction());
    EXPECT_NO_THROW(c->rollback()) << "the form's error handler rolls back";
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 0);
    // The next command works on a fresh connection.
    EXPECT_EQ(c->query("select count(*) from TAB_BALANCE_DETAIL", 0).rows[0][0].toLongLong(), 0);
}

TEST_F(NetServerTest, SigtermRollsBackOpenWorkAndExits)
{
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0);
    auto done = connectTo(server);
    done->execute(detailInsert("DONE", "网点2", 2), 0);
    auto open = connectTo(server);
    open->startTransaction();
    open->execute(detailInsert("OPEN", "网点1", 1), 0);

    server.signal(SIGTERM);
    ASSERT_TRUE(server.waitForExit(15000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_TRUE(server.log().contains("shutting down"));
    EXPECT_THROW(open->execute(detailInsert("LATE", "网点1", 1), 0), RemoteError);

    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'OPEN'"), 0);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'DONE'"), 1);
    std::string problems;
    EXPECT_TRUE(verified(db.path(), &problems)) << problems;
}

TEST_F(NetServerTest, TlsWhenConfigured)
{
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is needed to make a test certificate";
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
    QProcess make;
    make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                         "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    const QString config = dir.filePath("server.ini");
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[server]\ntls_cert=%1\ntls_key=%2\n").arg(cert, key).toUtf8());
    }
    ServerProcess server(db.path(), {"--config", config});
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(server.port());

    platform::SocketConnection tls;
    tls.setLoginPassword(kTestPassword);
    tls.setTlsCaCertificates(cert);
    tls.open("tls://" + address);
    EXPECT_EQ(tls.query("select count(*) from TAB_SITE", 0).rows[0][0].toLongLong(), 4);

    platform::SocketConnection untrusted; // the server's certificate is not trusted here
    untrusted.setLoginPassword(kTestPassword);
    EXPECT_THROW(untrusted.open("tls://" + address), RemoteError);
    platform::SocketConnection plain;
    plain.setLoginPassword(kTestPassword);
    plain.setReplyTimeoutMs(5000);
    EXPECT_THROW(plain.open("tcp://" + address), RemoteError);
    EXPECT_EQ(tls.query("select count(*) from TAB_SITE", 0).rows[0][0].toLongLong(), 4);
}

} // namespace
