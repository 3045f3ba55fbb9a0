#pragma once
// 结算查询, the settlement query workbench: balances now, at a monthly snapshot or at any past
// time (余额查询); the details with their audit marks (明细查询) and the arrival scans behind an
// audit-fee detail; sums per center, site and type (统计数据); and each site's reconciliation
// day from 08:00:00 to 07:59:59 with one column per type group (每日对账查询).
// The form only reads, except the audit marks and remark of details, saved through cds_temp.

#include "balance_queries_export.h"

#include "uformservices.h"
#include "ufrm_BasicBoot.h"

#include <QDateTime>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TBalanceTrend;
class TDailyChart;
class TDataView;
class TInputList;
class TTypeTotals;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DBComboBoxEh;
class DBDateTimeEditEh;
class DBLookupComboboxEh;
struct DBGridCellParams;
}  // namespace platform

class BALANCE_QUERIES_EXPORT Tfrm_BalanceQuery : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("结算查询");
    static inline const QString All = QStringLiteral("全部");
    static inline const QString OtherFee = QStringLiteral("其它|其它费");
    static inline const QString DayTotal = QStringLiteral("小计");

    explicit Tfrm_BalanceQuery(QWidget* parent = nullptr);
    ~Tfrm_BalanceQuery() override;

    platform::ClientDataSet* cdsAccount = nullptr;  // always on the account server
    platform::ClientDataSet* cdsDetail = nullptr;   // what the grid shows and edits
    platform::ClientDataSet* cds_temp = nullptr;    // the audit columns; the only one applied
    platform::ClientDataSet* cdsAuditingDetail = nullptr;
    platform::ClientDataSet* cdsSiteCenter = nullptr;
    platform::ClientDataSet* cdsFinaceCenter = nullptr;
    platform::ClientDataSet* cdsCenter = nullptr;
    platform::ClientDataSet* cdsSum = nullptr;
    platform::ClientDataSet* cdsSumDetail = nullptr;
    platform::ClientDataSet* cdsSum1 = nullptr;
    platform::ClientDataSet* cds = nullptr;

    QTabWidget* PageControl1 = nullptr;

    // 余额查询
    QWidget* TabSheet1 = nullptr;
    TWorkPanel* WorkPanel1 = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh7 = nullptr;   // 结算中心
    platform::DBLookupComboboxEh* DBLookupComboboxEh8 = nullptr;   // 所属中心
    platform::DBLookupComboboxEh* DBLookupComboboxEh10 = nullptr;  // 开户网点
    platform::DBComboBoxEh* dbc1 = nullptr;                        // 启用状态
    QCheckBox* CheckBox1 = nullptr;                                // 余额低于关闭金额
    QCheckBox* CBox_Balance = nullptr;                             // 当前时间余额
    platform::DBDateTimeEditEh* DBDateTimeEditEh7 = nullptr;
    QPushButton* Button3 = nullptr;  // 查询 (hidden)
    TDataView* DataView1 = nullptr;

    // 明细查询
    QWidget* TabSheet2 = nullptr;
    QTabWidget* PageControl3 = nullptr;
    QWidget* TabSheet6 = nullptr;
    QWidget* TabSheet7 = nullptr;  // 审核结算明细, its tab hidden
    QFrame* Panel3 = nullptr;
    TWorkPanel* WorkPanel2 = nullptr;
    TInputList* InputList1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;  // 结算/上传日期
    QRadioButton* RadioButton2 = nullptr;  // 账单日期
    platform::DBDateTimeEditEh* DBDateTimeEditEh1 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh2 = nullptr;
    QPushButton* Button5 = nullptr;                               // 审核全部
    QPushButton* Button6 = nullptr;                               // 审核取消
    platform::DBLookupComboboxEh* DBLookupComboboxEh3 = nullptr;  // 结算中心
    platform::DBLookupComboboxEh* DBLookupComboboxEh1 = nullptr;  // 开户网点
    platform::DBComboBoxEh* cbbSumNameDetail = nullptr;           // 结算类型大类
    platform::DBComboBoxEh* DBComboBoxEh1 = nullptr;              // 结算类型
    QComboBox* ComboBox1 = nullptr;                               // 中心审核
    QLineEdit* Edit1 = nullptr;                                   // 姓名
    QComboBox* ComboBox2 = nullptr;                               // 站点审核
    platform::DBLookupComboboxEh* DBLookupComboboxEh9 = nullptr;  // 所属中心
    platform::DBComboBoxEh* DBComboBoxEh2 = nullptr;              // 来源
    platform::DBLookupComboboxEh* DBLookupComboboxEh2 = nullptr;  // 转帐网点 (hidden)
    QCheckBox* CheckBox2 = nullptr;                               // 已删除站点
    QPushButton* Button1 = nullptr;                               // 查询 (hidden)
    QPushButton* Button4 = nullptr;                               // 保存 (hidden)
    TDataView* DataView2 = nullptr;
    TDataView* DataView5 = nullptr;
    TTypeTotals* TypeTotals = nullptr;  // StatusBar1, StatusBar3, StatusBar2

    // 统计数据
    QWidget* TabSheet3 = nullptr;
    QTabWidget* PageControl2 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QWidget* TabSheet5 = nullptr;
    TWorkPanel* WorkPanel3 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh3 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh4 = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh4 = nullptr;  // 结算中心
    platform::DBLookupComboboxEh* DBLookupComboboxEh5 = nullptr;  // 开户网点
    platform::DBComboBoxEh* cbbSumName = nullptr;                 // 结算类型大类
    platform::DBComboBoxEh* DBComboBoxEh3 = nullptr;              // 结算类型
    platform::DBLookupComboboxEh* DBLookupComboboxEh6 = nullptr;  // 转帐网点
    platform::DBComboBoxEh* DBComboBoxEh4 = nullptr;              // 来源
    QPushButton* Button2 = nullptr;                               // 查询 (hidden)
    TDataView* DataView3 = nullptr;
    TDataView* DataView4 = nullptr;

    // 每日对账查询
    QWidget* TabSheet8 = nullptr;
    QTabWidget* PageControl4 = nullptr;
    QWidget* TabSheet9 = nullptr;
    QWidget* TabSheet10 = nullptr;
    TWorkPanel* WorkPanel4 = nullptr;
    QRadioButton* RadioButton5 = nullptr;
    QRadioButton* RadioButton6 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh5 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh6 = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh11 = nullptr;  // 结算中心
    platform::DBLookupComboboxEh* DBLookupComboboxEh12 = nullptr;  // 开户网点
    platform::DBLookupComboboxEh* DBLookupComboboxEh13 = nullptr;  // 所属中心
    QPlainTextEdit* mem1 = nullptr;                                // the last reconciliation text
    QPushButton* Button7 = nullptr;                                // 查询 (hidden)
    TDataView* DataView6 = nullptr;
    TDataView* DataView7 = nullptr;

    LoginContext Login;
    QString SuperiorFinanceCenter;
    QDateTime BatchAuditTime;  // set only while 审核全部 runs
    QString LastAuditedListing;
    QString LastAuditedSite;  // one audit run books every station under one listing code
    bool OnAccountServer = false;

    // The reconciliation pieces, built once per form from the type table.
    QStringList GroupNames;
    QStringList GroupTypeLists;
    QString GroupSumsText, OtherFeeText, SiteColumnsText, AllGroupTypes, ResultColumnsText;

    // Statistics and reconciliation state of the last query.
    QString SummaryFilter, SummaryHint, SummaryDrillKey;
    QString DailyCenter, DailyDateColumn, DailyHint, DailyFilter, DailyDrillFilter, DailyDrillKey;
    bool SumOnAccountServer = false, DailyOnAccountServer = false;

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click() { AuditAll(true); }
    void Button6Click() { AuditAll(false); }
    void Button7Click();
    void cbbSumNameDetailChange();
    void cbbSumNameChange();
    void cdsDetailAfterOpen();
    bool cdsDetailBeforePost();
    void cdsDetailAfterScroll();
    void DataView1DataViewGridGetCellParams(platform::DBGridCellParams& params);
    void DataView2DataViewGridGetCellParams(platform::DBGridCellParams& params);
    void DataView2DataViewGridDblClick();
    void DataView3DataViewGridDblClick();
    void DataView6DataViewGridDblClick();
    void TabSheet5Show();
    void TabSheet10Show();
    // 余额走势 of the balance grid's current account; the chart window stays open beside the form.
    void ShowBalanceTrend();
    TBalanceTrend* BalanceTrend = nullptr;
    // 对账图表 of the day of the reconciliation grid's current row.
    void ShowDailyChart();
    TDailyChart* DailyChart = nullptr;

    // The statements of a query as the form would send them now.
    QString BalanceQueryText(bool initial) const;
    QString DetailQueryText(bool audit) const;
    QString BillQueryText(const QString& inList, bool audit) const;
    QString StatisticsQueryText();  // also keeps the summary filter and hint
    QString DailyQueryText();       // also keeps the reconciliation filters
    // The field of the reconciliation grid's selected column.
    QString DailySelectedField() const;

private:
    void buildLayout();
    void buildBalanceTab();
    void buildDetailTab();
    void buildStatisticsTab();
    void buildDailyTab();
    void BuildDailyPivotSql();
    void FormatDailyGrid();
    void moveToAccountServer();
    void AuditAll(bool audit);
};
