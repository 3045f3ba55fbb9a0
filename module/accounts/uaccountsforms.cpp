/*
 * Ties each form name of the accounts module to a factory that builds the window for a given
 * owner, so a form is constructed when its factory runs, not at registration.
 */
#include "uaccountsforms.h"

#include "ufrm_BalanceFeeSet.h"
#include "ufrm_OpenAccount.h"
#include "ufrm_TransType.h"
#include "uformregistry.h"

void RegisterAccountsForms() {
    RegisterForm(QStringLiteral("Tfrm_OpenAccount"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_OpenAccount(owner); }));
    RegisterForm(QStringLiteral("Tfrm_TransType"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_TransType(owner); }));
    RegisterForm(QStringLiteral("Tfrm_BalanceFeeSet"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_BalanceFeeSet(owner); }));
}
