/*
 * Posts the signed notification of a paid order and decides from the merchant's answer whether to
 * stop or try again. A send builds and signs the body once, and attempt then repeats itself
 * through a timer with that same body. Progress is written into the order in the shared OrderBook,
 * where the pages and the status output read it. Everything runs from the event loop, so send
 * returns before an answer is known.
 */
#include "notifier.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "orders.h"

Q_LOGGING_CATEGORY(lcNotify, "paysandbox.notify")

Notifier::Notifier(OrderBook& orders, QUrl target, QByteArray secret, int maxAttempts, QObject* parent)
    : QObject(parent),
      m_orders(orders),
      m_target(std::move(target)),
      m_secret(std::move(secret)),
      m_maxAttempts(maxAttempts) {}

void Notifier::send(const QString& orderId) {
    Order* o = m_orders.find(orderId);
    // Unpaid orders are ignored: payId and paidAt, which go into the message, are filled only by
    // OrderBook::pay.
    if (!o || o->state != Order::State::Paid) return;
    bpay::Notification n;
    n.kind = o->kind;
    n.order = o->reference;
    n.amount = o->amount;
    n.payId = o->payId;
    n.paidAt = o->paidAt;
    o->delivery = Order::Delivery::Sending;
    // A resend starts with a full set of attempts again.
    o->attempts = 0;
    attempt(orderId, bpay::encodeSigned(n, m_secret));
}

void Notifier::attempt(const QString& orderId, const QByteArray& body) {
    Order* o = m_orders.find(orderId);
    if (!o) return;
    ++o->attempts;
    QNetworkRequest request(m_target);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(10000);
    QNetworkReply* reply = m_network.post(request, body);
    // The order is captured by id and looked up again when the reply arrives. Having this as
    // context drops the callback if the notifier is destroyed first.
    connect(reply, &QNetworkReply::finished, this, [this, reply, orderId, body] {
        reply->deleteLater();
        Order* order = m_orders.find(orderId);
        if (!order) return;
        // Without an HTTP response (connection refused, timeout) the attribute is missing and
        // status becomes 0, which leads to a retry.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString answer = QString::fromUtf8(reply->readAll()).trimmed();
        order->answer = answer.isEmpty() ? reply->errorString() : answer;
        // Status 200 alone is not enough: with another body the attempt counts as failed and is
        // repeated.
        if (status == 200 && answer == QLatin1String("success")) {
            order->delivery = Order::Delivery::Accepted;
            ++m_counts.accepted;
            qCInfo(lcNotify, "order %s: notification accepted", qPrintable(order->id));
            return;
        }
        // A 4xx answer is the merchant's refusal: sending it again changes nothing.
        if (status >= 400 && status < 500) {
            order->delivery = Order::Delivery::Refused;
            ++m_counts.refused;
            qCWarning(lcNotify, "order %s: notification refused (%d): %s", qPrintable(order->id), status,
                      qPrintable(order->answer));
            return;
        }
        // The limit counts posts, the first included: with 10, the tenth failure ends the
        // delivery.
        if (order->attempts >= m_maxAttempts) {
            order->delivery = Order::Delivery::GaveUp;
            ++m_counts.gaveUp;
            qCWarning(lcNotify, "order %s: gave up after %d attempts: %s", qPrintable(order->id), order->attempts,
                      qPrintable(order->answer));
            return;
        }
        // The pause doubles from 250 ms: 250, 500, 1000, up to 32000 after the eighth failure.
        // After the ninth, 250 << 8 is 64000 and is cut to 60000. Limiting the shift to 8 keeps a
        // large attempt limit from overflowing the int.
        const int pause = qMin(250 << qMin(order->attempts - 1, 8), 60000);
        qCInfo(lcNotify, "order %s: attempt %d failed (%s), again in %d ms", qPrintable(order->id), order->attempts,
               qPrintable(order->answer), pause);
        QTimer::singleShot(pause, this, [this, orderId, body] { attempt(orderId, body); });
    });
}
