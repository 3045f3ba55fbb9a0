#pragma once
// Compact row storage of a client data set, one typed vector per field. Slots are rows in
// the order they were created; a slot is never reused while the data set stays open.
// Text lives in a chunked UTF-16 pool (no QString header per value); date-times as
// local civil time in milliseconds (Julian day * 86400000 + ms of day).

#include <QStringView>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <platform/remoteserver.h>
#include <vector>

namespace platform {

class TextPool {
public:
    static constexpr quint32 ChunkUnits = 65536;
    // Returns a handle; the text stays addressable until clear().
    quint32 add(QStringView text);
    QStringView view(quint32 handle, quint32 length) const {
        return QStringView(m_chunks[handle >> 16].get() + (handle & 0xFFFF), qsizetype(length));
    }
    void clear();
    qint64 bytes() const;

private:
    std::vector<std::unique_ptr<char16_t[]>> m_chunks;
    std::vector<quint32> m_sizes; // allocated units per chunk
    quint32 m_fill = ChunkUnits;  // units used in the last shared chunk
    qint64 m_current = -1;        // index of the shared chunk being filled
};

class ColumnStore {
public:
    static constexpr quint32 NullText = 0xFFFFFFFFu;

    void reset(const QList<FieldDef> &fields);
    void clearRows();
    void reserve(quint32 slots);
    int fieldCount() const { return int(m_columns.size()); }
    FieldType type(int f) const { return m_columns[f].type; }
    void setType(int f, FieldType t); // only on an empty store
    void promoteToFloat(int f);       // an integer column that has to hold a fraction
    quint32 slotCount() const { return m_slots; }
    quint32 addSlot(); // all NULL

    bool isNull(quint32 slot, int f) const;
    qint64 intAt(quint32 slot, int f) const { return m_columns[f].ints[slot]; }
    double realAt(quint32 slot, int f) const { return m_columns[f].reals[slot]; }
    QStringView textAt(quint32 slot, int f) const {
        const Column &c = m_columns[f];
        return m_pool.view(c.textHandle[slot], c.textLength[slot]);
    }
    QVariant value(quint32 slot, int f) const;
    Row row(quint32 slot) const;
    // The value must already have the field's type (see convert()).
    void set(quint32 slot, int f, const QVariant &typed);
    void setRow(quint32 slot, const Row &typed);
    bool equalTo(quint32 slot, int f, const QVariant &typed) const;

    // Converts to the field's storage type; throws DataSetError when impossible.
    static QVariant convert(const QVariant &value, FieldType type, const QString &fieldName);
    static qint64 civilMs(const QDateTime &dt);
    static QDateTime fromCivilMs(qint64 ms);

    qint64 bytes() const;

private:
    struct Column {
        FieldType type = FieldType::String;
        std::vector<qint64> ints;        // Integer and DateTime
        std::vector<double> reals;       // Float
        std::vector<quint64> nulls;      // bit per slot, numeric columns
        std::vector<quint32> textHandle; // String
        std::vector<quint32> textLength; // String; NullText = NULL
    };
    void growTo(Column &c, quint32 slots);

    std::vector<Column> m_columns;
    TextPool m_pool;
    quint32 m_slots = 0;
};

} // namespace platform
