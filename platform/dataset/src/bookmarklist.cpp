/*
 * Keeps a selection of records as a duplicate-free list of bookmarks, in the order they were
 * added. Entries are not checked when stored, so a deleted record stays listed until refresh()
 * drops it.
 */
#include <platform/bookmarklist.h>
#include <platform/clientdataset.h>

namespace platform {

void BookmarkList::setDataSet(ClientDataSet *dataSet) {
    m_dataSet = dataSet;
    // Bookmarks belong to the data set they came from, so a change of data set empties the
    // selection.
    m_items.clear();
}

QList<Bookmark> BookmarkList::validItems() const {
    QList<Bookmark> out;
    for (const Bookmark &b : m_items)
        if (m_dataSet && m_dataSet->bookmarkValid(b))
            out << b;
    return out;
}

void BookmarkList::add(const Bookmark &b) {
    if (!b.isNull() && !m_items.contains(b))
        m_items.append(b);
}

void BookmarkList::remove(const Bookmark &b) {
    m_items.removeAll(b);
}

void BookmarkList::toggle(const Bookmark &b) {
    if (m_items.contains(b))
        remove(b);
    else
        add(b);
}

void BookmarkList::refresh() {
    m_items = validItems();
}

bool BookmarkList::currentRowSelected() const {
    return m_dataSet && contains(m_dataSet->bookmark());
}

void BookmarkList::setCurrentRowSelected(bool on) {
    if (!m_dataSet)
        return;
    if (on)
        add(m_dataSet->bookmark());
    else
        remove(m_dataSet->bookmark());
}

void BookmarkList::selectRows(int first, int last) {
    if (!m_dataSet)
        return;
    const int step = first <= last ? 1 : -1;
    // Both ends are included and either direction works: 5 to 3 adds rows 5, 4 and 3.
    for (int r = first;; r += step) {
        add(m_dataSet->bookmarkAt(r));
        if (r == last)
            break;
    }
}

} // namespace platform
