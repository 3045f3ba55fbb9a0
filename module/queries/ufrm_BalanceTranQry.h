#pragma once
// 转入转出查询: the workbench's detail page alone, aimed at transfer details, with each detail's
// confirmation shown and filterable (确认状态). Reads on the host connection; writes only the
// audit marks and remark, through cds_temp.

#include "balance_queries_export.h"

#include "uformservices.h"
#include "ufrm_BasicBoot.h"

#include <QDateTime>

class QFrame;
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

class BALANCE_QUERIES_EXPORT Tfrm_BalanceTranQry : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("转入转出查询");

    explicit Tfrm_BalanceTranQry(QWidget* parent = nullptr);
    ~Tfrm_BalanceTranQry() override;

    platform::ClientDataSet* cdsDetail = nullptr;
    platform::ClientDataSet* cds_temp = nullptr;  // confirmation and audit columns; the only one applied
    platform::ClientDataSet* cdsAuditingDetail = nullptr;
    platform::ClientDataSet* cdsSiteCenter = nullptr;
    platform::ClientDataSet* cdsFinaceCenter = nullptr;

    QTabWidget* PageControl1 = nullptr;  // its tab headers hidden
    QWidget* TabSheet2 = nullptr;
    QTabWidget* PageControl3 = nullptr;
    QWidget* TabSheet6 = nullptr;
    QWidget* TabSheet7 = nullptr;  // 审核结算明细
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
    platform::DBLookupComboboxEh* DBLookupComboboxEh2 = nullptr;  // 转帐网点
    platform::DBLookupComboboxEh* DBLookupComboboxEh9 = nullptr;  // 所属中心
    platform::DBComboBoxEh* dbcb_Confirm = nullptr;               // 确认状态
    QPushButton* Button1 = nullptr;                               // 查询 (hidden)
    QPushButton* Button4 = nullptr;                               // 保存 (hidden)
    TDataView* DataView2 = nullptr;
    TDataView* DataView5 = nullptr;
    TTypeTotals* TypeTotals = nullptr;

    LoginContext Login;
    QString SuperiorFinanceCenter;
    QDateTime BatchAuditTime;  // set only while 审核全部 runs
    QString LastAuditedListing;
    QString LastAuditedSite;

    void FormCreate();
    void Button1Click();
    void Button4Click();
    void Button5Click() { AuditAll(true); }
    void Button6Click() { AuditAll(false); }
    void cbbSumNameDetailChange();
    void cdsDetailAfterOpen();
    bool cdsDetailBeforePost();
    void cdsDetailAfterScroll();
    void DataView2DataViewGridGetCellParams(platform::DBGridCellParams& params);
    void DataView2DataViewGridDblClick();

    QString DetailQueryText(bool audit) const;
    QString BillQueryText(const QString& inList, bool audit) const;

private:
    void buildLayout();
    void AuditAll(bool audit);
};
