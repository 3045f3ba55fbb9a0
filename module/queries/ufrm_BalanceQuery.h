#pragma once
// 结算查询, the settlement query workbench. Built so far: the detail tab (明细查询): the detail
// query by date or by bill codes with its filters, the grid with its audit colours and the
// audit columns the login may edit, the type totals, audit all / cancel and the audit save.
// It is the worked example of the form framework; the other tabs join it later.

#include "balance_queries_export.h"

#include "uformservices.h"
#include "ufrm_BasicBoot.h"

#include <QDateTime>

class QCheckBox;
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
}

class BALANCE_QUERIES_EXPORT Tfrm_BalanceQuery : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("结算查询");
    static inline const QString All = QStringLiteral("全部");

    explicit Tfrm_BalanceQuery(QWidget* parent = nullptr);
    ~Tfrm_BalanceQuery() override;

    platform::ClientDataSet* cdsDetail = nullptr;  // what the grid shows and edits
    platform::ClientDataSet* cds_temp = nullptr;   // the audit columns; the only one applied
    platform::ClientDataSet* cdsSiteCenter = nullptr;
    platform::ClientDataSet* cdsFinaceCenter = nullptr;

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QFrame* Panel3 = nullptr;
    TWorkPanel* WorkPanel2 = nullptr;
    TInputList* InputList1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;  // 结算/上传日期
    QRadioButton* RadioButton2 = nullptr;  // 账单日期
    platform::DBDateTimeEditEh* DBDateTimeEditEh1 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh2 = nullptr;
    QPushButton* Button5 = nullptr;  // 审核全部
    QPushButton* Button6 = nullptr;  // 审核取消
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
    TTypeTotals* TypeTotals = nullptr;  // StatusBar1, StatusBar3, StatusBar2

    LoginContext Login;
    QString SuperiorFinanceCenter;
    QDateTime BatchAuditTime;  // set only while 审核全部 runs
    bool OnAccountServer = false;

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

    // The statements of a query as the form would send them now.
    QString DetailQueryText(bool audit) const;
    QString BillQueryText(const QString& inList, bool audit) const;

private:
    void buildLayout();
    void moveToAccountServer();
    void AuditAll(bool audit);
};
