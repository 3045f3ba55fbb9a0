/*
 * Creates the property store with the form and binds it only after the base initialisation, under
 * the form's object name.
 */
#include "ufrm_BasicBoot.h"

#include "uhostcontext.h"

#include <platform/propstorage.h>

Tfrm_BasicBoot::Tfrm_BasicBoot(QWidget* parent) : Tfrm_Basic(parent) {
    Prop = new platform::PropStorage(this);
}

Tfrm_BasicBoot::~Tfrm_BasicBoot() = default;

void Tfrm_BasicBoot::InitializeForm() {
    Tfrm_Basic::InitializeForm();
    Prop->setStorageManager(BalanceIni());
    Prop->setSection(objectName() + QLatin1Char('.'));
}
