#pragma once
// The grid's multi-row selection: bookmarks in the order the user picked them.
// Bookmarks of deleted records drop out (refresh() or when read through validItems()).

#include <QList>
#include <platform/bookmark.h>
#include <platform/dataset_export.h>

namespace platform {

class ClientDataSet;

class BALANCE_DATASET_EXPORT BookmarkList {
public:
    explicit BookmarkList(ClientDataSet *dataSet = nullptr) : m_dataSet(dataSet) {}
    void setDataSet(ClientDataSet *dataSet);
    ClientDataSet *dataSet() const { return m_dataSet; }

    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }
    Bookmark at(int i) const { return m_items.at(i); }
    QList<Bookmark> items() const { return m_items; }
    QList<Bookmark> validItems() const; // selection order, deleted records left out
    bool contains(const Bookmark &b) const { return m_items.contains(b); }

    void add(const Bookmark &b); // ignored when null or already selected
    void remove(const Bookmark &b);
    void toggle(const Bookmark &b);
    void clear() { m_items.clear(); }
    void refresh(); // forget bookmarks of records that no longer exist

    // The data set's current record.
    bool currentRowSelected() const;
    void setCurrentRowSelected(bool on);
    // Visible rows first..last (inclusive, either direction), appended in that order.
    void selectRows(int first, int last);

private:
    ClientDataSet *m_dataSet = nullptr;
    QList<Bookmark> m_items;
};

} // namespace platform
