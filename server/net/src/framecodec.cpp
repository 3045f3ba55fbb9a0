/*
 * Packs CBOR values into length-prefixed frames and takes them out of a byte buffer again. next()
 * reads at m_offset, steps past one complete frame and decodes its payload, while the consumed
 * front of the buffer is dropped later. A frame that is too long or malformed sets m_error and
 * yields no value.
 */
#include "bnet/framecodec.h"

#include <QCborStreamReader>
#include <QtEndian>

namespace bnet {

QByteArray FrameCodec::encode(const QCborValue& value)
{
    const QByteArray payload = value.toCbor();
    QByteArray frame;
    frame.resize(4);
    // The length is big-endian and leaves out its own four bytes: a 5-byte payload makes a 9-byte
    // frame.
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
    frame.append(payload);
    return frame;
}

// An empty result means either that more bytes are needed or that decoding failed; failed() tells
// the two apart.
std::optional<QCborValue> FrameCodec::next()
{
    if (failed())
        return std::nullopt;
    const qsizetype available = m_buffer.size() - m_offset;
    if (available < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
    // Checked before the payload has arrived, so an oversized frame is refused on its first four
    // bytes instead of being buffered.
    if (static_cast<qint64>(length) > m_limit) {
        m_error = QStringLiteral("frame of %1 bytes exceeds the limit of %2 bytes").arg(length).arg(m_limit);
        m_buffer.clear();
        m_offset = 0;
        return std::nullopt;
    }
    if (available - 4 < static_cast<qsizetype>(length))
        return std::nullopt;

    // mid() copies the bytes, so the compaction below can't disturb the payload.
    const QByteArray payload = m_buffer.mid(m_offset + 4, length);
    m_offset += 4 + length;
    // Compact now and then rather than on every frame: large query replies come
    // in many frames and memmove of the remainder each time would be quadratic.
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > 1024 * 1024) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }

    QCborStreamReader reader(payload);
    QCborValue value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError) {
        m_error = QStringLiteral("malformed frame: ") + reader.lastError().toString();
        return std::nullopt;
    }
    if (reader.currentOffset() != payload.size()) {
        m_error = QStringLiteral("malformed frame: trailing bytes after the value");
        return std::nullopt;
    }
    return value;
}

} // namespace bnet
