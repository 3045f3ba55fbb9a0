// The csv writer of an ExportTable, and the door to the xlsx writer module.
#include <companions/gridexport.h>

#include <platform/dbgrideh.h>
#include <platform/displayformat.h>
#include <platform/messageservice.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

#include <dlfcn.h>

namespace gridexport {

namespace {

// Takes an ExportTable to a file: the path's suffix picks the format, csv is written here, and
// xlsx is handed to a separately loaded module through a function pointer. For csv, a text is
// first guarded against being read as a formula and then quoted for the separator, in that order.
// The interactive export asks for a path, completes its suffix, gathers the grid and reports the
// outcome. Failures travel back as false plus a message built around the path.
QString writeError(const QString& path, const QString& reason) {
    return QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(path), reason);
}

QString csvField(const QString& text) {
    // Spaces at either end also call for quotes, since some csv readers trim bare fields.
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                       (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote) return text;
    QString q = text;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

bool needsFormulaEscape(QStringView text) {
    if (text.isEmpty()) return false;
    const QChar c = text.front();
    if (c == u'=' || c == u'+' || c == u'-' || c == u'@') return true;
    // Apostrophes before a formula sign count too, so that the escape can be undone: the text '=A
    // is written as ''=A and read back as '=A. Without this, a cell that really began with '=
    // would lose its apostrophe on import.
    return c == u'\'' && needsFormulaEscape(text.mid(1));
}

}  // namespace

QString csvSafeText(const QString& text) {
    return needsFormulaEscape(text) ? QLatin1Char('\'') + text : text;
}

QString csvUnescapeText(const QString& text) {
    // Only an apostrophe that csvSafeText could have added is removed; 'abc keeps its own.
    if (text.startsWith(QLatin1Char('\'')) && needsFormulaEscape(QStringView(text).mid(1))) return text.mid(1);
    return text;
}

using WriteXlsx = bool (*)(const ExportTable*, const QString*, QString*);

// The writer module beside this library, bound deep (see xlsxplugin.cpp); loaded once.
WriteXlsx xlsxWriter(QString* why) {
    static WriteXlsx writer = nullptr;
    static QString failure;
    // A failure is remembered like a success, so a missing module is not tried again until the
    // process restarts.
    if (writer || !failure.isEmpty()) {
        *why = failure;
        return writer;
    }
    Dl_info self{};
    // The address of this very function tells which library file holds it, and the module is
    // looked for in the same directory.
    dladdr(reinterpret_cast<void*>(&xlsxWriter), &self);
    const QString dir = self.dli_fname ? QFileInfo(QString::fromLocal8Bit(self.dli_fname)).absolutePath() : QString();
    const QString module = QDir(dir).filePath(QStringLiteral("libbalance_xlsxwriter.so"));
    void* handle = dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    // The cast is unchecked: WriteXlsx must match the signature of balance_write_xlsx exactly. The
    // handle stays open because the pointer is kept for later exports.
    if (handle) writer = reinterpret_cast<WriteXlsx>(dlsym(handle, "balance_write_xlsx"));
    if (!writer) failure = QStringLiteral("缺少写xlsx文件的组件“%1”").arg(QDir::toNativeSeparators(module));
    *why = failure;
    return writer;
}

bool writeXlsx(const ExportTable& table, const QString& path, QString* error) {
    QString why;
    const WriteXlsx writer = xlsxWriter(&why);
    if (!writer) {
        if (error) *error = writeError(path, why);
        return false;
    }
    return writer(&table, &path, error);
}

bool writeCsv(const ExportTable& table, const QString& path, QString* error) {
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // export leaves an existing file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error) *error = writeError(path, out.errorString());
        return false;
    }
    QString text;
    auto line = [&](const QStringList& fields) {
        QStringList quoted;
        for (const QString& f : fields) quoted << csvField(f);
        text += quoted.join(QLatin1Char(',')) + QLatin1String("\r\n");
    };
    QStringList titles;
    for (const ExportColumn& c : table.columns) titles << csvSafeText(c.title);
    line(titles);
    for (const QVariantList& values : table.rows) {
        QStringList fields;
        for (qsizetype c = 0; c < table.columns.size(); ++c) {
            const ExportColumn& col = table.columns[c];
            const QVariant v = values.value(c);
            // Number and date columns skip the apostrophe, so a numeric -5 does not become '-5; a
            // QString found in such a column is still guarded. A row shorter than the column list
            // yields empty variants.
            if (col.type == remote::FieldType::String || v.typeId() == QMetaType::QString)
                fields << csvSafeText(v.toString());
            else
                fields << platform::DisplayFormat::format(v, col.type, col.displayFormat);
        }
        line(fields);
    }
    for (const QStringList& footerTexts : table.footers) {
        QStringList fields;
        for (const QString& t : footerTexts) fields << csvSafeText(t);
        line(fields);
    }
    out.write("\xEF\xBB\xBF");
    out.write(text.toUtf8());
    // Earlier write errors also surface here, which is why the write calls above are not checked
    // one by one.
    if (!out.commit()) {
        if (error) *error = writeError(path, out.errorString());
        return false;
    }
    return true;
}

bool exportTable(const ExportTable& table, const QString& path, QString* error) {
    if (QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
        return writeCsv(table, path, error);
    return writeXlsx(table, path, error);
}

bool exportGrid(const platform::DBGridEh& grid, const QString& path, QString* error) {
    return exportTable(tableFromGrid(grid), path, error);
}

// exportGridInteractive looks for "*.csv" in the chosen filter, so that pattern must stay in the
// csv entry.
QString fileFilter() {
    return QStringLiteral("Excel 工作簿 (*.xlsx);;CSV 文件（逗号分隔） (*.csv)");
}

bool exportGridInteractive(const platform::DBGridEh& grid, const QString& caption, const QString& suggestedName) {
    QString selected;
    QString path =
        QFileDialog::getSaveFileName(grid.window(), QStringLiteral("导出"), suggestedName, fileFilter(), &selected);
    if (path.isEmpty()) return false;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Any other ending is kept and extended: "report.v2" with the xlsx filter becomes
    // "report.v2.xlsx". exportTable then finds the format from the suffix alone.
    if (suffix != QLatin1String("xlsx") && suffix != QLatin1String("csv"))
        path += selected.contains(QLatin1String("*.csv")) ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    QString error;
    const ExportTable table = tableFromGrid(grid);
    if (!exportTable(table, path, &error)) {
        platform::MessageService::instance().warning(QStringLiteral("详细：") + error, caption);
        return false;
    }
    platform::MessageService::instance().information(
        QStringLiteral("详细：已导出%1行到文件“%2”。").arg(table.rows.size()).arg(QDir::toNativeSeparators(path)),
        caption);
    return true;
}

}  // namespace gridexport
