#pragma once

#include <QColor>
#include <QString>

namespace groovra::Ink {

// Which table the colours come from: the dark "booth" one or the light "studio" one. The
// appearance layer sets it; widgets read colours at paint time, so a switch recolours
// everything on the next repaint.
bool dark();
void setDark(bool dark);

// The token's colour in the given appearance; a name in neither table is magenta.
QColor color(const QString& token, bool dark);
// The same in the appearance in force.
QColor color(const QString& token);

QColor red();
QColor onRed();
QColor redText();
QColor surface();
QColor raised();
QColor ink();
QColor muted();
QColor line();
QColor standby();
QColor onStandby();
QColor off();

}  // namespace groovra::Ink
