#include "uformregistry.h"

#include <QHash>
#include <algorithm>

IVoucherDialog::~IVoucherDialog() = default;

void IVoucherDialog::setForced(bool, double, double) {}

namespace {

struct Factories {
    QHash<QString, MdiFormFactory> mdi;
    QHash<QString, DialogFactory> dialogs;
};

// Built on first use: registrars in other libraries run during their static initialisation,
// whose order against this library's is not ours to choose.
Factories& factories() {
    static Factories instance;
    return instance;
}

}  // namespace

void RegisterForm(const QString& className, MdiFormFactory factory) {
    factories().dialogs.remove(className);
    factories().mdi.insert(className, std::move(factory));
}

void RegisterForm(const QString& className, DialogFactory factory) {
    factories().mdi.remove(className);
    factories().dialogs.insert(className, std::move(factory));
}

void UnregisterForm(const QString& className) {
    factories().mdi.remove(className);
    factories().dialogs.remove(className);
}

MdiFormFactory FindMdiForm(const QString& className) {
    return factories().mdi.value(className);
}

DialogFactory FindDialog(const QString& className) {
    return factories().dialogs.value(className);
}

bool IsFormRegistered(const QString& className) {
    return factories().mdi.contains(className) || factories().dialogs.contains(className);
}

QStringList RegisteredForms() {
    QStringList names = factories().mdi.keys() + factories().dialogs.keys();
    std::sort(names.begin(), names.end());
    return names;
}
