/*
 * Stores table rows by column, with a NULL bitmap for numbers and dates and handles into one
 * shared text pool for strings. A column takes no storage until its first value arrives; until
 * then its slots read as NULL. Rows are appended with addSlot, which hands back a slot number
 * whose values start out NULL, and set, setRow or the text setters then fill it. These write what
 * they are given, so loose input goes through convert first, which yields the type a column
 * expects or throws. Pool text is released only as a whole, together with the columns that refer
 * to it.
 */
#include "columnstore.h"
#include "valuetext.h"

#include <platform/dataseterror.h>

#include <QDateTime>
#include <QLocale>
#include <QStringDecoder>
#include <cmath>
#include <cstring>
#include <limits>

namespace platform {

// ---------------------------------------------------------------- TextPool

quint32 TextPool::add(QStringView text) {
    // Copies the text into the pool. space only finds the room, so the fill mark is moved here,
    // after the copy. A text longer than a quarter chunk sits in its own chunk and must leave the
    // mark of the shared chunk alone.
    const quint32 len = quint32(text.size());
    quint32 handle = 0;
    char16_t* out = space(len, &handle);
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (len) std::memcpy(out, text.utf16(), len * sizeof(char16_t));
    if (len <= ChunkUnits / 4) m_fill += len;
    return handle;
}

// Finds room for the given number of units and builds the handle: chunk index in the upper 16
// bits, offset in the lower 16. Chunk 2 at offset 5 gives 0x00020005. The room is not claimed
// until the caller advances m_fill, so a second call before that returns the same place.
char16_t* TextPool::space(quint32 units, quint32* handle) {
    const auto newChunk = [this](quint32 size) {
        // The index must fit the upper half of a handle, so the highest one given out is 0xFFFE.
        if (m_chunks.size() >= 0xFFFF) throw DataSetError(QStringLiteral("数据集文本容量已满"));
        m_chunks.emplace_back(new char16_t[size]);
        m_sizes.push_back(size);
    };
    if (units > ChunkUnits / 4) {
        // Long text gets a chunk of its own so the shared chunks stay dense.
        newChunk(units);
        *handle = quint32(m_chunks.size() - 1) << 16;
        return m_chunks.back().get();
    }
    // Texts here are at most a quarter chunk long, so the tail given up when a new chunk starts is
    // always shorter than that. m_current stays on the shared chunk while long texts add theirs
    // behind it, so short texts go on filling it.
    if (m_current < 0 || m_fill + units > ChunkUnits) {
        newChunk(ChunkUnits);
        m_current = qint64(m_chunks.size() - 1);
        m_fill = 0;
    }
    *handle = (quint32(m_current) << 16) | m_fill;
    return m_chunks[size_t(m_current)].get() + m_fill;
}

// Decodes straight into the pool, without a temporary string. Room is taken for the worst case of
// one unit per byte, but only the units written are claimed. A three-byte Chinese character
// reserves 3 units and uses 1, leaving 2 for the next text.
quint32 TextPool::addUtf8(QUtf8StringView text, quint32* length) {
    const qsizetype bytes = text.size();
    if (bytes > qsizetype(0x7FFFFFFF)) throw DataSetError(QStringLiteral("数据集文本过长"));
    const auto* in = reinterpret_cast<const uchar*>(text.data());
    qsizetype ascii = 0;
    while (ascii < bytes && in[ascii] < 0x80) ++ascii;
    quint32 handle = 0;
    // UTF-16 never needs more units than UTF-8 has bytes.
    char16_t* out = space(quint32(bytes), &handle);
    // The leading ASCII run needs only widening, so a pure ASCII text never sets up a decoder.
    for (qsizetype i = 0; i < ascii; ++i) out[i] = in[i];
    qsizetype units = ascii;
    if (ascii < bytes) {
        // Stateless, because the text is complete: a sequence cut off at the end is not held back
        // for a later call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QChar* end = decoder.appendToBuffer(reinterpret_cast<QChar*>(out + ascii),
                                            QByteArrayView(text.data() + ascii, bytes - ascii));
        units = reinterpret_cast<char16_t*>(end) - out;
    }
    // The test must use the byte count, as that is what space chose the chunk by. Testing the
    // decoded units could move the shared mark for a text that lies in its own chunk.
    if (quint32(bytes) <= ChunkUnits / 4) m_fill += quint32(units);
    *length = quint32(units);
    return handle;
}

void TextPool::clear() {
    m_chunks.clear();
    m_sizes.clear();
    // A full mark and no current chunk make the next short text open a new chunk. Handles given
    // out earlier are invalid from here on.
    m_fill = ChunkUnits;
    m_current = -1;
}

// Counts whole chunks as allocated, including their unused tails.
qint64 TextPool::bytes() const {
    qint64 total = qint64(m_chunks.capacity() * sizeof(m_chunks[0]) + m_sizes.capacity() * sizeof(quint32));
    for (quint32 s : m_sizes) total += qint64(s) * qint64(sizeof(char16_t));
    return total;
}

// ---------------------------------------------------------------- ColumnStore

void ColumnStore::reset(const QList<FieldDef>& fields) {
    // Columns and pool are dropped together, since text handles mean nothing once the pool is
    // cleared.
    m_columns.clear();
    m_columns.resize(size_t(fields.size()));
    for (qsizetype i = 0; i < fields.size(); ++i) m_columns[size_t(i)].type = fields[i].type;
    m_pool.clear();
    m_slots = 0;
    m_capacity = 0;
}

void ColumnStore::clearRows() {
    for (Column& c : m_columns) {
        const FieldType t = c.type;
        // Assigning a new Column frees the storage and returns the column to its unmaterialized
        // state; only the type is carried over.
        c = Column();
        c.type = t;
    }
    m_pool.clear();
    m_slots = 0;
    m_capacity = 0;
}

// Turns an Integer column into Float in place; other types are left as they are. The NULL bitmap
// stays valid because both types use the same layout. Integers beyond 2^53 may lose their last
// digits: 9007199254740993 becomes 9007199254740992.
void ColumnStore::promoteToFloat(int f) {
    Column& c = m_columns[size_t(f)];
    if (c.type != FieldType::Integer) return;
    c.type = FieldType::Float;
    if (!c.materialized) return;
    c.reals.reserve(std::max<size_t>(m_capacity, c.ints.size()));
    c.reals.assign(c.ints.begin(), c.ints.end());
    c.ints.clear();
    c.ints.shrink_to_fit();
}

// Bitmap words are rounded up, so 65 slots need 2 words. String columns have no bitmap: the length
// NullText marks NULL, which keeps it apart from an empty text of length 0.
void ColumnStore::reserveColumn(Column& c, quint32 slots) {
    switch (c.type) {
    case FieldType::Integer:
    case FieldType::DateTime:
        c.ints.reserve(slots);
        c.nulls.reserve((slots + 63) / 64);
        break;
    case FieldType::Float:
        c.reals.reserve(slots);
        c.nulls.reserve((slots + 63) / 64);
        break;
    case FieldType::String:
        c.textHandle.reserve(slots);
        c.textLength.reserve(slots);
        break;
    }
}

void ColumnStore::reserve(quint32 slots) {
    // The capacity is remembered even when no column has storage yet; materialize uses it later.
    m_capacity = std::max(m_capacity, slots);
    for (Column& c : m_columns)
        if (c.materialized) reserveColumn(c, m_capacity);
}

// Gives a column its storage at the first real value, with every existing slot NULL. Reserving
// comes first so that the assigns, and slots added later up to the capacity, need no reallocation.
void ColumnStore::materialize(Column& c) {
    reserveColumn(c, std::max(m_capacity, m_slots));
    switch (c.type) {
    case FieldType::Integer:
    case FieldType::DateTime:
        c.ints.assign(m_slots, 0);
        c.nulls.assign((m_slots + 63) / 64, ~quint64(0));
        break;
    case FieldType::Float:
        c.reals.assign(m_slots, 0.0);
        c.nulls.assign((m_slots + 63) / 64, ~quint64(0));
        break;
    case FieldType::String:
        c.textHandle.assign(m_slots, 0);
        c.textLength.assign(m_slots, NullText);
        break;
    }
    c.materialized = true;
}

// Extends a column by exactly one slot and marks it NULL. Only the last slot's bit is set, so
// growing by several slots at once would leave the ones between reading as 0 instead of NULL.
void ColumnStore::growTo(Column& c, quint32 slots) {
    if (!c.materialized) return;
    switch (c.type) {
    case FieldType::Integer:
    case FieldType::DateTime:
        c.ints.resize(slots, 0);
        break;
    case FieldType::Float:
        c.reals.resize(slots, 0.0);
        break;
    case FieldType::String:
        c.textHandle.resize(slots, 0);
        c.textLength.resize(slots, NullText);
        return;
    }
    const size_t words = (slots + 63) / 64;
    // New words start at zero; each bit is set as its slot is added. For 65 slots, s is 64, which
    // is bit 0 of word 1.
    if (c.nulls.size() < words) c.nulls.resize(words, 0);
    const quint32 s = slots - 1;
    c.nulls[s / 64] |= quint64(1) << (s % 64);
}

quint32 ColumnStore::addSlot() {
    if (m_slots == std::numeric_limits<quint32>::max()) throw DataSetError(QStringLiteral("数据集记录数超出上限"));
    if (m_slots == m_capacity) {
        // A quarter more, not double: the slack of a large load stays small.
        const quint64 grown = std::max<quint64>(1024, quint64(m_slots) + m_slots / 4);
        reserve(quint32(std::min<quint64>(grown, std::numeric_limits<quint32>::max())));
    }
    ++m_slots;
    for (Column& c : m_columns) growTo(c, m_slots);
    return m_slots - 1;
}

bool ColumnStore::isNull(quint32 slot, int f) const {
    const Column& c = m_columns[size_t(f)];
    // Must come first: the vectors of an unmaterialized column are empty and cannot be indexed.
    if (!c.materialized) return true;
    if (c.type == FieldType::String) return c.textLength[slot] == NullText;
    return (c.nulls[slot / 64] >> (slot % 64)) & 1;
}

QVariant ColumnStore::value(quint32 slot, int f) const {
    if (isNull(slot, f)) return QVariant();
    const Column& c = m_columns[size_t(f)];
    switch (c.type) {
    case FieldType::Integer:
        return QVariant(qint64(c.ints[slot]));
    case FieldType::Float:
        return QVariant(c.reals[slot]);
    case FieldType::DateTime:
        return QVariant(fromCivilMs(c.ints[slot]));
    case FieldType::String:
        return QVariant(textAt(slot, f).toString());
    }
    return QVariant();
}

Row ColumnStore::row(quint32 slot) const {
    Row r;
    r.reserve(fieldCount());
    for (int f = 0; f < fieldCount(); ++f) r.append(value(slot, f));
    return r;
}

// Expects a value already of the column's type. Writing NULL to a column without storage changes
// nothing, so an all-NULL column stays free of cost.
void ColumnStore::set(quint32 slot, int f, const QVariant& typed) {
    Column& c = m_columns[size_t(f)];
    const bool null = typed.isNull();
    if (!c.materialized) {
        if (null) return;
        materialize(c);
    }
    if (c.type == FieldType::String) {
        if (null) {
            c.textLength[slot] = NullText;
            return;
        }
        const QString s = typed.toString();
        // The pool cannot free a single text, so rewriting an equal value would only use up space.
        // A replaced text likewise stays there until the pool is cleared.
        if (c.textLength[slot] != NullText && textAt(slot, f) == s) return;
        c.textHandle[slot] = m_pool.add(s);
        c.textLength[slot] = quint32(s.size());
        return;
    }
    const quint64 bit = quint64(1) << (slot % 64);
    if (null) {
        // The old number stays in its place; the bit alone decides that the slot reads as NULL.
        c.nulls[slot / 64] |= bit;
        return;
    }
    c.nulls[slot / 64] &= ~bit;
    switch (c.type) {
    case FieldType::Integer:
        c.ints[slot] = typed.toLongLong();
        break;
    case FieldType::DateTime:
        c.ints[slot] = civilMs(typed.toDateTime());
        break;
    case FieldType::Float:
        c.reals[slot] = typed.toDouble();
        break;
    case FieldType::String:
        break;
    }
}

// Fields beyond the end of a shorter row keep their present values.
void ColumnStore::setRow(quint32 slot, const Row& typed) {
    for (int f = 0; f < fieldCount() && f < typed.size(); ++f) set(slot, f, typed[f]);
}

// For String columns only, as other types have no handle vectors. The text is stored without
// comparing it to the old one, and an empty text becomes an empty value, not NULL.
void ColumnStore::setText(quint32 slot, int f, QStringView text) {
    Column& c = m_columns[size_t(f)];
    if (!c.materialized) materialize(c);
    c.textHandle[slot] = m_pool.add(text);
    c.textLength[slot] = quint32(text.size());
}

void ColumnStore::setTextUtf8(quint32 slot, int f, QUtf8StringView text) {
    Column& c = m_columns[size_t(f)];
    if (!c.materialized) materialize(c);
    quint32 length = 0;
    // The length goes through a local variable, so if the pool throws, the slot keeps its old
    // handle and length.
    c.textHandle[slot] = m_pool.addUtf8(text, &length);
    c.textLength[slot] = length;
}

// Reads from a given column rather than by field index, because retype needs values from a column
// it has already taken out of m_columns.
QVariant ColumnStore::valueIn(const Column& c, quint32 slot) const {
    if (!c.materialized) return QVariant();
    switch (c.type) {
    case FieldType::String:
        if (c.textLength[slot] == NullText) return QVariant();
        return QVariant(m_pool.view(c.textHandle[slot], c.textLength[slot]).toString());
    case FieldType::Integer:
    case FieldType::DateTime:
    case FieldType::Float:
        if ((c.nulls[slot / 64] >> (slot % 64)) & 1) return QVariant();
        if (c.type == FieldType::Integer) return QVariant(qint64(c.ints[slot]));
        if (c.type == FieldType::Float) return QVariant(c.reals[slot]);
        return QVariant(fromCivilMs(c.ints[slot]));
    }
    return QVariant();
}

void ColumnStore::retype(int f, FieldType t, const std::function<QVariant(quint32, const QVariant&)>& valueAt) {
    Column fresh;
    fresh.type = t;
    // After the swap, the empty column of the new type is in place and fresh holds the old one.
    // set can then write to the new column while valueIn reads the old.
    std::swap(fresh, m_columns[size_t(f)]);
    if (!valueAt) return;  // every value NULL

    const Column& old = fresh;
    try {
        for (quint32 s = 0; s < m_slots; ++s) {
            const QVariant v = valueAt(s, valueIn(old, s));
            if (!v.isNull()) set(s, f, v);
        }
    } catch (...) {
        // A conversion that throws puts the old column back whole. Texts added on the way remain
        // in the pool.
        std::swap(fresh, m_columns[size_t(f)]);
        throw;
    }
}

// Trims the column vectors only. m_capacity keeps its value, so addSlot reserves again only once
// that count is reached; until then the vectors grow by themselves.
void ColumnStore::squeeze() {
    for (Column& c : m_columns) {
        c.ints.shrink_to_fit();
        c.reals.shrink_to_fit();
        c.nulls.shrink_to_fit();
        c.textHandle.shrink_to_fit();
        c.textLength.shrink_to_fit();
    }
}

bool ColumnStore::equalTo(quint32 slot, int f, const QVariant& typed) const {
    const bool null = isNull(slot, f);
    // Two NULLs count as equal, a NULL and a value do not.
    if (null || typed.isNull()) return null == typed.isNull();
    const Column& c = m_columns[size_t(f)];
    switch (c.type) {
    case FieldType::Integer:
        return c.ints[slot] == typed.toLongLong();
    case FieldType::DateTime:
        return c.ints[slot] == civilMs(typed.toDateTime());
    case FieldType::Float:
        return c.reals[slot] == typed.toDouble();
    case FieldType::String:
        return textAt(slot, f) == typed.toString();
    }
    return false;
}

// Counts milliseconds from Julian day 0 using the date and time as displayed, without the time
// zone. 1970-01-01 00:00 is day 2440588, giving 210866803200000. A UTC noon therefore comes back
// from fromCivilMs as local noon.
qint64 ColumnStore::civilMs(const QDateTime& dt) {
    return dt.date().toJulianDay() * 86400000LL + dt.time().msecsSinceStartOfDay();
}

QDateTime ColumnStore::fromCivilMs(qint64 ms) {
    qint64 day = ms / 86400000LL;
    qint64 rest = ms % 86400000LL;
    // Division truncates toward zero, so negative values need shifting to the day before: -1 gives
    // day 0 and rest -1, corrected to day -1 and 86399999.
    if (rest < 0) {
        rest += 86400000LL;
        --day;
    }
    return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(rest)));
}

// Tries the formats in order and takes the first that fits; an invalid result means none did.
static QDateTime parseDateTime(const QString& text) {
    static const char* const formats[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm",
                                          "yyyy-MM-dd",          "yyyy/MM/dd HH:mm:ss",     "yyyy/MM/dd",
                                          "yyyy-MM-ddTHH:mm:ss", "yyyy-M-d H:m:s",          "yyyy-M-d"};
    for (const char* f : formats) {
        const QString fmt = QString::fromLatin1(f);
        QDateTime dt = QDateTime::fromString(text, fmt);
        if (dt.isValid()) return dt;
        const QDate d = QDate::fromString(text, fmt);
        // Formats with hours are excluded, so a text whose time could not be used is not silently
        // cut down to its date.
        if (d.isValid() && !fmt.contains(QLatin1Char('H'))) return QDateTime(d, QTime(0, 0));
    }
    return QDateTime();
}

static QString formatDouble(double v) {
    return exactNumberText(v);
}

// Yields NULL or exactly the type that set and equalTo read: QString, qint64, double or QDateTime.
// The field name serves only the error message.
QVariant ColumnStore::convert(const QVariant& value, FieldType type, const QString& fieldName) {
    if (value.isNull()) return QVariant();
    const int id = value.metaType().id();
    const bool isInt = id == QMetaType::Int || id == QMetaType::LongLong || id == QMetaType::UInt ||
                       id == QMetaType::ULongLong || id == QMetaType::Short || id == QMetaType::Long ||
                       id == QMetaType::ULong || id == QMetaType::UShort || id == QMetaType::Char ||
                       id == QMetaType::UChar || id == QMetaType::SChar;
    const bool isReal = id == QMetaType::Double || id == QMetaType::Float;
    const bool isBool = id == QMetaType::Bool;
    const bool isText = id == QMetaType::QString || id == QMetaType::QByteArray || id == QMetaType::QChar;
    // Always throws; the QVariant return type just lets callers write return fail(...).
    auto fail = [&](const QString& text) -> QVariant {
        throw DataSetError(QStringLiteral("\"%1\"不是字段\"%2\"的有效值").arg(text, fieldName));
    };
    switch (type) {
    case FieldType::String:
        if (isReal) return QVariant(formatDouble(value.toDouble()));
        // QVariant would turn a bool into "true" or "false".
        if (isBool) return QVariant(value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
        if (id == QMetaType::QDateTime) {
            const QDateTime dt = value.toDateTime();
            // Midnight is written as a bare date. The comparison includes milliseconds, but the
            // text does not: 00:00:00.500 is written as 00:00:00.
            return QVariant(dt.toString(dt.time() == QTime(0, 0) ? QStringLiteral("yyyy-MM-dd")
                                                                 : QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        }
        if (id == QMetaType::QDate) return QVariant(value.toDate().toString(QStringLiteral("yyyy-MM-dd")));
        return QVariant(value.toString());
    case FieldType::Integer: {
        if (isInt) return QVariant(value.toLongLong());
        if (isBool) return QVariant(qint64(value.toBool() ? 1 : 0));
        if (isReal) {
            const double d = value.toDouble();
            // The bound lies just below 2^63, about 9.22e18, since casting a double outside the
            // range of qint64 is undefined.
            if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return fail(formatDouble(d));
            // With the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
            return QVariant(qint64(std::nearbyint(d)));  // banker's rounding, as the platform did
        }
        if (isText) {
            const QString s = value.toString().trimmed();
            // Blank text means NULL for numbers and dates, whereas a String field keeps it as it
            // is.
            if (s.isEmpty()) return QVariant();
            bool ok = false;
            // Text must be a whole number: "12.5" fails here, although the double 12.5 is rounded
            // to 12 above.
            const qint64 v = s.toLongLong(&ok);
            if (!ok) return fail(s);
            return QVariant(v);
        }
        return fail(value.toString());
    }
    case FieldType::Float: {
        if (isInt || isReal) return QVariant(value.toDouble());
        if (isBool) return QVariant(value.toBool() ? 1.0 : 0.0);
        if (isText) {
            const QString s = value.toString().trimmed();
            if (s.isEmpty()) return QVariant();
            bool ok = false;
            const double v = s.toDouble(&ok);
            if (!ok || !std::isfinite(v)) return fail(s);
            return QVariant(v);
        }
        return fail(value.toString());
    }
    case FieldType::DateTime: {
        if (id == QMetaType::QDateTime) {
            const QDateTime dt = value.toDateTime();
            // An invalid QDateTime becomes NULL, while text that cannot be parsed throws.
            return dt.isValid() ? QVariant(dt) : QVariant();
        }
        if (id == QMetaType::QDate) return QVariant(QDateTime(value.toDate(), QTime(0, 0)));
        if (isText) {
            const QString s = value.toString().trimmed();
            if (s.isEmpty()) return QVariant();
            const QDateTime dt = parseDateTime(s);
            if (!dt.isValid()) return fail(s);
            return QVariant(dt);
        }
        return fail(value.toString());
    }
    }
    return QVariant();
}

// Measures reserved capacity rather than used slots, so the result can drop after squeeze.
qint64 ColumnStore::bytes() const {
    qint64 total = qint64(m_columns.capacity() * sizeof(Column));
    for (const Column& c : m_columns) {
        total += qint64(c.ints.capacity() * sizeof(qint64) + c.reals.capacity() * sizeof(double) +
                        c.nulls.capacity() * sizeof(quint64) + c.textHandle.capacity() * sizeof(quint32) +
                        c.textLength.capacity() * sizeof(quint32));
    }
    return total + m_pool.bytes();
}

}  // namespace platform
