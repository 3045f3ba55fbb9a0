#pragma once
// A synchronous HTTP GET that returns the answer's body as text, for the payment services.
// Runs a local event loop while it waits, so the window keeps painting.

#include <platform/balance_services_export.h>

#include <QString>
#include <stdexcept>

namespace platform {

// Connection failures, time-outs and error statuses. The message names the address without
// its query, which may carry merchant keys.
class BALANCE_SERVICES_EXPORT HttpError : public std::runtime_error {
public:
    explicit HttpError(const QString& message);
    QString message() const;
};

class BALANCE_SERVICES_EXPORT HttpClient {
public:
    static constexpr int DefaultTimeoutMs = 30000;

    // Body decoded by the charset of the answer's content type, UTF-8 when it names none.
    // A timeout of 0 or less means the default.
    static QString get(const QString& url, int timeoutMs = DefaultTimeoutMs);
};

}  // namespace platform
