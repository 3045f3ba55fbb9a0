#pragma once
// Paints the grid's cells: selection and current-row highlight, then the form's cell hooks
// (grid-wide first, then the column's), which may change colours, font and text.

#include <platform/balance_widgets_export.h>

#include <QStyledItemDelegate>

namespace platform {

class DBGridEh;

class BALANCE_WIDGETS_EXPORT DBGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DBGridDelegate(DBGridEh* grid);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // Check boxes are toggled by the grid itself.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    DBGridEh* m_grid;
};

}  // namespace platform
