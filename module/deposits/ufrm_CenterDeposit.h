#pragma once
// 中心代存款: a center books a deposit into a site's account on the site's behalf. The row is
// written confirmed, so the ledger books it at once. Opened by the settlement bill forms with
// their account rows copied in and the row's site preselected.

#include "balance_deposits_export.h"

#include "ufrm_Voucher.h"

#include <QDialog>
#include <QPointer>

class QKeyEvent;
class QPushButton;

namespace platform {
class ClientDataSet;
class DBEditEh;
class DBLookupComboboxEh;
class DBMemoEh;
class DBNumberEditEh;
}  // namespace platform

class BALANCE_DEPOSITS_EXPORT Tfrm_CenterDeposit : public TVoucherDialog {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("中心代存款");

    // Opens cdsAccount on the host connection (dm_BasicData); a server error propagates.
    explicit Tfrm_CenterDeposit(QWidget* owner = nullptr);
    ~Tfrm_CenterDeposit() override;

    // What the opening bill form does before showing the dialog: its account rows (site_name,
    // CONFIRM_MONEY, WATCH_MONEY) copied into cds, the row's site and its two amounts shown.
    void Prepare(const platform::ClientDataSet& accounts, const QString& siteName, double confirmMoney,
                 double watchMoney);
    // Creates, prepares and shows the dialog modally; the dialog result (Accepted after a deposit).
    static int Execute(QWidget* owner, const platform::ClientDataSet& accounts, const QString& siteName,
                       double confirmMoney, double watchMoney);

    platform::ClientDataSet* cdsAccount = nullptr;                // sites with an open account at the user's center
    platform::ClientDataSet* cds = nullptr;                       // the caller's account rows
    platform::DBLookupComboboxEh* DBLookupComboboxEh3 = nullptr;  // 付款站点
    platform::DBEditEh* DBEditEh1 = nullptr;                      // 存款类型
    platform::DBNumberEditEh* DBNumberEditEh2 = nullptr;          // 付款金额
    platform::DBMemoEh* DBEditEh2 = nullptr;                      // 备注
    platform::DBNumberEditEh* DBNumberEditEh1 = nullptr;          // 当前余额
    platform::DBNumberEditEh* DBNumberEditEh3 = nullptr;          // 警戒金额
    QPushButton* Button1 = nullptr;                               // 存款
    QPushButton* Button2 = nullptr;                               // 关闭

    void FormCreate();
    void DBLookupComboboxEh3Exit();
    void DBLookupComboboxEh3Change();
    void Button1Click();
    void Button2Click();

    static QString AccountQuery(const QString& center);
    static QString InsertStatement(const QString& remark, double amount, const QString& center,
                                   const QString& payingSite, const QString& employeeName, const QString& employeeCode,
                                   const QString& site);

private:
    void buildLayout();
    void RefreshBalance();

    QString m_site, m_employeeName, m_employeeCode;
};

extern BALANCE_DEPOSITS_EXPORT QPointer<Tfrm_CenterDeposit> frm_CenterDeposit;
