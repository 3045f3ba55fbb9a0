/*
 * Paints the summary rows under a grid, one cell per visible column and footer row, and keeps no
 * footer data of its own. Every figure, colour, column width and scroll offset is read from m_grid
 * at paint time, so the bar lines up with the grid only if it is repainted after the grid scrolls
 * or changes. Scrolled columns are drawn first and frozen ones over them.
 */
#include <platform/dbgridfooter.h>
#include <platform/dbgrideh.h>

#include <QHeaderView>
#include <QPainter>
#include <QPaintEvent>

namespace platform {

DBGridFooterBar::DBGridFooterBar(DBGridEh* grid) : QWidget(nullptr), m_grid(grid) {
    setObjectName(QStringLiteral("Footer"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int DBGridFooterBar::rowHeight() const {
    return fontMetrics().height() + 6;
}

QSize DBGridFooterBar::sizeHint() const {
    const int rows = m_grid ? m_grid->footerRowCount() : 0;
    // With a 14 pixel font a row is 20 high, so two rows ask for 41; no rows or no grid gives
    // height 0.
    return QSize(100, rows * rowHeight() + (rows ? 1 : 0));
}

void DBGridFooterBar::paintEvent(QPaintEvent*) {
    if (!m_grid) return;
    QPainter p(this);
    p.fillRect(rect(), m_grid->footerColor());
    const int rows = m_grid->footerRowCount();
    if (rows <= 0) return;
    m_grid->computeFooters();
    const QHeaderView* h = m_grid->horizontalHeader();
    // Cells start where the grid's viewport starts.
    const int x0 = m_grid->viewport()->mapToGlobal(QPoint(0, 0)).x() - mapToGlobal(QPoint(0, 0)).x();
    const int rh = rowHeight();
    const QColor line = palette().color(QPalette::Mid);
    const int frozen = m_grid->frozenCols();
    auto paintColumn = [&](int logical, int x) {
        const int w = h->sectionSize(logical);
        for (int r = 0; r < rows; ++r) {
            const QRect cell(x, r * rh, w, rh);
            // A frozen cell repaints its background because scrolled cells may already have been
            // drawn in the same place.
            if (frozen > 0 && h->visualIndex(logical) < frozen) p.fillRect(cell, m_grid->footerColor());
            p.setPen(line);
            p.drawRect(cell.adjusted(0, 0, -1, -1));
            const QString text = m_grid->footerText(logical, r);
            if (text.isEmpty()) continue;
            // value(r) yields a default footer when this column defines fewer footers than the
            // grid has rows.
            const DBGridFooter f = m_grid->column(logical).footers.value(r);
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(cell.adjusted(3, 0, -3, 0), int(f.alignment ? f.alignment : Qt::AlignCenter), text);
        }
    };
    p.setClipRect(QRect(x0, 0, width() - x0, height()));
    for (int v = frozen; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (h->isSectionHidden(logical)) continue;
        const int x = x0 + h->sectionViewportPosition(logical);
        // Skips columns that lie wholly outside the visible strip.
        if (x > width() || x + h->sectionSize(logical) < x0) continue;
        paintColumn(logical, x);
    }
    // Frozen columns stay put while the rest scrolls under them.
    int x = x0;
    for (int v = 0; v < frozen && v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (h->isSectionHidden(logical)) continue;
        paintColumn(logical, x);
        x += h->sectionSize(logical);
    }
}

}  // namespace platform
