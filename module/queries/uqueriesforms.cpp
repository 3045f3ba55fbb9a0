/*
 * Registers the query forms by name, each with a factory that creates the form for a given owner.
 */
#include "uqueriesforms.h"

#include "uformregistry.h"
#include "ufrm_BalanceQry.h"
#include "ufrm_BalanceQry2.h"
#include "ufrm_BalanceQuery.h"
#include "ufrm_BalanceQuery1.h"
#include "ufrm_BalanceQuery2.h"
#include "ufrm_BalanceTranQry.h"
#include "ufrm_BalanceTranQry1.h"
#include "ufrm_SiteBalanceQry.h"

// No form is built here; a constructor, with any query it runs, starts only when its factory is
// called. The strings are the registered names and do not follow a renamed class, so code that
// asks for a form must use exactly this spelling. Each lambda states Tfrm_Basic* as its return
// type, so that forms of different classes are handed back through one common base pointer.
void RegisterQueriesForms() {
    RegisterForm(QStringLiteral("Tfrm_BalanceQuery"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_BalanceQuery(owner); }));
    RegisterForm(QStringLiteral("Tfrm_BalanceQuery2"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_BalanceQuery2(owner); }));
    RegisterForm(QStringLiteral("Tfrm_BalanceTranQry"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_BalanceTranQry(owner); }));
    RegisterForm(QStringLiteral("Tfrm_BalanceTranQry1"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_BalanceTranQry1(owner); }));
    RegisterForm(QStringLiteral("Tfrm_SiteBalanceQry"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_SiteBalanceQry(owner); }));
    RegisterForm(QStringLiteral("Tfrm_BalanceQry"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_BalanceQry(owner); }));
    RegisterForm(QStringLiteral("Tfrm_BalanceQuery1"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_BalanceQuery1(owner); }));
    RegisterForm(QStringLiteral("Tfrm_BalanceQry2"),
                 MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { return new Tfrm_BalanceQry2(owner); }));
}
