#pragma once
// CBOR of result rows written and read by hand: the rows of a large result are the
// bulk of the traffic, and going through QCborValue or QCborStreamReader costs more
// than the query. Same bytes as MessageCodec's value shapes (definite lengths only;
// date-times as the private wall-clock tag), so either side may use either.

#include <QByteArray>
#include <QCborMap>

#include "bnet/protocol_export.h"
#include "remote/rowsink.h"

namespace bnet {

class BNET_PROTOCOL_EXPORT RowCodec {
public:
    static void appendNull(QByteArray& out);
    static void appendInteger(QByteArray& out, qint64 value);
    static void appendReal(QByteArray& out, double value);
    static void appendText(QByteArray& out, QAnyStringView value);
    static void appendBytes(QByteArray& out, QByteArrayView value);
    // Whole seconds, as the wire has always carried them.
    static void appendDateTime(QByteArray& out, qint64 wallClockMs);
    static void appendArrayHeader(QByteArray& out, quint64 count);
    static void appendMapHeader(QByteArray& out, quint64 count);

    // The members of a reply map except "rows", which must be the last member; *rowsAt
    // gets the offset of the rows array, or -1 when the reply has none. Throws
    // remote::RemoteError on anything but exactly one well-formed map.
    static QCborMap readReplyHead(const QByteArray& payload, qsizetype* rowsAt);
    // Hands the array of rows at offset (which must end the payload) to sink, each row
    // padded with NULLs or cut to columns values. Throws remote::RemoteError on a
    // malformed array.
    static void readRows(const QByteArray& payload, qsizetype offset, int columns, remote::RowSink& sink);
};

}  // namespace bnet
