#pragma once
// Where a connection goes:  embedded:/path/balance.db  |  tcp://host:8866  |  tls://host:8866

#include <QString>

#include "platform/connection_export.h"

namespace platform {

struct PLATFORM_CONNECTION_EXPORT ConnectionString {
    enum class Kind { Embedded, Tcp, Tls };
    static constexpr quint16 kDefaultPort = 8866;

    Kind kind = Kind::Tcp;
    QString path;  // embedded
    QString host;  // tcp, tls
    quint16 port = kDefaultPort;

    // Throws platform::RemoteError with the accepted forms when text is none of them.
    static ConnectionString parse(const QString& text);
    QString toString() const;
};

}  // namespace platform
