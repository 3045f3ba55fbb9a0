// Payment notifications through a real balance-server over loopback: a paid order's rows are
// booked once by the ledger, repeats and replays change nothing, and what is not the provider's
// word for a pending order of that amount is refused, logged, and leaves the database as it was.
#include <QFile>
#include <QList>
#include <gtest/gtest.h>

#include "bpay/notification.h"
#include "paymentsupport.h"

namespace {

// A wallet order is two ledger rows, and wallet() names it by the first ten characters of both
// keys, here "A1B2C3D4E5;0F1E2D3C4B". Bank and goods notifications carry the whole key instead.
const std::string kKey1 = "A1B2C3D4E5F60718293A4B5C6D7E8F90";
const std::string kKey2 = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
const std::string kBankKey = "BA9C0000111122223333444455556666";
const std::string kGoodsKey = "600D5000111122223333444455556666";

// The notification that fits addWalletOrder(kKey1, kKey2, "100"). Passing another amount gives one
// that is properly signed but disagrees with the order.
bpay::Notification wallet(const QString& amount = QStringLiteral("100")) {
    return {bpay::OrderKind::Wallet, QString::fromStdString(kKey1.substr(0, 10) + ";" + kKey2.substr(0, 10)), amount,
            QStringLiteral("P20260305000001"), QStringLiteral("2026-03-05 10:01:00")};
}

// Signs a form, decodes it again and recomputes the canonical text, so encoder, decoder and
// signature check are held to one another without a server.
TEST(PaymentNotification, SignatureCoversEveryField) {
    const QByteArray body = bpay::encodeSigned(wallet(), kPaymentSecret);
    const auto fields = bpay::decodeForm(body);
    // Must stop the test on failure, because the optional is dereferenced from here on.
    ASSERT_TRUE(fields);
    QString sign;
    for (const auto& f : *fields)
        if (f.first == QLatin1String("sign")) sign = f.second;
    EXPECT_TRUE(bpay::signatureMatches(kPaymentSecret, bpay::canonicalText(*fields), sign.toLatin1()));
    EXPECT_FALSE(bpay::signatureMatches("another-secret-0123456789", bpay::canonicalText(*fields), sign.toLatin1()));
    // Each field changed alone breaks the signature; the order of fields does not matter.
    for (int i = 0; i < fields->size(); ++i) {
        // The signature itself is not signed data. It is read once above and stays the same while
        // the other fields are altered.
        if ((*fields)[i].first == QLatin1String("sign")) continue;
        auto changed = *fields;
        // A single appended character is enough, and it keeps the amount a valid number: "100"
        // becomes "1000", so it has to be the signature that notices.
        changed[i].second += QLatin1Char('0');
        EXPECT_FALSE(bpay::signatureMatches(kPaymentSecret, bpay::canonicalText(changed), sign.toLatin1()))
            << changed[i].first.toStdString();
    }
    auto reversed = *fields;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(bpay::canonicalText(reversed), bpay::canonicalText(*fields));
    // A name given twice makes the whole form undecodable, so there is never a question of which
    // of the two values was signed.
    EXPECT_FALSE(bpay::decodeForm("order=1&order=2"));
}

TEST(PaymentNotification, MoneyText) {
    // Amounts are whole millionths: "12.5" is 12 * 1000000 + 500000 = 12500000. Six decimals are
    // the limit, and a seventh is refused, not rounded. Zero is valid, while empty text, signs,
    // exponents, blanks, commas and a point without digits on both sides give nullopt.
    const struct {
        const char* text;
        std::optional<qint64> millionths;
    } cases[] = {{"100", 100000000},
                 {"12.5", 12500000},
                 {"0.01", 10000},
                 {"1.000001", 1000001},
                 {"0", 0},
                 {"", std::nullopt},
                 {"-2", std::nullopt},
                 {"1e3", std::nullopt},
                 {"1.", std::nullopt},
                 {".5", std::nullopt},
                 {"1.0000001", std::nullopt},
                 {" 1", std::nullopt},
                 {"1,5", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(bpay::moneyFromText(QString::fromLatin1(c.text)), c.millionths) << c.text;
}

// Each test fills db first and starts the server on that file afterwards. The server is declared
// after db and is therefore destroyed before it, so the process handle goes while the database
// object still exists.
class PaymentServer : public ::testing::Test {
protected:
    void start() {
        server = startServer(db.path());
        // A failed ASSERT leaves start() only; the calling test carries on after it.
        ASSERT_TRUE(server->ready(2)) << server->log().toStdString();
    }
    HttpAnswer notify(const QByteArray& body) {
        // The server listens on two ports, and index 1 is the one that takes payments.
        return http("POST", QStringLiteral("http://127.0.0.1:%1/payments/notify").arg(server->port(1)), body);
    }
    void expectNoSecretLogged() {
        const QByteArray log = server->log();
        EXPECT_FALSE(log.contains(kPaymentSecret)) << log.toStdString();
        // A signed body contains "sign=", so finding it in the log would mean a form had been
        // written out with its signature.
        EXPECT_FALSE(log.contains("sign=")) << log.toStdString();
    }
    PaymentDatabase db;
    std::unique_ptr<Program> server;
};

TEST_F(PaymentServer, WalletPaymentIsBookedOnceAndItsReplayChangesNothing) {
    // The remark mixes Chinese text with single and double quotes, and has to come through the
    // booking unchanged.
    db.addWalletOrder(kKey1, kKey2, "100", "老王's \"首充\"");
    start();
    const QByteArray body = bpay::encodeSigned(wallet(), kPaymentSecret);
    const HttpAnswer first = notify(body);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "success\n");
    EXPECT_EQ(db.confirmed(kKey1), "1");
    EXPECT_EQ(db.confirmed(kKey2), "1");
    EXPECT_EQ(db.balance(), "98");  // the recharge less its fee row
    // Recharge and fee are booked as two rows, each with its own balance order, which leaves 100 -
    // 2 = 98 and a last order of 2.
    EXPECT_EQ(db.lastOrder(), "2");
    EXPECT_EQ(db.scalar("SELECT REMARK FROM TAB_BALANCE_DETAIL WHERE GUID = '" + kKey1 + "'"), "老王's \"首充\"");

    // The same notification again, and several at once: accepted, nothing booked twice.
    EXPECT_EQ(notify(body).status, 200);
    QNetworkAccessManager net;
    QList<QNetworkReply*> replies;
    // post() returns at once, so all six requests are under way before any answer is awaited and
    // the server meets them close together.
    for (int i = 0; i < 6; ++i) {
        QNetworkRequest r(QUrl(QStringLiteral("http://127.0.0.1:%1/payments/notify").arg(server->port(1))));
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        replies.append(net.post(r, body));
    }
    // The test may not go on with unfinished replies, since their status is read and they are
    // deleted next.
    ASSERT_TRUE(eventually(
        [&] { return std::all_of(replies.begin(), replies.end(), [](auto* r) { return r->isFinished(); }); }));
    for (QNetworkReply* r : replies) {
        EXPECT_EQ(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // The caller owns a reply that post() returns. Deleting it directly is fine here, outside
        // any signal of the reply.
        delete r;
    }
    // Eight deliveries in all were answered with 200, and the figures are still those after the
    // first.
    EXPECT_EQ(db.balance(), "98");
    EXPECT_EQ(db.lastOrder(), "2");
    EXPECT_TRUE(db.verifyClean());
    expectNoSecretLogged();
}

TEST_F(PaymentServer, RefusedNotificationsChangeNothingAndAreLogged) {
    db.addWalletOrder(kKey1, kKey2, "100");
    start();
    bpay::Notification unknown = wallet();
    unknown.order = QStringLiteral("FFFFFFFFFF;EEEEEEEEEE");
    QByteArray unsigned_ = bpay::encodeSigned(wallet(), kPaymentSecret);
    // Cuts the form just before its signature, leaving the other fields as they were signed.
    unsigned_.truncate(unsigned_.indexOf("&sign="));
    QByteArray tampered = bpay::encodeSigned(wallet(), kPaymentSecret);
    // The signature still belongs to 100, so the form is well made but no longer matches it.
    tampered.replace("amount=100", "amount=1000");
    // Each case differs from a good notification in one respect, so the status and the text show
    // which check answered. Cases with a wrong amount, an unknown order or "1e2" are signed with
    // the right secret, to get past the signature check.
    const struct {
        const char* name;
        QByteArray body;
        int status;
        const char* says;
    } cases[] = {
        {"bad signature", bpay::encodeSigned(wallet(), "someone-else-0123456789"), 403, "签名不对"},
        {"no signature", unsigned_, 403, "签名不对"},
        {"amount changed after signing", tampered, 403, "签名不对"},
        {"wrong amount", bpay::encodeSigned(wallet(QStringLiteral("99.99")), kPaymentSecret), 409, "金额不符"},
        {"unknown order", bpay::encodeSigned(unknown, kPaymentSecret), 404, "没有订单"},
        {"amount not a number", bpay::encodeSigned(wallet(QStringLiteral("1e2")), kPaymentSecret), 400, "金额不对"},
        {"not a form", QByteArrayLiteral("order=1&order=2"), 400, "通知格式不对"},
    };
    // All seven go to the same server and the same pending order, so the checks after the loop
    // cover their combined effect.
    for (const auto& c : cases) {
        const HttpAnswer a = notify(c.body);
        EXPECT_EQ(a.status, c.status) << c.name;
        EXPECT_TRUE(a.body.startsWith("fail: ") && a.body.contains(c.says)) << c.name << ": " << a.body.toStdString();
    }
    EXPECT_EQ(db.confirmed(kKey1), "0");
    EXPECT_EQ(db.confirmed(kKey2), "0");
    EXPECT_EQ(db.balance(), "0");
    // The log comes from another process and may lag behind the answers, hence the polling. The
    // exact count asks for one line per refusal.
    EXPECT_TRUE(eventually([&] {
        return server->log().count("payment notification refused") == int(std::size(cases));
    })) << server->log().toStdString();
    EXPECT_TRUE(db.verifyClean());
    expectNoSecretLogged();
}

TEST_F(PaymentServer, BankCardOrdersArePaidBeforeTheirTimeoutAndExpireAfterIt) {
    // The three bank keys begin with the same eight characters, so a lookup by a short prefix
    // would mix them up.
    const std::string late = "BA9C0000999988887777666655554444";
    const std::string unnotified = "BA9C0000AAAABBBBCCCCDDDDEEEEFFFF";
    // The test needs the current time to lie between these two dates: the first order is still
    // payable, the other two are past their time.
    db.addBankOrder(kBankKey, "250.5", "2999-01-01 00:00:00");
    db.addBankOrder(late, "80", "2026-01-01 00:00:00");
    db.addBankOrder(unnotified, "30", "2026-01-01 00:00:00");
    start();
    // Unpaid orders past their time are expired when the server starts, notified or not.
    EXPECT_TRUE(eventually(
        [&] { return db.scalar("SELECT STATUS FROM TAB_UNIONPAY_TRADE WHERE GUID = '" + unnotified + "'") == "2"; }));

    const QByteArray paid = bpay::encodeSigned({bpay::OrderKind::Bank, QString::fromStdString(kBankKey),
                                                QStringLiteral("250.5"), QStringLiteral("U1"), QString()},
                                               kPaymentSecret);
    // The second delivery must be accepted as well, yet the balance below grows by 250.5 only
    // once.
    EXPECT_EQ(notify(paid).status, 200);
    EXPECT_EQ(notify(paid).status, 200);
    EXPECT_EQ(db.confirmed(kBankKey), "1");
    // STATUS is 1 for a paid order and 2 for an expired one.
    EXPECT_EQ(db.scalar("SELECT STATUS FROM TAB_UNIONPAY_TRADE WHERE GUID = '" + kBankKey + "'"), "1");
    // The notification carries an empty time, and PAY_DATE must be filled all the same.
    EXPECT_NE(db.scalar("SELECT PAY_DATE FROM TAB_UNIONPAY_TRADE WHERE GUID = '" + kBankKey + "'"), "<null>");
    EXPECT_EQ(db.balance(), "250.5");
    EXPECT_EQ(db.lastOrder(), "1");

    // Signature and amount are both right, so the passed timeout is the one reason left to refuse.
    // It has its own status, 410, apart from the 409 of a wrong amount.
    const HttpAnswer expired = notify(bpay::encodeSigned(
        {bpay::OrderKind::Bank, QString::fromStdString(late), QStringLiteral("80"), QStringLiteral("U2"), QString()},
        kPaymentSecret));
    EXPECT_EQ(expired.status, 410) << expired.body.toStdString();
    EXPECT_EQ(db.scalar("SELECT STATUS FROM TAB_UNIONPAY_TRADE WHERE GUID = '" + late + "'"), "2");
    EXPECT_EQ(db.confirmed(late), "0");
    EXPECT_EQ(db.balance(), "250.5");
    EXPECT_TRUE(db.verifyClean());
}

TEST_F(PaymentServer, GoodsPaymentMarksItsStagingRowOnce) {
    db.addGoodsOrder(kGoodsKey, "66");
    start();
    const QByteArray body = bpay::encodeSigned({bpay::OrderKind::Goods, QString::fromStdString(kGoodsKey),
                                                QStringLiteral("66"), QStringLiteral("G1"), QString()},
                                               kPaymentSecret);
    EXPECT_EQ(notify(body).status, 200);
    EXPECT_EQ(notify(body).status, 200);
    // This is TAB_BALANCE_DETAIL1, the staging table, not the TAB_BALANCE_DETAIL that the ledger
    // books from.
    EXPECT_EQ(db.scalar("SELECT BL_CONFIRM FROM TAB_BALANCE_DETAIL1 WHERE GUID = '" + kGoodsKey + "'"), "1");
    // The staging row is not a settlement detail: the ledger books nothing for it.
    EXPECT_EQ(db.balance(), "0");
}

TEST_F(PaymentServer, ABusyDatabaseIsAnsweredSoTheProviderSendsAgain) {
    db.addWalletOrder(kKey1, kKey2, "100");
    const QString ini = db.dir() + QStringLiteral("/server.ini");
    {
        // The inner block closes the file, and so flushes it, before the server is started and
        // reads it.
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A short wait makes the server give up on the lock after about 100 ms, which keeps the
        // test quick.
        f.write("[server]\nwrite_wait_ms=100\n");
    }
    // start() passes no configuration file, so the program is launched here with --config. Port 0
    // lets the system pick free ports.
    server = std::make_unique<Program>(
        QStringLiteral(BALANCE_SERVER_PATH),
        QStringList{"--db", db.path(), "--port", "0", "--payments-port", "0", "--config", ini}, 2,
        paymentEnvironment());
    ASSERT_TRUE(server->ready(2)) << server->log().toStdString();
    const QByteArray body = bpay::encodeSigned(wallet(), kPaymentSecret);
    {
        bstore::OpenOptions o;
        o.create = false;
        bstore::Database other(db.path().toStdString(), o);
        // Holds the write lock until the end of this block. The notification has to be sent inside
        // it, and the retry after it.
        bstore::Transaction holdsTheWriteLock(other);
        const HttpAnswer busy = notify(body);
        EXPECT_EQ(busy.status, 503) << busy.body.toStdString();
        EXPECT_TRUE(busy.body.contains("数据库忙")) << busy.body.toStdString();
    }
    // The refused attempt left the order pending, so the same body can be booked by the next
    // delivery.
    EXPECT_EQ(db.confirmed(kKey1), "0");
    EXPECT_EQ(notify(body).status, 200);
    EXPECT_EQ(db.balance(), "98");
}

TEST_F(PaymentServer, ALedgerRefusalBooksNeitherRow) {
    db.addWalletOrder(kKey1, kKey2, "100");
    // With the account closed the ledger refuses the booking. Both rows are checked, because a
    // first row confirmed before the refusal would be half an order.
    db.exec("UPDATE TAB_BALANCE_ACCOUNT SET BL_OPEN = 0");
    start();
    const HttpAnswer a = notify(bpay::encodeSigned(wallet(), kPaymentSecret));
    EXPECT_EQ(a.status, 422);
    EXPECT_TRUE(a.body.contains("不存在已启用帐号")) << a.body.toStdString();
    EXPECT_EQ(db.confirmed(kKey1), "0");
    EXPECT_EQ(db.confirmed(kKey2), "0");
    EXPECT_TRUE(db.verifyClean());
}

TEST_F(PaymentServer, RefusesToStartWithoutAUsableSecret) {
    for (const QByteArray& secret : {QByteArray(), QByteArrayLiteral("short")}) {
        Program p(QStringLiteral(BALANCE_SERVER_PATH), {"--db", db.path(), "--port", "0", "--payments-port", "0"}, 2,
                  paymentEnvironment(secret));
        // waitForFinished() returns false for a process that has already ended, so the state is
        // looked at first. The exit code below means something only once the process is over.
        ASSERT_TRUE(p.process().state() == QProcess::NotRunning || p.process().waitForFinished(10000));
        EXPECT_NE(p.process().exitCode(), 0);
        // Ties the exit to the secret, so that a start failing for some other reason does not
        // pass.
        EXPECT_TRUE(p.log().contains("secret")) << p.log().toStdString();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Network requests and child processes of Qt need an application object, so it has to exist
    // before the tests run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
