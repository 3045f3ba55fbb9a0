#pragma once
// Compact row storage of a client data set, one typed vector per field. Slots are rows in
// the order they were created; a slot is never reused while the data set stays open.
// A column that has held nothing but NULL has no vectors at all, and vectors grow by a
// quarter at a time rather than doubling, so a large load ends near its final size.
// Text lives in a chunked UTF-16 pool (no QString header per value); date-times as
// local civil time in milliseconds (Julian day * 86400000 + ms of day).

#include <QStringView>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <platform/dataset_export.h>
#include <remote/remoteserver.h>
#include <vector>

namespace platform {

class TextPool {
public:
    static constexpr quint32 ChunkUnits = 65536;
    // Returns a handle; the text stays addressable until clear().
    quint32 add(QStringView text);
    // The same from UTF-8, decoded straight into the pool; *length gets the UTF-16 length.
    quint32 addUtf8(QUtf8StringView text, quint32* length);
    QStringView view(quint32 handle, quint32 length) const {
        return QStringView(m_chunks[handle >> 16].get() + (handle & 0xFFFF), qsizetype(length));
    }
    void clear();
    qint64 bytes() const;

private:
    // Room for up to `units` text units; the caller advances the fill of a shared chunk by what it used.
    char16_t* space(quint32 units, quint32* handle);

    std::vector<std::unique_ptr<char16_t[]>> m_chunks;
    std::vector<quint32> m_sizes;  // allocated units per chunk
    quint32 m_fill = ChunkUnits;   // units used in the last shared chunk
    qint64 m_current = -1;         // index of the shared chunk being filled
};

class BALANCE_DATASET_EXPORT ColumnStore {
public:
    static constexpr quint32 NullText = 0xFFFFFFFFu;

    void reset(const QList<FieldDef>& fields);
    void clearRows();
    void reserve(quint32 slots);
    int fieldCount() const { return int(m_columns.size()); }
    FieldType type(int f) const { return m_columns[f].type; }
    void promoteToFloat(int f);  // an integer column that has to hold a fraction
    quint32 slotCount() const { return m_slots; }
    quint32 addSlot();  // all NULL

    bool isNull(quint32 slot, int f) const;
    qint64 intAt(quint32 slot, int f) const { return m_columns[f].ints[slot]; }
    double realAt(quint32 slot, int f) const { return m_columns[f].reals[slot]; }
    // Empty for NULL.
    QStringView textAt(quint32 slot, int f) const {
        const Column& c = m_columns[f];
        if (!c.materialized || c.textLength[slot] == NullText) return {};
        return m_pool.view(c.textHandle[slot], c.textLength[slot]);
    }
    QVariant value(quint32 slot, int f) const;
    Row row(quint32 slot) const;
    // The value must already have the field's type (see convert()).
    void set(quint32 slot, int f, const QVariant& typed);
    void setRow(quint32 slot, const Row& typed);
    bool equalTo(quint32 slot, int f, const QVariant& typed) const;

    // Typed stores into a slot that is still all NULL (streamed loading); no QVariant.
    void setInteger(quint32 slot, int f, qint64 v) { setNumber(slot, f).ints[slot] = v; }
    void setReal(quint32 slot, int f, double v) { setNumber(slot, f).reals[slot] = v; }
    void setCivilMs(quint32 slot, int f, qint64 ms) { setNumber(slot, f).ints[slot] = ms; }
    void setText(quint32 slot, int f, QStringView text);
    void setTextUtf8(quint32 slot, int f, QUtf8StringView text);
    // Gives column f another storage type; valueAt(slot, old value) returns the new typed
    // value (no valueAt: every value becomes NULL). Throws what valueAt throws and then
    // leaves the column as it was.
    void retype(int f, FieldType t, const std::function<QVariant(quint32, const QVariant&)>& valueAt);
    // Returns the slack of growing vectors once loading is done.
    void squeeze();

    // Converts to the field's storage type; throws DataSetError when impossible.
    static QVariant convert(const QVariant& value, FieldType type, const QString& fieldName);
    static qint64 civilMs(const QDateTime& dt);
    static QDateTime fromCivilMs(qint64 ms);

    qint64 bytes() const;

private:
    struct Column {
        FieldType type = FieldType::String;
        std::vector<qint64> ints;         // Integer and DateTime
        std::vector<double> reals;        // Float
        std::vector<quint64> nulls;       // bit per slot, numeric columns
        std::vector<quint32> textHandle;  // String
        std::vector<quint32> textLength;  // String; NullText = NULL
        bool materialized = false;        // false: every slot NULL, no vectors
    };
    void growTo(Column& c, quint32 slots);
    void materialize(Column& c);
    void reserveColumn(Column& c, quint32 slots);
    Column& setNumber(quint32 slot, int f) {
        Column& c = m_columns[size_t(f)];
        if (!c.materialized) materialize(c);
        c.nulls[slot / 64] &= ~(quint64(1) << (slot % 64));
        return c;
    }
    QVariant valueIn(const Column& c, quint32 slot) const;

    std::vector<Column> m_columns;
    TextPool m_pool;
    quint32 m_slots = 0;
    quint32 m_capacity = 0;  // slots every materialized column has room for
};

}  // namespace platform
