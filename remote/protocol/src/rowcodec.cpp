/*
 * Writes and reads CBOR directly on byte arrays, without a tree of values for the rows. The append
 * functions build a reply piece by piece, and the caller must follow each array or map header with
 * exactly the announced number of items. Reading takes two steps: readReplyHead parses the small
 * members and finds where the rows start, then readRows passes them from that offset to a sink.
 * Both steps share a bounds-checked cursor that raises remote::RemoteError on malformed input.
 */
#include "bnet/rowcodec.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "remote/remoteserver.h"

namespace bnet {

namespace {
using remote::RemoteError;

// A private tag: seconds of a wall-clock date-time counted as if it were UTC.
constexpr quint64 kLocalDateTimeTag = 65001;

// These numbers are the top three bits of a CBOR item's first byte, so they are fixed by the
// format.
enum Major : quint8 { Unsigned = 0, Negative = 1, Bytes = 2, Text = 3, Array = 4, Map = 5, Tag = 6, Simple = 7 };

// Picks the shortest form that holds the value: below 24 it sits in the first byte, otherwise 24
// to 27 there announce 1, 2, 4 or 8 big-endian bytes. A text of 500 bytes gives 0x79 0x01 0xf4.
void appendHeader(QByteArray& out, quint8 major, quint64 value) {
    const char m = static_cast<char>(major << 5);
    if (value < 24) {
        out.append(static_cast<char>(m | static_cast<char>(value)));
    } else if (value <= 0xff) {
        out.append(static_cast<char>(m | 24));
        out.append(static_cast<char>(value));
    } else if (value <= 0xffff) {
        char b[3] = {static_cast<char>(m | 25)};
        qToBigEndian<quint16>(static_cast<quint16>(value), b + 1);
        out.append(b, 3);
    } else if (value <= 0xffffffffu) {
        char b[5] = {static_cast<char>(m | 26)};
        qToBigEndian<quint32>(static_cast<quint32>(value), b + 1);
        out.append(b, 5);
    } else {
        char b[9] = {static_cast<char>(m | 27)};
        qToBigEndian<quint64>(value, b + 1);
        out.append(b, 9);
    }
}

[[noreturn]] void malformed(const char* what) {
    throw RemoteError(std::string("protocol error: ") + what);
}

// Widens a 16-bit float by hand. 0x3c00 has exponent 15 and mantissa 0, so it becomes 1024 * 2^(15
// - 25) = 1. Exponent 0 has no implied leading bit, hence the separate formula.
double halfToDouble(quint16 h) {
    const int exponent = (h >> 10) & 0x1f;
    const int mantissa = h & 0x3ff;
    double v;
    if (exponent == 0)
        v = std::ldexp(mantissa, -24);
    else if (exponent == 31)
        v = mantissa ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    else
        v = std::ldexp(mantissa + 1024, exponent - 25);
    return (h & 0x8000) ? -v : v;
}

bool isAscii(QLatin1StringView s) {
    for (char c : s)
        if (static_cast<uchar>(c) >= 0x80) return false;
    return true;
}

// Reads one CBOR item header at a time; every read is bounds-checked.
struct Reader {
    const uchar* data;
    qsizetype size;
    qsizetype pos;

    quint8 peek() const {
        if (pos >= size) malformed("reply cut short");
        return data[pos];
    }
    void need(qsizetype n) const {
        // Compares with what is left and does not add n to pos, so a large n cannot overflow the
        // sum.
        if (n < 0 || size - pos < n) malformed("reply cut short");
    }
    // Major type and argument; indefinite lengths are refused (neither side writes them).
    quint8 header(quint64* value) {
        const quint8 initial = peek();
        ++pos;
        const quint8 info = initial & 0x1f;
        // Small arguments are part of the first byte. For major type 7 the argument is the simple
        // value itself or, with 25 to 27, the raw bits of a float.
        if (info < 24) {
            *value = info;
        } else if (info == 24) {
            need(1);
            *value = data[pos];
            pos += 1;
        } else if (info == 25) {
            need(2);
            *value = qFromBigEndian<quint16>(data + pos);
            pos += 2;
        } else if (info == 26) {
            need(4);
            *value = qFromBigEndian<quint32>(data + pos);
            pos += 4;
        } else if (info == 27) {
            need(8);
            *value = qFromBigEndian<quint64>(data + pos);
            pos += 8;
        } else {
            malformed("indefinite or reserved length");
        }
        return initial >> 5;
    }
    qsizetype length(quint64 v) const {
        // Compared while still unsigned, so a huge length is refused before the cast could turn it
        // negative.
        if (v > static_cast<quint64>(size - pos)) malformed("reply cut short");
        return static_cast<qsizetype>(v);
    }
    // Moves past one whole item, nested content included, without building anything. The depth
    // limit bounds the recursion, and a false element count ends in an error once the bytes run
    // out.
    void skip(int depth = 0) {
        if (depth > 64) malformed("nesting too deep");
        quint64 v = 0;
        const quint8 major = header(&v);
        switch (major) {
        case Bytes:
        case Text:
            pos += length(v);
            return;
        case Array:
            for (quint64 i = 0; i < v; ++i) skip(depth + 1);
            return;
        case Map:
            for (quint64 i = 0; i < v; ++i) {
                // Once for the key and once for its value.
                skip(depth + 1);
                skip(depth + 1);
            }
            return;
        case Tag:
            skip(depth + 1);
            return;
        default:
            return;  // integers, floats and simple values: header() consumed their argument
        }
    }
    qint64 integer(quint8 major, quint64 v) const {
        if (v > static_cast<quint64>(std::numeric_limits<qint64>::max())) malformed("integer out of range");
        // CBOR stores a negative number n as -1 - n, so an argument of 4 means -5. With the limit
        // above, the lowest result is exactly the minimum of qint64.
        return major == Unsigned ? static_cast<qint64>(v) : -1 - static_cast<qint64>(v);
    }
    // One row value into the sink.
    void value(remote::RowSink& sink) {
        // Kept because header() returns only the major type, and the low five bits are needed
        // below to tell simple values and float widths apart.
        const quint8 initial = peek();
        quint64 v = 0;
        const quint8 major = header(&v);
        switch (major) {
        case Unsigned:
        case Negative:
            sink.addInteger(integer(major, v));
            return;
        case Text: {
            const qsizetype n = length(v);
            // The sink gets a view into the payload, not a copy, so the view is valid only as long
            // as the payload's bytes are.
            sink.addText(QUtf8StringView(reinterpret_cast<const char*>(data + pos), n));
            pos += n;
            return;
        }
        case Bytes: {
            const qsizetype n = length(v);
            sink.addBytes(QByteArrayView(data + pos, n));
            pos += n;
            return;
        }
        case Tag: {
            // Leaving the switch leads to the error at the end, so other tags are refused.
            if (v != kLocalDateTimeTag) break;
            quint64 secs = 0;
            const quint8 inner = header(&secs);
            if (inner != Unsigned && inner != Negative) break;
            const qint64 s = integer(inner, secs);
            // Checked before multiplying, because the sink takes milliseconds and the product must
            // fit a qint64.
            if (s > std::numeric_limits<qint64>::max() / 1000 || s < std::numeric_limits<qint64>::min() / 1000)
                malformed("date-time out of range");
            sink.addDateTime(s * 1000);
            return;
        }
        case Simple:
            switch (initial & 0x1f) {
            case 20:  // false
            case 21:  // true
                sink.addInteger((initial & 0x1f) == 21 ? 1 : 0);
                return;
            case 22:  // null
            case 23:  // undefined
                sink.addNull();
                return;
            case 25:
                sink.addReal(halfToDouble(static_cast<quint16>(v)));
                return;
            case 26: {
                const quint32 bits = static_cast<quint32>(v);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                sink.addReal(f);
                return;
            }
            case 27: {
                double d;
                // header() has already converted the eight bytes to host order, so the bits can be
                // copied as they are.
                std::memcpy(&d, &v, sizeof d);
                sink.addReal(d);
                return;
            }
            default:
                break;
            }
            break;
        default:
            break;
        }
        malformed("unexpected value in a row");
    }
};
}  // namespace

void RowCodec::appendNull(QByteArray& out) {
    // Major type 7 with simple value 22.
    out.append(static_cast<char>(0xf6));
}

void RowCodec::appendInteger(QByteArray& out, qint64 value) {
    if (value >= 0)
        appendHeader(out, Unsigned, static_cast<quint64>(value));
    else
        appendHeader(out, Negative, static_cast<quint64>(-1 - value));
}

// Always nine bytes in the 64-bit format, even where a shorter float would do, so the value keeps
// its exact bits.
void RowCodec::appendReal(QByteArray& out, double value) {
    char b[9] = {static_cast<char>(0xfb)};
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToBigEndian<quint64>(bits, b + 1);
    out.append(b, 9);
}

// The header needs the length in UTF-8 bytes, not characters, so text in another encoding is
// converted before its header is written. UTF-8 input goes out unchanged.
void RowCodec::appendText(QByteArray& out, QAnyStringView value) {
    value.visit([&out](auto text) {
        using View = decltype(text);
        if constexpr (std::is_same_v<View, QUtf8StringView>) {
            appendHeader(out, Text, static_cast<quint64>(text.size()));
            out.append(text.data(), text.size());
        } else if constexpr (std::is_same_v<View, QLatin1StringView>) {
            // Latin-1 below 0x80 has the same bytes in UTF-8 and needs no conversion; a character
            // such as é takes one byte in Latin-1 but two in UTF-8.
            if (isAscii(text)) {
                appendHeader(out, Text, static_cast<quint64>(text.size()));
                out.append(text.data(), text.size());
            } else {
                const QByteArray utf8 = QString(text).toUtf8();
                appendHeader(out, Text, static_cast<quint64>(utf8.size()));
                out.append(utf8);
            }
        } else {
            const QByteArray utf8 = text.toUtf8();
            appendHeader(out, Text, static_cast<quint64>(utf8.size()));
            out.append(utf8);
        }
    });
}

void RowCodec::appendBytes(QByteArray& out, QByteArrayView value) {
    appendHeader(out, Bytes, static_cast<quint64>(value.size()));
    out.append(value.data(), value.size());
}

void RowCodec::appendDateTime(QByteArray& out, qint64 wallClockMs) {
    qint64 secs = wallClockMs / 1000;
    // Rounds down, not towards zero, to agree with MessageCodec for times before 1970: -1500 ms
    // gives -1 by division and then -2.
    if (wallClockMs % 1000 < 0) --secs;
    appendHeader(out, Tag, kLocalDateTimeTag);
    appendInteger(out, secs);
}

void RowCodec::appendArrayHeader(QByteArray& out, quint64 count) {
    appendHeader(out, Array, count);
}

// count is the number of key and value pairs, not of single items.
void RowCodec::appendMapHeader(QByteArray& out, quint64 count) {
    appendHeader(out, Map, count);
}

QCborMap RowCodec::readReplyHead(const QByteArray& payload, qsizetype* rowsAt) {
    *rowsAt = -1;
    Reader r{reinterpret_cast<const uchar*>(payload.constData()), payload.size(), 0};
    quint64 members = 0;
    if (payload.isEmpty() || r.header(&members) != Map) malformed("reply is not a map");
    QCborMap head;
    for (quint64 i = 0; i < members; ++i) {
        quint64 len = 0;
        if (r.header(&len) != Text) malformed("reply member without a name");
        const qsizetype n = r.length(len);
        const QByteArray key(payload.constData() + r.pos, n);
        r.pos += n;
        const qsizetype valueAt = r.pos;
        if (key == "rows") {
            // Always the last member, so that nothing walks the rows twice; readRows
            // checks that they end the payload.
            if (i + 1 != members) malformed("rows are not the last member of the reply");
            *rowsAt = valueAt;
            // Returns without the trailing-bytes check below, as the rows are still unread.
            return head;
        }
        // Finds the end of the value first, so that QCborValue gets exactly the bytes of this one
        // member.
        r.skip();
        QCborParserError error;
        const QCborValue value =
            QCborValue::fromCbor(QByteArray::fromRawData(payload.constData() + valueAt, r.pos - valueAt), &error);
        if (error.error != QCborError::NoError) malformed("bad reply member");
        head.insert(QString::fromUtf8(key), value);
    }
    if (r.pos != payload.size()) malformed("trailing bytes after the reply");
    return head;
}

// Rows go to the sink as they are read, so it may already hold some when an error is raised
// further on.
void RowCodec::readRows(const QByteArray& payload, qsizetype offset, int columns, remote::RowSink& sink) {
    Reader r{reinterpret_cast<const uchar*>(payload.constData()), payload.size(), offset};
    quint64 rows = 0;
    if (r.header(&rows) != Array) malformed("rows are not an array");
    for (quint64 i = 0; i < rows; ++i) {
        quint64 values = 0;
        if (r.header(&values) != Array) malformed("a row is not an array");
        quint64 k = 0;
        // With 3 columns, a row of 5 values hands over 3 and skips 2, while a row of 2 hands over
        // both and gets one NULL.
        for (; k < values && k < static_cast<quint64>(columns); ++k) r.value(sink);
        // Surplus values must still be walked over, or the next row's header would be read from
        // the middle of this one.
        for (; k < values; ++k) r.skip();
        for (quint64 c = values; c < static_cast<quint64>(columns); ++c) sink.addNull();
        sink.endRow();
    }
    if (r.pos != payload.size()) malformed("trailing bytes after the reply");
}

}  // namespace bnet
