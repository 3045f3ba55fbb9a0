#pragma once
// The frame every list is shown in: the grid DataViewGrid over the data source DS, the
// hidden description panel Panel1 and the printer DataViewPrint. On first show it restores
// the column layout from Balance.ini, puts the record count in the footer of the first
// visible field column and makes every title sortable; when destroyed it saves the layout.

#include "balance_framework_export.h"

#include <QWidget>

class QLabel;

namespace platform {
class DataSource;
class DBGridEh;
class DBGridPrinter;
class IniStorage;
class ClientDataSet;
}  // namespace platform

class BALANCE_FRAMEWORK_EXPORT TDataView : public QWidget {
    Q_OBJECT
public:
    static inline const QString RecordCountCaption = QStringLiteral("记录数");

    explicit TDataView(QWidget* parent = nullptr, const QString& name = QString());
    ~TDataView() override;

    QLabel* Panel1 = nullptr;
    platform::DBGridEh* DataViewGrid = nullptr;
    platform::DataSource* DS = nullptr;
    platform::DBGridPrinter* DataViewPrint = nullptr;

    void SetDataSet(platform::ClientDataSet* dataSet);
    platform::ClientDataSet* DataSet() const;

    // The data source's state-change handler: the grid is disabled while its record is
    // edited. Forms that install their own handler on DS call this one from it.
    void DSStateChange();
    // Title click: clears the multi-row selection (the grid has sorted already).
    void DataViewGridTitleBtnClick(int column);

    // "frm_OpenAccount.DataView1.DataViewGrid.": names of the grid's owners up to the first
    // without a name, each followed by ".".
    QString LayoutSection() const;
    void SetLayoutStorage(platform::IniStorage* ini) { m_ini = ini; }  // null: BalanceIni()
    void RestoreLayout();
    // False when the file could not be written (the form closes regardless).
    bool SaveLayout();
    // 导出: the grid as the clerk sees it (columns in display order, titles, display formats,
    // footers), as csv when the file ends in ".csv" and as xlsx otherwise; false with the
    // reason in *error.
    bool ExportTo(const QString& file, QString* error) const;
    // 导出 through a save dialog (xlsx or csv as the clerk picks), the outcome shown under
    // `caption`; false when cancelled or failed.
    bool Export(const QString& caption) const;
    // The window-created steps: restore, record-count footer, title buttons. Once.
    void Prepare();
    bool Prepared() const { return m_prepared; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    platform::IniStorage* storage() const;
    bool m_prepared = false;
    QString m_section;
    platform::IniStorage* m_ini = nullptr;
};
