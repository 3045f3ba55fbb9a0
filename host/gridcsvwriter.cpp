/*
 * Turns a grid into CSV text and stores it in a file. toCsv() first fixes the list of visible
 * columns, then writes the title line and every row from that same list, passing each field
 * through quoted(). write() adds the byte-order mark and replaces the target file in one step.
 */
#include "gridcsvwriter.h"

#include <platform/clientdataset.h>
#include <platform/dbgrideh.h>

#include <QAbstractItemModel>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

QString GridCsvWriter::quoted(const QString& field) {
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) && !field.contains(QLatin1Char('\n')) &&
        !field.contains(QLatin1Char('\r')))
        return field;
    QString q = field;
    // Inner quotes are doubled before the outer pair is added, otherwise the outer pair would be
    // doubled too. The field a"b,c becomes "a""b,c".
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString GridCsvWriter::toCsv(const platform::DBGridEh& grid) {
    QList<int> columns;
    for (int c : grid.displayOrder())
        if (grid.columnVisible(c)) columns.append(c);
    QString out;
    QStringList line;
    const QAbstractItemModel* model = grid.model();
    for (int c : columns) line << quoted(model ? model->headerData(c, Qt::Horizontal).toString() : QString());
    out += line.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    // A check box paints no text: its column is written as the value it stores ("1"/"0").
    const platform::ClientDataSet* cds = grid.dataSet();
    // Runs parallel to columns: a field number for a check-box column, -1 where the painted text
    // is used. A number of 0 or more also implies that cds is not null, which the row loop relies
    // on.
    QList<int> checkFields;
    for (int c : columns)
        checkFields << (cds && grid.dataModel() && grid.dataModel()->column(c).checkBox
                            ? grid.dataModel()->fieldOfColumn(c)
                            : -1);
    const int rows = model ? model->rowCount() : 0;
    for (int r = 0; r < rows; ++r) {
        line.clear();
        for (qsizetype i = 0; i < columns.size(); ++i)
            line << quoted(checkFields.at(i) >= 0 ? cds->textAt(r, checkFields.at(i))
                                                  : grid.cellText(r, columns.at(i)));
        out += line.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out;
}

bool GridCsvWriter::write(const platform::DBGridEh& grid, const QString& file, QString* error) {
    // QSaveFile writes to a temporary file and renames it in commit(), so a failed export leaves
    // an existing file as it was. Errors of the write() calls surface in commit() as well.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("文件\"%1\"无法写入：%2").arg(file, f.errorString());
        return false;
    }
    f.write("\xEF\xBB\xBF");
    f.write(toCsv(grid).toUtf8());
    if (!f.commit()) {
        *error = QStringLiteral("文件\"%1\"无法写入：%2").arg(file, f.errorString());
        return false;
    }
    return true;
}
