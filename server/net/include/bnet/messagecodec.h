#pragma once
// CBOR shapes of the values that cross the wire. Row values keep their kind:
// integers stay integers, doubles stay doubles, and date-times travel as wall-clock
// time (no zone), because every date in this system is the server's local time.

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include "platform/remoteserver.h"

namespace bnet {

class MessageCodec {
public:
    static QCborValue encodeValue(const QVariant& value);
    static QVariant decodeValue(const QCborValue& value);

    static QCborArray encodeRow(const platform::Row& row);
    static platform::Row decodeRow(const QCborValue& value);
    static QCborArray encodeRows(const QList<platform::Row>& rows, qsizetype from, qsizetype count);

    static QCborArray encodeFields(const QList<platform::FieldDef>& fields);
    static QList<platform::FieldDef> decodeFields(const QCborValue& value);

    static QCborMap encodeApplyRequest(const platform::ApplyRequest& request);
    static platform::ApplyRequest decodeApplyRequest(const QCborValue& value);

    static QCborMap encodeApplyResult(const platform::ApplyResult& result);
    static platform::ApplyResult decodeApplyResult(const QCborValue& value);

    // Throws platform::RemoteError when a message lacks a required member.
    static QCborValue require(const QCborMap& map, QLatin1StringView key);
};

} // namespace bnet
