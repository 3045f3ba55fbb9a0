/*
 * Keeps the orders and the rules by which their state changes. An order is reached by its own id,
 * by the merchant's kind and reference, or by the GUID of a status query. An order leaves Open
 * once, through pay or cancel, and does not come back. Delivery progress is written by the
 * notifier and only read here, to word the state for the payer.
 */
#include "orders.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace {

// The kind is part of the key, so a bank and a goods order with the same reference stay separate
// orders.
QString referenceKey(bpay::OrderKind kind, const QString& reference) {
    return bpay::kindName(kind) + QLatin1Char(':') + reference;
}

}  // namespace

Order& OrderBook::open(bpay::OrderKind kind, const QString& reference, const QString& amount) {
    const QString key = referenceKey(kind, reference);
    if (const auto it = m_idByReference.constFind(key); it != m_idByReference.cend()) {
        // Reopened: the order as first opened (an amount changed in the address does not count).
        return *m_byId.value(*it);
    }
    auto o = std::make_shared<Order>();
    const quint64 r = QRandomGenerator::system()->generate64();
    // Sixteen hex digits, padded with zeros: r = 0xab gives "SB00000000000000AB".
    o->id = QStringLiteral("SB%1").arg(r, 16, 16, QLatin1Char('0')).toUpper();
    o->kind = kind;
    o->reference = reference;
    o->amount = amount;
    m_idByReference.insert(key, o->id);
    m_byId.insert(o->id, o);
    // The reference stays valid when the hash grows, because the order lives on the heap and the
    // hash moves only the pointer.
    return *o;
}

Order* OrderBook::find(const QString& id) {
    const auto it = m_byId.constFind(id);
    return it == m_byId.cend() ? nullptr : it->get();
}

const Order* OrderBook::findByGuid(const QString& guid) const {
    for (const auto& o : m_byId) {
        if (o->kind == bpay::OrderKind::Wallet) {
            // With reference "1A2B;3C4D", a GUID starting "3c4d" matches the second key. Skipping
            // empty parts is essential: from "1A2B;" an empty key would remain, and every GUID
            // starts with an empty string.
            for (const QString& shortKey : o->reference.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                if (guid.startsWith(shortKey, Qt::CaseInsensitive)) return o.get();
        } else if (o->reference.compare(guid, Qt::CaseInsensitive) == 0) {
            return o.get();
        }
    }
    return nullptr;
}

bool OrderBook::pay(Order& order) {
    // A second payment returns false and leaves the first payment number and time untouched, which
    // lets the caller notify once.
    if (order.state != Order::State::Open) return false;
    order.state = Order::State::Paid;
    const QDateTime now = QDateTime::currentDateTime();
    order.paidAt = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Fourteen digits of time, then the running number: the third payment ends in 000003. The
    // number keeps payments within one second apart.
    order.payId =
        now.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral("%1").arg(++m_serial, 6, 10, QLatin1Char('0'));
    return true;
}

bool OrderBook::cancel(Order& order) {
    if (order.state != Order::State::Open) return false;
    order.state = Order::State::Cancelled;
    return true;
}

QString stateText(const Order& o) {
    switch (o.state) {
    case Order::State::Open:
        return QStringLiteral("等待支付");
    case Order::State::Cancelled:
        return QStringLiteral("已取消支付");
    case Order::State::Paid:
        break;
    }
    // Delivery has a meaning only for paid orders, the one state that gets this far.
    switch (o.delivery) {
    case Order::Delivery::Accepted:
        return QStringLiteral("支付成功，结算系统已入帐");
    case Order::Delivery::Refused:
        return QStringLiteral("支付成功，但结算系统拒绝了通知：") + o.answer;
    case Order::Delivery::GaveUp:
        return QStringLiteral("支付成功，多次通知结算系统未成功，请联系结算中心");
    case Order::Delivery::None:
    case Order::Delivery::Sending:
        break;
    }
    // Before the first post attempts is still 0; the payer is shown 1 instead.
    return QStringLiteral("支付成功，正在通知结算系统（第%1次）").arg(qMax(1, o.attempts));
}
