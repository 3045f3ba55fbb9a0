/*
 * Turns one payload into a DecodedRequest in a single pass over its top-level map. An apply's
 * request goes through readApply, readChange and readRow straight into the record types, while
 * other members are kept as CBOR values. The functions share one stream reader, so each must leave
 * it just past the item it read. Broken encoding ends in MalformedRequest and a refused apply in
 * RemoteError, and callers rely on that difference.
 */
#include "requestdecoder.h"

#include <QCborStreamReader>

#include "bnet/messagecodec.h"
#include "bnet/protocol.h"

namespace bnet {

namespace {

// CBOR text may come in chunks, so chunks are joined until the reader reports the end of the
// string: "ki" and "nd" give "kind".
QString readKey(QCborStreamReader& r) {
    if (!r.isString()) throw MalformedRequest("malformed request: a key is not text");
    QString key;
    auto chunk = r.readString();
    while (chunk.status == QCborStreamReader::Ok) {
        key += chunk.data;
        chunk = r.readString();
    }
    if (chunk.status == QCborStreamReader::Error)
        throw MalformedRequest("malformed request: " + r.lastError().toString().toStdString());
    return key;
}

// The stream reader records errors instead of throwing, and the loops stop on an error just as
// they do at the end of a container. Without this call after them, a truncated container would
// pass for a complete one.
void check(QCborStreamReader& r) {
    if (r.lastError() != QCborError::NoError)
        throw MalformedRequest("malformed request: " + r.lastError().toString().toStdString());
}

remote::Row readRow(QCborStreamReader& r) {
    if (!r.isArray()) throw remote::RemoteError("protocol error: a row is not an array");
    remote::Row row;
    // The length is only the sender's claim, made before any element is read. The cap keeps a huge
    // claim from reserving memory up front; a row of more than 4096 values still grows as it is
    // read.
    if (r.isLengthKnown()) row.reserve(static_cast<qsizetype>(std::min<quint64>(r.length(), 4096)));
    r.enterContainer();
    while (r.hasNext() && r.lastError() == QCborError::NoError) row.append(MessageCodec::readValue(r));
    // Must come before leaveContainer, which may be called only when the container was read to its
    // end.
    check(r);
    r.leaveContainer();
    return row;
}

remote::ChangeRecord readChange(QCborStreamReader& r) {
    if (!r.isMap()) throw remote::RemoteError("protocol error: a change is not a map");
    remote::ChangeRecord c;
    bool kindSeen = false;
    r.enterContainer();
    while (r.hasNext() && r.lastError() == QCborError::NoError) {
        const QString key = readKey(r);
        if (key == QLatin1StringView("kind")) {
            // A kind that is not a number becomes -1 and so fails the range check below, which
            // must pass before the cast to the enum.
            const qint64 kind = QCborValue::fromCbor(r).toInteger(-1);
            if (kind < 0 || kind > 2) throw remote::RemoteError("protocol error: unknown change kind");
            c.kind = static_cast<remote::ChangeRecord::Kind>(kind);
            kindSeen = true;
        } else if (key == QLatin1StringView("old")) {
            c.oldValues = readRow(r);
        } else if (key == QLatin1StringView("new")) {
            c.newValues = readRow(r);
        } else if (key == QLatin1StringView("changed")) {
            // A value that is not an array adds nothing, and an entry that is not a boolean counts
            // as false.
            for (const QCborValue& b : QCborValue::fromCbor(r).toArray()) c.changed.append(b.toBool());
        } else {
            // An unknown member is read and dropped to move the reader past it; otherwise its
            // value would be taken for the next key.
            QCborValue::fromCbor(r);
        }
        check(r);
    }
    check(r);
    r.leaveContainer();
    if (!kindSeen) throw remote::RemoteError("protocol error: message without \"kind\"");
    return c;
}

remote::ApplyRequest readApply(QCborStreamReader& r) {
    if (!r.isMap()) throw remote::RemoteError("protocol error: the request is not a map");
    remote::ApplyRequest a;
    bool table = false, fields = false, changes = false;
    r.enterContainer();
    while (r.hasNext() && r.lastError() == QCborError::NoError) {
        const QString key = readKey(r);
        if (key == QLatin1StringView("changes")) {
            if (!r.isArray()) throw remote::RemoteError("protocol error: changes are not an array");
            r.enterContainer();
            while (r.hasNext() && r.lastError() == QCborError::NoError) a.changes.append(readChange(r));
            check(r);
            r.leaveContainer();
            // Set for an empty array too, so an apply without changes passes the check at the end.
            changes = true;
        } else {
            const QCborValue v = QCborValue::fromCbor(r);
            if (key == QLatin1StringView("command")) {
                a.commandText = v.toString();
            } else if (key == QLatin1StringView("table")) {
                a.updateTable = v.toString();
                table = true;
            } else if (key == QLatin1StringView("fields")) {
                a.fields = MessageCodec::decodeFields(v);
                fields = true;
            } else if (key == QLatin1StringView("dbid")) {
                a.dbid = static_cast<int>(v.toInteger());
            }
        }
        check(r);
    }
    check(r);
    r.leaveContainer();
    // Only these three members are required; "command" and "dbid" may be absent. The first one
    // missing is named: without "fields" and "changes", the error mentions "fields".
    for (const auto& [seen, name] : {std::pair{table, "table"}, {fields, "fields"}, {changes, "changes"}})
        if (!seen) throw remote::RemoteError(std::string("protocol error: message without \"") + name + "\"");
    return a;
}

}  // namespace

DecodedRequest decodeRequest(const QByteArray& payload) {
    QCborStreamReader r(payload);
    if (!r.isMap()) throw MalformedRequest("malformed request: not a map");
    DecodedRequest d;
    // A refusal of the change log's contents is the client's to read, but only once the
    // whole frame proved well-formed.
    std::optional<remote::RemoteError> refused;
    r.enterContainer();
    while (r.hasNext() && r.lastError() == QCborError::NoError) {
        const QString key = readKey(r);
        // A request member that is not a map falls to the other branch and leaves apply unset,
        // which the handler refuses when the operation is an apply.
        if (key == Protocol::kRequest && r.isMap()) {
            try {
                d.apply = readApply(r);
            } catch (const remote::RemoteError& e) {
                refused = e;
                // The reader now stands somewhere inside nested containers, so this loop cannot go
                // on. MalformedRequest is not caught here and leaves the function at once.
                break;
            }
        } else {
            d.members.insert(key, QCborValue::fromCbor(r));
        }
        check(r);
    }
    if (refused) {
        // Whether the frame is well-formed at all decides between a reply and a drop.
        QCborParserError error;
        // Parses again from the first byte, independent of where the reader stopped.
        QCborValue::fromCbor(payload, &error);
        if (error.error != QCborError::NoError)
            throw MalformedRequest("malformed request: " + error.errorString().toStdString());
        throw *refused;
    }
    check(r);
    r.leaveContainer();
    check(r);
    // The map must fill the payload exactly: one that ends at byte 9 of a 10-byte payload is
    // refused.
    if (r.currentOffset() != payload.size()) throw MalformedRequest("malformed frame: trailing bytes after the value");
    return d;
}

}  // namespace bnet
