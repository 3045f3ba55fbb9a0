#pragma once
// 财付通充值: a site recharges its account online through the wallet's payment page. Writes the
// unpaid recharge and fee rows of one order and opens the page in the browser.

#include "balance_deposits_export.h"
#include "uformregistry.h"
#include "urecharge.h"

#include "ufrm_Voucher.h"

#include <QPointer>

class BALANCE_DEPOSITS_EXPORT Tfrm_BalanceDeposit1 : public TVoucherDialog, public IVoucherDialog {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("财付通充值");

    explicit Tfrm_BalanceDeposit1(QWidget* owner = nullptr);
    ~Tfrm_BalanceDeposit1() override;

    QDialog* Dialog() override { return this; }
    platform::DBComboBoxEh* centerCombo() override { return c.DBComboBoxEh1; }

    recharge::Controls c;  // GroupBox1, Label8, DBComboBoxEh1, DBNumberEditEh2, cbbDepositType, DBEditEh5, …

    void FormCreate();
    void Button1Click();
    void Button2Click();

private:
    recharge::Clerk m_clerk;
};

extern BALANCE_DEPOSITS_EXPORT QPointer<Tfrm_BalanceDeposit1> frm_BalanceDeposit1;
