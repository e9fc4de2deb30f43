/*
 * Draws a rounded lamp whose label and colours follow from a state string. lookFor() is the one
 * mapping, used for the accessible name, the size and the painting alike, so the three agree. Text
 * is measured and drawn by Stretched with the same size.
 */
#include "style/lamp.h"

#include "style/ink.h"
#include "style/stretched.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace groovra {

namespace {
constexpr qreal kLampPadding = 12;
constexpr qreal kLampRadius = 4;
}  // namespace

Lamp::Look Lamp::lookFor(const QString& state) {
    if (state == QLatin1String("groovra"))
        return {QStringLiteral("Groovra"), QStringLiteral("red"), QStringLiteral("on-red")};
    if (state == QLatin1String("stand_by"))
        return {QStringLiteral("Stand by"), QStringLiteral("standby"), QStringLiteral("ink-on-standby")};
    return {QStringLiteral("Off"), QStringLiteral("off"), QStringLiteral("ink")};
}

Lamp::Lamp(const QString& state, qreal size, QWidget* parent)
    : QWidget(parent), size_(std::isfinite(size) && size > 0 ? size : 14) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setState(state);
}

void Lamp::setState(const QString& state) {
    // state_ starts empty, so a lamp built with an empty state would stop here without a name; the
    // second test lets that first call through.
    if (state == state_ && !accessibleName().isEmpty()) return;
    state_ = state;
    setAccessibleName(lookFor(state).label);
    // The labels differ in width, so the layout has to ask for the size again.
    updateGeometry();
    // Drawn at once in its new state: nothing fades.
    update();
}

QSize Lamp::sizeHint() const {
    const QSizeF text = Stretched::measure(lookFor(state_).label, size_);
    // Padding is added at the sides only, as measure() already includes room above and below.
    // Rounding up keeps the label whole: a text 50.2 wide gives 75.
    return QSize(int(std::ceil(text.width() + 2 * kLampPadding)), int(std::ceil(text.height())));
}

void Lamp::paintEvent(QPaintEvent*) {
    const Look look = lookFor(state_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kLampRadius, kLampRadius);
    p.fillPath(shape, Ink::color(look.lampToken));
    // The same padding is taken off again, leaving the label centred in the space it was measured
    // for.
    Stretched::paint(p, QRectF(rect()).adjusted(kLampPadding, 0, -kLampPadding, 0), look.label, size_,
                     Ink::color(look.textToken));
}

}  // namespace groovra
