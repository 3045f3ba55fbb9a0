// Two balance-server processes on one PostgreSQL database, driven by real clients over TCP: mixed
// work of many clients at once, and one server killed during applies while its clients go on on
// the other. Money is neither lost nor booked twice; the ledger verifies clean.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "bpgschema/pgschema.h"
#include "pgserverdb.h"
#include "platform/socketconnection.h"
#include "serverprocess.h"

using platform::RemoteError;

namespace {

struct Login {
    const char* site;
    const char* code;
    const char* password;
};
constexpr Login kLogins[] = {{"网点1", "E1", "e1-pass"}, {"网点2", "E2", "e2-pass"}};

std::unique_ptr<platform::SocketConnection> connectTo(const ServerProcess& server, int who) {
    auto c = std::make_unique<platform::SocketConnection>();
    c->setLoginPassword(kTestPassword);
    c->open(server.url());
    const Login& l = kLogins[who % 2];
    const auto answer =
        c->loginEmployee(QString::fromUtf8(l.site), QString::fromUtf8(l.code), QString::fromUtf8(l.password));
    if (!answer.accepted) throw RemoteError("login refused: " + answer.message.toStdString());
    return c;
}

platform::ApplyRequest detailRequest(const QString& guid, const QString& site, double money) {
    platform::ApplyRequest r;
    r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    for (const char* n : {"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY",
                          "CENTER_NAME", "SITE_NAME", "BL_CONFIRM"})
        r.fields.append({QString::fromLatin1(n), platform::FieldType::String, true, std::strcmp(n, "GUID") == 0});
    platform::ChangeRecord c;
    c.kind = platform::ChangeRecord::Kind::Insert;
    c.newValues = {guid,
                   QStringLiteral("2026-03-05 10:00:00"),
                   QStringLiteral("存款"),
                   money,
                   money,
                   QStringLiteral("中心A"),
                   site,
                   1};
    r.changes = {c};
    return r;
}

QString detailInsert(const QString& guid, const QString& site, double money) {
    return QStringLiteral(
               "insert into TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
               "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BL_CONFIRM, SOURCE_TYPE) values ('%1', sysdate, "
               "'存款', %3, %3, '中心A', '%2', 1, '用户')")
        .arg(guid, site)
        .arg(money);
}

void expectVerified(const PgServerDb& db) {
    PGconn* c = PQconnectdb(db.conninfo().toStdString().c_str());
    const bpgschema::VerifyReport report = bpgschema::verifyLedger(c);
    PQfinish(c);
    EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems.front());
}

std::string money(const PgServerDb& db, const char* site) {
    return db.scalar(std::string("SELECT \"CUR_MONEY\"::text FROM \"TAB_BALANCE_ACCOUNT\" WHERE \"SITE_NAME\" = '") +
                     site + "'");
}

TEST(PgServers, TwoServersThirtyTwoClientsOfMixedWork) {
    PgServerDb db;
    ServerProcess a(db.uri()), b(db.uri());
    ASSERT_NE(a.port(), 0);
    ASSERT_NE(b.port(), 0);
    constexpr int kClients = 32, kRounds = 4;
    std::atomic<int> errors{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t)
        clients.emplace_back([&, t] {
            try {
                auto c = connectTo(t % 2 ? b : a, t / 2);
                for (int i = 0; i < kRounds; ++i) {
                    const QString id = QStringLiteral("M%1_%2_").arg(t).arg(i);
                    // one booking each way: an apply, a statement
                    c->apply(detailRequest(id + "a", "网点1", 2));
                    c->execute(detailInsert(id + "b", "网点2", 3), 0);
                    // a transfer: both sides in one transaction
                    c->startTransaction();
                    c->execute(detailInsert(id + "c", "网点1", -1), 0);
                    c->execute(detailInsert(id + "d", "网点2", 1), 0);
                    c->commit();
                    c->query(QStringLiteral("select SITE_NAME, CUR_MONEY from TAB_BALANCE_ACCOUNT"), 0);
                    c->query(QStringLiteral("select TRANSFER_ORDER.nextval from dual"), 0);
                }
            } catch (const std::exception& e) {
                ++errors;
                ADD_FAILURE() << "client " << t << ": " << e.what();
            }
        });
    for (auto& c : clients) c.join();
    EXPECT_EQ(errors, 0);
    // every booking once, none lost to another
    EXPECT_EQ(money(db, "网点1"), std::to_string(kClients * kRounds * (2 - 1)));
    EXPECT_EQ(money(db, "网点2"), std::to_string(kClients * kRounds * (3 + 1)));
    EXPECT_EQ(
        db.scalar("SELECT count(*) - count(DISTINCT (\"SITE_NAME\", \"BALANCE_ORDER\")) FROM \"TAB_BALANCE_DETAIL\""),
        "0");
    EXPECT_EQ(db.scalar("SELECT \"VALUE\" FROM \"ORA_SEQUENCES\" WHERE \"NAME\" = 'TRANSFER_ORDER'"),
              std::to_string(kClients * kRounds));
    expectVerified(db);
}

TEST(PgServers, KillingOneServerDuringAppliesLosesAndDoublesNothing) {
    PgServerDb db;
    ServerProcess a(db.uri());
    ServerProcess b(db.uri());
    ASSERT_NE(a.port(), 0);
    ASSERT_NE(b.port(), 0);
    constexpr int kClients = 8, kEach = 25;
    std::atomic<int> saved{0}, reconnects{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t)
        clients.emplace_back([&, t] {
            const ServerProcess* servers[] = {&a, &b};
            int at = 0;  // every client starts on the server that is killed
            std::unique_ptr<platform::SocketConnection> c;
            for (int i = 0; i < kEach; ++i) {
                const QString guid = QStringLiteral("K%1_%2").arg(t).arg(i);
                for (int attempt = 0; attempt < 20; ++attempt) {
                    try {
                        if (!c) c = connectTo(*servers[at], t);
                        const auto r = c->apply(detailRequest(guid, t % 2 ? "网点2" : "网点1", 1));
                        // sent again after the server died: the first one may have committed
                        if (!r.refused.isEmpty() && !r.messages[0].contains(QStringLiteral("已存在")))
                            ADD_FAILURE() << r.messages[0].toStdString();
                        ++saved;
                        break;
                    } catch (const std::exception&) {
                        c.reset();
                        at = 1;
                        ++reconnects;
                    }
                }
            }
        });
    while (saved < kClients * kEach / 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    a.signal(SIGKILL);
    for (auto& c : clients) c.join();
    EXPECT_EQ(saved, kClients * kEach);
    EXPECT_GT(reconnects, 0);  // clients still at work lost their server and went on on the other
    EXPECT_EQ(db.scalar("SELECT count(*) FROM \"TAB_BALANCE_DETAIL\""), std::to_string(kClients * kEach));
    EXPECT_EQ(money(db, "网点1"), std::to_string(kClients / 2 * kEach));
    EXPECT_EQ(money(db, "网点2"), std::to_string(kClients / 2 * kEach));
    expectVerified(db);
}

}  // namespace
