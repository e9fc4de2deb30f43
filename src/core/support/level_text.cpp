/*
 * Formats a level for display: -12.7 gives "-12 dBFS", while -119 or NaN gives `none`.
 */
#include "support/level_text.h"

#include <algorithm>
#include <cmath>

namespace groovra {

QString levelText(double level, const QString& none) {
    if (!std::isfinite(level) || level <= -119.0) return none;
    const int whole = int(std::clamp(level, -200.0, 200.0));
    return QString::number(whole) + QStringLiteral(" dBFS");
}

}  // namespace groovra
