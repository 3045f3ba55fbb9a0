#pragma once
// The provider's own record of the orders its pages were opened for. Kept in memory: a
// restarted sandbox no longer knows earlier orders (the status service answers "-1").

#include <QHash>
#include <QString>
#include <memory>

#include "bpay/notification.h"

struct Order {
    enum class State { Open, Paid, Cancelled };
    enum class Delivery { None, Sending, Accepted, Refused, GaveUp };

    QString id;  // the sandbox's own order number (in its page addresses)
    bpay::OrderKind kind = bpay::OrderKind::Wallet;
    QString reference;  // what the merchant sent: short keys "A;B", or the order key
    QString amount;     // as the merchant sent it
    QString remark;     // goods payment: body
    QString payee;      // goods payment: ACCOUNT_NAME
    State state = State::Open;
    QString payId;
    QString paidAt;
    Delivery delivery = Delivery::None;
    int attempts = 0;
    QString answer;  // the merchant server's last answer
};

class OrderBook {
public:
    // The order for this merchant reference, made on first sight.
    Order& open(bpay::OrderKind kind, const QString& reference, const QString& amount);
    Order* find(const QString& id);
    // The order a status query's GUID names: its key, or for wallet orders one of the short keys
    // the GUID begins with.
    const Order* findByGuid(const QString& guid) const;
    // Marks the order paid and gives it a payment number; false when it is not open.
    bool pay(Order& order);
    bool cancel(Order& order);

private:
    QHash<QString, std::shared_ptr<Order>> m_byId;
    QHash<QString, QString> m_idByReference;  // kind + reference -> id
    int m_serial = 0;
};

QString stateText(const Order& o);
