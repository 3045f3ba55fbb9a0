#pragma once
// The fee audit's one registration call, made by the module entry at load.

#include "balance_feeaudit_export.h"

BALANCE_FEEAUDIT_EXPORT void RegisterFeeAuditForms();
