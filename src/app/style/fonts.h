#pragma once

#include <QFont>
#include <QString>

namespace groovra::Fonts {

// The font standing in for one of the design's platform font names: Inter for
// "HiraginoSans-W4" (regular), "HiraginoSans-W6" (semibold) and "HelveticaNeue-Bold"
// (bold), DejaVu Sans Mono for "Menlo-Regular"; any other name gives the application font.
// Sizes are the design's points, one logical pixel each.
QFont named(const QString& name, qreal points);

}  // namespace groovra::Fonts
