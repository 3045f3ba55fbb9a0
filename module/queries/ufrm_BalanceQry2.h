#pragma once
// 结算汇总帐单, the summary bill: the bill of several areas at once read from the daily sums
// (TAB_BALANCE_SUM) instead of the details, with the opening balance of each account. The area
// list is kept in WindowsIni/AreaName.ini beside the host program; the period steps backwards
// and forwards. Only reads, apart from its settings file.

#include "balance_queries_export.h"

#include "ubillcommon.h"
#include "ufrm_BasicBoot.h"

#include <QString>

#include <memory>

class QCheckBox;
class QPushButton;
class QTabWidget;
class TDataView;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DBComboBoxEh;
class DBDateTimeEditEh;
class DBLookupComboboxEh;
class DBMemoEh;
class IniStorage;
struct DBGridCellParams;
}  // namespace platform

// Where the area list lives: the host program's folder unless a test points elsewhere.
BALANCE_QUERIES_EXPORT QString AreaNameIniPath();
BALANCE_QUERIES_EXPORT void SetAreaNameIniFolder(const QString& folder);

class BALANCE_QUERIES_EXPORT Tfrm_BalanceQry2 : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("结算汇总帐单");
    static inline const QString AreaSection = QStringLiteral("查询片区");
    static inline const QString AreaKey = QStringLiteral("AreaName");

    explicit Tfrm_BalanceQry2(QWidget* parent = nullptr);
    ~Tfrm_BalanceQry2() override;

    platform::ClientDataSet* cdsSum = nullptr;
    platform::ClientDataSet* cds = nullptr;

    TWorkPanel* WorkPanel1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;  // 按天查询汇总数据
    QPushButton* SpeedButton1 = nullptr;
    QPushButton* SpeedButton2 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh3 = nullptr;      // start date
    platform::DBDateTimeEditEh* DBDateTimeEditEh1 = nullptr;      // start time
    platform::DBDateTimeEditEh* DBDateTimeEditEh4 = nullptr;      // end date
    platform::DBDateTimeEditEh* DBDateTimeEditEh2 = nullptr;      // end time
    platform::DBLookupComboboxEh* DBLookupComboboxEh4 = nullptr;  // 结算中心
    platform::DBLookupComboboxEh* DBLookupComboboxEh5 = nullptr;  // 开户站点
    QCheckBox* CheckBox1 = nullptr;                               // 自动汇总标识
    platform::DBComboBoxEh* DBComboBoxEh4 = nullptr;              // 片区名称
    platform::DBMemoEh* DBMemo1 = nullptr;                        // the area list
    QPushButton* Button2 = nullptr;                               // 清空片区
    QPushButton* Button4 = nullptr;                               // 保存当前片区
    QPushButton* Button1 = nullptr;                               // 查询 (hidden)
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    TDataView* DataView1 = nullptr;
    TDataView* DataView4 = nullptr;

    QString LoginSite;
    QString BillCenter;  // C of the last query
    QString BillFilter;  // W of the last query
    QString DrillKey;
    bool FormatFlag = false;
    bills::GroupColumns Groups;
    std::unique_ptr<platform::IniStorage> AreaIni;

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button4Click();
    void CheckBox2Click();
    void DBComboBoxEh4Change();
    void DBDateTimeEditEh3Change();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void TabSheet2Show();
    void DataView1DataViewGridGetCellParams(platform::DBGridCellParams& params);
    void DataView1DataViewGridDblClick();

    QString Center() const;
    QString StartText() const;
    QString EndText() const;
    QString QueryText();  // also keeps the center and the filter
    QString DrillText(const QString& field) const;
    QString SelectedField() const;

private:
    void buildLayout();
    void BuildSummaryPivotSql();
    void FormatBill();
    bool ByDayTooEarly() const;
};
