/*
 * Shows the two windows around an import: one before it, where each table field is matched to a
 * file column, and one after it, listing the rows that were not taken. The first starts from a
 * guessed mapping, marks the chosen columns in a preview and hands the choice back through
 * mapping(), to be read once the dialog is accepted. The second is filled from an ImportReport and
 * can write the refused rows to a spreadsheet through reportTable. Both turn cells into text with
 * the same helper. Neither touches the data set.
 */
#include "dialogs.h"
#include "rawsheet.h"

#include <platform/messageservice.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace importexcel {

namespace {

const QString kCaption = QStringLiteral("Excel导入");

// Follows the same number and date rules as convertCell does for a text field, so the preview
// shows a cell as a text field would receive it. A null gives an empty string.
QString cellText(const QVariant& v) {
    if (v.isNull()) return QString();
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        return d == std::floor(d) && std::fabs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d, 'g', 15);
    }
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        return dt.toString(dt.time() == QTime(0, 0) ? QStringLiteral("yyyy-MM-dd")
                                                    : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return v.toString();
}

QString typeText(remote::FieldType t) {
    switch (t) {
    case remote::FieldType::Integer:
        return QStringLiteral("整数");
    case remote::FieldType::Float:
        return QStringLiteral("数字");
    case remote::FieldType::DateTime:
        return QStringLiteral("日期");
    // String shares the final return with any value that has no case, so the function always
    // yields a label.
    case remote::FieldType::String:
        break;
    }
    return QStringLiteral("文字");
}

}  // namespace

// Builds a box for each target in the order of m_targets; mapping() and boxOf() rely on equal
// indexes in m_boxes and m_targets.
MappingDialog::MappingDialog(const SheetData& sheet, const QList<TargetField>& targets, const ColumnMapping& guess,
                             QWidget* parent)
    : QDialog(parent), m_targets(targets), m_columns(int(sheet.headers.size())) {
    setObjectName(QStringLiteral("ImportMappingDialog"));
    setWindowTitle(QStringLiteral("Excel导入 - 选择对应的列"));
    auto* layout = new QVBoxLayout(this);
    auto* info = new QLabel(QStringLiteral("文件：%1    工作表：%2    共%3行数据（下面是前%4行）")
                                .arg(QDir::toNativeSeparators(sheet.fileName), sheet.sheetName)
                                .arg(sheet.rows.size())
                                .arg(std::min<qsizetype>(PreviewRows, sheet.rows.size())),
                            this);
    info->setWordWrap(true);
    layout->addWidget(info);

    m_preview = new QTableWidget(this);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Table column 0 holds the source row number, so file column c sits at table column c + 1
    // throughout this dialog.
    m_preview->setColumnCount(m_columns + 1);
    QStringList titles{QStringLiteral("行号")};
    titles << sheet.headers;
    m_preview->setHorizontalHeaderLabels(titles);
    m_preview->verticalHeader()->hide();
    m_preview->verticalHeader()->setDefaultSectionSize(24);
    // Only the first PreviewRows rows get items, which keeps the dialog quick to open for a large
    // file.
    const int shown = int(std::min<qsizetype>(PreviewRows, sheet.rows.size()));
    m_preview->setRowCount(shown);
    for (int r = 0; r < shown; ++r) {
        const SheetRow& row = sheet.rows[r];
        m_preview->setItem(r, 0, new QTableWidgetItem(QString::number(row.sourceRow)));
        for (int c = 0; c < m_columns; ++c)
            m_preview->setItem(r, c + 1, new QTableWidgetItem(cellText(row.cells.value(c))));
        // Rows the reader could not decode are tinted over their full width; appendRows will
        // refuse them with the same error text.
        if (!row.error.isEmpty())
            for (int c = 0; c <= m_columns; ++c)
                if (auto* item = m_preview->item(r, c)) item->setBackground(QColor(255, 220, 220));
    }
    m_preview->resizeColumnsToContents();
    layout->addWidget(m_preview, 1);

    auto* group = new QGroupBox(QStringLiteral("表格的字段 ← 文件中的列"), this);
    auto* form = new QGridLayout(group);
    const int perColumn = 4;
    for (int i = 0; i < targets.size(); ++i) {
        const TargetField& t = targets[i];
        auto* box = new QComboBox(group);
        box->setObjectName(t.field);
        // The "do not import" entry comes first and carries -1, so file column c is entry c + 1.
        // choose() and the guess below depend on that shift.
        box->addItem(QStringLiteral("（不导入）"), -1);
        for (int c = 0; c < m_columns; ++c)
            box->addItem(QStringLiteral("%1  [%2列]").arg(sheet.headers[c], columnName(c)), c);
        // A field without a guess gives -1 + 1 = 0, the "do not import" entry.
        box->setCurrentIndex(guess.value(t.field, -1) + 1);
        box->setMinimumWidth(160);
        // Connected after the initial selection, so filling the boxes does not trigger a repaint
        // for each one; the constructor calls markPreview() once at the end.
        connect(box, &QComboBox::currentIndexChanged, this, [this] { markPreview(); });
        auto* label =
            new QLabel(QStringLiteral("%1（%2）")
                           .arg(QString(t.title).replace(QLatin1Char('|'), QLatin1Char('-')), typeText(t.type)),
                       group);
        label->setBuddy(box);
        // Fills downwards, four fields to a column, each taking a label cell and a box cell. Field
        // 5 lands in row 1, with its label in grid column 2 and its box in 3.
        form->addWidget(label, i % perColumn, (i / perColumn) * 2);
        form->addWidget(box, i % perColumn, (i / perColumn) * 2 + 1);
        m_boxes << box;
    }
    layout->addWidget(group);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("导入(&I)"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("importButton"));
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Needs the preview and all boxes in place, so it runs after both are built.
    markPreview();
    resize(860, 560);
}

// Recomputes every title from the current state of all boxes instead of tracking changes, since
// two fields may use the same column and clearing one must not unmark it.
void MappingDialog::markPreview() {
    // The columns that will be read stand out in the preview's titles.
    QSet<int> used;
    for (QComboBox* box : m_boxes)
        if (box->currentData().toInt() >= 0) used.insert(box->currentData().toInt());
    for (int c = 0; c < m_columns; ++c) {
        QTableWidgetItem* title = m_preview->horizontalHeaderItem(c + 1);
        if (!title) continue;
        QFont f = title->font();
        f.setBold(used.contains(c));
        title->setFont(f);
        title->setForeground(used.contains(c) ? QColor(0, 0, 160) : QColor(120, 120, 120));
    }
}

// Holds only the fields that have a column. Those left at "do not import" are absent, and
// appendRows reads an absent field as -1 and skips it.
ColumnMapping MappingDialog::mapping() const {
    ColumnMapping m;
    for (int i = 0; i < m_boxes.size(); ++i) {
        const int c = m_boxes[i]->currentData().toInt();
        if (c >= 0) m.insert(m_targets[i].field, c);
    }
    return m;
}

// Selects a column from code. -1 picks "do not import", and an unknown field name is ignored. A
// changed selection also refreshes the preview titles through the box's signal.
void MappingDialog::choose(const QString& field, int column) {
    if (QComboBox* box = boxOf(field)) box->setCurrentIndex(column + 1);
}

// Ignores case in the field name and returns null when no target matches, so callers must check
// the result.
QComboBox* MappingDialog::boxOf(const QString& field) const {
    for (int i = 0; i < m_targets.size(); ++i)
        if (m_targets[i].field.compare(field, Qt::CaseInsensitive) == 0) return m_boxes[i];
    return nullptr;
}

// Overrides QDialog::accept, which the button box reaches through the virtual call. With nothing
// mapped, each row would be appended with no value from the file, so the dialog stays open
// instead.
void MappingDialog::accept() {
    if (mapping().isEmpty()) {
        platform::MessageService::instance().warning(
            QStringLiteral("详细：没有任何列对应到表格的字段，请至少选择一列。"), kCaption);
        return;
    }
    QDialog::accept();
}

// Lists the refused rows with the reason right after the row number, where it is visible without
// scrolling; the saved table puts it last instead.
ReportDialog::ReportDialog(const ImportReport& report, QWidget* parent) : QDialog(parent), m_report(report) {
    setObjectName(QStringLiteral("ImportReportDialog"));
    setWindowTitle(QStringLiteral("Excel导入 - 未导入的行"));
    auto* layout = new QVBoxLayout(this);
    // summary() reads m_report, which the initializer list has already set.
    m_summary = new QLabel(summary(), this);
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("refusedRows"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(24);
    QStringList titles{QStringLiteral("行号"), QStringLiteral("错误原因")};
    titles << report.headers;
    m_table->setColumnCount(int(titles.size()));
    m_table->setHorizontalHeaderLabels(titles);
    m_table->setRowCount(int(report.refused.size()));
    for (int r = 0; r < report.refused.size(); ++r) {
        const RefusedRow& row = report.refused[r];
        m_table->setItem(r, 0, new QTableWidgetItem(QString::number(row.sourceRow)));
        auto* reason = new QTableWidgetItem(row.reason);
        reason->setForeground(QColor(180, 0, 0));
        m_table->setItem(r, 1, reason);
        // The row number and the reason take the first two columns, so file column c goes to c +
        // 2. Cells missing from a short row show as empty.
        for (int c = 0; c < report.headers.size(); ++c)
            m_table->setItem(r, c + 2, new QTableWidgetItem(cellText(row.cells.value(c))));
    }
    m_table->resizeColumnsToContents();
    // One long reason would otherwise push the file's own columns out of view.
    if (m_table->columnWidth(1) > 420) m_table->setColumnWidth(1, 420);
    layout->addWidget(m_table, 1);

    auto* buttons = new QDialogButtonBox(this);
    auto* save = buttons->addButton(QStringLiteral("保存为表格(&S)…"), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("saveButton"));
    // With no refused rows there would be nothing but titles to write.
    save->setEnabled(!report.refused.isEmpty());
    buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    connect(save, &QPushButton::clicked, this, &ReportDialog::saveClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(860, 460);
}

// Builds the text from the report's counts, for example 100 read, 97 imported and 3 refused, and
// adds sentences only where they apply. It always ends with the reminder that imported rows are
// not yet saved.
QString ReportDialog::summary() const {
    QString text = QStringLiteral("文件“%1”：读取%2行，导入%3行，%4行未导入。")
                       .arg(fileLabel(m_report.fileName))
                       .arg(m_report.read)
                       .arg(m_report.imported)
                       .arg(m_report.refused.size());
    // cancelledBeforeRow is the file's row number of the first row that was not tried, not a count
    // of rows.
    if (m_report.cancelled) text += QStringLiteral("导入已取消，第%1行起没有读入。").arg(m_report.cancelledBeforeRow);
    if (!m_report.refused.isEmpty())
        text += QStringLiteral("可把未导入的行保存为表格，改正后再导入（“错误原因”列不会被导入）。");
    text += QStringLiteral("导入的行尚未保存，请核对后保存。");
    return text;
}

// Writes the refused rows to the given path without asking for one. On failure it shows the error
// itself and returns false, so the caller need not report it again.
bool ReportDialog::saveTo(const QString& path) {
    QString error;
    if (!gridexport::exportTable(reportTable(m_report), path, &error)) {
        platform::MessageService::instance().warning(QStringLiteral("详细：") + error, kCaption);
        return false;
    }
    return true;
}

void ReportDialog::saveClicked() {
    const QFileInfo source(m_report.fileName);
    // Suggests a name beside the source file: 客户.xlsx leads to 客户_未导入.xlsx. Only the last
    // extension is dropped, so a.b.csv gives a.b_未导入.xlsx.
    const QString suggested = source.dir().filePath(source.completeBaseName() + QStringLiteral("_未导入.xlsx"));
    QString selected;
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存未导入的行"), suggested,
                                                gridexport::fileFilter(), &selected);
    // An empty path means the user closed the file dialog without choosing.
    if (path.isEmpty()) return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Any ending other than xlsx or csv is kept as part of the name and the one from the selected
    // filter is added: "rows.v2" with the csv filter becomes "rows.v2.csv".
    if (suffix != QLatin1String("xlsx") && suffix != QLatin1String("csv"))
        path += selected.contains(QLatin1String("*.csv")) ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    // The success message appears only if the write worked; saveTo() has already shown a warning
    // otherwise.
    if (saveTo(path))
        platform::MessageService::instance().information(QStringLiteral("详细：未导入的%1行已保存到“%2”。")
                                                             .arg(m_report.refused.size())
                                                             .arg(QDir::toNativeSeparators(path)),
                                                         kCaption);
}

}  // namespace importexcel
