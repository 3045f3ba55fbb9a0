// The limits of balance-server, probed as an attacker and a careless client would:
// password guessing, runaway statements, silent transactions, piles of connections,
// huge requests and results, files and log lines. Every case runs the real server.
#include <gtest/gtest.h>

#include <QCborArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <thread>

#include "bnet/messagecodec.h"
#include "bstore/database.h"
#include "bstore/ledger.h"
#include "platform/socketconnection.h"
#include "serverprocess.h"
#include "testdatabase.h"

using remote::RemoteError;
using namespace std::chrono_literals;

namespace {

// Rows enough to keep SQLite busy for many minutes: 4^16 combinations of the four sites.
QString crossJoin(int tables) {
    // Aliases run from t0 up to t(tables-1), so a caller can name a column of one copy:
    // crossJoin(2) gives "TAB_SITE t0, TAB_SITE t1". There is no join condition, so each further
    // table multiplies the rows by the number of sites: with four, crossJoin(8) yields 65536 rows.
    QStringList from;
    for (int i = 0; i < tables; ++i) from << QStringLiteral("TAB_SITE t%1").arg(i);
    return from.join(QStringLiteral(", "));
}
const QString kRunawayWrite =
    "delete from TAB_BALANCE_DETAIL where GUID in (select t0.SITE_NAME || t1.SITE_NAME from " + crossJoin(16) + ")";
const QString kRunawayQuery = "select count(*) from " + crossJoin(16);

// gtest builds a new fixture for each case, so no case sees rows or configuration left by another.
// The ServerProcess is a local of the test body and is therefore gone before db and dir are
// destroyed.
class ServerLimits : public ::testing::Test {
protected:
    // A configuration file of the server, private unless a mode is given.
    QString config(const QString& text, int mode = 0600) {
        const QString path = dir.filePath(QStringLiteral("server%1.ini").arg(++files));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        // Closing flushes the text before the path is handed to a server. The mode is set
        // afterwards with chmod, which the umask does not narrow, so 0644 really means 0644.
        f.close();
        ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
        return path;
    }
    // Returns a client that has passed both logins, the server password first and then the
    // employee. The reply timeout of 60 s is longer than the waits configured here, so a slow
    // write ends with the server's answer and not with the client giving up.
    std::unique_ptr<platform::SocketConnection> connectTo(const ServerProcess& server) {
        auto c = std::make_unique<platform::SocketConnection>();
        c->setLoginPassword(kTestPassword);
        c->setReplyTimeoutMs(60000);
        c->open(server.url());
        loginEmployee(*c);
        return c;
    }
    // Version 1 is expressed by leaving the field out, not by sending 1: loginMessage(u, p, 1)
    // carries op, user and password, while the default adds version = 2.
    static QCborMap loginMessage(const QString& user, const QString& password, int version = 2) {
        QCborMap m = op("login");
        m.insert(QStringLiteral("user"), user);
        m.insert(QStringLiteral("password"), password);
        if (version > 1) m.insert(QStringLiteral("version"), version);
        return m;
    }
    // A successful reply has no error entry and gives an empty text; no reply at all gives "<no
    // reply>". Either way a contains() check fails with something readable, and nobody
    // dereferences an empty optional.
    static QString errorOf(const std::optional<QCborMap>& reply) {
        return reply ? reply->value(QStringLiteral("error")).toString() : QStringLiteral("<no reply>");
    }

    TestDatabase db;
    QTemporaryDir dir;
    int files = 0;
};

TEST_F(ServerLimits, WrongServerPasswordsAreSpacedOutPerAddress) {
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0);
    // As many wrong guesses as the server answers in three seconds, one connection each.
    QElapsedTimer t;
    t.start();
    int answered = 0;
    while (t.elapsed() < 3000) {
        RawClient guess(server.port());
        guess.send(loginMessage(QStringLiteral("ST"), QStringLiteral("guess-%1").arg(answered)));
        // The wait has to exceed the longest delay reached here, 2 s. A guess sent shortly before
        // the three seconds are up is still waited for and counted.
        const auto reply = guess.reply(4000);
        if (!reply) break;
        EXPECT_FALSE(reply->value(QStringLiteral("ok")).toBool());
        ++answered;
    }
    // Unthrottled this was thousands; delays of 0.25, 0.5, 1 and 2 s leave a handful.
    EXPECT_GE(answered, 2);
    // The delays add up to 0.25, 0.75, 1.75 and 3.75 s, so the fourth already passes the end of
    // the loop. The bounds leave room for timing, while the lower one makes sure the server
    // answers at all.
    EXPECT_LE(answered, 8);

    // Guesses sent at once on many connections are not checked at once: each waits its
    // turn, and those whose turn lies beyond the login time are refused unchecked.
    std::vector<std::unique_ptr<RawClient>> burst;
    // All eight guesses go out before any reply is read, and the vector keeps their sockets open,
    // so they are pending together. Reading each reply at once would turn this into the sequential
    // case above.
    for (int i = 0; i < 8; ++i) {
        burst.push_back(std::make_unique<RawClient>(server.port()));
        burst.back()->send(loginMessage(QStringLiteral("ST"), QStringLiteral("burst-%1").arg(i)));
    }
    int checkedAtOnce = 0, unchecked = 0;
    for (auto& c : burst) {
        // A guess still waiting for its turn gives no reply within 300 ms and counts in neither
        // sum. Of the eight, up to three may be in that state, since at least five must be refused
        // unchecked.
        const QString error = errorOf(c->reply(300));
        checkedAtOnce += error.contains(QStringLiteral("wrong password")) ? 1 : 0;
        unchecked += error.contains(QStringLiteral("过于频繁")) ? 1 : 0;
    }
    EXPECT_EQ(checkedAtOnce, 0) << "guesses after failures are checked only after their delay";
    EXPECT_GE(unchecked, 5);

    // The right password still gets in once its turn comes.
    QElapsedTimer wait;
    wait.start();
    bool in = false;
    // The guesses above count against this address too, so the right password may be refused at
    // first. Each round uses a new connection, and success means a query was answered, not merely
    // that the login returned.
    while (!in && wait.elapsed() < 60000) {
        platform::SocketConnection right;
        right.setLoginPassword(kTestPassword);
        right.setReplyTimeoutMs(60000);
        try {
            right.open(server.url());
            loginEmployee(right);
            in = right.query("select count(*) from TAB_SITE", 0).rows[0][0].toLongLong() == 4;
        } catch (const RemoteError&) {
            std::this_thread::sleep_for(1s);
        }
    }
    EXPECT_TRUE(in);
}

TEST_F(ServerLimits, ARunawayStatementStopsWhenItsClientGoesAway) {
    ServerProcess server(db.path(), {"--config", config("[server]\nwrite_wait_ms=4000\n")});
    ASSERT_NE(server.port(), 0);
    {
        RawClient runaway(server.port());
        runaway.login();
        // Each reply is taken before the next request is sent. A login reply left unread would be
        // mistaken below for an answer to the delete, and the check that it is still running would
        // fail.
        ASSERT_TRUE(runaway.reply().has_value());
        runaway.employeeLogin();
        ASSERT_TRUE(runaway.reply().has_value());
        runaway.send(op("execute", kRunawayWrite));
        ASSERT_FALSE(runaway.reply(500).has_value()) << "the statement finished; make it larger";
    }  // the client goes away while its statement holds the writer

    auto other = connectTo(server);
    // This insert needs the writer the delete was holding. It succeeds only if the server notices
    // the closed socket and stops the statement within write_wait_ms, far sooner than the join
    // could finish.
    EXPECT_NO_THROW(other->execute(detailInsert("AFTER", "网点1", 5), 0));
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'AFTER'"), 1);
}

struct RunawayCase {
    const char* name;
    const char* op;
    // Points to one of the strings at namespace scope, which live as long as the program, so gtest
    // may copy the case freely.
    const QString* sql;
};

class StatementTimeLimit : public ServerLimits, public ::testing::WithParamInterface<RunawayCase> {};

TEST_P(StatementTimeLimit, StopsTheStatementWithAMessageAndFreesTheWriter) {
    ServerProcess server(db.path(), {"--config", config("[server]\nstatement_limit_ms=700\nwrite_wait_ms=8000\n")});
    ASSERT_NE(server.port(), 0);
    RawClient runaway(server.port());
    runaway.login();
    ASSERT_TRUE(runaway.reply().has_value());
    runaway.employeeLogin();
    ASSERT_TRUE(runaway.reply().has_value());
    QElapsedTimer t;
    t.start();
    // Sent without waiting for the answer, so the second client connects and writes while this
    // statement is under way. Its reply stays in the socket until it is read further down.
    runaway.send(op(GetParam().op, *GetParam().sql));

    auto other = connectTo(server);
    EXPECT_NO_THROW(other->execute(detailInsert("WAITED", "网点1", 5), 0)) << "the writer was not freed in time";
    const auto reply = runaway.reply(20000);
    ASSERT_TRUE(reply.has_value()) << "the statement ran on";
    EXPECT_FALSE(reply->value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(errorOf(reply).contains(QStringLiteral("时间限制"))) << errorOf(reply).toStdString();
    // The connection goes on.
    runaway.send(op("query", QStringLiteral("select count(*) from TAB_BALANCE_DETAIL")));
    const auto next = runaway.reply();
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(next->value(QStringLiteral("ok")).toBool()) << errorOf(next).toStdString();
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'WAITED'"), 1);
}

// The name becomes the last part of the test's name, as in Runaways/StatementTimeLimit.…/Write, so
// it must be unique and made of letters, digits or underscores. The write case competes for the
// writer; the query case shows that reads are limited as well.
INSTANTIATE_TEST_SUITE_P(Runaways, StatementTimeLimit,
                         ::testing::Values(RunawayCase{"Write", "execute", &kRunawayWrite},
                                           RunawayCase{"Query", "query", &kRunawayQuery}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ServerLimits, ATransactionLeftIdleIsRolledBack) {
    ServerProcess server(db.path(), {"--config", config("[server]\nidle_transaction_ms=800\nwrite_wait_ms=6000\n")});
    ASSERT_NE(server.port(), 0);
    auto silent = connectTo(server);
    // The idle limit of 800 ms is well below the other client's write wait of 6000 ms, so the
    // second insert can outlast this transaction. With the two the other way round it would give
    // up first.
    silent->startTransaction();
    silent->execute(detailInsert("SILENT", "网点1", 7), 0);
    // The client goes quiet, its socket open. Others write once the transaction is gone.
    auto other = connectTo(server);
    EXPECT_NO_THROW(other->execute(detailInsert("OTHER", "网点2", 3), 0));

    try {
        // The client has not yet heard of the rollback and still takes itself to be in a
        // transaction. The statement must be refused and not run on its own, or LATE would be
        // booked outside the transaction it was meant for.
        silent->execute(detailInsert("LATE", "网点1", 1), 0);
        ADD_FAILURE() << "the idle transaction went on";
    } catch (const RemoteError& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.contains("回滚") || text.contains("rolled the transaction back")) << e.what();
    }
    EXPECT_FALSE(silent->inTransaction());
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID IN ('SILENT', 'LATE')"), 0);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'OTHER'"), 1);
    // SILENT had booked 7 on this site. Zero shows that the rollback took back the ledger's
    // balance along with the detail row.
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点1'"), "0");
    EXPECT_TRUE(server.logContains("idle")) << server.log().toStdString();
}

TEST_F(ServerLimits, SigtermEndsTheServerInBoundedTimeRollingBackARunawayTransaction) {
    ServerProcess server(db.path(), {"--config", config("[server]\nshutdown_wait_ms=500\n")});
    ASSERT_NE(server.port(), 0);
    RawClient runaway(server.port());
    runaway.login();
    ASSERT_TRUE(runaway.reply().has_value());
    runaway.employeeLogin();
    ASSERT_TRUE(runaway.reply().has_value());
    runaway.send(op("begin"));
    ASSERT_TRUE(runaway.reply().has_value());
    // The reply confirms that the row was written inside the open transaction. Its absence after
    // the exit therefore proves a rollback, not an insert that never ran.
    runaway.send(op("execute", detailInsert("OPEN", "网点1", 9)));
    ASSERT_TRUE(runaway.reply().has_value());
    runaway.send(op("execute", kRunawayWrite));
    ASSERT_FALSE(runaway.reply(300).has_value());

    QElapsedTimer t;
    t.start();
    server.signal(SIGTERM);
    ASSERT_TRUE(server.waitForExit(20000)) << "SIGTERM did not end the server";
    // The two limits tell two failures apart: an exit after 17 s passes the wait but fails here,
    // while a server still running after 20 s fails the line above.
    EXPECT_LT(t.elapsed(), 15000);
    // Qt reports a process killed by a signal as CrashExit, so the server has to handle SIGTERM
    // and leave by itself.
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'OPEN'"), 0);
    bstore::OpenOptions o;
    o.create = false;
    bstore::Database check(db.path().toStdString(), o);
    EXPECT_TRUE(bstore::verifyLedger(check.handle()).ok());
}

TEST_F(ServerLimits, ConnectionsNotLoggedInAreCappedAndTimedOut) {
    ServerProcess server(db.path(), {"--config", config("[server]\nunauthenticated_per_peer=6\n"
                                                        "unauthenticated_total=100\nlogin_wait_ms=1500\n")});
    ASSERT_NE(server.port(), 0);
    // Logged in before the others arrive, so it takes none of the six places. The total of 100 is
    // far off, which leaves the limit per peer as the one under test.
    auto working = connectTo(server);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 6; ++i) idle.push_back(std::make_unique<RawClient>(server.port()));
    RawClient oneTooMany(server.port());
    // Nothing was sent on this connection: the refusal comes unasked. It has to be opened within
    // the 1500 ms of login_wait_ms, before the six idle ones time out and free their places.
    const auto refused = oneTooMany.reply(3000);
    EXPECT_TRUE(errorOf(refused).contains(QStringLiteral("过多"))) << errorOf(refused).toStdString();
    EXPECT_TRUE(oneTooMany.closedByServer(1000));
    // Logged-in clients are not affected, and the idle ones are closed soon.
    EXPECT_EQ(working->query("select count(*) from TAB_SITE", 0).rows[0][0].toLongLong(), 4);
    for (auto& c : idle) EXPECT_TRUE(c->closedByServer(4000));
    // Comes from the same address as the six closed connections, so its login shows that their
    // places were given back.
    RawClient later(server.port());
    later.login();
    const auto ok = later.reply();
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(ok->value(QStringLiteral("ok")).toBool()) << errorOf(ok).toStdString();
}

TEST_F(ServerLimits, FourHundredLoggedInClientsAreServedUnderATightDescriptorLimit) {
    // 600 descriptors in all, and not to be raised: 400 sockets leave room for the pool only.
    // The clients log in as an administrator whose record is cheap to check (1000 rounds of
    // e1-pass): an employee's record is rewritten in the slow form at its first login.
    ServerProcess server(db.path(),
                         {"--config", config("[server]\ndb_connections=12\n[administrators]\nADMIN=pbkdf2-sha256$1000$"
                                             "00112233445566778899aabbccddeeff$7a09223d6b425dc2dedaf8af1d18dc4956e7f2"
                                             "8db3c42f1ba03f322a94955b14\n")},
                         kTestPassword, QStringLiteral("600:600"));
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    std::vector<std::unique_ptr<platform::SocketConnection>> clients;
    QStringList errors;
    // A server that cannot keep up fails the test within a minute instead of hanging it.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 400 && t.elapsed() < 60000; ++i) {
        auto c = std::make_unique<platform::SocketConnection>();
        c->setLoginPassword(kTestPassword);
        c->setReplyTimeoutMs(5000);
        try {
            c->open(server.url());
            if (!c->loginAdministrator(QStringLiteral("ADMIN"), kEmployee1.password).accepted)
                errors << QStringLiteral("administrator login refused");
        } catch (const RemoteError& e) {
            errors << QString::fromUtf8(e.what());
        }
        // Kept in the list whether or not the login worked, so the sockets stay open together
        // until the queries below. Closing each one here would never bring the server near its
        // descriptor limit.
        clients.push_back(std::move(c));
        server.drainLog();
    }
    int answered = 0;
    for (auto& c : clients) {
        // Measured from the start of the logins, not of this loop: logins may take 60 s, which
        // leaves about 30 s for the queries.
        if (t.elapsed() > 90000) break;
        server.drainLog();
        try {
            answered += c->query("select count(*) from TAB_SITE", 0).rows[0][0].toLongLong() == 4 ? 1 : 0;
        } catch (const RemoteError& e) {
            errors << QString::fromUtf8(e.what());
        }
    }
    EXPECT_EQ(answered, 400) << errors.mid(0, 3).join('\n').toStdString() << "\n"
                             << server.log().right(3000).toStdString();
    // Errors are examined even when all 400 were answered: a text that names the database
    // directory or carries SQLite's own wording fails the case. as_const keeps the loop from
    // detaching the shared list.
    for (const QString& e : std::as_const(errors)) {
        EXPECT_FALSE(e.contains(db.dir())) << e.toStdString();
        EXPECT_FALSE(e.contains("unable to open")) << e.toStdString();
    }
}

TEST_F(ServerLimits, ClientsNeverSeeTheServersPathsOrInternalTexts) {
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0);
    // Connected before the rename, because the employee login itself needs the database.
    auto c = connectTo(server);
    // The file goes away under the running server: the next connection it opens fails.
    ASSERT_TRUE(QFile::rename(db.path(), db.path() + ".moved"));
    try {
        c->query("select count(*) from TAB_SITE", 0);
        ADD_FAILURE() << "the query ran without its file";
    } catch (const RemoteError& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_FALSE(text.contains(db.dir())) << e.what();
        EXPECT_FALSE(text.contains("balance.db")) << e.what();
        EXPECT_FALSE(text.contains("unable to open", Qt::CaseInsensitive)) << e.what();
        EXPECT_TRUE(text.contains("服务器")) << e.what();
    }
    // Reached also when the query unexpectedly ran, since ADD_FAILURE does not leave the test, so
    // the fixture gets its file back under the old name.
    ASSERT_TRUE(QFile::rename(db.path() + ".moved", db.path()));
    // The administrator finds the reason in the server's log.
    EXPECT_TRUE(server.logContains("unable to open")) << server.log().toStdString();
}

TEST_F(ServerLimits, ASlowReaderHoldsBackTheResultNotTheServersMemory) {
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0);
    RawClient reader(server.port());
    reader.send(loginMessage(QStringLiteral("ST"), kTestPassword));
    ASSERT_TRUE(reader.reply().has_value());
    reader.employeeLogin();
    ASSERT_TRUE(reader.reply().has_value());
    // Taken after both logins, so that their memory is not counted as growth caused by the result.
    const long before = server.residentKb();
    // About 80 MB of rows, which the client does not read for a while.
    QStringList columns;
    for (int i = 0; i < 10; ++i) columns << QStringLiteral("t%1.SITE_NAME").arg(i);
    reader.send(op("query", "select " + columns.join(", ") + " from " + crossJoin(10)));
    std::this_thread::sleep_for(3s);
    const long during = server.residentKb();
    // Both figures are in kB, so the bound is 48 MB. A server that collected the whole result of
    // about 80 MB before sending would exceed it.
    EXPECT_LT(during - before, 48 * 1024) << "server grew from " << before << " kB to " << during << " kB";

    // Everything still arrives, in order.
    qint64 rows = 0;
    for (;;) {
        const auto frame = reader.reply(20000);
        ASSERT_TRUE(frame.has_value());
        // The first frame must say ok; later ones may leave it out, which is why rows > 0 is
        // enough for them. The error check that follows applies to every frame, so a failure
        // halfway is not taken for the end.
        ASSERT_TRUE(frame->value(QStringLiteral("ok")).toBool() || rows > 0) << errorOf(frame).toStdString();
        ASSERT_FALSE(frame->contains(QStringLiteral("error"))) << errorOf(frame).toStdString();
        rows += frame->value(QStringLiteral("rows")).toArray().size();
        if (!frame->value(QStringLiteral("more")).toBool()) break;
    }
    // Ten copies of four sites give 4^10 = 1048576 = 1 << 20 rows, so a lost or repeated batch
    // changes the sum.
    EXPECT_EQ(rows, 1 << 20);
}

TEST_F(ServerLimits, OversizedRequestsAndWholeResultsAreRefusedWithAMessage) {
    ServerProcess server(db.path(), {"--config", config("[server]\nresult_limit=1048576\n")});
    ASSERT_NE(server.port(), 0);
    // A 32 MiB apply: refused by its length before it is read.
    {
        RawClient big(server.port());
        big.login();
        ASSERT_TRUE(big.reply().has_value());
        big.employeeLogin();
        ASSERT_TRUE(big.reply().has_value());
        remote::ApplyRequest r;
        r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
        r.fields = {{QStringLiteral("GUID"), remote::FieldType::String, true, true},
                    {QStringLiteral("REMARK"), remote::FieldType::String, true, false}};
        // 33 * 1024 = 33792 records of 1000 characters are 33792000 bytes, already more than 32
        // MiB = 33554432 before GUIDs and framing. The assertion on frame.size() guards this
        // should the encoding change.
        for (int i = 0; i < 33 * 1024; ++i) {
            remote::ChangeRecord c;
            c.newValues = {QStringLiteral("G%1").arg(i), QString(1000, QLatin1Char('r'))};
            r.changes.append(c);
        }
        QCborMap apply = op("apply");
        apply.insert(QStringLiteral("request"), bnet::MessageCodec::encodeApplyRequest(r));
        const QByteArray frame = bnet::FrameCodec::encode(apply);
        ASSERT_GT(frame.size(), 32 * 1024 * 1024);
        big.socket().write(frame);
        const auto reply = big.reply(10000);
        EXPECT_TRUE(errorOf(reply).contains(QStringLiteral("请求过大"))) << errorOf(reply).toStdString();
        EXPECT_TRUE(big.closedByServer());
    }
    // VmHWM is the peak resident size Linux keeps for a process, so even a buffer that was filled
    // and freed again would show. The current size would miss it.
    EXPECT_LT(server.residentKb("VmHWM:"), 160 * 1024);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 0);

    // A first-version client gets results whole; past the limit it is told so, and goes on.
    RawClient old(server.port());
    old.send(loginMessage(QStringLiteral("ST"), kTestPassword, 1));
    ASSERT_TRUE(old.reply().has_value());
    old.employeeLogin();
    ASSERT_TRUE(old.reply().has_value());
    QStringList columns;
    for (int i = 0; i < 8; ++i) columns << QStringLiteral("t%1.SITE_NAME").arg(i);
    // 65536 rows of eight names are 524288 values. Two bytes each would reach the limit of
    // 1048576, and 网点1 alone takes seven in UTF-8.
    old.send(op("query", "select " + columns.join(", ") + " from " + crossJoin(8)));
    const auto tooLarge = old.reply(20000);
    EXPECT_TRUE(errorOf(tooLarge).contains(QStringLiteral("结果超过"))) << errorOf(tooLarge).toStdString();
    old.send(op("query", QStringLiteral("select count(*) from TAB_SITE")));
    const auto small = old.reply();
    ASSERT_TRUE(small.has_value());
    EXPECT_TRUE(small->value(QStringLiteral("ok")).toBool());
}

struct IniCase {
    const char* name;
    int mode;
    bool starts;
    // Text the log must contain. A case that leaves it empty asserts the opposite, that the log
    // does not mention chmod.
    const char* logged;
};

class SecretIni : public ServerLimits, public ::testing::WithParamInterface<IniCase> {};

TEST_P(SecretIni, AConfigurationWithThePasswordMustBePrivate) {
    const QString path = config("[login]\npassword=" + kTestPassword + "\n", GetParam().mode);
    ServerProcess server(db.path(), {"--config", path});
    // A port of 0 stands for a server that did not start. Readable by the group still starts but
    // logs the advice; readable by everyone ends with exit code 1, which is read only after the
    // process has gone.
    EXPECT_EQ(server.port() != 0, GetParam().starts) << server.log().toStdString();
    if (!GetParam().starts) {
        server.waitForExit();
        EXPECT_EQ(server.exitCode(), 1);
    }
    if (*GetParam().logged)
        EXPECT_TRUE(server.log().contains(GetParam().logged)) << server.log().toStdString();
    else
        EXPECT_FALSE(server.log().contains("chmod")) << server.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modes, SecretIni,
                         ::testing::Values(IniCase{"OwnerOnly", 0600, true, ""},
                                           IniCase{"Group", 0640, true, "chmod 600"},
                                           IniCase{"Everyone", 0644, false, "chmod 600"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ServerLimits, ControlCharactersInAUserNameCannotForgeLogLines) {
    ServerProcess server(db.path());
    ASSERT_NE(server.port(), 0);
    RawClient forger(server.port());
    // Written out raw, the line break in this name would put the rest on a line of its own,
    // beginning with a date like a real entry.
    forger.send(loginMessage(QStringLiteral("X\"\n2026-01-01 00:00:00 balance.net info: user \"ADMIN\" logged in\r"),
                             QStringLiteral("wrong")));
    ASSERT_TRUE(forger.reply().has_value());
    ASSERT_TRUE(forger.closedByServer());
    EXPECT_TRUE(server.logContains("login refused"));
    const QByteArray log = server.log();
    for (const QByteArray& line : log.split('\n'))
        EXPECT_FALSE(line.startsWith("2026-01-01")) << "forged line: " << line.toStdString();
    // The line break, byte 0x0a, must appear as the four characters \x0a. This also shows that the
    // name was logged in escaped form and not simply dropped, which the loop above could not tell.
    EXPECT_TRUE(log.contains("\\x0a")) << log.toStdString();
}

}  // namespace
