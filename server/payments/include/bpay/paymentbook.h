#pragma once
// The database side of a payment notification: checks it against the pending order and marks the
// order's rows paid in one transaction (the ledger books the details), exactly once.

#include <QByteArray>
#include <QString>
#include <functional>
#include <string>

#include "bpay/notification.h"

namespace bstore {
class Database;
}

namespace bpay {

// TAB_UNIONPAY_TRADE.STATUS
inline constexpr int kTradePending = 0;
inline constexpr int kTradePaid = 1;
inline constexpr int kTradeExpired = 2;

enum class Outcome {
    Booked,       // the order's rows are paid now
    AlreadyPaid,  // nothing left to do: a repeat or a replay
    BadSignature,
    Malformed,  // fields missing or not readable
    UnknownOrder,
    WrongAmount,
    Expired,  // a bank card order past its PAYTIMEOUT
    Refused,  // the ledger refused a row (for example a disabled account)
    Busy,     // the database was busy or failed: the provider should send it again
};

struct Verdict {
    Outcome outcome = Outcome::Malformed;
    QString message;  // what was wrong or done, for the log and the provider's answer

    // A provider stops sending once accepted; it sends again only after Busy.
    bool accepted() const { return outcome == Outcome::Booked || outcome == Outcome::AlreadyPaid; }
    int httpStatus() const;
};

class PaymentBook {
public:
    // `secret` is the shared signing secret; `clock` gives the local time 'YYYY-MM-DD HH:MM:SS'.
    PaymentBook(bstore::Database& db, QByteArray secret, std::function<std::string()> clock = {});

    // A posted form body: signature first, then the order.
    Verdict receive(const QByteArray& body);

    // A notification whose signature was checked.
    Verdict apply(const Notification& n);

    // Marks unpaid bank card orders whose PAYTIMEOUT has passed as expired (their details stay
    // unpaid). Returns how many.
    int expireUnpaid();

private:
    Verdict applyWallet(const Notification& n, qint64 amount);
    Verdict applyBank(const Notification& n, qint64 amount);
    Verdict applyGoods(const Notification& n, qint64 amount);
    std::string now() const;

    bstore::Database& m_db;
    QByteArray m_secret;
    std::function<std::string()> m_clock;
};

}  // namespace bpay
