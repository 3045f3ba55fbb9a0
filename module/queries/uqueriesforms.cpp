#include "uqueriesforms.h"

#include "uformregistry.h"
#include "ufrm_BalanceQuery.h"
#include "ufrm_SiteBalanceQry.h"

void RegisterQueriesForms() {
    RegisterForm(QStringLiteral("Tfrm_BalanceQuery"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_BalanceQuery(owner); }));
    RegisterForm(QStringLiteral("Tfrm_SiteBalanceQry"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_SiteBalanceQry(owner); }));
}
