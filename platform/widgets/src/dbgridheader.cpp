/*
 * Draws grid headers: horizontally, titles split at "|" into stacked levels, where neighbours with
 * the same leading parts share one cell; vertically, a marker on the current row. The level count
 * is cached in m_levels and sets the header's height, while the title texts are read from the
 * model again on each paint. Sort marks and the current row are pushed in from outside and only
 * trigger a repaint.
 */
#include <platform/dbgridheader.h>

#include <QMouseEvent>
#include <QPainter>

namespace platform {

DBGridHeader::DBGridHeader(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent) {
    setSectionsClickable(true);
    setHighlightSections(false);
    if (orientation == Qt::Horizontal) {
        setDefaultAlignment(Qt::AlignCenter);
        connect(this, &QHeaderView::sectionCountChanged, this, [this] { invalidateLevels(); });
    }
}

// List order is the sort rank, and a true second value draws the down arrow.
void DBGridHeader::setSortMarks(const QList<QPair<int, bool>>& marks) {
    m_marks = marks;
    viewport()->update();
}

void DBGridHeader::setCurrentRowMark(int row) {
    if (row == m_currentRow) return;
    m_currentRow = row;
    viewport()->update();
}

QStringList DBGridHeader::titleParts(int logical) const {
    if (!model()) return {};
    return model()->headerData(logical, orientation(), Qt::DisplayRole).toString().split(QLatin1Char('|'));
}

int DBGridHeader::levels() const {
    // A negative m_levels means the titles have not been counted yet; the deepest title decides,
    // so "A|B|C" among plain titles gives 3.
    if (m_levels < 0) {
        m_levels = 1;
        if (model())
            for (int i = 0; i < count(); ++i) m_levels = qMax(m_levels, int(titleParts(i).size()));
    }
    return m_levels;
}

int DBGridHeader::rowHeight() const {
    return fontMetrics().height() + 6;
}

QSize DBGridHeader::sizeHint() const {
    QSize s = QHeaderView::sizeHint();
    if (orientation() == Qt::Horizontal) s.setHeight(levels() * rowHeight());
    return s;
}

void DBGridHeader::mousePressEvent(QMouseEvent* e) {
    // Stored before the base handler runs, since that handler emits the section signals and a slot
    // reading the modifiers must see those of this event.
    m_lastModifiers = e->modifiers();
    QHeaderView::mousePressEvent(e);
}

void DBGridHeader::mouseReleaseEvent(QMouseEvent* e) {
    m_lastModifiers = e->modifiers();
    QHeaderView::mouseReleaseEvent(e);
}

// Walks outwards from visual both ways until a visible title differs in its first level + 1 parts;
// hidden sections are stepped over and do not split a group.
QPair<int, int> DBGridHeader::groupRange(int visual, int level) const {
    const QStringList parts = titleParts(logicalIndex(visual));
    const QStringList prefix = parts.mid(0, level + 1);
    auto sameGroup = [&](int v) {
        const QStringList p = titleParts(logicalIndex(v));
        // The title must have a further part below the shared one: at level 0, "A|x" groups with
        // "A|y" but not with a plain "A".
        return p.size() > level + 1 && p.mid(0, level + 1) == prefix;
    };
    int first = visual, last = visual;
    for (int v = visual - 1; v >= 0; --v) {
        if (isSectionHidden(logicalIndex(v))) continue;
        if (!sameGroup(v)) break;
        first = v;
    }
    for (int v = visual + 1; v < count(); ++v) {
        if (isSectionHidden(logicalIndex(v))) continue;
        if (!sameGroup(v)) break;
        last = v;
    }
    return {first, last};
}

void DBGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) return;
    const QColor face = palette().color(QPalette::Button);
    const QColor line = palette().color(QPalette::Mid);
    const QColor textColor = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    painter->save();
    painter->setClipRect(rect);
    auto cell = [&](const QRect& r, const QString& text, int flags) {
        painter->fillRect(r, face);
        painter->setPen(line);
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->setPen(textColor);
        painter->drawText(r.adjusted(2, 1, -2, -1), flags, text);
    };

    if (orientation() == Qt::Vertical) {
        cell(rect, logicalIndex == m_currentRow ? QStringLiteral("▶") : QString(), Qt::AlignCenter);
        painter->restore();
        return;
    }

    const int lv = levels();
    const int rh = rect.height() / lv;
    const QStringList parts = titleParts(logicalIndex);
    const int n = int(parts.size());
    const int visual = visualIndex(logicalIndex);
    for (int l = 0; l < n - 1; ++l) {
        const auto [first, last] = groupRange(visual, l);
        const int lf = this->logicalIndex(first), ll = this->logicalIndex(last);
        const int left = sectionViewportPosition(lf);
        const int right = sectionViewportPosition(ll) + sectionSize(ll);
        // Every member paints the whole shared cell; the clip keeps its own part.
        cell(QRect(left, rect.top() + l * rh, right - left, rh), parts[l], Qt::AlignCenter);
    }
    // The last part takes all the height left, including the division's remainder. In a 60 pixel
    // header with 3 levels, "A" fills 60, while "A|B" gives 20 to A and 40 to B.
    QRect lower(rect.left(), rect.top() + (n - 1) * rh, rect.width(), rect.height() - (n - 1) * rh);
    QString mark;
    for (int i = 0; i < m_marks.size(); ++i)
        if (m_marks[i].first == logicalIndex) {
            mark = m_marks[i].second ? QStringLiteral("▼") : QStringLiteral("▲");
            // The rank is shown only when several columns are sorted, so the second one reads "▲2"
            // or "▼2".
            if (m_marks.size() > 1) mark += QString::number(i + 1);
        }
    cell(lower, parts.value(n - 1), Qt::AlignCenter | Qt::TextWordWrap);
    if (!mark.isEmpty()) {
        painter->setPen(textColor);
        painter->drawText(lower.adjusted(2, 1, -3, -1), Qt::AlignRight | Qt::AlignVCenter, mark);
    }
    painter->restore();
}

}  // namespace platform
