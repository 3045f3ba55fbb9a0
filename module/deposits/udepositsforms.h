#pragma once
// The forms of the deposits subsystem, registered by the module entry at load. The center
// deposit has no menu code: the settlement bills open it themselves.

#include "balance_deposits_export.h"

BALANCE_DEPOSITS_EXPORT void RegisterDepositsForms();
