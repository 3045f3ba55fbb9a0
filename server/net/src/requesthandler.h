#pragma once
// Runs one decoded request against a session and produces its reply frames.
// Runs on a pool thread; the session is used by one request at a time.

#include <QByteArray>
#include <QCborMap>
#include <functional>

#include "remote/remoteserver.h"

namespace bnet {

class ErrorFilter;
struct DecodedRequest;

class RequestHandler {
public:
    using FrameSink = std::function<void(QByteArray)>;
    struct Limits {
        // A result a version 1 client gets whole (it cannot be streamed to it) stops here.
        qint64 resultBytes = 256 * 1024 * 1024;
    };

    // False when the request failed (its error went to the client).
    // clientVersion: what the client's login announced (Protocol::kVersion); older
    // clients get the replies they understand.
    // Error texts pass the filter: what describes the server's insides is not sent. The
    // request may be emptied once it is decoded (its caller holds the only copy).
    static bool handle(remote::RemoteServer& session, DecodedRequest& request, const FrameSink& sink, int clientVersion,
                       const ErrorFilter& errors, const Limits& limits);
    static QByteArray errorFrame(const QString& message, bool inTransaction);
};

}  // namespace bnet
