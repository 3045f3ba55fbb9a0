#pragma once
// Runs one decoded request against a session and produces its reply frames.
// Runs on a pool thread; the session is used by one request at a time.

#include <QByteArray>
#include <QCborMap>
#include <functional>

#include "remote/remoteserver.h"

namespace bnet {

class RequestHandler {
public:
    using FrameSink = std::function<void(QByteArray)>;

    // False when the request failed (its error went to the client).
    // clientVersion: what the client's login announced (Protocol::kVersion); older
    // clients get the replies they understand.
    static bool handle(remote::RemoteServer& session, const QCborMap& request, const FrameSink& sink,
                       int clientVersion);
    static QByteArray errorFrame(const QString& message, bool inTransaction);
};

} // namespace bnet
