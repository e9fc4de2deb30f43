/*
 * Draws a line of capitals stretched upwards, as a widget and through static functions that others
 * can call with their own painter. measure() and paint() take the same text and size and build the
 * same font, so a box from one suits the other.
 */
#include "style/stretched.h"

#include "style/fonts.h"
#include "style/ink.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace groovra {

namespace {
constexpr qreal kVerticalScale = 1.6;
constexpr qreal kPadding = 0.3;
}  // namespace

Stretched::Stretched(const QString& text, qreal size, QWidget* parent)
    : QWidget(parent), text_(text), size_(std::isfinite(size) && size > 0 ? size : 20) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void Stretched::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void Stretched::setToken(const QString& token) {
    this->token = token;
    // Colour does not change the size, so a repaint is enough.
    update();
}

QFont Stretched::font(qreal size) { return Fonts::named(QStringLiteral("HiraginoSans-W6"), size); }

QSizeF Stretched::measure(const QString& text, qreal size) {
    const QFontMetricsF m(font(size));
    // The padding grows with the size: at 20 it adds 12 to the height of the line.
    return {m.horizontalAdvance(text.toUpper()), m.height() + 2 * kPadding * size};
}

void Stretched::paint(QPainter& p, const QRectF& box, const QString& text, qreal size, const QColor& color) {
    // The scale below would otherwise stay on the caller's painter.
    p.save();
    p.setFont(font(size));
    p.setPen(color);
    const QPointF centre = box.center();
    // Moving the centre to the origin and back makes the text grow evenly up and down. With the
    // centre at 18, a point at 10 lands at 5.2, while the centre stays put.
    p.translate(centre);
    p.scale(1.0, kVerticalScale);
    p.translate(-centre);
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text.toUpper());
    p.restore();
}

// toSize() rounds to the nearest, so 50.4 would lose its fraction; the extra pixel makes room for
// it.
QSize Stretched::sizeHint() const { return measure(text_, size_).toSize() + QSize(1, 1); }

void Stretched::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The token is resolved at each paint, so a change of appearance needs only a repaint.
    paint(p, rect(), text_, size_, Ink::color(token));
}

}  // namespace groovra
