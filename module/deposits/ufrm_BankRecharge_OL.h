#pragma once
// 银联充值: a site recharges its account by bank card. Writes the unpaid recharge row and its
// trade row of one order and opens the bank card payment page in the browser.

#include "balance_deposits_export.h"
#include "uformregistry.h"
#include "urecharge.h"

#include "ufrm_Voucher.h"

#include <QPointer>

class BALANCE_DEPOSITS_EXPORT Tfrm_BankRecharge_OL : public TVoucherDialog, public IVoucherDialog {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("银联充值");

    explicit Tfrm_BankRecharge_OL(QWidget* owner = nullptr);
    ~Tfrm_BankRecharge_OL() override;

    QDialog* Dialog() override { return this; }
    platform::DBComboBoxEh* centerCombo() override { return c.DBComboBoxEh1; }

    recharge::Controls c;

    void FormCreate();
    void Button1Click();
    void Button2Click();

    static QString TradeInsert(const QString& key, const QString& merchant);

private:
    recharge::Clerk m_clerk;
};

extern BALANCE_DEPOSITS_EXPORT QPointer<Tfrm_BankRecharge_OL> frm_BankRecharge_OL;
