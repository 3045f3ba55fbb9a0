/*
 * Binds the class names of the two transfer forms to factories, one as a voucher dialog and one as
 * an MDI form, each created with its owner.
 */
#include "utransfersforms.h"

#include "ufrm_BalanceTransfer.h"
#include "ufrm_SiteBalanceTran.h"
#include "uformregistry.h"

void RegisterTransfersForms() {
    RegisterForm(QStringLiteral("Tfrm_BalanceTransfer"),
                 DialogFactory([](QWidget* owner) -> IVoucherDialog* { return new Tfrm_BalanceTransfer(owner); }));
    RegisterForm(QStringLiteral("Tfrm_SiteBalanceTran"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_SiteBalanceTran(owner); }));
}
