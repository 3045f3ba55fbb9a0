#pragma once
// A grid written as a spreadsheet the way the clerk sees it: the visible columns in display
// order, their titles (two-level titles "upper|lower" as two header rows with the shared
// upper parts merged), the cells with the grid's display formats and the footer rows.
// xlsx keeps numbers as numbers (the display format becomes the cell's number format) and
// dates as dates; csv holds the texts as shown, UTF-8 with a byte-order mark.
//
// An xlsx written here names its data range (the header rows and the records, without the
// footers) "BalanceData", so that the import reads the records back and not the sums.

#include <companions/gridexport_export.h>
#include <remote/remoteserver.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace platform {
class DBGridEh;
class ClientDataSet;
}  // namespace platform

namespace gridexport {

inline constexpr const char* DataRangeName = "BalanceData";

struct ExportColumn {
    QString title;          // "upper|lower" or a plain title
    int widthPx = 0;        // 0: a default width
    QString displayFormat;  // the grid's number or date-time format
    remote::FieldType type = remote::FieldType::String;
};

// What is written: values are null, QString, qint64, double or QDateTime.
struct ExportTable {
    QString sheetName = QStringLiteral("Sheet1");
    QList<ExportColumn> columns;
    QList<QVariantList> rows;
    QList<QStringList> footers;  // footer rows, one text per column
};

// The grid's visible columns in display order, its visible rows and its footer rows.
GRIDEXPORT_EXPORT ExportTable tableFromGrid(const platform::DBGridEh& grid);
// Every field of a data set, in field order, with the fields' labels and formats.
GRIDEXPORT_EXPORT ExportTable tableFromDataSet(const platform::ClientDataSet& dataSet);

// Both return false with a Chinese reason in *error (file cannot be written, ...).
GRIDEXPORT_EXPORT bool writeXlsx(const ExportTable& table, const QString& path, QString* error);
GRIDEXPORT_EXPORT bool writeCsv(const ExportTable& table, const QString& path, QString* error);
// By the file's suffix: ".csv" writes csv, anything else xlsx.
GRIDEXPORT_EXPORT bool exportTable(const ExportTable& table, const QString& path, QString* error);
GRIDEXPORT_EXPORT bool exportGrid(const platform::DBGridEh& grid, const QString& path, QString* error);

// The save dialog's filter: xlsx first, csv second.
GRIDEXPORT_EXPORT QString fileFilter();
// Asks for a file (xlsx or csv by the chosen type) and writes the grid; messages through
// the message service with this caption. False when cancelled or failed.
GRIDEXPORT_EXPORT bool exportGridInteractive(const platform::DBGridEh& grid, const QString& caption,
                                             const QString& suggestedName = QString());

// A text cell that a spreadsheet program would run as a formula (= + - @ first) gets a
// leading apostrophe in csv; the import takes it off again.
GRIDEXPORT_EXPORT QString csvSafeText(const QString& text);
GRIDEXPORT_EXPORT QString csvUnescapeText(const QString& text);

}  // namespace gridexport
