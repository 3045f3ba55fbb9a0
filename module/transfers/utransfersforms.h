#pragma once
// The transfer forms' one registration call, made by the module entry at load.

#include "balance_transfers_export.h"

BALANCE_TRANSFERS_EXPORT void RegisterTransfersForms();
