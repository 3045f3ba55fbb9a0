#pragma once
// Frames on the wire: a 4-byte big-endian payload length, then one CBOR value.
// The reader is incremental so a socket can feed it whatever bytes have arrived.

#include <QByteArray>
#include <QCborValue>
#include <QString>
#include <optional>

#include "bnet/protocol_export.h"

namespace bnet {

class BNET_PROTOCOL_EXPORT FrameCodec {
public:
    static constexpr qint64 kDefaultLimit = 64 * 1024 * 1024;

    explicit FrameCodec(qint64 limit = kDefaultLimit) : m_limit(limit) {}

    static QByteArray encode(const QCborValue& value);
    static QByteArray frame(const QByteArray& payload);

    void feed(const QByteArray& bytes) { m_buffer.append(bytes); }

    // The next complete frame, or nullopt while incomplete or after an error.
    // An oversized length or a payload that is not exactly one CBOR value is an
    // error; the stream cannot be resynchronised afterwards, so the caller drops it.
    std::optional<QCborValue> next();
    // The next complete frame's payload, unparsed (for readers that stream it).
    std::optional<QByteArray> nextPayload();

    bool failed() const { return !m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    qint64 limit() const { return m_limit; }
    void setLimit(qint64 limit) { m_limit = limit; }
    qint64 buffered() const { return m_buffer.size(); }

private:
    qint64 m_limit;
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    QString m_error;
};

}  // namespace bnet
