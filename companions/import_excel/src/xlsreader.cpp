// xls (BIFF5/BIFF8 in a compound document) through freexl.
#include "rawsheet.h"

#include <QFile>

#include <freexl.h>

namespace importexcel {

namespace {

// Closes the workbook on each way out of readXls(), including the many early returns.
struct XlsHandle {
    const void* handle = nullptr;
    ~XlsHandle() {
        if (handle) freexl_close(handle);
    }
};

// Turns a freexl cell into the kinds of value the xlsx reader gives too: double, text, date-time,
// or null for an empty cell.
QVariant cellValue(const FreeXL_CellValue& v) {
    switch (v.type) {
    case FREEXL_CELL_INT:
        // Widened to double so that numbers have one type; headerText() tests for exactly that
        // one.
        return double(v.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return v.value.double_value;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT: {
        const QString text = QString::fromUtf8(v.value.text_value);
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case FREEXL_CELL_DATE:
        // freexl hands dates over as text, already worked out from the serial number, so
        // serialToDateTime() is not needed here.
        return QDateTime(QDate::fromString(QString::fromLatin1(v.value.text_value), Qt::ISODate), QTime(0, 0));
    case FREEXL_CELL_DATETIME:
        return QDateTime::fromString(QString::fromLatin1(v.value.text_value), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case FREEXL_CELL_TIME:
        // A time without a date stays text.
        return QString::fromLatin1(v.value.text_value);
    default:
        return QVariant();
    }
}

}  // namespace

// Reads the first worksheet cell by cell. No merges are recorded, so readSpreadsheet() takes the
// header of an xls as a single row. When a return comes early, ok is still false and rows read so
// far are not used.
RawResult readXls(const QString& path, const Progress& progress) {
    RawResult result;
    // freexl takes the path as a C string, so it is put into the file system's encoding; the array
    // must outlive the call.
    const QByteArray file = QFile::encodeName(path);
    XlsHandle xls;
    const int rc = freexl_open(file.constData(), &xls.handle);
    if (rc != FREEXL_OK) {
        result.error =
            rc == FREEXL_BIFF_WORKBOOK_NOT_FOUND
                ? QStringLiteral("文件“%1”中没有xls工作簿（可能是设有密码的文件，或不是表格）。").arg(fileLabel(path))
                : QStringLiteral("文件“%1”已损坏或不是xls表格，无法读取（错误码%2）。").arg(fileLabel(path)).arg(rc);
        return result;
    }
    unsigned int info = 0;
    // Checked before anything is read, so the clerk gets the password message and not an error
    // about some cell.
    if (freexl_get_info(xls.handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        result.error = QStringLiteral("文件“%1”设有密码，请在表格软件中取消密码、另存后再导入。").arg(fileLabel(path));
        return result;
    }
    if (freexl_get_info(xls.handle, FREEXL_BIFF_DATEMODE, &info) == FREEXL_OK)
        result.sheet.date1904 = info == FREEXL_BIFF_DATEMODE_1904;
    unsigned int sheets = 0;
    // The sheet must be selected first: the dimensions and cell values below are those of the
    // active worksheet.
    if (freexl_get_info(xls.handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0 ||
        freexl_select_active_worksheet(xls.handle, 0) != FREEXL_OK) {
        result.error = QStringLiteral("文件“%1”中没有工作表。").arg(fileLabel(path));
        return result;
    }
    const char* name = nullptr;
    if (freexl_get_worksheet_name(xls.handle, 0, &name) == FREEXL_OK && name)
        result.sheet.sheetName = QString::fromUtf8(name);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(xls.handle, &rows, &columns) != FREEXL_OK) {
        result.error = QStringLiteral("文件“%1”的工作表已损坏。").arg(fileLabel(path));
        return result;
    }
    for (unsigned int r = 0; r < rows; ++r) {
        QVariantList cells;
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue v;
            const int cellRc = freexl_get_cell_value(xls.handle, r, c, &v);
            // One unreadable cell refuses the whole file, so no value goes missing unnoticed. The
            // message names the cell as the clerk sees it, such as C5.
            if (cellRc != FREEXL_OK) {
                result.error = QStringLiteral("文件“%1”的单元格%2%3无法读取（错误码%4）。")
                                   .arg(fileLabel(path), columnName(c))
                                   .arg(r + 1)
                                   .arg(cellRc);
                return result;
            }
            const QVariant value = cellValue(v);
            if (!value.isNull()) {
                while (cells.size() <= c) cells << QVariant();
                cells[c] = value;
            }
        }
        // Empty rows are not stored; rowNumbers keeps the gap visible. A stored row ends at its
        // last filled cell, so rows differ in length.
        if (!cells.isEmpty()) {
            result.sheet.rowNumbers << int(r + 1);
            result.sheet.rows << cells;
            result.sheet.rowErrors << QString();
        }
        // Asked after each 2000 rows, first at r = 1999, as a call may redraw the window. An empty
        // callback is allowed.
        if (r % 2000 == 1999 && progress && !progress(r, rows)) {
            result.cancelled = true;
            return result;
        }
    }
    result.ok = true;
    return result;
}

}  // namespace importexcel
