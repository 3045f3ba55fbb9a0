#pragma once
// The grid's title row: multi-line titles and two-level titles "upper|lower" (adjacent
// columns with the same upper part share one upper cell), sort marks with their order.

#include <platform/balance_widgets_export.h>

#include <QHeaderView>

namespace platform {

class BALANCE_WIDGETS_EXPORT DBGridHeader : public QHeaderView {
    Q_OBJECT
public:
    // Vertical: the indicator column, a mark on the current row.
    explicit DBGridHeader(Qt::Orientation orientation, QWidget* parent = nullptr);
    void invalidateLevels() {
        m_levels = -1;
        updateGeometry();
        viewport()->update();
    }
    void setCurrentRowMark(int row);

    // Sort marks: column -> (order from 1, descending). Empty: no marks.
    void setSortMarks(const QList<QPair<int, bool>>& marks);
    QList<QPair<int, bool>> sortMarks() const { return m_marks; }
    int levels() const;  // title rows: 1 + the most "|" in any title
    Qt::KeyboardModifiers lastClickModifiers() const { return m_lastModifiers; }

    QStringList titleParts(int logical) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sizeHint() const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int rowHeight() const;
    // Visual range [first, last] around `visual` sharing the title parts up to `level`.
    QPair<int, int> groupRange(int visual, int level) const;

    QList<QPair<int, bool>> m_marks;
    mutable int m_levels = -1;
    int m_currentRow = -1;
    Qt::KeyboardModifiers m_lastModifiers;
};

}  // namespace platform
