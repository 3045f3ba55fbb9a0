#pragma once
// Which form class the module entry creates for a class name. Each form library offers one
// call that registers its classes (RegisterAccountsForms, ...); the entry's load step makes them:
//
//   RegisterForm("Tfrm_OpenAccount", MdiFormFactory([](QWidget* owner) -> Tfrm_Basic* { ... }));
//
// MDI forms are Tfrm_Basic descendants; voucher dialogs are QDialogs that also implement
// IVoucherDialog so the entry can fill their center list before showing them modally.

#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QWidget;
class Tfrm_Basic;

namespace platform {
class DBComboBoxEh;
}

class IVoucherDialog {
public:
    virtual ~IVoucherDialog();

    // The dialog itself (shown modally and deleted by the entry).
    virtual QDialog* Dialog() = 0;
    // The center drop-down: items and keys both set to the account centers, first selected.
    virtual platform::DBComboBoxEh* centerCombo() = 0;
    // The forced recharge only: the account is below its closing amount; the current balance
    // and the closing amount of the first such account. Other dialogs ignore it.
    virtual void setForced(bool forced, double balance, double closeMoney);
};

using MdiFormFactory = std::function<Tfrm_Basic*(QWidget* owner)>;
using DialogFactory = std::function<IVoucherDialog*(QWidget* owner)>;

// A second registration of one class name replaces the first (the last library loaded wins).
void RegisterForm(const QString& className, MdiFormFactory factory);
void RegisterForm(const QString& className, DialogFactory factory);
void UnregisterForm(const QString& className);

// Empty functions when the class is not registered (or is of the other kind).
MdiFormFactory FindMdiForm(const QString& className);
DialogFactory FindDialog(const QString& className);
bool IsFormRegistered(const QString& className);
QStringList RegisteredForms();
