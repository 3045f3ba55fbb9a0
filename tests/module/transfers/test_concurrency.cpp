// Sixteen clients of a real balance-server send from one account at the same moment: the checks
// and the rows of each transfer share one write transaction, so exactly the transfers that fit
// pass, the account never goes below its floor and the ledger verifies clean.
#include "transferfixture.h"

#include "utransferposting.h"

#include <platform/socketconnection.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <atomic>
#include <mutex>

using namespace transfertest;

namespace {

// Reaches the server through its environment and each client through setLoginPassword(), so both
// sides must take it from here.
const QString ServerPassword = QStringLiteral("transfer-test-pw");
// The password record of "e1-pass" (1000 rounds, cheap to check).
const char* const EmployeeRecord =
    "pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$"
    "7a09223d6b425dc2dedaf8af1d18dc4956e7f28db3c42f1ba03f322a94955b14";

// Runs the server program as a child process for the length of the test. Failure to start is not
// thrown but shows as port() == 0, which the test must check before connecting.
class Server {
public:
    explicit Server(const QString& db) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BALANCE_LOGIN_PASSWORD"), ServerPassword);
        // A user name inherited from the developer's own environment must not reach the server.
        env.remove(QStringLiteral("BALANCE_LOGIN_USER"));
        m_process.setProcessEnvironment(env);
        // Port 0 leaves the choice of a free port to the system, so parallel runs do not collide;
        // the real number has to be read from the output.
        m_process.start(QStringLiteral(BALANCE_SERVER_PATH),
                        {QStringLiteral("--db"), db, QStringLiteral("--port"), QStringLiteral("0")});
        if (!m_process.waitForStarted(5000)) return;
        // The line may arrive in pieces, so they are gathered up to the first newline. The ten
        // seconds apply to each wait, not to the whole.
        QByteArray out;
        while (!out.contains('\n') && m_process.waitForReadyRead(10000)) out += m_process.readAllStandardOutput();
        // The port is what follows the last colon: output ending in ":54321" gives 54321. Text
        // that is not a number converts to 0, the same as no start.
        const qsizetype colon = out.lastIndexOf(':');
        if (out.contains("listening on") && colon > 0) m_port = out.mid(colon + 1).trimmed().toUShort();
    }
    ~Server() {
        m_process.kill();
        // Waits for the exit so the process is gone before the fixture removes the database
        // folder.
        m_process.waitForFinished(5000);
    }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

TEST_F(TransferTest, SixteenClientsOnOneAccountPassOnlyWhatFits) {
    {
        // Opens the existing file only. The block closes this handle before the server starts, so
        // the changed password and account are in place for the first client.
        bstore::OpenOptions options;
        options.create = false;
        bstore::Database db(env.databaseFile().toStdString(), options);
        db.exec(std::string("UPDATE TAB_EMPLOYEE SET PASSWORD_HASH='") + EmployeeRecord +
                "' WHERE EMPLOYEE_CODE='3001'");
        // The floor is 0: the warning level is not checked for this account.
        db.exec("UPDATE TAB_BALANCE_ACCOUNT SET BL_JUDGE_WATCH=0 WHERE CENTER_NAME='voziva' AND SITE_NAME='庚站'");
    }
    const Balances before = balances();
    const double start = before.at({QStringLiteral("voziva"), QStringLiteral("庚站")});
    // The amounts below are worked out from this balance; a changed fixture should stop here and
    // not as a puzzling count later.
    ASSERT_EQ(start, 5000);
    Server server(env.databaseFile());
    ASSERT_NE(server.port(), 0);

    // 1249 and a fee of 1 per leg: four transfers fit exactly, the fifth would go below zero.
    TTransferVoucher v;
    v.out = {QStringLiteral("庚站"), QStringLiteral("voziva"), QStringLiteral("上海")};
    v.in = {QStringLiteral("己站"), QStringLiteral("voziva"), QStringLiteral("上海")};
    v.amount = 1249;
    v.fee = 1;
    v.remark = QStringLiteral("同时转帐(庚站-己站)[其他]");
    v.waybill = QStringLiteral("880000000001");
    v.sameSystem = true;
    v.otherPosition = QStringLiteral("上海系统");
    v.site = QStringLiteral("庚站");
    v.employeeName = QStringLiteral("庚站出纳");
    v.employeeCode = QStringLiteral("3001");

    constexpr int Clients = 16;
    std::atomic<int> ready{0};
    // lock guards results and errors; loginLock only lines up the logins.
    std::mutex lock, loginLock;
    QList<TTransferResult> results;
    QStringList errors;
    QList<QThread*> threads;
    for (int i = 0; i < Clients; ++i) {
        // i is captured by value because the loop goes on changing it; the rest is shared by
        // reference.
        threads << QThread::create([&, i] {
            try {
                platform::SocketConnection connection;
                connection.setLoginPassword(ServerPassword);
                connection.open(QStringLiteral("tcp://127.0.0.1:%1").arg(server.port()));
                {
                    // One login at a time, again after the pause the server asks for: the race is
                    // the transfers', not the logins'.
                    std::lock_guard guard(loginLock);
                    for (int attempt = 0;; ++attempt) {
                        const platform::EmployeeLogin login = connection.loginEmployee(
                            QStringLiteral("庚站"), QStringLiteral("3001"), QStringLiteral("e1-pass"));
                        if (login.accepted) break;
                        // Up to 31 tries with 30 pauses between them, about six seconds of
                        // waiting, before the client reports the server's message as its error.
                        if (attempt == 30) throw platform::RemoteError(login.message.toStdString());
                        QThread::msleep(200);
                    }
                }
                platform::ClientDataSet checks, writer;
                checks.setRemoteServer(&connection);
                checks.setDBID(1);
                writer.setRemoteServer(&connection);
                TTransferVoucher mine = v;
                // Padding i to four digits gives each client its own code of the same length:
                // client 7 ends in 0007.
                mine.transferCode = QStringLiteral("2026010100000000%1").arg(i, 4, 10, QLatin1Char('0'));
                // Everyone starts together.
                ++ready;
                while (ready.load() < Clients) QThread::yieldCurrentThread();
                const TTransferResult result = TTransferPosting(checks, writer).Post(mine, std::nullopt);
                // Taken only after Post() has returned; holding it around the call would line up
                // the transfers and remove the race under test.
                std::lock_guard guard(lock);
                results << result;
            } catch (const std::exception& e) {
                std::lock_guard guard(lock);
                errors << QString::fromUtf8(e.what());
                // A client that fails before the start still counts as ready, otherwise the others
                // would spin forever.
                ++ready;
            }
        });
        threads.last()->start();
    }
    for (QThread* t : threads) {
        // The limit is per thread. Once all have finished, results and errors can be read without
        // the lock.
        ASSERT_TRUE(t->wait(60000));
        delete t;
    }
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(results.size(), Clients);

    int posted = 0;
    // Results are in order of completion, so which clients win is open; only the number of winners
    // is fixed.
    for (const TTransferResult& r : results) {
        if (r.outcome == TTransferResult::Outcome::Posted) {
            ++posted;
            // Five legs on the sending side, two transfers out and three fees, and two on the
            // receiving side.
            EXPECT_EQ(r.rowsWritten, 7);
        } else {
            EXPECT_EQ(r.outcome, TTransferResult::Outcome::Refused);
            // The twelve others must be turned down by the balance check itself, not by a lock or
            // connection error.
            EXPECT_EQ(r.message, TTransferPosting::BelowZeroMessage(QStringLiteral("庚站"), QStringLiteral("voziva")));
        }
    }
    EXPECT_EQ(posted, 4);
    const Balances after = balances();
    EXPECT_EQ(after.at({QStringLiteral("voziva"), QStringLiteral("庚站")}), 0);
    // The receiver gets the amount without the fee: 1000 + 4996 = 5996.
    EXPECT_EQ(after.at({QStringLiteral("voziva"), QStringLiteral("己站")}), 1000 + 4 * 1249);
    double sumBefore = 0, sumAfter = 0;
    for (const auto& [key, money] : before) sumBefore += money;
    for (const auto& [key, money] : after) sumAfter += money;
    // One transfer moves the sender by -1250, voziva by -1249 - 1 + 1249 = -1, 上海 by -1 and the
    // receiver by +1249, together -3; four make -12.
    EXPECT_NEAR(sumAfter, sumBefore - 4 * 3 * 1.0, 1e-6) << "only the fees leave the accounts";
    // 28 rows in all, so the refused transfers left none behind.
    EXPECT_EQ(legs().size(), 4 * 7);
    EXPECT_EQ(verify(), "");
}

}  // namespace
