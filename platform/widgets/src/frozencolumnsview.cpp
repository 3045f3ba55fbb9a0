/*
 * Paints and hit-tests the frozen columns with row positions from the grid's vertical header and
 * column positions from the view's own horizontal header. visualRect, indexAt and paintEvent have
 * to use this same pair, or clicks and cell rectangles would no longer match what is painted. All
 * positions are in viewport coordinates, with scrolling already taken into account by the headers.
 */
#include "frozencolumnsview.h"

#include <platform/dbgrideh.h>

#include <QPaintEvent>
#include <QPainter>

namespace platform {

FrozenColumnsView::FrozenColumnsView(DBGridEh* grid) : QTableView(grid), m_grid(grid) {
    // Before the model arrives, so no header ever lays out the grid's rows a second time.
    setVerticalHeader(new RowlessHeader(this));
}

int FrozenColumnsView::verticalOffset() const {
    return m_grid->verticalHeader()->offset();
}

QRect FrozenColumnsView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model()) return {};
    const QHeaderView* rows = m_grid->verticalHeader();
    const QHeaderView* cols = horizontalHeader();
    // A row is checked against the header's count because that header, not the model, supplies its
    // position and height.
    if (index.row() >= rows->count() || rows->isSectionHidden(index.row()) || cols->isSectionHidden(index.column()))
        return {};
    // The right and bottom pixel of a cell belong to the grid line: a column 80 wide leaves 79 for
    // the cell.
    const int line = m_grid->showGrid() ? 1 : 0;
    return QRect(cols->sectionViewportPosition(index.column()), rows->sectionViewportPosition(index.row()),
                 cols->sectionSize(index.column()) - line, rows->sectionSize(index.row()) - line);
}

QModelIndex FrozenColumnsView::indexAt(const QPoint& point) const {
    if (!model()) return {};
    const int row = m_grid->verticalHeader()->logicalIndexAt(point.y());
    const int column = horizontalHeader()->logicalIndexAt(point.x());
    // The headers answer -1 for a point outside their sections, such as the space below the last
    // row.
    if (row < 0 || column < 0) return {};
    return model()->index(row, column, rootIndex());
}

void FrozenColumnsView::paintEvent(QPaintEvent* event) {
    QAbstractItemModel* m = model();
    const QHeaderView* rows = m_grid->verticalHeader();
    const QHeaderView* cols = horizontalHeader();
    if (!m || rows->count() == 0 || cols->count() == 0) return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    const QRect area = event->rect();
    const bool grid = m_grid->showGrid();
    const int line = grid ? 1 : 0;
    const QColor gridColor = QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const QModelIndex current = currentIndex();
    const bool focus = m_grid->hasFocus() && current.isValid();

    int firstRow = rows->visualIndexAt(area.top());
    int lastRow = rows->visualIndexAt(area.bottom());
    if (firstRow < 0) firstRow = 0;
    // A dirty area that reaches below the last row gives -1 here; with ten rows the loop then runs
    // to visual row 9.
    if (lastRow < 0) lastRow = rows->count() - 1;
    QList<int> lines;  // bottom edges of the painted rows
    for (int v = firstRow; v <= lastRow; ++v) {
        // The loop follows the order on screen, while the model and the section sizes go by
        // logical index.
        const int row = rows->logicalIndex(v);
        if (rows->isSectionHidden(row)) continue;
        const int y = rows->sectionViewportPosition(row);
        const int h = rows->sectionSize(row);
        for (int cv = 0; cv < cols->count(); ++cv) {
            const int column = cols->logicalIndex(cv);
            if (cols->isSectionHidden(column)) continue;
            const int x = cols->sectionViewportPosition(column);
            const int w = cols->sectionSize(column);
            // A column at x 0 with width 80 covers pixels 0 to 79, so an area starting at 80 skips
            // it.
            if (x > area.right() || x + w <= area.left()) continue;
            const QModelIndex index = m->index(row, column, rootIndex());
            // Each cell starts from a fresh copy, so the disabled or focus state of one does not
            // carry over to the next.
            QStyleOptionViewItem opt = option;
            opt.rect = QRect(x, y, w - line, h - line);
            if (!(m->flags(index) & Qt::ItemIsEnabled)) opt.state &= ~QStyle::State_Enabled;
            if (focus && index == current) opt.state |= QStyle::State_HasFocus;
            itemDelegateForIndex(index)->paint(&painter, opt, index);
        }
        // With y 40, height 20 and a one-pixel line this is 59, the pixel row that the cell
        // rectangle left free.
        lines << y + h - line;
    }
    if (!grid) return;
    // Drawn as the grid draws its own: across the dirty area, so the two sides meet.
    painter.setPen(QPen(gridColor, 1, m_grid->gridStyle()));
    for (int y : lines) painter.drawLine(area.left(), y, area.right(), y);
    for (int cv = 0; cv < cols->count(); ++cv) {
        const int column = cols->logicalIndex(cv);
        if (cols->isSectionHidden(column)) continue;
        // The same sum for columns: the line takes the column's last pixel, so x 0 and width 80
        // give 79.
        const int x = cols->sectionViewportPosition(column) + cols->sectionSize(column) - line;
        if (x >= area.left() && x <= area.right()) painter.drawLine(x, area.top(), x, area.bottom());
    }
}

}  // namespace platform
