#include "udepositsforms.h"

#include "ufrm_BalanceDeposit.h"
#include "ufrm_BalanceDeposit1.h"
#include "ufrm_BalanceDeposit2.h"
#include "ufrm_BankRecharge_OL.h"
#include "ufrm_SiteDepositQuery1.h"
#include "ufrm_DepositConfirm.h"
#include "ufrm_SiteDepositQuery.h"
#include "uformregistry.h"

void RegisterDepositsForms() {
    RegisterForm(QStringLiteral("Tfrm_BalanceDeposit"),
                 DialogFactory([](QWidget* owner) -> IVoucherDialog* { return new Tfrm_BalanceDeposit(owner); }));
    RegisterForm(QStringLiteral("Tfrm_DepositConfirm"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_DepositConfirm(owner); }));
    RegisterForm(QStringLiteral("Tfrm_SiteDepositQuery"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_SiteDepositQuery(owner); }));
    RegisterForm(QStringLiteral("Tfrm_BalanceDeposit1"),
                 DialogFactory([](QWidget* owner) -> IVoucherDialog* { return new Tfrm_BalanceDeposit1(owner); }));
    RegisterForm(QStringLiteral("Tfrm_BalanceDeposit2"),
                 DialogFactory([](QWidget* owner) -> IVoucherDialog* { return new Tfrm_BalanceDeposit2(owner); }));
    RegisterForm(QStringLiteral("Tfrm_BankRecharge_OL"),
                 DialogFactory([](QWidget* owner) -> IVoucherDialog* { return new Tfrm_BankRecharge_OL(owner); }));
    RegisterForm(QStringLiteral("Tfrm_SiteDepositQuery1"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_SiteDepositQuery1(owner); }));
}
