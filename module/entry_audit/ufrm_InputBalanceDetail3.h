#pragma once
// 结算充值录入(站点): recharge entry made by a site holding the exchange right, for the sites
// with that right at its superior finance center.

#include "balance_entry_audit_export.h"

#include "uentrydetail.h"
#include "ufrm_BasicBoot.h"

#include <platform/datapacket.h>

#include <QString>

class QFrame;
class QKeyEvent;
class QPushButton;
class TDataView;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DataSource;
class DBComboBoxEh;
class DBEditEh;
class DBLookupComboboxEh;
class DBMemoEh;
class DBNumberEditEh;
}  // namespace platform

class BALANCE_ENTRY_AUDIT_EXPORT Tfrm_InputBalanceDetail3 : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString NoExchangeRight =
        QStringLiteral("详细：对不起，本网点没有权限给自身充值，请先开通权限!");
    static inline const QString FormCaption = QStringLiteral("结算充值录入(站点)");

    explicit Tfrm_InputBalanceDetail3(QWidget* parent = nullptr);
    ~Tfrm_InputBalanceDetail3() override;

    platform::ClientDataSet* cds = nullptr;
    platform::ClientDataSet* cdsAccount = nullptr;
    platform::ClientDataSet* ErrsCds = nullptr;
    platform::DataSource* ds_cdsAccount = nullptr;

    QFrame* Panel1 = nullptr;
    TWorkPanel* WorkPanel1 = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh3 = nullptr;  // 开户站点
    platform::DBComboBoxEh* DBComboBoxEh1 = nullptr;              // 结算类型
    platform::DBNumberEditEh* DBNumberEditEh2 = nullptr;          // 结算金额
    platform::DBEditEh* DBEditEh1 = nullptr;                      // 运单编号
    platform::DBMemoEh* DBEditEh2 = nullptr;                      // 备注
    QPushButton* Button1 = nullptr;                               // 保存 (hidden)
    TDataView* DataView1 = nullptr;

    QString LastBalanceType;
    QString Site;
    QString Center;  // CENTER_NAME of new rows
    QString EmployeeName;
    QString EmployeeCode;
    bool SiteFallback = false;  // the list holds the site's own subordinate sites

    void FormCreate();
    void cdsAfterInsert();
    bool cdsBeforePost();
    void DataView1DSStateChange();
    void Button1Click();

protected:
    bool FormKeyDown(QKeyEvent* event) override;

private:
    EntryPanel m_panel;
    platform::DataPacket m_emptyPacket;
};
