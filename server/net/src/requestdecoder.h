#pragma once
// Decodes one request frame. The change log of an apply is read straight from the
// CBOR stream into its ApplyRequest: building the CBOR tree first would cost as much
// memory again as the decoded change log, for every value of it.

#include <QByteArray>
#include <QCborMap>
#include <optional>
#include <stdexcept>

#include "remote/remoteserver.h"

namespace bnet {

struct DecodedRequest {
    QCborMap members;  // every member but an apply's "request"
    std::optional<remote::ApplyRequest> apply;
};

// The frame is not exactly one CBOR map of the expected shape.
class MalformedRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

DecodedRequest decodeRequest(const QByteArray& payload);

}  // namespace bnet
