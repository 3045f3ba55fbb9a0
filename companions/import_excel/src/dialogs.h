#pragma once
// The mapping dialog (preview of the first rows, a header chosen for each field) and the
// report of refused rows (with 保存为表格).

#include <importexcel/importexcel.h>

#include <QDialog>

class QComboBox;
class QLabel;
class QTableWidget;

namespace importexcel {

class IMPORTEXCEL_EXPORT MappingDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int PreviewRows = 20;
    MappingDialog(const SheetData& sheet, const QList<TargetField>& targets, const ColumnMapping& guess,
                  QWidget* parent = nullptr);
    ColumnMapping mapping() const;
    // Picks a header (-1: not imported) for a field, as the clerk would in its box.
    void choose(const QString& field, int column);
    QComboBox* boxOf(const QString& field) const;
    QTableWidget* preview() const { return m_preview; }

    void accept() override;

private:
    void markPreview();
    QList<TargetField> m_targets;
    QList<QComboBox*> m_boxes;
    QTableWidget* m_preview = nullptr;
    int m_columns = 0;
};

class IMPORTEXCEL_EXPORT ReportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReportDialog(const ImportReport& report, QWidget* parent = nullptr);
    QString summary() const;
    QTableWidget* table() const { return m_table; }
    // Writes the refused rows (xlsx or csv by suffix); false with a message shown on failure.
    bool saveTo(const QString& path);

private:
    void saveClicked();
    ImportReport m_report;
    QLabel* m_summary = nullptr;
    QTableWidget* m_table = nullptr;
};

}  // namespace importexcel
