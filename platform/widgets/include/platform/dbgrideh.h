#pragma once
// The data grid every list is shown in: a table view over a data source with designed
// columns, footers, two-level titles, frozen leading columns (an overlay that lays out no
// rows of its own), check-box columns, title-click local sorting through the data set's
// index "SortIndexEh", a multi-row selection kept as bookmarks in selection order,
// incremental search, a find dialog and per-cell hooks.
// Rows are read straight from the data set; nothing is copied per paint.

#include <platform/balance_widgets_export.h>
#include <platform/bookmark.h>
#include <platform/datasource.h>
#include <platform/dbgridcolumn.h>
#include <platform/dbgridfooter.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QTableView>
#include <QVector>
#include <functional>

namespace platform {

class DataSetModel;
class DBGridHeader;

class BALANCE_WIDGETS_EXPORT DBGridEh : public QTableView {
    Q_OBJECT
public:
    static constexpr const char* SortIndexName = "SortIndexEh";

    explicit DBGridEh(QWidget* parent = nullptr);
    ~DBGridEh() override;

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }
    ClientDataSet* dataSet() const;
    DataSetModel* dataModel() const { return m_model; }

    // --- columns (model columns; display order and widths live in the header)
    // No columns: one column per visible field of the data set, rebuilt at each open.
    void setColumns(const QList<DBGridColumn>& columns);
    QList<DBGridColumn> columns() const { return m_columns; }
    int columnCountDesigned() const { return int(m_columns.size()); }
    const DBGridColumn& column(int column) const;
    void setColumn(int column, const DBGridColumn& c);
    int columnOfField(const QString& fieldName) const;
    void setColumnFooters(int column, const QList<DBGridFooter>& footers);
    void setColumnCellHook(int column, DBGridCellHook hook);
    bool columnVisible(int column) const { return !isColumnHidden(column); }
    // Model columns in display order.
    QList<int> displayOrder() const;
    void moveColumnTo(int column, int visualPosition);

    // --- options
    void setEditable(bool on);  // in-grid editing (off by default)
    bool editable() const { return m_editable; }
    void setFrozenCols(int count);
    int frozenCols() const { return m_frozenCols; }
    void setFooterRowCount(int rows);
    int footerRowCount() const { return m_footerRows; }
    void setFooterColor(const QColor& c);
    QColor footerColor() const { return m_footerColor; }
    void setIncrementalSearch(bool on) { m_incSearchEnabled = on; }
    void setEnterAsTab(bool on) { m_enterAsTab = on; }

    // Grid-wide cell hook, called before the column's own.
    DBGridCellHook onGetCellParams;
    // The form's key handler, before the grid's own keys; true swallows the key.
    std::function<bool(QKeyEvent*)> onKeyDown;
    // Called before the user's move to another row reaches the data set.
    std::function<void(int row)> beforeRowChange;

    // --- footers (computed once per data change)
    QString footerText(int column, int footerRow) const;
    void invalidateFooters();

    // --- sorting
    struct SortEntry {
        int column;
        bool descending;
    };
    QList<SortEntry> sortEntries() const { return m_sort; }
    // A title click: plain sorts by the column alone (again: reverses), add keeps the
    // other sort columns (Ctrl+click). Unbound and non-button columns do not sort.
    void titleClick(int column, bool add);
    void clearSort();

    // --- multi-row selection, in the order rows were picked
    // Ctrl+click picks or drops one row; Shift+click and Shift+arrows/pages add the rows from
    // the anchor (where the cursor was) to the new row to what was picked before.
    // Bookmarks of records that still exist, in selection order.
    QList<Bookmark> selectedBookmarks() const;
    int selectedCount() const { return int(m_selectedSlots.size()); }
    bool isRowSelected(int row) const;
    void setRowSelected(int row, bool on);
    void selectRowRange(int first, int last);
    void selectAllRows();
    void clearSelectedRows();

    // --- searching
    // First row (from the top) whose text in the column starts with the text, ignoring case.
    int findRowStartingWith(int column, const QString& text) const;
    // Next row after `fromRow` containing the text in the column (-1: any column); wraps.
    int findRowContaining(const QString& text, int column, int fromRow) const;
    QString incrementalText() const { return m_incText; }
    void showFindDialog();

    // Current record <-> current row.
    int currentRow() const;
    void setCurrentRow(int row);

    // Keeps a cell of a scrolling column clear of the frozen columns; frozen cells are
    // always in view, so reaching one never scrolls sideways.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    // Text of a cell as painted (hooks applied).
    QString cellText(int row, int column) const;
    DBGridCellParams cellParams(int row, int column) const;
    // The same for paper: hooks applied, no cursor row, no selection, black on white.
    DBGridCellParams printCellParams(int row, int column) const;

    DBGridHeader* gridHeader() const { return m_header; }
    QTableView* frozenView() const { return m_frozen; }
    // Placed by the container under the grid (with horizontalBar() below it).
    DBGridFooterBar* footerBar() const { return m_footer; }
    QScrollBar* horizontalBar() const { return m_hbar; }

Q_SIGNALS:
    void titleBtnClick(int column);
    void gridDblClick();
    void selectionChangedRows();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class DBGridFooterBar;
    DBGridCellParams cellParamsFor(int row, int column, bool paper) const;
    void applyColumns();
    void syncFrozen();
    void layoutFrozen();
    int frozenWidth() const;
    void computeFooters() const;
    void handleRowPress(int row, int column, Qt::KeyboardModifiers mods);
    void extendRangeTo(int row, int from);
    void endRange() {
        m_rangeEnd = -1;
        m_rangeBase.clear();
    }
    void syncSortFromDataSet();
    void updateSortMarks();
    void onDataSetCurrentChanged(int row);
    void onModelReset();
    void toggleCheck(const QModelIndex& index);
    int firstVisibleColumn() const;
    void moveToNextColumn();

    QPointer<DataSource> m_source;
    DataSetModel* m_model = nullptr;
    DBGridHeader* m_header = nullptr;
    QTableView* m_frozen = nullptr;
    QPointer<DBGridFooterBar> m_footer;
    QPointer<QScrollBar> m_hbar;
    QList<DBGridColumn> m_columns;
    bool m_autoColumns = true;
    bool m_editable = false;
    int m_frozenCols = 0;
    int m_footerRows = 2;
    QColor m_footerColor;
    bool m_incSearchEnabled = true;
    bool m_enterAsTab = true;

    mutable bool m_footersDirty = true;
    mutable QVector<QVector<QString>> m_footerTexts;

    QList<SortEntry> m_sort;

    QList<Bookmark> m_selOrder;
    QSet<quint32> m_selectedSlots;
    quint64 m_selEpoch = 0;
    int m_anchorRow = -1;
    // Shift range from the anchor: its far end (-1: none yet) and what was picked before it.
    int m_rangeEnd = -1;
    QSet<quint32> m_rangeBase;

    QString m_incText;
    int m_incColumn = -1;
    QElapsedTimer m_incTimer;

    bool m_syncingCurrent = false;
    bool m_inGeometry = false;
    QList<QMetaObject::Connection> m_dsConnections;
};

using TDBGridEh = DBGridEh;

}  // namespace platform
