#pragma once
// Sends the signed payment notification to the merchant's server, and again after a failure to
// reach it or a "busy" answer, with growing pauses, until it is accepted or refused.

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

class OrderBook;
struct Order;

class Notifier : public QObject {
    Q_OBJECT
public:
    Notifier(OrderBook& orders, QUrl target, QByteArray secret, int maxAttempts, QObject* parent = nullptr);

    // Sends the notification of a paid order (a second call sends the same one again).
    void send(const QString& orderId);

    // Notifications answered so far, by how they ended.
    struct Counts {
        int accepted = 0;
        int refused = 0;
        int gaveUp = 0;
    };
    const Counts& counts() const { return m_counts; }

private:
    void attempt(const QString& orderId, const QByteArray& body);

    OrderBook& m_orders;
    QUrl m_target;
    QByteArray m_secret;
    int m_maxAttempts;
    Counts m_counts;
    QNetworkAccessManager m_network;
};
