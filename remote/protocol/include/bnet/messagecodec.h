#pragma once
// CBOR shapes of the values that cross the wire. Row values keep their kind:
// integers stay integers, doubles stay doubles, and date-times travel as wall-clock
// time (no zone), because every date in this system is the server's local time.

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QCborValue>

#include "bnet/protocol_export.h"
#include "remote/remoteserver.h"

namespace bnet {

class BNET_PROTOCOL_EXPORT MessageCodec {
public:
    static QCborValue encodeValue(const QVariant& value);
    static QVariant decodeValue(const QCborValue& value);

    static QCborArray encodeRow(const remote::Row& row);
    static remote::Row decodeRow(const QCborValue& value);
    static QCborArray encodeRows(const QList<remote::Row>& rows, qsizetype from, qsizetype count);

    static QCborArray encodeFields(const QList<remote::FieldDef>& fields);
    static QList<remote::FieldDef> decodeFields(const QCborValue& value);
    // With the columns whose values decide their type (see Protocol, version 2).
    static QCborArray encodeFields(const QList<remote::FieldDef>& fields, const QList<bool>& openType);
    static QList<remote::FieldDef> decodeFields(const QCborValue& value, QList<bool>* openType);

    static QCborMap encodeApplyRequest(const remote::ApplyRequest& request);
    static remote::ApplyRequest decodeApplyRequest(const QCborValue& value);

    static QCborMap encodeApplyResult(const remote::ApplyResult& result);
    static remote::ApplyResult decodeApplyResult(const QCborValue& value);

    // An administrator's employee command and its answer (Protocol: employee-admin). The
    // command's password is a member like any other; the request frame is never logged.
    static QCborMap encodeEmployeeCommand(const remote::EmployeeCommand& command);
    // Throws remote::RemoteError on an unknown action.
    static remote::EmployeeCommand decodeEmployeeCommand(const QCborMap& map);
    static QCborMap encodeEmployeeResult(const remote::EmployeeCommandResult& result);
    static remote::EmployeeCommandResult decodeEmployeeResult(const QCborMap& map);

    // Streaming forms for large results: no CBOR tree is built for the rows.
    static void writeValue(QCborStreamWriter& writer, const QVariant& value);
    static QVariant readValue(QCborStreamReader& reader);
    // One reply frame's payload: the members of head, then "rows" with rows[from, to).
    static QByteArray encodeReply(const QCborMap& head, const QList<remote::Row>& rows, qsizetype from, qsizetype to);
    // The members of a reply; a "rows" member is decoded straight into rows.
    // Throws remote::RemoteError when the payload is not exactly one CBOR map.
    static QCborMap decodeReply(const QByteArray& payload, QList<remote::Row>* rows);

    // Throws remote::RemoteError when a message lacks a required member.
    static QCborValue require(const QCborMap& map, QLatin1StringView key);
};

}  // namespace bnet
