#pragma once
// The payment-notification listener beside the workstation port, when configured.

#include <QString>
#include <memory>

namespace bpay {
class NotificationListener;
}

// Port from --payments-port or [payments] port; address from [payments] listen (loopback by
// default); secret from BALANCE_PAYMENT_SECRET or [payments] secret. Without a port: nullptr.
// Prints "balance-server payments listening on ADDRESS:PORT". Throws when configured but unusable.
std::unique_ptr<bpay::NotificationListener> startPayments(const QString& configPath, const QString& databasePath,
                                                          const QString& portOption, int busyTimeoutMs);
