#pragma once
// libImportFromExcel.so: a spreadsheet (xlsx, xls, csv) appended to an entry grid's data
// set row by row through the data set's own append and post, so that the form's defaults and
// before-post checks run for each row.
//
// The host-facing call is the C function `exec` below. The pieces behind it are exported for
// the tests and the benchmark: the readers (one sheet as header texts and rows of cells), the
// column mapping (by header names, remembered in an INI file), the row appender with its
// report of refused rows, and the dialogs.

#include <importexcel/importexcel_export.h>

#include <companions/gridexport.h>
#include <remote/remoteserver.h>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class QApplication;
class QProgressDialog;
class QScreen;
class QWidget;

namespace platform {
class ClientDataSet;
class DBGridEh;
}  // namespace platform

namespace importexcel {

// --- reading

// One sheet after header detection. Cells are null, QString, double or QDateTime.
struct SheetRow {
    int sourceRow = 0;   // the row number the clerk sees in the file (1-based)
    QVariantList cells;  // one per header column (shorter rows are padded with nulls)
    QString error;       // the row could not be read (bad bytes in a csv): why
};

struct SheetData {
    QString fileName;
    QString format;  // "xlsx", "xls" or "csv"
    QString sheetName;
    QStringList headers;    // two-level headers as "upper|lower"
    QList<SheetRow> rows;   // empty rows left out
    bool date1904 = false;  // the workbook counts serial dates from 1904
};

// False from a progress callback cancels.
using Progress = std::function<bool(qint64 done, qint64 total)>;

struct ReadResult {
    bool ok = false;
    bool cancelled = false;
    QString error;  // Chinese, names the file and what is wrong with it
    SheetData sheet;
};

// The format is told by the file's content (zip, compound document or text), not its name.
IMPORTEXCEL_EXPORT ReadResult readSpreadsheet(const QString& path, const Progress& progress = {});

// --- mapping

struct TargetField {
    QString field;  // the data set's field name
    QString title;  // the grid column's title
    remote::FieldType type = remote::FieldType::String;
    int decimals = -1;  // decimals the column's display format shows; -1: no limit
};

// The grid's visible columns bound to a field the clerk may fill, in display order.
IMPORTEXCEL_EXPORT QList<TargetField> targetFields(const platform::DBGridEh& grid);

// Field name -> index into SheetData::headers. A field left out is not imported.
using ColumnMapping = QMap<QString, int>;

// Remembered header of each field first, then a header equal to the column's title, then to
// the field name (blanks and case ignored).
IMPORTEXCEL_EXPORT ColumnMapping guessMapping(const QList<TargetField>& targets, const QStringList& headers,
                                              const QMap<QString, QString>& remembered = {});

// The mapping of one grid between runs: section = the grid's owner names, key = field name,
// value = header text.
class IMPORTEXCEL_EXPORT MappingMemory {
public:
    explicit MappingMemory(QString iniPath = defaultPath());
    // "ImportFromExcel.ini" beside the host program.
    static QString defaultPath();
    static QString sectionOf(const platform::DBGridEh& grid);

    QMap<QString, QString> load(const QString& section) const;
    bool save(const QString& section, const QList<TargetField>& targets, const QStringList& headers,
              const ColumnMapping& mapping);
    QString lastFolder() const;
    void setLastFolder(const QString& folder);

private:
    QString m_path;
};

// --- converting and appending

// A cell as the value of a field; false with the reason (Chinese) when it does not fit.
IMPORTEXCEL_EXPORT bool convertCell(const QVariant& cell, const TargetField& target, bool date1904, QVariant* out,
                                    QString* reason);

struct RefusedRow {
    int sourceRow = 0;
    QVariantList cells;  // the row as read, for the clerk to correct
    QString reason;
};

struct ImportReport {
    QString fileName;
    QStringList headers;
    int read = 0;      // data rows met
    int imported = 0;  // posted
    QList<RefusedRow> refused;
    bool cancelled = false;
    int cancelledBeforeRow = 0;  // the first row not looked at
};

// A before-post handler that refuses a row may put its reason on the data set as this
// dynamic property (a QString); otherwise the last warning the message service showed
// during the post is taken, and failing that a general reason.
inline constexpr const char* RefusalProperty = "importRefusal";

IMPORTEXCEL_EXPORT ImportReport appendRows(platform::ClientDataSet& dataSet, const QList<TargetField>& targets,
                                           const SheetData& sheet, const ColumnMapping& mapping,
                                           const Progress& progress = {});

// The refused rows as a table: 行号, the file's own columns, 错误原因 last, so that the
// saved file can be corrected and imported again with the same mapping.
IMPORTEXCEL_EXPORT gridexport::ExportTable reportTable(const ImportReport& report);

// --- the dialogue with the clerk

// What the import asks of the clerk; the real dialogs by default, scripted in tests.
class IMPORTEXCEL_EXPORT ImportUi {
public:
    virtual ~ImportUi();
    virtual QString chooseFile(QWidget* parent, const QString& folder);
    // The mapping dialog over the sheet; false when cancelled.
    virtual bool chooseMapping(QWidget* parent, const SheetData& sheet, const QList<TargetField>& targets,
                               ColumnMapping* mapping);
    virtual void showReport(QWidget* parent, const ImportReport& report);
    virtual void showError(QWidget* parent, const QString& text);
    // Progress of a stage; false when the clerk cancelled. begin/end frame each stage.
    virtual void beginProgress(QWidget* parent, const QString& label, qint64 total);
    virtual bool stepProgress(qint64 done);
    virtual void endProgress();

private:
    QProgressDialog* m_progress = nullptr;
};

struct ImportOptions {
    QString iniPath = MappingMemory::defaultPath();
    QString file;  // empty: ask
};

// The whole import into the grid's data set; the report (empty when nothing was read).
IMPORTEXCEL_EXPORT ImportReport runImport(platform::DBGridEh& grid, ImportUi& ui, const ImportOptions& options = {});

}  // namespace importexcel

// The call the entry forms make through the library's address of "exec": the host's
// application and screen objects and the entry grid. Never throws.
extern "C" {
typedef void (*ImportFromExcelExec)(QApplication* application, QScreen* screen, platform::DBGridEh* grid);
IMPORTEXCEL_EXPORT void exec(QApplication* application, QScreen* screen, platform::DBGridEh* grid);
}
