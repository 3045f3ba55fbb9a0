// The rows through the data set's own append and post: the form's defaults (after insert)
// and checks (before post) run for each; a refused post ends that row only.
#include "rawsheet.h"

#include <platform/abort.h>
#include <platform/clientdataset.h>
#include <platform/messageservice.h>

#include <exception>

namespace importexcel {

namespace {

// Finds why a row was turned down. A text in RefusalProperty wins; otherwise the newest warning or
// error logged since logBefore is taken, and a fixed sentence stands in when there is neither.
QString refusalOf(platform::ClientDataSet& ds, qsizetype logBefore) {
    const QString own = ds.property(RefusalProperty).toString();
    if (!own.isEmpty()) {
        // Cleared here rather than before every row: setting a property sends an event.
        ds.setProperty(RefusalProperty, QVariant());
        return own;
    }
    const auto& log = platform::MessageService::instance().log();
    // Walks back from the newest entry and stops at logBefore, so a message left by an earlier row
    // is not reported for this one.
    for (qsizetype i = log.size() - 1; i >= logBefore && i >= 0; --i)
        if (log[i].icon == platform::MessageService::Icon::Warning ||
            log[i].icon == platform::MessageService::Icon::Error)
            return log[i].text;
    return QStringLiteral("录入窗体的检查未通过");
}

}  // namespace

// Each row read ends in exactly one place, imported or refused, so report.read equals imported
// plus refused.size().
ImportReport appendRows(platform::ClientDataSet& ds, const QList<TargetField>& targets, const SheetData& sheet,
                        const ColumnMapping& mapping, const Progress& progress) {
    ImportReport report;
    report.fileName = sheet.fileName;
    report.headers = sheet.headers;

    // One mapped column, resolved once before the loop. The target pointer refers into the
    // caller's targets list, which outlives the call.
    struct Slot {
        int field;
        int column;
        const TargetField* target;
    };
    QList<Slot> slots;
    for (const TargetField& t : targets) {
        const int column = mapping.value(t.field, -1);
        const int field = ds.fieldIndex(t.field);
        // A target with no mapped column, a column beyond the headers or a field the data set
        // lacks gets no slot, and its field is not written.
        if (column >= 0 && column < sheet.headers.size() && field >= 0) slots << Slot{field, column, &t};
    }

    const qint64 total = sheet.rows.size();
    ds.setProperty(RefusalProperty, QVariant());
    // The view is told once at the end, not per row.
    ds.disableControls();
    // The destructor turns the controls back on however the function ends, including by an
    // exception the loop does not catch.
    struct Enable {
        platform::ClientDataSet& ds;
        ~Enable() { ds.enableControls(); }
    } enable{ds};

    // Reused for all rows; convertCell resets each entry before filling it, so no value carries
    // over from the row above.
    QVariantList values(slots.size());
    for (qsizetype i = 0; i < sheet.rows.size(); ++i) {
        // Asked at rows 0, 200, 400 and so on. Rows already posted stay in the data set after a
        // cancel.
        if (progress && i % 200 == 0 && !progress(i, total)) {
            report.cancelled = true;
            report.cancelledBeforeRow = sheet.rows[i].sourceRow;
            break;
        }
        const SheetRow& row = sheet.rows[i];
        ++report.read;
        auto refuse = [&](const QString& reason) { report.refused << RefusedRow{row.sourceRow, row.cells, reason}; };
        // The reader already marked this row as unreadable, so its cells are not converted.
        if (!row.error.isEmpty()) {
            refuse(row.error);
            continue;
        }
        // Every cell is converted before the row is started: a bad cell leaves nothing behind.
        QString reason;
        for (qsizetype s = 0; s < slots.size() && reason.isEmpty(); ++s) {
            QString why;
            if (!convertCell(row.cells.value(slots[s].column), *slots[s].target, sheet.date1904, &values[s], &why))
                reason = QStringLiteral("“%1”列：%2").arg(sheet.headers[slots[s].column], why);
        }
        if (!reason.isEmpty()) {
            refuse(reason);
            continue;
        }
        // Taken before append(), so that messages from both the insert and the post count as this
        // row's.
        const qsizetype logBefore = platform::MessageService::instance().log().size();
        try {
            ds.append();
        } catch (const platform::Abort&) {
            refuse(refusalOf(ds, logBefore));
            continue;
        } catch (const std::exception& e) {
            refuse(QString::fromUtf8(e.what()));
            continue;
        }
        try {
            // Null values are skipped so that an empty cell does not wipe out a default set by the
            // insert.
            for (qsizetype s = 0; s < slots.size(); ++s)
                if (!values[s].isNull()) ds.setFieldValue(slots[s].field, values[s]);
            if (ds.tryPost()) {
                ++report.imported;
                continue;
            }
            refuse(refusalOf(ds, logBefore));
        } catch (const platform::Abort&) {
            refuse(refusalOf(ds, logBefore));
        } catch (const std::exception& e) {
            refuse(QString::fromUtf8(e.what()));
        }
        // A refused row may still be in edit mode; cancelling discards it before the next
        // append().
        if (ds.isEditing()) ds.cancel();
    }
    if (progress) progress(total, total);
    ds.setProperty(RefusalProperty, QVariant());
    return report;
}

// Lays the refused rows out as source row number, the original columns, then the reason.
gridexport::ExportTable reportTable(const ImportReport& report) {
    gridexport::ExportTable table;
    table.sheetName = QStringLiteral("未导入的行");
    table.columns << gridexport::ExportColumn{QStringLiteral("行号"), 50, QString(), remote::FieldType::Integer};
    for (const QString& h : report.headers)
        table.columns << gridexport::ExportColumn{h, 100, QString(), remote::FieldType::String};
    table.columns << gridexport::ExportColumn{QStringLiteral("错误原因"), 320, QString(), remote::FieldType::String};
    for (const RefusedRow& r : report.refused) {
        QVariantList values{qint64(r.sourceRow)};
        // value(c) yields a null for a row shorter than the headers, which keeps the reason under
        // its own title.
        for (qsizetype c = 0; c < report.headers.size(); ++c) values << r.cells.value(c);
        values << r.reason;
        table.rows << values;
    }
    return table;
}

}  // namespace importexcel
