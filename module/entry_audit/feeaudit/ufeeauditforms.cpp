/*
 * Registers a factory that builds the fee audit form under its class name.
 */
#include "ufeeauditforms.h"

#include "ufrm_BalanceFee.h"
#include "uformregistry.h"

void RegisterFeeAuditForms() {
    RegisterForm(QStringLiteral("Tfrm_BalanceFee"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_BalanceFee(owner); }));
}
