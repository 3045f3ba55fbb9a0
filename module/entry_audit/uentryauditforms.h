#pragma once
// The entry forms' registration with the module's form registry.
#include "balance_entry_audit_export.h"

BALANCE_ENTRY_AUDIT_EXPORT void RegisterEntryAuditForms();
