#pragma once
// The order a data set shows its rows in. Natural order holds every live row slot as the
// rows were loaded and added; the view is the visible part of it, filtered and sorted by
// the active local index. Both are lists of slots: sorting and filtering never copy rows.
// A row's place in the view is its 0-based "row"; slots stay fixed for the row's life.

#include "rowfilter.h"

#include <platform/dataset_export.h>

#include <QMap>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <vector>

namespace platform {

class ColumnStore;
class FieldCatalogue;

struct IndexDef {
    QString name;
    QStringList fields;
    QList<bool> descending;  // one flag per field; missing flags are ascending
};

class BALANCE_DATASET_EXPORT RowOrder {
public:
    RowOrder(const ColumnStore& store, const FieldCatalogue& fields);

    // How every data set of the process orders text: as the server does (GBK byte order by
    // default; code points for a database made for them). <0, 0, >0.
    static void setCodePointTextOrder(bool on);
    static bool codePointTextOrder();
    static int compareText(QStringView a, QStringView b);

    // --- natural order
    void clear();                   // no rows at all
    void setNatural(quint32 rows);  // slots 0..rows-1
    void appendNatural(quint32 slot);
    void insertNaturalBefore(quint32 slot, quint32 before);
    template <typename IsDead>
    void purge(IsDead isDead) {
        m_natural.erase(std::remove_if(m_natural.begin(), m_natural.end(), isDead), m_natural.end());
    }
    const std::vector<quint32>& natural() const { return m_natural; }

    // --- the view
    int size() const { return int(m_view.size()); }
    bool isEmpty() const { return m_view.empty(); }
    bool validRow(int row) const { return row >= 0 && row < int(m_view.size()); }
    quint32 slotAt(int row) const { return m_view[size_t(row)]; }
    int rowOf(quint32 slot) const;  // -1 when not visible
    void insertRow(int row, quint32 slot);
    void removeRow(int row);
    void moveRow(int from, int to);  // to: the final position

    enum class Show { Never, Always, IfPasses };
    // The view again from natural order: show(slot) says whether a slot is hidden (deleted),
    // shown whatever the filter says (a record being inserted) or shown when it passes.
    template <typename ShowOf>
    void rebuild(ShowOf show) {
        m_view.clear();
        m_view.reserve(m_natural.size());
        for (quint32 s : m_natural) {
            const Show how = show(s);
            if (how == Show::Never || (how == Show::IfPasses && !m_filter.passes(s))) continue;
            m_view.push_back(s);
        }
        sortView();
        m_posValid = 0;
    }
    // The first visible row whose fields fs hold values (NULL matches NULL; text compared
    // as typed, optionally ignoring case or as a prefix), or -1. Throws DataSetError when
    // fewer values than fields are given.
    int find(const std::vector<int>& fs, const QVariantList& values, bool caseInsensitive, bool partial) const;
    // Where the row at `row` belongs among the others after its values changed, by the
    // active index (its own place when the view is unsorted).
    int sortedRow(int row) const;

    // --- local indexes
    void addIndex(const IndexDef& def);
    bool removeIndex(const QString& name);
    bool hasIndex(const QString& name) const;
    // "" = natural order. False, and nothing changes, when a field of the index is missing
    // from fields that are there.
    bool setActiveIndex(const QString& name);
    QString activeIndexName() const;  // as added; "" in natural order
    // The fields changed: re-resolve the active index; one naming a field the new rows
    // lack falls back to natural order.
    void resolveIndex();
    bool sorted() const { return !m_sortFields.empty(); }

    RowFilter& filter() { return m_filter; }
    const RowFilter& filter() const { return m_filter; }

    qint64 bytes() const;

private:
    int compareField(quint32 a, quint32 b, int f) const;
    int compareSlots(quint32 a, quint32 b, size_t from = 0) const;
    quint64 sortKey(quint32 slot) const;
    void sortView();

    const ColumnStore& m_store;
    const FieldCatalogue& m_fields;
    RowFilter m_filter;
    std::vector<quint32> m_natural;
    std::vector<quint32> m_view;
    // m_posOf[slot] is the row of the slot for the rows [0, m_posValid) of the view; other
    // entries may be stale, so a hit is checked against the view. Appends at the end keep
    // it whole, an edit in the middle makes only the rows after it stale.
    mutable std::vector<qint32> m_posOf;
    mutable size_t m_posValid = 0;
    void invalidateFrom(int row) const { m_posValid = std::min(m_posValid, size_t(row)); }
    void notePos(quint32 slot, size_t row) const;
    QMap<QString, IndexDef> m_indexes;  // by upper-case name
    QString m_active;                   // upper-case name; empty = natural order
    std::vector<int> m_sortFields;
    std::vector<bool> m_sortDesc;
};

}  // namespace platform
