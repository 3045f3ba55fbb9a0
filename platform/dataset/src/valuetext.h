#pragma once
// How the data set writes a stored value as text for code (asString, a number put into a
// text field, SQL a form builds from it). Display formats live in DisplayFormat.

#include <QString>
#include <platform/dataset_export.h>

namespace platform {

// The shortest decimal that reads back as the same double, never with an exponent
// (1e21 is "1000000000000000000000", 0.00001 is "0.00001"), so it can go into SQL text.
BALANCE_DATASET_EXPORT QString exactNumberText(double value);

}  // namespace platform
