/*
 * Shows a sound level as a bar. bars() turns the level into fractions of the width, and
 * paintEvent() paints track, fill and red zone in that order inside a rounded clip.
 */
#include "style/meter.h"

#include "style/ink.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace groovra {

namespace {
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
}  // namespace

Meter::Bars Meter::bars(float level) {
    Bars b;
    // Returned early because clamping would pass NaN on into the widths.
    if (std::isnan(level) || level == -INFINITY) return b;
    const double l = level;
    if (l > -3) {
        b.fill = 0.95;
        // Reaches the right edge at 0 dBFS, where 3 / 60 is 0.05; infinity is set to 1 directly.
        b.red = std::isinf(l) ? 1.0 : clamp01((l + 3) / 60);
    } else {
        // -30 gives 0.5 and -3 gives 0.95, so the fill meets the fixed value above without a jump.
        b.fill = clamp01((l + 60) / 60);
    }
    return b;
}

Meter::Meter(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(8);
}

void Meter::setLevel(float level) {
    // NaN never equals itself, so without the second test repeated NaN levels would repaint each
    // time.
    if (level == level_ || (std::isnan(level) && std::isnan(level_))) return;
    level_ = level;
    update();
}

void Meter::paintEvent(QPaintEvent*) {
    const Bars b = bars(level_);
    const qreal w = width();
    const qreal h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, w, h), 2, 2);
    p.setClipPath(clip);
    p.fillRect(QRectF(0, 0, w, h), Ink::line());
    p.fillRect(QRectF(0, 0, w * b.fill, h), Ink::ink());
    if (b.red > 0) p.fillRect(QRectF(w * b.redStart, 0, w * b.red, h), Ink::red());
}

}  // namespace groovra
