#pragma once
// One column of the data grid as a form designs it: what the item model needs (field,
// title "upper|lower", width, display format, check box values) plus the grid's own
// parts: footers and a per-column cell hook.

#include <platform/balance_widgets_export.h>
#include <platform/datasetmodel.h>

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <functional>

namespace platform {

class ClientDataSet;

// What a cell hook may change before the cell is painted. Values of the painted row are
// read with value(), which does not move the data set's current record.
struct BALANCE_WIDGETS_EXPORT DBGridCellParams {
    ClientDataSet* dataSet = nullptr;
    int row = -1;     // visible position in the data set
    int column = -1;  // grid column (model column)
    QString text;
    QColor background;
    QColor foreground;
    QFont font;
    Qt::Alignment alignment = {};
    bool selected = false;  // in the multi-row selection
    bool current = false;   // the data set's current record

    QVariant value(const QString& fieldName) const;
    QString textOf(const QString& fieldName) const;
};

using DBGridCellHook = std::function<void(DBGridCellParams&)>;

struct DBGridFooter {
    enum class Kind { None, Text, Sum, Average, Count, RecordCount };
    Kind kind = Kind::None;
    // Text footers show it; value footers put it in front of the value.
    QString text;
    QString displayFormat;  // empty: the column's, else "#,##0.00" (integers "#,##0")
    Qt::Alignment alignment = Qt::AlignCenter;

    static DBGridFooter staticText(const QString& t) { return {Kind::Text, t, {}, Qt::AlignCenter}; }
    static DBGridFooter sum(const QString& format = {}) { return {Kind::Sum, {}, format, Qt::AlignCenter}; }
    static DBGridFooter average(const QString& format = {}) { return {Kind::Average, {}, format, Qt::AlignCenter}; }
    static DBGridFooter count() { return {Kind::Count, {}, {}, Qt::AlignCenter}; }
    static DBGridFooter recordCount() { return {Kind::RecordCount, {}, {}, Qt::AlignCenter}; }
};

struct DBGridColumn : GridColumn {
    QList<DBGridFooter> footers;  // one per footer row; missing rows stay empty
    bool titleButton = true;      // clicking the title sorts
    DBGridCellHook onGetCellParams;

    DBGridColumn() = default;
    DBGridColumn(const QString& field, const QString& caption, int w = 0) {
        fieldName = field;
        title = caption;
        width = w;
    }
    static DBGridColumn checkColumn(const QString& field, const QString& caption, int w = 0) {
        DBGridColumn c(field, caption, w);
        c.checkBox = true;
        return c;
    }
    DBGridColumn& format(const QString& f) {
        displayFormat = f;
        return *this;
    }
    DBGridColumn& hidden() {
        visible = false;
        return *this;
    }
    DBGridColumn& readOnlyColumn() {
        readOnly = true;
        return *this;
    }
    DBGridColumn& withFooters(const QList<DBGridFooter>& f) {
        footers = f;
        return *this;
    }
};

}  // namespace platform
