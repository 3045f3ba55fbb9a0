#pragma once
// 帐户管理: the accounts sites hold at the login center. Open accounts one by one or in a
// batch from the site tree, enable them, set their warning and closing amounts, and look at
// the accounts a chosen site keeps as a center. Balances are never written here: new
// accounts start at zero and the ledger moves them.

#include "balance_accounts_export.h"

#include "ufrm_BasicBoot.h"
#include "uformservices.h"

#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class TDataView;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DBCheckBoxEh;
class DBComboBoxEh;
class DBLookupComboboxEh;
class DBNumberEditEh;
class DataSource;
struct DBGridCellParams;
}  // namespace platform

class BALANCE_ACCOUNTS_EXPORT Tfrm_OpenAccount : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("帐户管理");
    static inline const QString DuplicateSite = QStringLiteral("详细：此开户站点已存在！");
    static inline const QString OwnSiteRefused = QStringLiteral("详细：自己不能给自己或自己所属网点开户！");
    static inline const QString NoSiteGiven = QStringLiteral("详细：请选择开户网点！");
    static inline const QString ReadOnlySite = QStringLiteral("详细：本站点不能进行开户操作！");
    static inline const QString AllAreas = QStringLiteral("全部");

    explicit Tfrm_OpenAccount(QWidget* parent = nullptr);
    ~Tfrm_OpenAccount() override;

    // Data sets.
    platform::ClientDataSet* cds = nullptr;
    platform::ClientDataSet* Compare = nullptr;
    platform::ClientDataSet* cdsAccount = nullptr;
    platform::ClientDataSet* loginSiteOwner = nullptr;
    platform::DataSource* DataSource1 = nullptr;  // the boxes' source: cds

    // Top panel.
    QFrame* Panel2 = nullptr;
    TWorkPanel* WorkPanel1 = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh3 = nullptr;  // 开户网点
    platform::DBCheckBoxEh* DBCheckBoxEh1 = nullptr;              // 启用此开户站点
    platform::DBNumberEditEh* DBNumberEditEh2 = nullptr;          // 警戒金额
    platform::DBNumberEditEh* DBNumberEditEh1 = nullptr;          // 关闭金额
    QPushButton* Button2 = nullptr;                               // 批量开户
    QPushButton* Button3 = nullptr;                               // 批量启用
    platform::DBComboBoxEh* DBComboBoxEh2 = nullptr;              // 选择片区
    platform::DBLookupComboboxEh* DBLookupComboboxEh8 = nullptr;  // 所属中心
    QPushButton* Button1 = nullptr;                               // 保存 (hidden)
    QPushButton* Button4 = nullptr;                               // 查询 (hidden)

    // Pages.
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    TDataView* DataView1 = nullptr;
    TDataView* DataView2 = nullptr;

    LoginContext Login;  // read at creation
    bool WasNotNotice = false;

    // Handlers.
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void DBLookupComboboxEh3Exit();
    void DataView1DSStateChange();
    bool DataView1DataViewGridKeyDown(QKeyEvent* event);
    void DataView1DataViewGridGetCellParams(platform::DBGridCellParams& params);
    void DataView1DataViewGridDblClick();
    void cdsAfterOpen();
    void cdsAfterInsert();
    bool cdsBeforeEdit();
    bool cdsBeforePost();
    void cdsAfterPost();
    void cdsAfterScroll();

    // The drill-down text of the second page for a site.
    static QString SubAccountQuery(const QString& site);
    QString ListQuery() const;

protected:
    bool FormKeyDown(QKeyEvent* event) override;

private:
    void buildLayout();
    void setBoxesReadOnly(bool siteBox, bool others);
};
