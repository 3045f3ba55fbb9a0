#pragma once
// The server's HTTP listener for payment notifications: POST /payments/notify on a loopback
// port, on its own thread with its own database connection, so a notification never waits
// behind the workstations' commands in the event loop. Bank card orders past their PAYTIMEOUT
// are expired at start and then once a minute.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <memory>

namespace bpay {

struct ListenerOptions {
    QString databasePath;
    QByteArray secret;  // shared with the provider; never logged
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;  // 0 picks a free port
    int busyTimeoutMs = 5000;
    int expiryIntervalMs = 60 * 1000;
};

class NotificationListener {
public:
    explicit NotificationListener(ListenerOptions options);
    ~NotificationListener();  // stops the thread
    NotificationListener(const NotificationListener&) = delete;
    NotificationListener& operator=(const NotificationListener&) = delete;

    // Opens the database and starts listening; throws std::runtime_error on failure.
    // Returns the port.
    quint16 start();

    static constexpr const char* kPath = "/payments/notify";

private:
    struct Worker;
    ListenerOptions m_options;
    std::unique_ptr<Worker> m_worker;
};

}  // namespace bpay
