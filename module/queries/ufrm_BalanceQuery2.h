#pragma once
// 分拨中心结算查询: a distribution center's view of the sites under it, on three tabs of the
// workbench's design: the accounts (余额查询), the details at the finance center with their audit
// marks (明细查询) and the sums per center, site and type (统计数据). Everything is read on the
// host connection; the only write is the audit marks and remark, saved through cds_temp.

#include "balance_queries_export.h"

#include "uformservices.h"
#include "ufrm_BasicBoot.h"

#include <QDateTime>

class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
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

class BALANCE_QUERIES_EXPORT Tfrm_BalanceQuery2 : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("分拨中心结算查询");

    explicit Tfrm_BalanceQuery2(QWidget* parent = nullptr);
    ~Tfrm_BalanceQuery2() override;

    platform::ClientDataSet* cdsAccount = nullptr;
    platform::ClientDataSet* cdsDetail = nullptr;
    platform::ClientDataSet* cds_temp = nullptr;  // the audit columns; the only one applied
    platform::ClientDataSet* cdsAuditingDetail = nullptr;
    platform::ClientDataSet* cdsSum = nullptr;
    platform::ClientDataSet* cdsSumDetail = nullptr;

    QTabWidget* PageControl1 = nullptr;

    // 余额查询
    QWidget* TabSheet1 = nullptr;
    TWorkPanel* WorkPanel1 = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh7 = nullptr;  // 结算中心
    platform::DBLookupComboboxEh* DBLookupComboboxEh8 = nullptr;  // 所属中心
    QPushButton* Button3 = nullptr;                               // 查询 (hidden)
    TDataView* DataView1 = nullptr;

    // 明细查询
    QWidget* TabSheet2 = nullptr;
    QTabWidget* PageControl3 = nullptr;
    QWidget* TabSheet6 = nullptr;
    QWidget* TabSheet7 = nullptr;  // 审核结算明细
    QFrame* Panel3 = nullptr;
    TWorkPanel* WorkPanel2 = nullptr;
    TInputList* InputList1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;  // 结算/上传日期
    QRadioButton* RadioButton2 = nullptr;  // 扫描时间
    QRadioButton* rb1 = nullptr;           // 账单日期
    platform::DBDateTimeEditEh* DBDateTimeEditEh1 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh2 = nullptr;
    QPushButton* Button5 = nullptr;                               // 审核全部
    QPushButton* Button6 = nullptr;                               // 审核取消
    platform::DBLookupComboboxEh* DBLookupComboboxEh3 = nullptr;  // 结算中心
    platform::DBLookupComboboxEh* DBLookupComboboxEh1 = nullptr;  // 开户网点
    platform::DBComboBoxEh* cbbSumNameDetail = nullptr;           // 结算类型大类
    platform::DBComboBoxEh* DBComboBoxEh1 = nullptr;              // 结算类型
    platform::DBComboBoxEh* DBComboBoxEh2 = nullptr;              // 来源
    platform::DBLookupComboboxEh* DBLookupComboboxEh2 = nullptr;  // 转帐网点
    QLineEdit* Edit1 = nullptr;                                   // 姓名
    QComboBox* ComboBox1 = nullptr;                               // 中心审核
    QComboBox* ComboBox2 = nullptr;                               // 站点审核
    QPushButton* Button1 = nullptr;                               // 查询 (hidden)
    QPushButton* Button4 = nullptr;                               // 保存 (hidden)
    TDataView* DataView2 = nullptr;
    TDataView* DataView5 = nullptr;
    TTypeTotals* TypeTotals = nullptr;

    // 统计数据
    QWidget* TabSheet3 = nullptr;
    QTabWidget* PageControl2 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QWidget* TabSheet5 = nullptr;
    TWorkPanel* WorkPanel3 = nullptr;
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

    LoginContext Login;
    QString FinanceCenter;
    QDateTime BatchAuditTime;  // set only while 审核全部 runs
    QString LastAuditedListing;
    QString LastAuditedSite;
    QString SummaryFilter, SummaryDrillKey;

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click() { AuditAll(true); }
    void Button6Click() { AuditAll(false); }
    void cbbSumNameDetailChange();
    void cbbSumNameChange();
    void cdsDetailAfterOpen();
    bool cdsDetailBeforePost();
    void cdsDetailAfterScroll();
    void DataView1DataViewGridGetCellParams(platform::DBGridCellParams& params);
    void DataView2DataViewGridGetCellParams(platform::DBGridCellParams& params);
    void DataView2DataViewGridDblClick();
    void DataView3DataViewGridDblClick();
    void TabSheet5Show();

    // The statements of a query as the form would send them now.
    QString BalanceQueryText(bool initial) const;
    QString DetailQueryText(bool audit) const;
    QString BillQueryText(const QString& inList, bool audit) const;
    QString StatisticsQueryText();  // also keeps the summary filter
    QString SumDetailQueryText() const;

private:
    void buildBalanceTab();
    void buildDetailTab();
    void buildStatisticsTab();
    void AuditAll(bool audit);
};
