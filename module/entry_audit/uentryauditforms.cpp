/*
 * Ties five name strings to factories, so that a caller of the form registry can have an entry
 * form created by name. A factory allocates its form with the given owner as the constructor
 * argument and hands it back as Tfrm_Basic.
 */
#include "uentryauditforms.h"

#include "ufrm_ExcelBalanceDetail.h"
#include "ufrm_InputBalanceDetail.h"
#include "ufrm_InputBalanceDetail1.h"
#include "ufrm_InputBalanceDetail2.h"
#include "ufrm_InputBalanceDetail3.h"
#include "uformregistry.h"

// The key is a plain string, independent of the C++ class name: renaming a class leaves its key as
// it was.
void RegisterEntryAuditForms() {
    RegisterForm(QStringLiteral("Tfrm_InputBalanceDetail"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_InputBalanceDetail(owner); }));
    RegisterForm(QStringLiteral("Tfrm_InputBalanceDetail2"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_InputBalanceDetail2(owner); }));
    RegisterForm(QStringLiteral("Tfrm_InputBalanceDetail3"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_InputBalanceDetail3(owner); }));
    RegisterForm(QStringLiteral("Tfrm_InputBalanceDetail1"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_InputBalanceDetail1(owner); }));
    RegisterForm(QStringLiteral("Tfrm_ExcelBalanceDetail"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_ExcelBalanceDetail(owner); }));
}
