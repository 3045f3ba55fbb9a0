/*
 * Settles port, address and secret from the option, the environment and the INI file, checks them,
 * then starts the listener and hands it to the caller. A null result means no port is set; bad
 * values throw before the listener is built.
 */
#include "payments.h"

#include <QSettings>
#include <cstdio>
#include <stdexcept>

#include "bpay/notificationlistener.h"

std::unique_ptr<bpay::NotificationListener> startPayments(const QString& configPath, const QString& databasePath,
                                                          const QString& portOption, int busyTimeoutMs) {
    QString port = portOption;
    QString listen = QStringLiteral("127.0.0.1");
    QByteArray secret = qgetenv("BALANCE_PAYMENT_SECRET");
    if (!configPath.isEmpty()) {
        QSettings s(configPath, QSettings::IniFormat);
        // The port option and the environment's secret win; the file fills in only what they left
        // empty.
        if (port.isEmpty()) port = s.value(QStringLiteral("payments/port")).toString().trimmed();
        listen = s.value(QStringLiteral("payments/listen"), listen).toString().trimmed();
        if (secret.isEmpty()) secret = s.value(QStringLiteral("payments/secret")).toString().toUtf8();
    }
    if (port.isEmpty()) return nullptr;
    bool ok = false;
    const uint number = port.toUInt(&ok);
    // Checked before the narrowing to quint16 below, where 65536 would wrap to 0.
    if (!ok || number > 65535) throw std::runtime_error("payments port must be a number from 0 to 65535");
    bpay::ListenerOptions options;
    options.databasePath = databasePath;
    options.secret = secret;
    options.address = QHostAddress(listen);
    if (options.address.isNull()) throw std::runtime_error("[payments] listen must be an IP address");
    if (!options.address.isLoopback())
        std::fprintf(stderr,
                     "balance-server: payment notifications listen on %s, not on loopback: keep that network private\n",
                     qPrintable(options.address.toString()));
    options.port = quint16(number);
    options.busyTimeoutMs = busyTimeoutMs;
    auto listener = std::make_unique<bpay::NotificationListener>(options);
    // Port 0 names no fixed port, so the line below prints what start() returns.
    const quint16 bound = listener->start();
    std::printf("balance-server payments listening on %s:%u\n", qPrintable(options.address.toString()),
                unsigned(bound));
    // Stdout into a pipe is block-buffered; without the flush a waiting reader would not see the
    // line yet.
    std::fflush(stdout);
    return listener;
}
