/*
 * Puts a four-byte big-endian length before each payload and cuts a growing byte buffer back into
 * payloads. Decoding works in two layers: one takes whole payloads off the buffer, the other
 * parses a payload as exactly one CBOR value.
 */
#include "bnet/framecodec.h"

#include <QCborStreamReader>
#include <QtEndian>

namespace bnet {

QByteArray FrameCodec::encode(const QCborValue& value) {
    return frame(value.toCbor());
}

QByteArray FrameCodec::frame(const QByteArray& payload) {
    QByteArray frame;
    frame.resize(4);
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
    frame.append(payload);
    return frame;
}

std::optional<QCborValue> FrameCodec::next() {
    std::optional<QByteArray> payload = nextPayload();
    // Empty covers both an incomplete frame and a failed one; m_error tells them apart.
    if (!payload) return std::nullopt;
    QCborStreamReader reader(*payload);
    QCborValue value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError) {
        m_error = QStringLiteral("malformed frame: ") + reader.lastError().toString();
        return std::nullopt;
    }
    if (reader.currentOffset() != payload->size()) {
        m_error = QStringLiteral("malformed frame: trailing bytes after the value");
        return std::nullopt;
    }
    return value;
}

std::optional<QByteArray> FrameCodec::nextPayload() {
    if (failed()) return std::nullopt;
    const qsizetype available = m_buffer.size() - m_offset;
    if (available < 4) return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
    // Tested before waiting for the body, so an oversized frame is refused on its four length
    // bytes alone.
    if (static_cast<qint64>(length) > m_limit) {
        m_error = QStringLiteral("frame of %1 bytes exceeds the limit of %2 bytes").arg(length).arg(m_limit);
        m_buffer.clear();
        m_offset = 0;
        return std::nullopt;
    }
    // The offset has not moved yet, so the next call reads the same length again once more bytes
    // are there.
    if (available - 4 < static_cast<qsizetype>(length)) return std::nullopt;

    // A copy, so the payload outlives the compacting below.
    const QByteArray payload = m_buffer.mid(m_offset + 4, length);
    m_offset += 4 + length;
    // Compacting moves what is left, so it waits until that is less than what
    // was consumed: linear however large the buffer grows.
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > 1024 * 1024 && m_offset * 2 > m_buffer.size()) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    return payload;
}

}  // namespace bnet
