#include "uentryauditforms.h"

#include "ufrm_InputBalanceDetail.h"
#include "uformregistry.h"

void RegisterEntryAuditForms() {
    RegisterForm(QStringLiteral("Tfrm_InputBalanceDetail"), MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* {
                     return new Tfrm_InputBalanceDetail(owner);
                 }));
}
