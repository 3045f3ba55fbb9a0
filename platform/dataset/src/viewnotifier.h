#pragma once
// The notifications a data set sends its views (grids, item models). While controls are
// disabled nothing is sent; the outermost enable then sends one reset if anything changed,
// so a batch walk over thousands of rows costs the views one refresh.

#include <platform/clientdataset.h>
#include <platform/dataset_export.h>

namespace platform {

class BALANCE_DATASET_EXPORT ViewNotifier {
public:
    explicit ViewNotifier(ClientDataSet* dataSet) : m_ds(dataSet) {}

    void disable() { ++m_disabled; }
    // Unbalanced enables are ignored.
    void enable(int currentRow);
    bool disabled() const { return m_disabled > 0; }

    // A reset around a change of the whole view; endReset takes what beginReset returned.
    bool beginReset();
    void endReset(bool began, int currentRow);
    void rowChanged(int row);
    void currentChanged(int row);
    // One row inserted at, removed from or moved to a place; change() edits the order.
    template <typename Change>
    void rowInserted(int row, Change change) {
        const bool n = announce();
        if (n) Q_EMIT m_ds->rowsAboutToBeInserted(row, row);
        change();
        if (n) Q_EMIT m_ds->rowsInserted(row, row);
    }
    template <typename Change>
    void rowRemoved(int row, Change change) {
        const bool n = announce();
        if (n) Q_EMIT m_ds->rowsAboutToBeRemoved(row, row);
        change();
        if (n) Q_EMIT m_ds->rowsRemoved(row, row);
    }
    template <typename Change>
    void rowMoved(int from, int to, Change change) {
        const bool n = announce();
        if (n) Q_EMIT m_ds->rowAboutToBeMoved(from, to);
        change();
        if (n) Q_EMIT m_ds->rowMoved(from, to);
    }

private:
    // True when the views hear of the change now; otherwise they get the reset later.
    bool announce() {
        if (m_disabled == 0) return true;
        m_dirty = true;
        return false;
    }

    ClientDataSet* m_ds;
    int m_disabled = 0;
    bool m_dirty = false;
};

}  // namespace platform
