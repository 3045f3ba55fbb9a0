#pragma once
// 开户站点转帐单: a site sends money to another site's account along both finance chains.
// The voucher checks what was typed, the fee, the limits and the transfer password, then hands
// the transfer to TTransferPosting.

#include "balance_transfers_export.h"
#include "ufinancechain.h"
#include "uformregistry.h"
#include "utransferposting.h"

#include "ufrm_Voucher.h"

#include <QPointer>
#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace platform {
class ClientDataSet;
class DBComboBoxEh;
class DBEditEh;
class DBLookupComboboxEh;
class DBMemoEh;
class DBNumberEditEh;
}  // namespace platform

class BALANCE_TRANSFERS_EXPORT Tfrm_BalanceTransfer : public TVoucherDialog, public IVoucherDialog {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("开户站点转帐单");

    explicit Tfrm_BalanceTransfer(QWidget* owner = nullptr);
    ~Tfrm_BalanceTransfer() override;

    QDialog* Dialog() override { return this; }
    platform::DBComboBoxEh* centerCombo() override { return DBComboBoxEh1; }

    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label20 = nullptr;
    platform::DBComboBoxEh* DBComboBoxEh1 = nullptr;              // 开户中心
    platform::DBLookupComboboxEh* DBLookupComboboxEh1 = nullptr;  // 对方站点
    platform::DBComboBoxEh* DBComboBoxEh2 = nullptr;              // 对方中心
    platform::DBNumberEditEh* DBNumberEditEh2 = nullptr;          // 转帐金额
    platform::DBEditEh* DBEditEh6 = nullptr;                      // 运单编号
    platform::DBLookupComboboxEh* DBLookupComboboxEh2 = nullptr;  // 费用类型
    platform::DBMemoEh* DBEditEh5 = nullptr;                      // 备注
    platform::DBEditEh* DBEditEh1 = nullptr;                      // 转帐站点
    platform::DBEditEh* DBEditEh2 = nullptr;                      // 转帐人
    platform::DBEditEh* DBEditEh3 = nullptr;                      // 转帐人编号
    platform::DBEditEh* DBEditEh4 = nullptr;                      // 计算机标识
    QWidget* Panel1 = nullptr;
    platform::DBEditEh *dbe_Finance1 = nullptr, *dbe_center1 = nullptr, *dbe_site1 = nullptr;
    platform::DBEditEh *dbe_Finance2 = nullptr, *dbe_center2 = nullptr, *dbe_site2 = nullptr;
    QPushButton* Button1 = nullptr;  // 转帐
    QPushButton* Button2 = nullptr;  // 关闭

    platform::ClientDataSet* cds = nullptr;
    platform::ClientDataSet* cdsSite = nullptr;
    platform::ClientDataSet* cds2 = nullptr;
    platform::ClientDataSet* CDS3 = nullptr;
    platform::ClientDataSet* cds_temp = nullptr;
    platform::ClientDataSet* cds_Limited = nullptr;

    void FormCreate();
    void DBLookupComboboxEh1Change();
    void DBLookupComboboxEh1Exit();
    void DBLookupComboboxEh2Exit();
    void Button1Click();
    void Button2Click();

    const TFinanceChain& OutChain() const { return m_out; }
    const TFinanceChain& InChain() const { return m_in; }

    // The password step; tests put their own in place of the dialog (null: the dialog).
    using PasswordPrompt = std::function<bool(QWidget* owner, const QString& storedHash)>;
    void SetPasswordPrompt(PasswordPrompt prompt) { m_prompt = std::move(prompt); }

    // A Chinese character counts two bytes, as the database's code page stores it.
    static int RemarkBytes(const QString& text);
    // yyyymmddhhnnsszzz and three random digits.
    static QString NewTransferCode();

private:
    void buildLayout();
    void showChains();
    bool transfer();

    TFinanceChain m_out, m_in;
    QString m_site, m_employeeName, m_employeeCode, m_computerId;
    PasswordPrompt m_prompt;
    bool m_busy = false;
};

extern BALANCE_TRANSFERS_EXPORT QPointer<Tfrm_BalanceTransfer> frm_BalanceTransfer;
