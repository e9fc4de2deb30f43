#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

namespace groovra {

// A colour from "#RRGGBB": "#" trimmed at both ends, the rest read as one hexadecimal
// number whose bits 16-23, 8-15 and 0-7 are red, green and blue. Empty or non-hexadecimal
// text (or more digits than a 64-bit number holds) gives white. Always opaque sRGB.
QColor colorFromHex(QStringView text);

// "#RRGGBB" in capitals; components outside 0..255 are clamped, alpha is ignored.
QString hexFromColor(const QColor& color);

}  // namespace groovra
