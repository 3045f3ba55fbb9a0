#pragma once
// The forms of the settlement queries, registered by the module entry at load.

#include "balance_queries_export.h"

BALANCE_QUERIES_EXPORT void RegisterQueriesForms();
