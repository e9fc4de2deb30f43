#pragma once

#include <QString>

namespace groovra {

// The input level as the windows print it: whole dBFS, truncated toward zero, and " dBFS";
// `none` when nothing is captured (at or below -119 dBFS) or the level is not a number.
// Levels beyond +-200 dBFS are clamped first, so no value overflows the integer.
QString levelText(double level, const QString& none = QStringLiteral("-- dBFS"));

}  // namespace groovra
