#pragma once
// Read-only boxes look read-only: their field takes the panel's colour instead of the edit
// colour, the way the platform shows a box that cannot be typed into. Watches every edit,
// number, date, memo, combo and check box under a form and follows each change of its
// read-only state.

#include "balance_framework_export.h"

class QWidget;

// Starts watching `root` and everything it will hold; lives as long as `root`.
BALANCE_FRAMEWORK_EXPORT void WatchReadOnlyLook(QWidget* root);
// The look of one box now (null or a widget of another kind: nothing happens).
BALANCE_FRAMEWORK_EXPORT void ApplyReadOnlyLook(QWidget* box);
// Whether `box` is a box of a kind that has a read-only state, and that state.
BALANCE_FRAMEWORK_EXPORT bool IsReadOnlyBox(const QWidget* box);
