#pragma once
// The base of every menu form, with its property storage bound to the module's INI file.

#include "ufrm_Basic.h"

namespace platform {
class PropStorage;
}

class BALANCE_FRAMEWORK_EXPORT Tfrm_BasicBoot : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_BasicBoot(QWidget* parent = nullptr);
    ~Tfrm_BasicBoot() override;

    platform::PropStorage* Prop = nullptr;

protected:
    void InitializeForm() override;
};
