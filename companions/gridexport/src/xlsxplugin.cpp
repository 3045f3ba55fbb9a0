// The xlsx writer, through libxlsxwriter. A module of its own, loaded by the grid export with
// RTLD_DEEPBIND: libxlsxwriter zips through the system's minizip, whose function names QuaZip
// (the import's zip reader) also exports with other structures behind them; bound deep, this
// module and its libraries resolve them to minizip whatever else the process has loaded.
#include <companions/gridexport.h>

#include <QDir>
#include <QFile>

#include <xlsxwriter.h>

#include <memory>

namespace gridexport {

namespace {

// Builds an xlsx workbook from an ExportTable: formats and column widths first, then one or two
// header rows, the records, the name for the data range, and the footers. A single row counter
// runs through the records and footers, and the range is defined between the two so that it ends
// at the last record. The helpers translate titles, display formats and sheet names into what
// Excel accepts. Closing the workbook is what produces the file, so its result decides success.
// The exported C function at the end is the entry that the loader looks up by name.
bool isTwoLevel(const ExportTable& table) {
    for (const ExportColumn& c : table.columns)
        if (c.title.contains(QLatin1Char('|'))) return true;
    return false;
}

QString upperOf(const QString& title) {
    return title.section(QLatin1Char('|'), 0, 0);
}
// Only the first bar splits a title: "A|B|C" has the upper part "A" and the lower part "B|C". A
// title without a bar is its own lower part.
QString lowerOf(const QString& title) {
    return title.contains(QLatin1Char('|')) ? title.section(QLatin1Char('|'), 1) : title;
}

// Our display formats in Excel's words: "nn" is minutes here, "mm" there.
QString excelFormat(const ExportColumn& column) {
    QString f = column.displayFormat;
    if (column.type == remote::FieldType::DateTime) {
        if (f.isEmpty()) return QStringLiteral("yyyy-mm-dd hh:mm:ss");
        // Excel reads "mm" beside hours as minutes, so "hh:nn" becomes "hh:mm" while a month's
        // "mm" elsewhere in the format stays.
        f.replace(QLatin1String("nn"), QLatin1String("mm"));
        return f;
    }
    if (column.type == remote::FieldType::String) return QString();
    return f;
}

QString sheetNameOf(const QString& wanted) {
    QString name = wanted.isEmpty() ? QStringLiteral("Sheet1") : wanted;
    for (QChar bad : {u'[', u']', u':', u'*', u'?', u'/', u'\\'}) name.replace(bad, QLatin1Char('_'));
    // Excel allows at most 31 characters in a sheet name and refuses the characters replaced
    // above.
    return name.left(31);
}

QString columnLetters(int column) {
    QString letters;
    // Letters count from 1 with no zero digit, hence the c - 1 in both places. Column 27 starts as
    // c = 28: 27 % 26 = 1 gives B, then c = 27 / 26 = 1 gives A, so the result is "AB".
    for (int c = column + 1; c > 0; c = (c - 1) / 26) letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters;
}

// Frees the workbook if an exception leaves writeXlsxNow early; the normal path releases the
// pointer and closes it itself to see the result.
struct WorkbookCloser {
    void operator()(lxw_workbook* wb) const { workbook_close(wb); }
};

QString writeError(const QString& path, const QString& reason) {
    return QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace

static bool writeXlsxNow(const ExportTable& table, const QString& path, QString* error) {
    const QByteArray file = QFile::encodeName(path);
    std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new(file.constData()));
    if (!wb) {
        if (error) *error = writeError(path, QStringLiteral("无法创建工作簿"));
        return false;
    }
    const QString sheetName = sheetNameOf(table.sheetName);
    const QByteArray sheetUtf8 = sheetName.toUtf8();
    lxw_worksheet* ws = workbook_add_worksheet(wb.get(), sheetUtf8.constData());

    lxw_format* title = workbook_add_format(wb.get());
    format_set_bold(title);
    format_set_align(title, LXW_ALIGN_CENTER);
    format_set_align(title, LXW_ALIGN_VERTICAL_CENTER);
    format_set_border(title, LXW_BORDER_THIN);
    format_set_bg_color(title, 0xE8E8E8);
    lxw_format* plainDate = workbook_add_format(wb.get());
    format_set_num_format(plainDate, "yyyy-mm-dd hh:mm:ss");
    lxw_format* footer = workbook_add_format(wb.get());
    format_set_bold(footer);
    format_set_bg_color(footer, 0xF4F4D0);

    const int ncols = int(table.columns.size());
    QList<lxw_format*> formats;
    for (int c = 0; c < ncols; ++c) {
        const ExportColumn& col = table.columns[c];
        const QString f = excelFormat(col);
        lxw_format* fmt = nullptr;
        if (!f.isEmpty()) {
            fmt = workbook_add_format(wb.get());
            format_set_num_format(fmt, f.toUtf8().constData());
        }
        formats << fmt;
        // The column gets no format of its own; formats are passed cell by cell, so headers and
        // footers are not affected by them.
        worksheet_set_column_pixels(ws, lxw_col_t(c), lxw_col_t(c), col.widthPx > 0 ? col.widthPx + 8 : 90, nullptr);
    }

    // Header rows: two-level titles share their upper part across neighbours.
    const bool twoLevel = isTwoLevel(table);
    // One title with a bar is enough to give the whole sheet two header rows.
    const int headerRows = twoLevel ? 2 : 1;
    if (!twoLevel) {
        for (int c = 0; c < ncols; ++c)
            worksheet_write_string(ws, 0, lxw_col_t(c), table.columns[c].title.toUtf8().constData(), title);
    } else {
        for (int c = 0; c < ncols;) {
            const QString t = table.columns[c].title;
            if (!t.contains(QLatin1Char('|'))) {
                // A plain title among two-level ones spans both header rows.
                worksheet_merge_range(ws, 0, lxw_col_t(c), 1, lxw_col_t(c), t.toUtf8().constData(), title);
                ++c;
                continue;
            }
            const QString upper = upperOf(t);
            int end = c;
            // The run covers direct neighbours only. With "Sum|In", "Sum|Out", "Name" it goes from
            // 0 to 1 and A1:B1 is merged; the same upper part further right would start a new run.
            while (end + 1 < ncols && table.columns[end + 1].title.contains(QLatin1Char('|')) &&
                   upperOf(table.columns[end + 1].title) == upper)
                ++end;
            // libxlsxwriter refuses to merge a single cell, so a run of one is written as an
            // ordinary cell.
            if (end > c)
                worksheet_merge_range(ws, 0, lxw_col_t(c), 0, lxw_col_t(end), upper.toUtf8().constData(), title);
            else
                worksheet_write_string(ws, 0, lxw_col_t(c), upper.toUtf8().constData(), title);
            for (int k = c; k <= end; ++k)
                worksheet_write_string(ws, 1, lxw_col_t(k), lowerOf(table.columns[k].title).toUtf8().constData(),
                                       title);
            c = end + 1;
        }
    }
    worksheet_freeze_panes(ws, lxw_row_t(headerRows), 0);

    lxw_row_t row = lxw_row_t(headerRows);
    for (const QVariantList& values : table.rows) {
        for (int c = 0; c < ncols && c < values.size(); ++c) {
            const QVariant& v = values[c];
            // A null leaves the cell blank, so it is not counted as 0 in the spreadsheet.
            if (v.isNull()) continue;
            switch (v.typeId()) {
            case QMetaType::Double:
            case QMetaType::LongLong:
            case QMetaType::Int:
                worksheet_write_number(ws, row, lxw_col_t(c), v.toDouble(), formats[c]);
                break;
            case QMetaType::QDateTime: {
                const QDateTime dt = v.toDateTime();
                if (!dt.isValid()) break;
                lxw_datetime d{dt.date().year(), dt.date().month(),  dt.date().day(),
                               dt.time().hour(), dt.time().minute(), double(dt.time().second())};
                // A date without a number format would show as a bare serial number, so plainDate
                // steps in when the column has none.
                worksheet_write_datetime(ws, row, lxw_col_t(c), &d, formats[c] ? formats[c] : plainDate);
                break;
            }
            default:
                // Always a string cell: a remark that starts with "=" is text, never a formula.
                worksheet_write_string(ws, row, lxw_col_t(c), v.toString().toUtf8().constData(), nullptr);
            }
        }
        ++row;
    }
    if (ncols > 0) {
        const QString quoted =
            QLatin1Char('\'') + QString(sheetName).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
        // row is the zero-based index of the next free row, which equals the one-based number of
        // the last record. One header row, three records and four columns give row = 4 and
        // ='Sheet1'!$A$1:$D$4. This has to run before the footers move row on.
        const QString range = QStringLiteral("=%1!$A$1:$%2$%3").arg(quoted, columnLetters(ncols - 1)).arg(row);
        workbook_define_name(wb.get(), DataRangeName, range.toUtf8().constData());
    }
    for (const QStringList& texts : table.footers) {
        for (int c = 0; c < ncols; ++c)
            worksheet_write_string(ws, row, lxw_col_t(c), texts.value(c).toUtf8().constData(), footer);
        ++row;
    }

    // workbook_close frees the workbook even when it fails, so ownership is released first;
    // otherwise the deleter would close it a second time.
    const lxw_error rc = workbook_close(wb.release());
    if (rc != LXW_NO_ERROR) {
        if (error) *error = writeError(path, QString::fromUtf8(lxw_strerror(rc)));
        return false;
    }
    return true;
}

}  // namespace gridexport

// C linkage keeps the name unmangled and default visibility exports it, both needed for dlsym to
// find it. The parameters must stay in step with WriteXlsx in the loader.
extern "C" __attribute__((visibility("default"))) bool balance_write_xlsx(const gridexport::ExportTable* table,
                                                                          const QString* path, QString* error) {
    // Standard exceptions end here as false with their text, so they do not cross the C entry
    // point into the calling library.
    try {
        return gridexport::writeXlsxNow(*table, *path, error);
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
}
