#pragma once
// A sheet as a reader found it, before the header is looked for.

#include <importexcel/importexcel.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

namespace importexcel {

struct RawSheet {
    QString sheetName;
    QList<int> rowNumbers;     // 1-based row number of each stored row
    QList<QVariantList> rows;  // cells by 0-based column; null for an empty cell
    QList<QString> rowErrors;  // parallel to rows; empty when the row was read cleanly
    struct Merge {
        int firstRow, firstColumn, lastRow, lastColumn;  // rows 1-based, columns 0-based
    };
    QList<Merge> merges;
    bool date1904 = false;
    // A range the writer named as the data (our own export): header rows and records only.
    int dataLastRow = 0;  // 0: none named
    int dataLastColumn = -1;
};

struct RawResult {
    bool ok = false;
    bool cancelled = false;
    QString error;
    RawSheet sheet;
};

RawResult readXlsx(const QString& path, const Progress& progress);
RawResult readXls(const QString& path, const Progress& progress);
RawResult readCsv(const QString& path, const Progress& progress);

// Excel's serial day numbers; the 1900 system counts the 29th of February 1900 that never was.
QDateTime serialToDateTime(double serial, bool date1904, bool* ok);
// "C" -> 2, "AA" -> 26; -1 when not letters.
int columnIndex(QStringView letters);
QString columnName(int column);
QString fileLabel(const QString& path);

}  // namespace importexcel
