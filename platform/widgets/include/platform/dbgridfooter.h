#pragma once
// The footer rows under the grid's cells, aligned with the columns and their scrolling.
// Paints what the grid computed; it computes nothing per paint.

#include <platform/balance_widgets_export.h>

#include <QPointer>
#include <QWidget>

namespace platform {

class DBGridEh;

class BALANCE_WIDGETS_EXPORT DBGridFooterBar : public QWidget {
    Q_OBJECT
public:
    explicit DBGridFooterBar(DBGridEh* grid);
    int rowHeight() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPointer<DBGridEh> m_grid;
};

}  // namespace platform
