// What a grid or a data set shows, gathered as an ExportTable.
#include <companions/gridexport.h>

#include <platform/clientdataset.h>
#include <platform/datasetmodel.h>
#include <platform/dbgrideh.h>
#include <platform/displayformat.h>

namespace gridexport {

namespace {

// Turns a grid or a data set into an ExportTable, the form that both file writers take. Each
// builder first fixes the column list, then reads the records one by one into values that line up
// with those columns by index; the grid builder adds the footer texts last. Numbers and dates keep
// their own type so that xlsx can store them as such, and a null stays an empty QVariant instead
// of turning into 0. An inactive data set gives a table without columns.
QVariant exportValue(const platform::ClientDataSet& ds, int row, int field, remote::FieldType type) {
    if (ds.isNullAt(row, field)) return QVariant();
    const QVariant v = ds.valueAt(row, field);
    switch (type) {
    case remote::FieldType::Integer:
        return v.toLongLong();
    case remote::FieldType::Float:
        return v.toDouble();
    case remote::FieldType::DateTime:
        return v.toDateTime();
    case remote::FieldType::String:
        break;
    }
    return ds.textAt(row, field);
}

}  // namespace

ExportTable tableFromGrid(const platform::DBGridEh& grid) {
    ExportTable table;
    const platform::DataSetModel* model = grid.dataModel();
    const platform::ClientDataSet* ds = grid.dataSet();
    if (!model || !ds || !ds->active()) return table;
    const QList<remote::FieldDef> defs = ds->fieldDefs();

    // One entry per exported column, in step with table.columns: index i must mean the same column
    // in both lists.
    struct Source {
        int column;
        int field;
        bool check;
        bool hooked;
    };
    QList<Source> sources;
    for (int c : grid.displayOrder()) {
        if (!grid.columnVisible(c)) continue;
        const platform::GridColumn col = model->column(c);
        const int field = model->fieldOfColumn(c);
        ExportColumn out;
        out.title = col.title.isEmpty() && field >= 0 ? ds->fieldDisplayLabel(field) : col.title;
        out.widthPx = grid.columnWidth(c);
        out.displayFormat =
            col.displayFormat.isEmpty() && field >= 0 ? ds->fieldDisplayFormat(field) : col.displayFormat;
        // A check box column counts as String whatever its field holds, so its value goes out as
        // text and gets no number format.
        out.type = field >= 0 && !col.checkBox ? defs.at(field).type : remote::FieldType::String;
        const bool hooked =
            bool(grid.onGetCellParams) || (c < grid.columnCountDesigned() && bool(grid.column(c).onGetCellParams));
        // A hook may replace the text (a looked-up name, say): the text is what the clerk saw.
        if (hooked && out.type == remote::FieldType::String) out.displayFormat.clear();
        table.columns << out;
        sources << Source{c, field, col.checkBox, hooked};
    }

    const int rows = ds->recordCount();
    table.rows.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        QVariantList values;
        values.reserve(sources.size());
        for (qsizetype i = 0; i < sources.size(); ++i) {
            const Source& s = sources[i];
            // Text replaces the typed value in three cases: a column without a field and a hooked
            // String column take what the grid cell shows, a check box column takes its field's
            // text. A hooked Float column still gives the field's number, not the hook's text.
            if (s.field < 0 || s.check || (s.hooked && table.columns[i].type == remote::FieldType::String))
                values << (s.field >= 0 && s.check ? QVariant(ds->textAt(r, s.field))
                                                   : QVariant(grid.cellText(r, s.column)));
            else
                values << exportValue(*ds, r, s.field, table.columns[i].type);
        }
        table.rows << values;
    }

    for (int f = 0; f < grid.footerRowCount(); ++f) {
        QStringList texts;
        bool any = false;
        for (const Source& s : sources) {
            texts << grid.footerText(s.column, f);
            any = any || !texts.last().isEmpty();
        }
        // A footer row with no text in any exported column is dropped.
        if (any) table.footers << texts;
    }
    return table;
}

ExportTable tableFromDataSet(const platform::ClientDataSet& dataSet) {
    ExportTable table;
    if (!dataSet.active()) return table;
    const QList<remote::FieldDef> defs = dataSet.fieldDefs();
    QList<int> fields;
    for (int f = 0; f < defs.size(); ++f) {
        if (!dataSet.fieldVisible(f)) continue;
        fields << f;
        // Width 0 leaves the width to the writer. Both lists grow together, which keeps the values
        // below in column order.
        table.columns << ExportColumn{dataSet.fieldDisplayLabel(f), 0, dataSet.fieldDisplayFormat(f), defs.at(f).type};
    }
    for (int r = 0; r < dataSet.recordCount(); ++r) {
        QVariantList values;
        for (int f : fields) values << exportValue(dataSet, r, f, defs.at(f).type);
        table.rows << values;
    }
    return table;
}

}  // namespace gridexport
