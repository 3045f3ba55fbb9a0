/*
 * Paints a grid cell from the colours, font, text and alignment that the grid's cellParams
 * returns, so hooks that change those values show up on screen. The style option supplies the
 * rest: the enabled state, the check state and the palette. Check boxes are only drawn here; their
 * clicks are left to the grid.
 */
#include <platform/dbgriddelegate.h>
#include <platform/dbgrideh.h>

#include <QApplication>
#include <QPainter>

namespace platform {

DBGridDelegate::DBGridDelegate(DBGridEh* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

void DBGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    DBGridCellParams cp = m_grid->cellParams(index.row(), index.column());
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const bool check = m_grid->column(index.column()).checkBox;
    const bool enabled = opt.state & QStyle::State_Enabled;

    painter->save();
    painter->fillRect(opt.rect, cp.background);
    if (check) {
        QStyleOptionViewItem box = opt;
        const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, opt.widget);
        const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &opt, opt.widget);
        // Centres the box in the cell: a 100 pixel wide cell at x 0 has its centre at 49, so a 16
        // pixel box starts at 41.
        box.rect = QRect(opt.rect.center().x() - w / 2, opt.rect.center().y() - h / 2, w, h);
        box.state = (enabled ? QStyle::State_Enabled : QStyle::State_None) |
                    (opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, opt.widget);
    } else {
        painter->setFont(cp.font);
        painter->setPen(enabled ? cp.foreground : opt.palette.color(QPalette::Disabled, QPalette::Text));
        const QRect r = opt.rect.adjusted(3, 0, -3, 0);
        const QString text = opt.fontMetrics.elidedText(cp.text, Qt::ElideRight, r.width());
        painter->drawText(r, int(cp.alignment ? cp.alignment : (Qt::AlignLeft | Qt::AlignVCenter)), text);
    }
    painter->setPen(opt.palette.color(QPalette::Midlight));
    painter->drawLine(opt.rect.topRight(), opt.rect.bottomRight());
    painter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
    if (cp.current && index.column() == m_grid->currentIndex().column() && m_grid->hasFocus()) {
        QPen pen(opt.palette.color(QPalette::Highlight));
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        // drawRect with a one pixel pen covers one pixel more than the rectangle's width and
        // height, hence the -1 to stay inside the cell.
        painter->drawRect(opt.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

void DBGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    QStyledItemDelegate::setEditorData(editor, index);
}

bool DBGridDelegate::editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) {
    // The base class would flip a checkable cell on mouse release; since the grid toggles it on
    // press, that would undo the click.
    return false;
}

}  // namespace platform
