/*
 * Maps a design font name to a family, weight and style hint through a small table, then applies
 * the size in pixels.
 */
#include "style/fonts.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>

namespace groovra::Fonts {

namespace {
struct Substitute {
    const char* name;
    const char* family;
    QFont::Weight weight;
};
// The one table of platform font names and what stands in for them here.
constexpr Substitute kTable[] = {
    {"HiraginoSans-W4", "Inter", QFont::Normal},
    {"HiraginoSans-W6", "Inter", QFont::DemiBold},
    {"HelveticaNeue-Bold", "Inter", QFont::Bold},
    {"Menlo-Regular", "DejaVu Sans Mono", QFont::Normal},
};
}  // namespace

QFont named(const QString& name, qreal points) {
    // Stays in use when no row matches.
    QFont font = QGuiApplication::font();
    for (const Substitute& s : kTable) {
        if (name != QLatin1String(s.name)) continue;
        font = QFont(QString::fromLatin1(s.family));
        font.setWeight(s.weight);
        // The hint steers Qt to a similar font if the family is not installed.
        font.setStyleHint(name.startsWith(QLatin1String("Menlo")) ? QFont::Monospace : QFont::SansSerif);
        break;
    }
    // NaN and infinity cannot be rounded to a usable int, so they become 11.
    const qreal size = std::isfinite(points) ? points : 11.0;
    // Rounds to whole pixels, 10.6 to 11; Qt accepts only sizes above 0, hence the floor of 1.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    return font;
}

}  // namespace groovra::Fonts
