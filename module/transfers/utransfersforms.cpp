#include "utransfersforms.h"

#include "ufrm_BalanceTransfer.h"
#include "uformregistry.h"

void RegisterTransfersForms() {
    RegisterForm(QStringLiteral("Tfrm_BalanceTransfer"), DialogFactory([](QWidget* owner) -> IVoucherDialog* {
                     return new Tfrm_BalanceTransfer(owner);
                 }));
}
