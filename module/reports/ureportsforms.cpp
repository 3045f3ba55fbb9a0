/*
 * Maps two form names to factories that build the form for a given owner, so a form can be opened
 * by its registered name.
 */
#include "ureportsforms.h"

#include "ufrm_CenterQuey.h"
#include "ufrm_FinRptbyFinance.h"
#include "uformregistry.h"

void RegisterReportsForms() {
    RegisterForm(QStringLiteral("Tfrm_FinRptbyFinance"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_FinRptbyFinance(owner); }));
    RegisterForm(QStringLiteral("Tfrm_CenterQuey"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_CenterQuey(owner); }));
}
