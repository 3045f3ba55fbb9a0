/*
 * Fills a column store from streamed values or from a packet's records, changing column types to
 * suit the values that arrive. Streaming runs begin, then the add calls in column order with
 * endRow after each row, then finish. A value that does not fit its column turns an integer column
 * to float, or a column to text; m_originals keeps the source text of parsed values so that a
 * change to text can bring it back. loadRecords sees all records beforehand, so it settles the
 * types first and then stores.
 */
#include "storeloader.h"
#include "valuetext.h"

#include <platform/dataseterror.h>

#include <cmath>

namespace platform {

void StoreLoader::begin(const QList<FieldDef>& fields, const QString& updateTable, const QList<bool>& openType) {
    m_fields = fields;
    m_updateTable = updateTable;
    m_undecided.assign(size_t(fields.size()), false);
    // An undecided column takes its type from its first non-NULL value. Columns beyond the end of
    // openType keep their declared type.
    for (qsizetype i = 0; i < fields.size() && i < openType.size(); ++i) m_undecided[size_t(i)] = openType[i];
    m_originals.assign(size_t(fields.size()), {});
    m_store.reset(fields);
    m_column = 0;
    m_rowOpen = false;
    m_finished = false;
}

// The first value of a row opens its slot. Values past the last field give -1 and are dropped by
// the callers, while m_column still counts them.
int StoreLoader::nextColumn() {
    if (!m_rowOpen) {
        m_slot = m_store.addSlot();
        m_rowOpen = true;
        m_column = 0;
    }
    const int f = m_column++;
    return f < m_store.fieldCount() ? f : -1;
}

void StoreLoader::endRow() {
    if (!m_rowOpen) m_slot = m_store.addSlot();  // a row without values (no columns)
    m_rowOpen = false;
}

// Only for a column without values yet: retype gets no converter because there is nothing to
// convert.
void StoreLoader::decide(int f, FieldType t) {
    m_undecided[size_t(f)] = false;
    if (m_store.type(f) != t) m_store.retype(f, t, {});  // all NULL so far
}

// Turns the whole column to text, rows already stored included. A slot filled from text gets that
// text back, so "007" held as the number 7 reads "007" again; other values are written out by
// convert. The originals are dropped afterwards, as the column now holds the text itself.
void StoreLoader::toText(int f) {
    if (m_store.type(f) == FieldType::String) return;
    const auto& originals = m_originals[size_t(f)];
    const QString name = m_fields[f].name;
    m_store.retype(f, FieldType::String, [&](quint32 slot, const QVariant& old) {
        const auto it = originals.find(slot);
        if (it != originals.end()) return QVariant(it->second);
        return ColumnStore::convert(old, FieldType::String, name);
    });
    m_originals[size_t(f)].clear();
}

void StoreLoader::addNull() {
    // The call is still needed to advance the column, or later values of the row would land one
    // field too early. An undecided column stays undecided.
    nextColumn();  // the slot starts all NULL
}

void StoreLoader::addInteger(qint64 value) {
    const int f = nextColumn();
    if (f < 0) return;
    if (m_undecided[size_t(f)]) decide(f, FieldType::Integer);
    switch (m_store.type(f)) {
    case FieldType::Integer:
        m_store.setInteger(m_slot, f, value);
        return;
    case FieldType::Float:
        m_store.setReal(m_slot, f, double(value));
        return;
    case FieldType::DateTime:
        // A number has no place among dates, so the earlier dates become text first and the number
        // follows as text.
        toText(f);
        [[fallthrough]];
    case FieldType::String:
        m_store.setText(m_slot, f, QString::number(value));
        return;
    }
}

void StoreLoader::addReal(double value) {
    const int f = nextColumn();
    if (f < 0) return;
    if (m_undecided[size_t(f)]) decide(f, FieldType::Float);
    switch (m_store.type(f)) {
    case FieldType::Integer:
        // Whole values stay integers: 3.0 is stored as 3, while 2.5 makes the column float. The
        // bound lies below 2^63, about 9.22e18, so the cast cannot overflow. NaN fails the first
        // test and also promotes the column.
        if (value == std::floor(value) && std::fabs(value) <= 9.0e18) {
            m_store.setInteger(m_slot, f, qint64(std::nearbyint(value)));
            return;
        }
        m_store.promoteToFloat(f);
        [[fallthrough]];
    case FieldType::Float:
        m_store.setReal(m_slot, f, value);
        return;
    case FieldType::DateTime:
        toText(f);
        [[fallthrough]];
    case FieldType::String:
        m_store.setText(m_slot, f, exactNumberText(value));
        return;
    }
}

void StoreLoader::addText(QAnyStringView value) {
    const int f = nextColumn();
    if (f < 0) return;
    // Text arriving first makes the column text, even when it looks like a number.
    if (m_undecided[size_t(f)]) decide(f, FieldType::String);
    if (m_store.type(f) == FieldType::String) {
        // Visits the text in its own encoding: UTF-8 and UTF-16 are handed to the store directly,
        // Latin-1 goes through a QString.
        value.visit([&](auto text) {
            using View = decltype(text);
            if constexpr (std::is_same_v<View, QUtf8StringView>)
                m_store.setTextUtf8(m_slot, f, text);
            else if constexpr (std::is_same_v<View, QStringView>)
                m_store.setText(m_slot, f, text);
            else
                m_store.setText(m_slot, f, QString(text));
        });
        return;
    }
    addParsed(f, value.toString());
}

void StoreLoader::addBytes(QByteArrayView value) {
    const int f = nextColumn();
    if (f < 0) return;
    if (m_undecided[size_t(f)]) decide(f, FieldType::String);
    // Read as UTF-8; invalid sequences become replacement characters.
    const QString text = QString::fromUtf8(value);
    if (m_store.type(f) == FieldType::String)
        m_store.setText(m_slot, f, text);
    else
        addParsed(f, text);
}

// Text into a number or date column: kept as the column's type when it parses (an
// integer column may have to become a float column for it), else the column turns to text.
void StoreLoader::addParsed(int f, const QString& text) {
    const QString& name = m_fields[f].name;
    FieldType t = m_store.type(f);
    QVariant typed;
    try {
        // In an integer column "12" stays an integer, "2.5" fails here but converts as a float and
        // promotes the column, and "abc" fails both ways and turns it to text.
        typed = ColumnStore::convert(text, t, name);
    } catch (const DataSetError&) {
        typed = QVariant();
        if (t == FieldType::Integer) {
            try {
                typed = ColumnStore::convert(text, FieldType::Float, name);
                // Reached only once the text has converted, so a failed attempt leaves the column
                // an integer column for toText.
                m_store.promoteToFloat(f);
                t = FieldType::Float;
            } catch (const DataSetError&) {
                t = FieldType::String;
            }
        } else {
            t = FieldType::String;
        }
    }
    if (t == FieldType::String) {
        toText(f);
        m_store.setText(m_slot, f, text);
        return;
    }
    // Recorded even when the text converts to null: the slot then stays NULL, but its source text
    // is still known. The entry also outlives a promotion to float.
    m_originals[size_t(f)].emplace(m_slot, text);
    if (!typed.isNull()) m_store.set(m_slot, f, typed);
}

void StoreLoader::addDateTime(qint64 wallClockMs) {
    const int f = nextColumn();
    if (f < 0) return;
    if (m_undecided[size_t(f)]) decide(f, FieldType::DateTime);
    switch (m_store.type(f)) {
    case FieldType::DateTime:
        // Moves the origin from the epoch to Julian day 0: an argument of 0 is stored as
        // kEpochJulianDay * kMsPerDay.
        m_store.setCivilMs(m_slot, f, wallClockMs + kEpochJulianDay * kMsPerDay);
        return;
    case FieldType::Integer:
    case FieldType::Float:
        toText(f);
        [[fallthrough]];
    case FieldType::String:
        m_store.setText(
            m_slot, f,
            ColumnStore::convert(fromWallClockMs(wallClockMs), FieldType::String, m_fields[f].name).toString());
        return;
    }
}

// Brings each column to its settled type where the stored values allow it and records the type it
// really ended with. A column that has become text stays text, whatever was settled. Fields
// missing from `settled` keep the type they have.
void StoreLoader::finish(const QList<FieldDef>& settled) {
    m_rowOpen = false;
    for (int f = 0; f < m_store.fieldCount(); ++f) {
        const FieldType want = f < settled.size() ? settled[f].type : m_store.type(f);
        const FieldType have = m_store.type(f);
        if (m_undecided[size_t(f)]) {
            decide(f, want);  // every value was NULL
        } else if (have == want || have == FieldType::String) {
        } else if (want == FieldType::String) {
            toText(f);
        } else if (have == FieldType::Integer && want == FieldType::Float) {
            m_store.promoteToFloat(f);
        } else if (have == FieldType::Float && want == FieldType::Integer) {
            // a fraction was seen: the column stays a float column
        } else {
            // Not what a server of ours sends; converted when every value fits, else text.
            const auto& originals = m_originals[size_t(f)];
            const QString name = m_fields[f].name;
            try {
                m_store.retype(f, want, [&](quint32 slot, const QVariant& old) {
                    const auto it = originals.find(slot);
                    // Converts the source text where there is one, rather than the value already
                    // parsed from it.
                    return ColumnStore::convert(it != originals.end() ? QVariant(it->second) : old, want, name);
                });
            } catch (const DataSetError&) {
                toText(f);
            }
        }
        // The definitions follow the store, since readers choose how to read a value by its type.
        if (f < m_fields.size()) m_fields[f].type = m_store.type(f);
        m_originals[size_t(f)].clear();
    }
    // Names and flags as settled (they do not change while streaming).
    for (qsizetype f = 0; f < settled.size() && f < m_fields.size(); ++f) {
        // settled[f] carries the wanted type, which may not be the stored one: a column settled as
        // integer that received 2.5 is a float column and must stay described as one.
        const FieldType t = m_fields[f].type;
        m_fields[f] = settled[f];
        m_fields[f].type = t;
    }
    m_store.squeeze();
    m_finished = true;
}

// ------------------------------------------------------------------ data packets

namespace {

// The storage type of each column that loses nothing the packet holds: an integer column
// holding fractions becomes a float column, an unparsable number or date column text.
void settleTypes(QList<FieldDef>& defs, const QList<DataPacket::Record>& records) {
    for (qsizetype f = 0; f < defs.size(); ++f) {
        FieldType t = defs[f].type;
        if (t == FieldType::String) continue;
        for (const DataPacket::Record& rec : records) {
            const Row& row = rec.values;
            // A record may hold fewer values than there are fields; the rest count as NULL.
            if (f >= row.size()) continue;
            const QVariant& v = row[f];
            if (v.isNull()) continue;
            const int id = v.metaType().id();
            if (t == FieldType::Integer) {
                if (id == QMetaType::LongLong || id == QMetaType::Int) continue;
                if (id == QMetaType::Double) {
                    const double d = v.toDouble();
                    // The same limits as in addReal. Integers seen earlier also fit a float
                    // column, so the scan goes on without starting again.
                    if (d != std::floor(d) || std::fabs(d) > 9.0e18) t = FieldType::Float;
                    continue;
                }
            } else if (t == FieldType::Float) {
                if (id == QMetaType::Double || id == QMetaType::LongLong || id == QMetaType::Int) continue;
            } else if (t == FieldType::DateTime) {
                if (id == QMetaType::QDateTime) continue;
            }
            try {
                // The result is thrown away; only whether the conversion throws matters.
                ColumnStore::convert(v, t, defs[f].name);
            } catch (const DataSetError&) {
                if (t == FieldType::Integer) {
                    try {
                        ColumnStore::convert(v, FieldType::Float, defs[f].name);
                        t = FieldType::Float;
                        continue;
                    } catch (const DataSetError&) {}
                }
                t = FieldType::String;
                // Text takes any value, so the remaining records need no check.
                break;
            }
        }
        defs[f].type = t;
    }
}

// Lets loadRecords store a value as it is when its variant type already suits the column, and
// convert only the others.
bool sameType(const QVariant& v, FieldType t) {
    switch (t) {
    case FieldType::String:
        return v.metaType().id() == QMetaType::QString;
    case FieldType::Integer:
        return v.metaType().id() == QMetaType::LongLong || v.metaType().id() == QMetaType::Int;
    case FieldType::Float:
        return v.metaType().id() == QMetaType::Double;
    case FieldType::DateTime:
        return v.metaType().id() == QMetaType::QDateTime;
    }
    return false;
}

}  // namespace

// `fields` is the function's own copy: the settled types reach the caller only through the
// returned list, which is the one that describes the store.
QList<FieldDef> loadRecords(ColumnStore& store, QList<FieldDef> fields, const QList<DataPacket::Record>& records) {
    // Must come before the reset, which creates the columns with the types found here.
    settleTypes(fields, records);
    store.reset(fields);
    store.reserve(quint32(records.size()));
    for (const DataPacket::Record& rec : records) {
        const Row& row = rec.values;
        const quint32 s = store.addSlot();
        for (int f = 0; f < fields.size() && f < row.size(); ++f) {
            const QVariant& v = row[f];
            // A new slot is all NULL, so nulls and values missing at the end of a record need no
            // store call.
            if (v.isNull()) continue;
            store.set(s, f, sameType(v, fields[f].type) ? v : ColumnStore::convert(v, fields[f].type, fields[f].name));
        }
    }
    return fields;
}

}  // namespace platform
