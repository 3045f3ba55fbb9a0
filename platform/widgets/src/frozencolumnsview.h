#pragma once
// The overlay that keeps the grid's leading columns in place. It is a table view over the
// grid's own model and selection model, but it keeps no rows of its own: row positions,
// heights and scrolling come from the grid's vertical header, so a large data set is laid
// out once, not twice.

#include <QHeaderView>
#include <QTableView>

namespace platform {

class DBGridEh;

// A vertical header that never takes the model: the overlay's rows are the grid's.
class RowlessHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit RowlessHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}
    void setModel(QAbstractItemModel*) override {}
    void setSelectionModel(QItemSelectionModel*) override {}
};

class FrozenColumnsView : public QTableView {
    Q_OBJECT
public:
    explicit FrozenColumnsView(DBGridEh* grid);

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    // The grid scrolls; the overlay follows.
    void scrollTo(const QModelIndex&, ScrollHint) override {}

protected:
    void paintEvent(QPaintEvent* event) override;
    int verticalOffset() const override;
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }

private:
    DBGridEh* m_grid;
};

}  // namespace platform
