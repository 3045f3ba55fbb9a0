#pragma once
// The forms of the accounts subsystem, registered by the module entry at load.

#include "balance_accounts_export.h"

BALANCE_ACCOUNTS_EXPORT void RegisterAccountsForms();
