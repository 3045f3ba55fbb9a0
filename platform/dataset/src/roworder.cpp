/*
 * Maintains two slot lists, the live rows in natural order and the visible ones in view order,
 * plus a slot-to-row map filled on demand. rebuild refills the view through the filter and
 * sortView orders it; single edits go through insertRow, removeRow and moveRow, with sortedRow
 * telling where a changed row belongs. resolveIndex turns the active index's names into the field
 * numbers that sorting reads, so it has to run after the fields change and before the view is
 * sorted.
 */
#include "roworder.h"

#include "sqlt/textorder.h"

#include "columnstore.h"
#include "fieldcatalogue.h"

#include <platform/dataseterror.h>

#include <cstring>

namespace platform {

namespace {
QString upperKey(const QString& s) {
    return s.trimmed().toUpper();
}
}  // namespace

RowOrder::RowOrder(const ColumnStore& store, const FieldCatalogue& fields)
    : m_store(store), m_fields(fields), m_filter(store, fields) {}

void RowOrder::clear() {
    m_natural.clear();
    m_view.clear();
    // m_posOf keeps its old entries; a valid length of 0 is what makes rowOf ignore them.
    m_posValid = 0;
}

void RowOrder::setNatural(quint32 rows) {
    m_natural.resize(size_t(rows));
    for (quint32 s = 0; s < rows; ++s) m_natural[s] = s;
}

void RowOrder::appendNatural(quint32 slot) {
    m_natural.push_back(slot);
}

void RowOrder::insertNaturalBefore(quint32 slot, quint32 before) {
    // A linear search; when `before` is not in the list, the slot goes to the end.
    m_natural.insert(std::find(m_natural.begin(), m_natural.end(), before), slot);
}

void RowOrder::notePos(quint32 slot, size_t row) const {
    // At least doubles the map, so slots arriving in rising order do not resize it each time. With
    // 8 entries, slot 10 gives max(11, 16) = 16, the new ones set to -1.
    if (slot >= m_posOf.size()) m_posOf.resize(std::max<size_t>(size_t(slot) + 1, m_posOf.size() * 2), -1);
    m_posOf[slot] = qint32(row);
}

int RowOrder::rowOf(quint32 slot) const {
    // An entry counts only if it lies in the valid part and the view still has this slot there.
    // After row 0 of {5, 7, 9} is removed, m_posValid is 0 and the old m_posOf[7] = 1 is refused
    // until the loop below records 0.
    auto hit = [&]() -> bool {
        if (slot >= m_posOf.size()) return false;
        const qint32 p = m_posOf[slot];
        return p >= 0 && size_t(p) < m_posValid && m_view[size_t(p)] == slot;
    };
    if (hit()) return m_posOf[slot];
    if (m_posValid == m_view.size()) return -1;  // every visible slot is recorded: this one is not visible
    // Rows before m_posValid are still right, so only the stale tail is recorded again.
    for (size_t i = m_posValid; i < m_view.size(); ++i) notePos(m_view[i], i);
    m_posValid = m_view.size();
    return hit() ? m_posOf[slot] : -1;
}

void RowOrder::insertRow(int row, quint32 slot) {
    // Both flags must be taken before the insert, which changes the size they compare with.
    const bool atEnd = size_t(row) == m_view.size();
    const bool whole = m_posValid == m_view.size();
    m_view.insert(m_view.begin() + row, slot);
    if (atEnd && whole) {
        notePos(slot, size_t(row));
        m_posValid = m_view.size();
    } else {
        invalidateFrom(row);
    }
}

void RowOrder::removeRow(int row) {
    m_view.erase(m_view.begin() + row);
    invalidateFrom(row);
}

void RowOrder::moveRow(int from, int to) {
    const quint32 slot = m_view[size_t(from)];
    m_view.erase(m_view.begin() + from);
    m_view.insert(m_view.begin() + to, slot);
    // Rows in front of the smaller position did not move and keep their entries.
    invalidateFrom(std::min(from, to));
}

// Expects the other rows to be in index order already; only the row itself may be out of place.
int RowOrder::sortedRow(int row) const {
    if (m_sortFields.empty()) return row;
    const quint32 slot = m_view[size_t(row)];
    // Binary search over the view without `row`.
    int lo = 0, hi = int(m_view.size()) - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        // Skips the row itself: for row 3 of 5, places 0 to 3 stand for view rows 0, 1, 2 and 4.
        const int idx = mid < row ? mid : mid + 1;
        if (compareSlots(m_view[size_t(idx)], slot) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // A place counted without the row, which is what moveRow takes as `to`, since it erases before
    // it inserts.
    return lo;
}

// ------------------------------------------------------------------ searching

int RowOrder::find(const std::vector<int>& fs, const QVariantList& values, bool caseInsensitive, bool partial) const {
    // Surplus values are ignored; only too few are an error.
    if (values.size() < qsizetype(fs.size())) throw DataSetError(QStringLiteral("查找的值个数与字段个数不符"));
    struct Key {
        int field;
        bool null;
        QString text;
        QVariant typed;
    };
    std::vector<Key> keys;
    for (size_t i = 0; i < fs.size(); ++i) {
        const QVariant& v = values[qsizetype(i)];
        Key k{fs[i], v.isNull(), QString(), QVariant()};
        if (!k.null) {
            if (m_store.type(fs[i]) == FieldType::String) {
                k.text = v.toString();
                // Dates and doubles take convert's text form, which may differ from what
                // QVariant::toString writes.
                if (v.metaType().id() == QMetaType::QDateTime || v.metaType().id() == QMetaType::Double)
                    k.text = ColumnStore::convert(v, FieldType::String, m_fields.name(fs[i])).toString();
            } else {
                try {
                    k.typed = ColumnStore::convert(v, m_fields.type(fs[i]), m_fields.name(fs[i]));
                } catch (const DataSetError&) {
                    return -1;  // a value the field can never hold
                }
                // A value that converts to null searches for NULL fields from here on.
                k.null = k.typed.isNull();
            }
        }
        keys.push_back(k);
    }
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // Scans in view order, so hidden rows are not found and the active index decides which match
    // is first. With no fields given, the first visible row matches.
    for (int r = 0; r < size(); ++r) {
        const quint32 s = m_view[size_t(r)];
        bool all = true;
        for (const Key& k : keys) {
            const bool null = m_store.isNull(s, k.field);
            if (k.null || null) {
                // NULL matches only NULL. An empty prefix therefore matches every text except
                // NULL.
                if (k.null != null) all = false;
            } else if (m_store.type(k.field) == FieldType::String) {
                const QStringView t = m_store.textAt(s, k.field);
                all = partial ? t.startsWith(k.text, cs) : t.compare(k.text, cs) == 0;
            } else {
                all = m_store.equalTo(s, k.field, k.typed);
            }
            if (!all) break;
        }
        if (all) return r;
    }
    return -1;
}

// ------------------------------------------------------------------ indexes

void RowOrder::addIndex(const IndexDef& def) {
    // An index of the same name, whatever its case, is replaced.
    m_indexes.insert(upperKey(def.name), def);
}

bool RowOrder::removeIndex(const QString& name) {
    const QString key = upperKey(name);
    if (!m_indexes.contains(key)) return false;
    // Deactivated while its definition still exists, so that m_active does not name a removed
    // index. The view keeps its order until it is rebuilt.
    if (m_active == key) setActiveIndex(QString());
    m_indexes.remove(key);
    return true;
}

bool RowOrder::hasIndex(const QString& name) const {
    return m_indexes.contains(upperKey(name));
}

// Tries the new name and takes it back on failure. resolveIndex empties m_active when the index is
// unknown or, with fields present, lacks one of them; that is the signal tested here. Resolving
// the old name again restores the sort fields. The view is not sorted here: a rebuild must follow
// for the new order to show.
bool RowOrder::setActiveIndex(const QString& name) {
    const QString old = m_active;
    m_active = upperKey(name);
    resolveIndex();
    if (!name.trimmed().isEmpty() && m_active.isEmpty() && !m_fields.defs().isEmpty()) {
        m_active = old;
        resolveIndex();
        return false;
    }
    return true;
}

QString RowOrder::activeIndexName() const {
    return m_active.isEmpty() ? QString() : m_indexes.value(m_active).name;
}

void RowOrder::resolveIndex() {
    m_sortFields.clear();
    m_sortDesc.clear();
    if (m_active.isEmpty()) return;
    const auto it = m_indexes.constFind(m_active);
    if (it == m_indexes.cend()) {
        m_active.clear();
        return;
    }
    for (qsizetype i = 0; i < it->fields.size(); ++i) {
        const int f = m_fields.indexOf(it->fields[i]);
        if (f < 0) {
            // An index applies with all its fields or not at all, so those resolved so far are
            // dropped.
            m_sortFields.clear();
            m_sortDesc.clear();
            // With no fields yet (closed) the index waits for the rows.
            if (!m_fields.defs().isEmpty()) m_active.clear();
            return;
        }
        m_sortFields.push_back(f);
        m_sortDesc.push_back(i < it->descending.size() && it->descending[i]);
    }
}

// ------------------------------------------------------------------ sorting

namespace {
std::u16string_view u16(QStringView t) {
    return {reinterpret_cast<const char16_t*>(t.utf16()), size_t(t.size())};
}
}  // namespace

// Text in the order the server sorts it (GBK byte order unless the database says otherwise).
static sqlt::TextOrder g_textOrder = sqlt::TextOrder::Gbk;
// Applies to the whole process. Views sorted before the switch stay as they are until rebuilt,
// while sortedRow already compares in the new order.
void RowOrder::setCodePointTextOrder(bool on) {
    g_textOrder = on ? sqlt::TextOrder::CodePoint : sqlt::TextOrder::Gbk;
}
bool RowOrder::codePointTextOrder() {
    return g_textOrder == sqlt::TextOrder::CodePoint;
}

int RowOrder::compareText(QStringView a, QStringView b) {
    if (g_textOrder == sqlt::TextOrder::Gbk) return sqlt::compareGbk(u16(a), u16(b));
    const int c = a.compare(b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// NULLs first; text in the server's order.
int RowOrder::compareField(quint32 a, quint32 b, int f) const {
    const bool na = m_store.isNull(a, f), nb = m_store.isNull(b, f);
    // compareSlots negates this for a descending field, which puts its NULLs last.
    if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
    switch (m_store.type(f)) {
    case FieldType::Integer:
    case FieldType::DateTime: {
        const qint64 x = m_store.intAt(a, f), y = m_store.intAt(b, f);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Float: {
        const double x = m_store.realAt(a, f), y = m_store.realAt(b, f);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::String:
        return compareText(m_store.textAt(a, f), m_store.textAt(b, f));
    }
    return 0;
}

// Ties fall back to slot order, so equal rows keep their natural order.
int RowOrder::compareSlots(quint32 a, quint32 b, size_t from) const {
    // `from` skips leading fields the caller has already found equal.
    for (size_t i = from; i < m_sortFields.size(); ++i) {
        const int c = compareField(a, b, m_sortFields[i]);
        if (c) return m_sortDesc[i] ? -c : c;
    }
    // Not negated for a descending index: ties run by rising slot in both directions. Different
    // slots thus never compare equal.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Order-preserving 64-bit key of the first sort field; ties are settled by compareSlots.
quint64 RowOrder::sortKey(quint32 slot) const {
    const int f = m_sortFields[0];
    // NULL shares key 0 with the smallest integer; such a tie goes to compareSlots, which puts
    // NULL first.
    quint64 k = 0;
    if (!m_store.isNull(slot, f)) {
        switch (m_store.type(f)) {
        case FieldType::Integer:
        case FieldType::DateTime:
            // Flipping the sign bit makes unsigned order follow signed order: -1 becomes
            // 0x7FFF...FF, 0 becomes 0x8000...00 and 1 becomes 0x8000...01.
            k = quint64(m_store.intAt(slot, f)) ^ (quint64(1) << 63);
            break;
        case FieldType::Float: {
            double d = m_store.realAt(slot, f);
            if (d == 0.0) d = 0.0;  // -0 and +0 compare equal
            quint64 bits;
            std::memcpy(&bits, &d, sizeof bits);
            // Bit patterns of negative doubles grow with magnitude, so they are inverted; positive
            // ones get the top bit to lie above them. The leading 16 bits of -2, -1 and 1 become
            // 0x3FFF, 0x400F and 0xBFF0.
            k = (bits >> 63) ? ~bits : (bits | (quint64(1) << 63));
            break;
        }
        case FieldType::String: {
            const QStringView t = m_store.textAt(slot, f);
            if (g_textOrder == sqlt::TextOrder::Gbk) {
                k = sqlt::gbkKey(u16(t));
            } else {
                for (int i = 0; i < 4; ++i) k = (k << 16) | (i < t.size() ? quint64(t[i].unicode()) : 0);
            }
            break;
        }
        }
    }
    // Inverting every bit reverses unsigned order, so one ascending sort of the keys serves both
    // directions.
    return m_sortDesc[0] ? ~k : k;
}

void RowOrder::sortView() {
    if (m_sortFields.empty() || m_view.size() < 2) return;
    struct Item {
        quint64 key;
        quint32 slot;
    };
    std::vector<Item> items(m_view.size());
    const int first = m_sortFields[0];
    const bool text = m_store.type(first) == FieldType::String;
    if (text) {
        // Rank the values once (one sort of the texts themselves), then sort by rank.
        struct Text {
            QStringView text;
            bool null;
            quint32 slot;
            quint64 key;  // the first bytes in the text order: most comparisons end there
        };
        // Holds views of the stored texts, not copies; the store must not change while they are in
        // use.
        std::vector<Text> texts(m_view.size());
        const bool gbk = g_textOrder == sqlt::TextOrder::Gbk;
        for (size_t i = 0; i < m_view.size(); ++i) {
            const QStringView t = m_store.textAt(m_view[i], first);
            // Outside GBK order the key is 0 for all, which leaves the decision to compareText.
            texts[i] = Text{t, m_store.isNull(m_view[i], first), m_view[i], gbk ? sqlt::gbkKey(u16(t)) : 0};
        }
        std::sort(texts.begin(), texts.end(), [](const Text& x, const Text& y) {
            if (x.null != y.null) return x.null;
            if (x.key != y.key) return x.key < y.key;
            return compareText(x.text, y.text) < 0;
        });
        quint64 rank = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            // Equal values share a rank: NULL, "A", "A", "B" get 0, 1, 1, 2. The two "A" rows then
            // tie on the key and are settled by the next sort field.
            if (i > 0 && (texts[i].null != texts[i - 1].null || texts[i].text != texts[i - 1].text)) ++rank;
            items[i] = Item{m_sortDesc[0] ? ~rank : rank, texts[i].slot};
        }
    } else {
        for (size_t i = 0; i < m_view.size(); ++i) items[i] = Item{sortKey(m_view[i]), m_view[i]};
    }
    // The key decides most comparisons; equal keys fall back to the remaining sort fields
    // and then slot order. A text rank is exact, so its field is not compared again.
    const size_t from = text ? 1 : 0;
    // Slots are unique, so this order is total and std::sort, though not stable, gives the same
    // result every time.
    std::sort(items.begin(), items.end(), [this, from](const Item& x, const Item& y) {
        if (x.key != y.key) return x.key < y.key;
        return compareSlots(x.slot, y.slot, from) < 0;
    });
    for (size_t i = 0; i < items.size(); ++i) m_view[i] = items[i].slot;
    // Any row may have moved, so no recorded position can be kept.
    m_posValid = 0;
}

qint64 RowOrder::bytes() const {
    // Counts allocated capacity rather than used entries; index definitions and the filter are
    // left out.
    return qint64((m_natural.capacity() + m_view.capacity()) * sizeof(quint32)) +
           qint64(m_posOf.capacity() * sizeof(qint32));
}

}  // namespace platform
