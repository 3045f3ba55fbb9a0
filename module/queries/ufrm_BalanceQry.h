#pragma once
// 结算账单, the group-column bill: for one center and up to 32 days, every account at the center
// with its balance before and after the period, one column per settlement-type group, the
// receivable, the received and the accumulated debt; optionally the batch over all sites of a
// finance center. A double click on a group cell lists the details behind it. Only reads.

#include "balance_queries_export.h"

#include "ubillcommon.h"
#include "ufrm_BasicBoot.h"

#include <QString>

class QCheckBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TDataView;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DBComboBoxEh;
class DBDateTimeEditEh;
class DBLookupComboboxEh;
struct DBGridCellParams;
}  // namespace platform

class BALANCE_QUERIES_EXPORT Tfrm_BalanceQry : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("结算账单");

    explicit Tfrm_BalanceQry(QWidget* parent = nullptr);
    ~Tfrm_BalanceQry() override;

    platform::ClientDataSet* cdsSum = nullptr;      // the bill rows
    platform::ClientDataSet* cds = nullptr;         // the details behind a cell
    platform::ClientDataSet* cdsSite = nullptr;     // the batch's sites
    platform::ClientDataSet* cdsDayData = nullptr;  // one site's bill in the batch
    platform::ClientDataSet* cdsCenter = nullptr;   // centers for 所属中心

    TWorkPanel* WorkPanel1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;  // 结算/上传日期
    QRadioButton* RadioButton2 = nullptr;  // 账单日期
    platform::DBDateTimeEditEh* DBDateTimeEditEh3 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh4 = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh4 = nullptr;  // 结算中心
    platform::DBLookupComboboxEh* DBLookupComboboxEh5 = nullptr;  // 开户站点
    platform::DBComboBoxEh* DBComboBoxEh4 = nullptr;              // 片区名称
    platform::DBLookupComboboxEh* DBLookupComboboxEh1 = nullptr;  // 所属中心
    platform::DBComboBoxEh* DBComboBoxEh1 = nullptr;              // 区域名称
    QCheckBox* chkBatCh = nullptr;                                // 批量汇总
    QPushButton* Button1 = nullptr;                               // 查询 (hidden)
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    TDataView* DataView1 = nullptr;
    TDataView* DataView4 = nullptr;
    QProgressBar* prgBar = nullptr;
    QPlainTextEdit* mem1 = nullptr;

    QString LoginSite;
    QString BillCenter;   // C of the last query
    QString DrillFilter;  // the kept filter of the last query
    QString DrillIndex, DrillDate;
    QString DrillKey;
    bills::GroupColumns Groups;

    void FormCreate();
    void Button1Click();
    void TabSheet2Show();
    void DataView1DataViewGridGetCellParams(platform::DBGridCellParams& params);
    void DataView1DataViewGridDblClick();

    // The statements as the form would send them now.
    QString SingleBillText();
    QString BatchSitesText() const;
    QString BatchSiteText(const QString& center, const QString& site);
    QString DrillText(const QString& field) const;
    QString SelectedField() const;

private:
    void buildLayout();
    void BuildBillPivotSql();
    void QuerySingleBill();
    void QueryBatch();
    void LoadBatchSites();
    void FormatBill();
    void UpdateHeader();
    bool Validate();
};
