#include "udepositsforms.h"

#include "ufrm_BalanceDeposit.h"
#include "ufrm_DepositConfirm.h"
#include "ufrm_SiteDepositQuery.h"
#include "uformregistry.h"

void RegisterDepositsForms() {
    RegisterForm(QStringLiteral("Tfrm_BalanceDeposit"), DialogFactory([](QWidget* owner) -> IVoucherDialog* {
                     return new Tfrm_BalanceDeposit(owner);
                 }));
    RegisterForm(QStringLiteral("Tfrm_DepositConfirm"), MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* {
                     return new Tfrm_DepositConfirm(owner);
                 }));
    RegisterForm(QStringLiteral("Tfrm_SiteDepositQuery"), MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* {
                     return new Tfrm_SiteDepositQuery(owner);
                 }));
}
