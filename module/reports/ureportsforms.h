#pragma once
// The forms of the reports subsystem, registered by the module entry at load.

#include "balance_reports_export.h"

BALANCE_REPORTS_EXPORT void RegisterReportsForms();
