// Group commit: single-request writes of many sessions share one transaction and one
// durable commit, and each request still stands or falls alone.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "bsrv/servercore.h"
#include "bsrv/session.h"
#include "bstore/ledger.h"
#include "databasefile.h"
#include "platform/socketconnection.h"
#include "serverprocess.h"
#include "testdatabase.h"

using platform::ApplyRequest;
using platform::ApplyResult;
using platform::ChangeRecord;
using platform::RemoteError;

namespace {

QList<platform::FieldDef> detailFields() {
    QList<platform::FieldDef> f;
    for (const char* n : {"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY",
                          "CENTER_NAME", "SITE_NAME", "BL_CONFIRM"})
        f.append({QString::fromLatin1(n), platform::FieldType::String, true, std::strcmp(n, "GUID") == 0});
    return f;
}

ChangeRecord detail(const QString& guid, const QString& site, double money) {
    ChangeRecord c;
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

ApplyRequest applyOf(QList<ChangeRecord> changes) {
    ApplyRequest r;
    r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    r.fields = detailFields();
    r.changes = std::move(changes);
    return r;
}

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string ledgerProblems(const QString& path) {
    bstore::OpenOptions o;
    o.create = false;
    bstore::Database db(path.toStdString(), o);
    std::string problems;
    for (const auto& p : bstore::verifyLedger(db.handle()).problems) problems += p + "\n";
    return problems;
}

class GroupCommitTest : public ::testing::Test {
protected:
    GroupCommitTest() : core(db.path(), options()) {}
    static bsrv::CoreOptions options() {
        bsrv::CoreOptions o;
        o.writeWaitMs = 20000;
        o.clock = [] { return QDateTime(QDate(2026, 3, 5), QTime(14, 30, 15)); };
        return o;
    }
    bsrv::GroupCommit& groups() { return core.file(0)->groups(); }

    // A session transaction holds the writer gate, so the requests started meanwhile queue
    // into one group, in the order they are started.
    struct Request {
        std::unique_ptr<bsrv::Session> session;
        std::function<void(bsrv::Session&)> run;
        std::string error;
        std::atomic<bool> finished{false};
        std::thread thread;
    };
    void queueInOrder(std::vector<Request>& requests) {
        for (Request& r : requests) {
            r.session = core.openSession();
            const size_t before = groups().queued();
            r.thread = std::thread([&r] {
                try {
                    r.run(*r.session);
                } catch (const std::exception& e) {
                    r.error = e.what();
                }
                r.finished = true;
            });
            ASSERT_TRUE(waitFor([&] { return groups().queued() == before + 1 || r.finished; }));
            ASSERT_FALSE(r.finished) << "answered before it queued: " << r.error;
        }
    }
    static void join(std::vector<Request>& requests) {
        for (Request& r : requests)
            if (r.thread.joinable()) r.thread.join();
    }

    TestDatabase db;
    bsrv::ServerCore core;
};

TEST_F(GroupCommitTest, EveryRequestOfAGroupStandsOrFallsAlone) {
    auto holder = core.openSession();
    holder->startTransaction();
    holder->execute(detailInsert("HOLD", "网点1", 1), 0);
    const long long groupsBefore = groups().groupsCommitted();

    ApplyResult twoRows, again;
    qint64 executed = -1;
    std::vector<Request> requests(5);
    requests[0].run = [](bsrv::Session& s) { s.apply(applyOf({detail("A1", "网点1", 100)})); };
    // One change of two refused (no account for 网点9): only it stays out.
    requests[1].run = [&](bsrv::Session& s) {
        twoRows = s.apply(applyOf({detail("A2a", "网点2", 50), detail("A2b", "网点9", 7)}));
    };
    // A refused statement: its client gets the ledger's refusal, nobody else does.
    requests[2].run = [](bsrv::Session& s) { s.execute(detailInsert("X1", "网点9", 3), 0); };
    requests[3].run = [&](bsrv::Session& s) { executed = s.execute(detailInsert("X2", "网点2", 20), 0); };
    // The key of a row booked earlier in the same group: refused, the first stays booked once.
    requests[4].run = [&](bsrv::Session& s) { again = s.apply(applyOf({detail("A1", "网点1", 100)})); };
    queueInOrder(requests);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID <> 'HOLD'"), 0) << "written before the gate opened";
    holder->commit();
    join(requests);

    EXPECT_EQ(groups().groupsCommitted() - groupsBefore, 1) << "the queued requests did not share one commit";
    EXPECT_EQ(requests[0].error, "");
    EXPECT_EQ(requests[1].error, "");
    EXPECT_EQ(twoRows.refused, QList<int>{1});
    EXPECT_NE(requests[2].error.find("网点9"), std::string::npos) << requests[2].error;
    EXPECT_EQ(requests[3].error, "");
    EXPECT_EQ(executed, 1);
    EXPECT_EQ(requests[4].error, "");
    EXPECT_EQ(again.refused, QList<int>{0});

    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID IN ('HOLD', 'A1', 'A2a', 'X2')"), 4);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID IN ('A2b', 'X1')"), 0);
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点1'"), "101");
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点2'"), "70");
    // Running numbers: one per booked detail of an account, none twice.
    EXPECT_EQ(db.scalar("SELECT group_concat(SITE_NAME || ':' || BALANCE_ORDER, ' ') FROM (SELECT SITE_NAME, "
                        "BALANCE_ORDER FROM TAB_BALANCE_DETAIL ORDER BY SITE_NAME, BALANCE_ORDER)"),
              "网点1:1 网点1:2 网点2:1 网点2:2");
    // Each write is audited, the refused ones not at all.
    EXPECT_EQ(db.count("TAB_AUDIT_TRAIL", "KEY_TEXT IN ('GUID=A1', 'GUID=A2a', 'GUID=X2')"), 3);
    EXPECT_EQ(db.count("TAB_AUDIT_TRAIL", "KEY_TEXT IN ('GUID=A2b', 'GUID=X1')"), 0);
    EXPECT_EQ(ledgerProblems(db.path()), "");
}

TEST_F(GroupCommitTest, ASessionEndedWhileItsRequestWaitsWritesNothing) {
    auto holder = core.openSession();
    holder->startTransaction();
    holder->execute(detailInsert("HOLD", "网点1", 1), 0);
    std::vector<Request> requests(3);
    for (int i = 0; i < 3; ++i)
        requests[size_t(i)].run = [i](bsrv::Session& s) {
            s.apply(applyOf({detail(QStringLiteral("W%1").arg(i), "网点2", 10)}));
        };
    queueInOrder(requests);
    requests[1].session->interrupt();  // its client went away
    holder->commit();
    join(requests);

    EXPECT_EQ(requests[0].error, "");
    EXPECT_NE(requests[1].error.find("会话已结束"), std::string::npos) << requests[1].error;
    EXPECT_EQ(requests[2].error, "");
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID IN ('W0', 'W2')"), 2);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'W1'"), 0);
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点2'"), "20");
}

// A request stopped while it runs takes SQLite's whole transaction with it; the requests
// written before it in the group run again, those after it run once.
TEST_F(GroupCommitTest, ARequestThatLosesTheTransactionFailsAlone) {
    auto holder = core.openSession();
    holder->startTransaction();
    holder->execute(detailInsert("HOLD", "网点1", 1), 0);
    std::vector<Request> requests(3);
    requests[0].run = [](bsrv::Session& s) { s.apply(applyOf({detail("B0", "网点2", 10)})); };
    requests[1].run = [](bsrv::Session& s) {
        // 4^14 rows to count: minutes, unless stopped.
        QStringList sites;
        for (int i = 0; i < 14; ++i) sites << QStringLiteral("TAB_SITE s%1").arg(i);
        s.execute(QStringLiteral("update TAB_SITE set TYPE = TYPE where SITE_NAME = '网点9' and "
                                 "(select count(*) from %1) > 0")
                      .arg(sites.join(QStringLiteral(", "))),
                  0);
    };
    requests[2].run = [](bsrv::Session& s) { s.execute(detailInsert("B2", "网点2", 5), 0); };
    queueInOrder(requests);
    holder->commit();
    // The long statement is under way once the request before it is written.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    requests[1].session->interrupt();
    join(requests);

    EXPECT_EQ(requests[0].error, "");
    EXPECT_NE(requests[1].error, "");
    EXPECT_EQ(requests[2].error, "");
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID IN ('B0', 'B2')"), 2);
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点2'"), "15");
    EXPECT_EQ(db.count("TAB_AUDIT_TRAIL", "KEY_TEXT = 'GUID=B0'"), 1) << "the rerun wrote its audit entry twice";
    EXPECT_EQ(ledgerProblems(db.path()), "");
}

// Clients posting one detail per apply while balance-server is killed without warning: every
// apply that was answered is in the file, the ledger verifies and no running number repeats.
TEST(GroupCommitServer, EveryAnsweredApplySurvivesAKill) {
    TestDatabase db;
    auto server = std::make_unique<ServerProcess>(db.path());
    ASSERT_NE(server->port(), 0);
    constexpr int kClients = 8;
    std::mutex mutex;
    std::vector<QString> answered;
    std::atomic<int> ready{0};
    std::vector<std::thread> clients;
    for (int k = 0; k < kClients; ++k)
        clients.emplace_back([&, k] {
            platform::SocketConnection c;
            c.setLoginPassword(kTestPassword);
            try {
                c.open(server->url());
                loginEmployee(c, k % 2 ? kEmployee2 : kEmployee1);
            } catch (const std::exception&) {
                ++ready;
                return;
            }
            ++ready;
            for (int n = 0;; ++n) {
                const QString guid = QStringLiteral("K%1-%2").arg(k).arg(n);
                try {
                    c.apply(applyOf({detail(guid, k % 2 ? "网点2" : "网点1", 1)}));
                } catch (const std::exception&) {
                    return;  // the server is gone
                }
                std::lock_guard lock(mutex);
                answered.push_back(guid);
            }
        });
    ASSERT_TRUE(waitFor([&] { return ready == kClients; }));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return answered.size() >= 300;
    }));
    server->signal(SIGKILL);
    server->waitForExit();
    for (auto& t : clients) t.join();
    server.reset();

    EXPECT_EQ(ledgerProblems(db.path()), "");
    QStringList keys;
    for (const QString& g : answered) keys << "'" + g + "'";
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID IN (" + keys.join(',').toStdString() + ")"),
              static_cast<long long>(answered.size()));
    // At most one request per client was under way at the kill.
    EXPECT_LE(db.count("TAB_BALANCE_DETAIL", "GUID LIKE 'K%'"), static_cast<long long>(answered.size()) + kClients);
    EXPECT_EQ(db.scalar("SELECT count(*) - count(DISTINCT SITE_NAME || ':' || BALANCE_ORDER) FROM TAB_BALANCE_DETAIL"),
              "0");
    // Whoever led a group, each write is audited under its own client's employee.
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL d",
                       "GUID LIKE 'K%' AND NOT EXISTS (SELECT 1 FROM TAB_AUDIT_TRAIL a WHERE "
                       "a.KEY_TEXT = 'GUID=' || d.GUID AND a.EMPLOYEE_CODE = CASE "
                       "d.SITE_NAME WHEN '网点1' THEN 'E1' ELSE 'E2' END)"),
              0);
}

}  // namespace
