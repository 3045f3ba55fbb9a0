// The import from the clerk's side: file, mapping, rows, report; and the exported `exec`.
#include "dialogs.h"
#include "rawsheet.h"

#include <platform/clientdataset.h>
#include <platform/dbgrideh.h>
#include <platform/messageservice.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>

#include <exception>

namespace importexcel {

namespace {

const QString kCaption = QStringLiteral("Excel导入");

}  // namespace

// An exception between beginProgress() and endProgress() leaves the window open. In exec() the ui
// is destroyed before the handler runs, so the window is gone when the message appears.
ImportUi::~ImportUi() {
    delete m_progress;
}

// Returns an empty string when the clerk cancels, which runImport() takes as a quiet end.
QString ImportUi::chooseFile(QWidget* parent, const QString& folder) {
    // Named, so that an automation script can type the file into it.
    QFileDialog dialog(parent, QStringLiteral("选择要导入的表格"), folder,
                       QStringLiteral("表格文件 (*.xlsx *.xls *.csv);;Excel 工作簿 (*.xlsx);;"
                                      "Excel 97-2003 工作簿 (*.xls);;CSV 文件 (*.csv *.txt);;所有文件 (*)"));
    dialog.setObjectName(QStringLiteral("ImportFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted) return QString();
    return dialog.selectedFiles().value(0);
}

// The mapping goes in as the guess and comes back as the clerk's choice; on cancel it is left as
// it was.
bool ImportUi::chooseMapping(QWidget* parent, const SheetData& sheet, const QList<TargetField>& targets,
                             ColumnMapping* mapping) {
    MappingDialog dialog(sheet, targets, *mapping, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    *mapping = dialog.mapping();
    return true;
}

void ImportUi::showReport(QWidget* parent, const ImportReport& report) {
    ReportDialog dialog(report, parent);
    dialog.exec();
}

void ImportUi::showError(QWidget* parent, const QString& text) {
    (void)parent;
    platform::MessageService::instance().warning(QStringLiteral("详细：") + text, kCaption);
}

void ImportUi::beginProgress(QWidget* parent, const QString& label, qint64 total) {
    delete m_progress;
    // The range is fixed at 1000 because the dialog counts in int while totals are qint64. The
    // real total is kept as a property for stepProgress() to scale by.
    m_progress = new QProgressDialog(label, QStringLiteral("取消"), 0, 1000, parent);
    m_progress->setObjectName(QStringLiteral("ImportProgress"));
    m_progress->setWindowTitle(kCaption);
    m_progress->setWindowModality(Qt::WindowModal);
    // Short files never show it.
    m_progress->setMinimumDuration(600);
    m_progress->setProperty("total", total);
    m_progress->setValue(0);
}

// Returns false once the clerk has cancelled. 500 of 2000 done shows as 250; a total of zero
// counts as 1 to avoid dividing by it.
bool ImportUi::stepProgress(qint64 done) {
    if (!m_progress) return true;
    const qint64 total = std::max<qint64>(1, m_progress->property("total").toLongLong());
    m_progress->setValue(int(std::min<qint64>(1000, done * 1000 / total)));
    // Lets a click on the cancel button arrive while the import keeps this thread busy.
    QCoreApplication::processEvents();
    return !m_progress->wasCanceled();
}

void ImportUi::endProgress() {
    delete m_progress;
    // Cleared so that neither the next beginProgress() nor the destructor deletes it again.
    m_progress = nullptr;
}

// Runs the whole import: checks on the grid, file, reading, mapping, appending, report. Each step
// that fails or is cancelled before the appending returns the empty report, with the data set
// given no new rows.
ImportReport runImport(platform::DBGridEh& grid, ImportUi& ui, const ImportOptions& options) {
    ImportReport report;
    QWidget* parent = grid.window();
    platform::ClientDataSet* ds = grid.dataSet();
    if (!ds || !ds->active()) {
        ui.showError(parent, QStringLiteral("表格没有打开，不能导入。"));
        return report;
    }
    const QList<TargetField> targets = targetFields(grid);
    if (targets.isEmpty()) {
        ui.showError(parent, QStringLiteral("表格中没有可以导入的列。"));
        return report;
    }
    // A row still being edited has to be posted before others are appended; if it does not pass,
    // the import stops before a file is even asked for.
    if (ds->isEditing() && !ds->tryPost()) {
        ui.showError(parent, QStringLiteral("表格中正在录入的行没有通过检查，请先改正或取消它，再导入。"));
        return report;
    }
    MappingMemory memory(options.iniPath);
    QString file = options.file;
    // A file given in the options skips the dialog and leaves the remembered folder alone.
    if (file.isEmpty()) {
        file = ui.chooseFile(parent, memory.lastFolder());
        if (file.isEmpty()) return report;
        memory.setLastFolder(QFileInfo(file).absolutePath());
    }

    // The readers count in their own units (bytes, rows); the window counts per mille.
    ui.beginProgress(parent, QStringLiteral("正在读取“%1”…").arg(QFileInfo(file).fileName()), 1000);
    qint64 readTotal = 1;
    ReadResult read = readSpreadsheet(file, [&](qint64 done, qint64 total) {
        readTotal = std::max<qint64>(1, total);
        // The reader's total is known only inside the callback, so the window was opened with 1000
        // and gets scaled steps: 3 MB of 12 MB is 250.
        return ui.stepProgress(done * 1000 / readTotal);
    });
    ui.endProgress();
    if (!read.ok) {
        // The clerk who cancelled needs no message.
        if (!read.cancelled) ui.showError(parent, read.error);
        return report;
    }
    if (read.sheet.rows.isEmpty()) {
        ui.showError(parent, QStringLiteral("文件“%1”只有标题行，没有数据。").arg(QFileInfo(file).fileName()));
        return report;
    }

    const QString section = MappingMemory::sectionOf(grid);
    ColumnMapping mapping = guessMapping(targets, read.sheet.headers, memory.load(section));
    if (!ui.chooseMapping(parent, read.sheet, targets, &mapping)) return report;
    // Saved before the rows go in, so the choice is remembered even if the import is then
    // cancelled. A false return does not stop the import.
    memory.save(section, targets, read.sheet.headers, mapping);

    ui.beginProgress(parent, QStringLiteral("正在导入%1行…").arg(read.sheet.rows.size()), read.sheet.rows.size());
    // Here the steps are rows, matching the total given to beginProgress(), so the callback's own
    // total is not needed.
    report = appendRows(*ds, targets, read.sheet, mapping, [&](qint64 done, qint64) { return ui.stepProgress(done); });
    ui.endProgress();
    grid.invalidateFooters();
    // When all rows were accepted no report window opens; the caller still gets the report.
    if (!report.refused.isEmpty() || report.cancelled) ui.showReport(parent, report);
    return report;
}

}  // namespace importexcel

// C linkage keeps the exported name plain, so the host can look it up as "exec". It runs the
// import with the standard dialogs and default options, and reports errors as messages, since it
// returns nothing.
extern "C" void exec(QApplication* application, QScreen* screen, platform::DBGridEh* grid) {
    (void)application;
    (void)screen;
    try {
        if (!grid) {
            platform::MessageService::instance().warning(QStringLiteral("详细：没有给出要导入的表格。"),
                                                         QStringLiteral("Excel导入"));
            return;
        }
        importexcel::ImportUi ui;
        importexcel::runImport(*grid, ui);
    } catch (const std::exception& e) {
        // Nothing may cross into the caller: it calls through a C function pointer.
        platform::MessageService::instance().warning(QStringLiteral("详细：") + QString::fromUtf8(e.what()),
                                                     QStringLiteral("Excel导入"));
    } catch (...) {
        platform::MessageService::instance().warning(QStringLiteral("详细：导入时发生未知错误。"),
                                                     QStringLiteral("Excel导入"));
    }
}
