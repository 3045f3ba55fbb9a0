/*
 * Writes a double as plain decimal digits, while infinities and NaN get Qt's own words for them.
 */
#include "valuetext.h"

#include <QLocale>
#include <cmath>

namespace platform {

QString exactNumberText(double value) {
    if (value == 0.0) return QStringLiteral("0");  // also -0
    if (!std::isfinite(value)) return QString::number(value);
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

}  // namespace platform
