#include "bpay/paymentbook.h"

#include <QLoggingCategory>
#include <cmath>
#include <optional>
#include <sqlite3.h>

#include "bstore/database.h"
#include "bstore/ledger.h"

Q_LOGGING_CATEGORY(lcPayments, "balance.payments")

namespace bpay {

int Verdict::httpStatus() const {
    switch (outcome) {
    case Outcome::Booked:
    case Outcome::AlreadyPaid:
        return 200;
    case Outcome::Malformed:
        return 400;
    case Outcome::BadSignature:
        return 403;
    case Outcome::UnknownOrder:
        return 404;
    case Outcome::WrongAmount:
        return 409;
    case Outcome::Expired:
        return 410;
    case Outcome::Refused:
        return 422;
    case Outcome::Busy:
        return 503;
    }
    return 500;
}

namespace {

// One prepared statement with text bindings.
class Query {
public:
    Query(sqlite3* db, const char* sql) : m_db(db) {
        bstore::check(db, sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr), sql);
    }
    ~Query() { sqlite3_finalize(m_stmt); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int index, const std::string& text) {
        bstore::check(m_db, sqlite3_bind_text(m_stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT), "bind");
        return *this;
    }
    Query& bind(int index, qint64 value) {
        bstore::check(m_db, sqlite3_bind_int64(m_stmt, index, value), "bind");
        return *this;
    }
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        bstore::check(m_db, rc, "step");
        return rc == SQLITE_ROW;
    }
    bool isNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
    qint64 integer(int col) const { return sqlite3_column_int64(m_stmt, col); }
    std::string text(int col) const {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return t ? std::string(t) : std::string();
    }
    // NUMBER money as whole millionths, as the ledger compares it.
    qint64 money(int col) const {
        if (sqlite3_column_type(m_stmt, col) == SQLITE_INTEGER) return sqlite3_column_int64(m_stmt, col) * 1000000;
        return std::llround(sqlite3_column_double(m_stmt, col) * 1e6);
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

struct DetailState {
    qint64 money = 0;
    bool paid = false;
};

std::optional<DetailState> detailState(sqlite3* db, const char* table, const std::string& guid) {
    const std::string sql = std::string("SELECT BALANCE_CONFIRM_MONEY, BL_CONFIRM FROM ") + table + " WHERE GUID = ?1";
    Query q(db, sql.c_str());
    q.bind(1, guid);
    if (!q.step()) return std::nullopt;
    return DetailState{q.money(0), !q.isNull(1) && q.integer(1) == 1};
}

Verdict verdict(Outcome outcome, const QString& message) {
    return {outcome, message};
}

QString moneyText(qint64 millionths) {
    QString s = QString::number(millionths / 1000000);
    if (const qint64 rest = std::llabs(millionths % 1000000)) {
        QString f = QStringLiteral("%1").arg(rest, 6, 10, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0'))) f.chop(1);
        s += QLatin1Char('.') + f;
    }
    return s;
}

Verdict wrongAmount(qint64 expected, qint64 given) {
    return verdict(Outcome::WrongAmount, QStringLiteral("金额不符：订单%1，通知%2 (amount does not match the order)")
                                             .arg(moneyText(expected), moneyText(given)));
}

const Verdict kAlreadyPaid{Outcome::AlreadyPaid,
                           QStringLiteral("订单已支付，未作改动 (already paid, nothing changed)")};
const Verdict kBooked{Outcome::Booked, QStringLiteral("订单已支付并记帐 (paid and booked)")};

}  // namespace

PaymentBook::PaymentBook(bstore::Database& db, QByteArray secret, std::function<std::string()> clock)
    : m_db(db), m_secret(std::move(secret)), m_clock(std::move(clock)) {}

std::string PaymentBook::now() const {
    return m_clock ? m_clock() : bstore::localTimeNow();
}

Verdict PaymentBook::receive(const QByteArray& body) {
    const auto fields = decodeForm(body);
    Verdict result;
    QString order;
    if (!fields) {
        result = verdict(Outcome::Malformed, QStringLiteral("通知格式不对 (not a form body)"));
    } else {
        QString sign;
        Notification n;
        std::optional<OrderKind> kind;
        for (const auto& f : *fields) {
            if (f.first == QLatin1String("sign"))
                sign = f.second;
            else if (f.first == QLatin1String("kind"))
                kind = kindFromName(f.second);
            else if (f.first == QLatin1String("order"))
                n.order = f.second;
            else if (f.first == QLatin1String("amount"))
                n.amount = f.second;
            else if (f.first == QLatin1String("pay_id"))
                n.payId = f.second;
            else if (f.first == QLatin1String("paid_at"))
                n.paidAt = f.second;
        }
        order = n.order;
        if (sign.isEmpty() || !signatureMatches(m_secret, canonicalText(*fields), sign.toLatin1()))
            result = verdict(Outcome::BadSignature, QStringLiteral("签名不对 (bad signature)"));
        else if (!kind || n.order.isEmpty())
            result = verdict(Outcome::Malformed, QStringLiteral("缺少订单类型或订单号 (kind or order missing)"));
        else {
            n.kind = *kind;
            result = apply(n);
        }
    }
    // The order number and the outcome only: never the secret, the signature or the body.
    if (result.accepted())
        qCInfo(lcPayments, "payment notification for order %s: %s", qPrintable(order.left(100)),
               qPrintable(result.message));
    else
        qCWarning(lcPayments, "payment notification refused (order %s): %s", qPrintable(order.left(100)),
                  qPrintable(result.message));
    return result;
}

Verdict PaymentBook::apply(const Notification& n) {
    const std::optional<qint64> amount = moneyFromText(n.amount);
    if (!amount || *amount <= 0)
        return verdict(Outcome::Malformed,
                       QStringLiteral("金额不对：%1 (amount is not a positive number)").arg(n.amount.left(40)));
    try {
        switch (n.kind) {
        case OrderKind::Wallet:
            return applyWallet(n, *amount);
        case OrderKind::Bank:
            return applyBank(n, *amount);
        case OrderKind::Goods:
            return applyGoods(n, *amount);
        }
    } catch (const bstore::StoreError& e) {
        const int code = e.sqliteCode() & 0xff;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_IOERR || code == SQLITE_FULL)
            return verdict(Outcome::Busy,
                           QStringLiteral("数据库忙，请稍后重发 (database busy): ") + QString::fromStdString(e.what()));
        return verdict(Outcome::Refused, QStringLiteral("帐务规则拒绝：") + QString::fromStdString(e.what()));
    }
    return verdict(Outcome::Malformed, QStringLiteral("未知的订单类型 (unknown kind)"));
}

Verdict PaymentBook::applyWallet(const Notification& n, qint64 amount) {
    // The recharge row's key first, then its fee row's; each short key names one full key.
    const QStringList shortKeys = n.order.split(QLatin1Char(';'));
    bstore::Transaction tx(m_db);
    std::vector<std::string> guids;
    std::vector<DetailState> states;
    for (const QString& shortKey : shortKeys) {
        if (shortKey.isEmpty() || shortKey.size() > 40)
            return verdict(Outcome::Malformed, QStringLiteral("订单号格式不对 (order keys are not readable)"));
        Query q(m_db.handle(), "SELECT GUID FROM TAB_TENPAY_GUID WHERE ID = ?1");
        q.bind(1, shortKey.toStdString());
        if (!q.step())
            return verdict(Outcome::UnknownOrder, QStringLiteral("没有订单%1 (unknown order)").arg(shortKey));
        const std::string guid = q.text(0);
        if (q.step())
            return verdict(Outcome::UnknownOrder,
                           QStringLiteral("订单号%1对应多笔明细，不能确定 (ambiguous order key)").arg(shortKey));
        const auto state = detailState(m_db.handle(), "TAB_BALANCE_DETAIL", guid);
        if (!state)
            return verdict(Outcome::UnknownOrder,
                           QStringLiteral("订单%1没有结算明细 (order has no detail)").arg(shortKey));
        guids.push_back(guid);
        states.push_back(*state);
    }
    if (states.front().money != amount) return wrongAmount(states.front().money, amount);
    bool changed = false;
    for (size_t i = 0; i < guids.size(); ++i)
        if (!states[i].paid) {
            bstore::markPaid(m_db.handle(), guids[i]);
            changed = true;
        }
    if (!changed) return kAlreadyPaid;
    tx.commit();
    return kBooked;
}

Verdict PaymentBook::applyBank(const Notification& n, qint64 amount) {
    const std::string guid = n.order.toStdString();
    bstore::Transaction tx(m_db);
    int status = 0;
    std::string timeout;
    {
        Query q(m_db.handle(), "SELECT STATUS, PAYTIMEOUT FROM TAB_UNIONPAY_TRADE WHERE GUID = ?1");
        q.bind(1, guid);
        if (!q.step())
            return verdict(Outcome::UnknownOrder,
                           QStringLiteral("没有银联订单%1 (unknown order)").arg(n.order.left(40)));
        status = q.isNull(0) ? 0 : int(q.integer(0));
        timeout = q.text(1);
    }
    const auto state = detailState(m_db.handle(), "TAB_BALANCE_DETAIL", guid);
    if (!state)
        return verdict(Outcome::UnknownOrder,
                       QStringLiteral("银联订单%1没有结算明细 (order has no detail)").arg(n.order.left(40)));
    if (state->money != amount) return wrongAmount(state->money, amount);
    const Verdict expired{Outcome::Expired,
                          QStringLiteral("订单已过支付期限%1 (order expired)").arg(QString::fromStdString(timeout))};
    if (status == kTradeExpired) return expired;
    if (status == kTradePaid && state->paid) return kAlreadyPaid;
    const std::string time = now();
    if (status == kTradePending && !state->paid && !timeout.empty() && timeout < time) {
        Query u(m_db.handle(), "UPDATE TAB_UNIONPAY_TRADE SET STATUS = ?2 WHERE GUID = ?1");
        u.bind(1, guid).bind(2, qint64(kTradeExpired));
        u.step();
        tx.commit();
        return expired;
    }
    if (!state->paid) bstore::markPaid(m_db.handle(), guid);
    Query u(m_db.handle(), "UPDATE TAB_UNIONPAY_TRADE SET STATUS = ?2, PAY_DATE = ?3 WHERE GUID = ?1");
    u.bind(1, guid).bind(2, qint64(kTradePaid)).bind(3, time);
    u.step();
    tx.commit();
    return kBooked;
}

Verdict PaymentBook::applyGoods(const Notification& n, qint64 amount) {
    const std::string guid = n.order.toStdString();
    bstore::Transaction tx(m_db);
    const auto state = detailState(m_db.handle(), "TAB_BALANCE_DETAIL1", guid);
    if (!state)
        return verdict(Outcome::UnknownOrder, QStringLiteral("没有货款订单%1 (unknown order)").arg(n.order.left(40)));
    if (state->money != amount) return wrongAmount(state->money, amount);
    if (state->paid) return kAlreadyPaid;
    Query u(m_db.handle(), "UPDATE TAB_BALANCE_DETAIL1 SET BL_CONFIRM = 1 WHERE GUID = ?1");
    u.bind(1, guid);
    u.step();
    tx.commit();
    return kBooked;
}

int PaymentBook::expireUnpaid() {
    bstore::Transaction tx(m_db);
    Query u(
        m_db.handle(),
        "UPDATE TAB_UNIONPAY_TRADE SET STATUS = ?1 WHERE COALESCE(STATUS, 0) = ?2 AND PAYTIMEOUT < ?3 AND NOT EXISTS "
        "(SELECT 1 FROM TAB_BALANCE_DETAIL d WHERE d.GUID = TAB_UNIONPAY_TRADE.GUID AND d.BL_CONFIRM = 1)");
    u.bind(1, qint64(kTradeExpired)).bind(2, qint64(kTradePending)).bind(3, now());
    u.step();
    const int n = sqlite3_changes(m_db.handle());
    tx.commit();
    if (n > 0) qCInfo(lcPayments, "%d unpaid bank card order(s) expired", n);
    return n;
}

}  // namespace bpay
