/*
 * Draws plain text in a colour looked up by token at each paint, so no caller has to announce a
 * change of appearance. Ordinary and word-wrapped labels are left to QLabel once the palette is
 * right. An elided label is drawn here instead, and its minimum width is lowered so that a layout
 * can really squeeze it.
 */
#include "panel/ink_label.h"

#include "style/fonts.h"
#include "style/ink.h"

#include <QFontDatabase>
#include <QPainter>

#include <algorithm>

namespace groovra {

InkLabel::InkLabel(const QString& token, const QFont& font, QWidget* parent) : QLabel(parent), token(token) {
    setFont(font);
    // Track names and statuses come from outside: never read as markup.
    setTextFormat(Qt::PlainText);
}

void InkLabel::setToken(const QString& t) {
    if (token == t) return;
    token = t;
    update();
}

void InkLabel::showText(const QString& text) {
    if (this->text() != text) setText(text);
}

QFont InkLabel::caption() { return Fonts::named(QStringLiteral("HiraginoSans-W4"), 10); }

QFont InkLabel::caption2() { return Fonts::named(QStringLiteral("HiraginoSans-W4"), 9); }

QFont InkLabel::mono(int size) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(size);
    return f;
}

void InkLabel::setElided(bool on) {
    if (elided == on) return;
    elided = on;
    // The minimum width depends on this flag, so the layout has to ask again before the repaint.
    updateGeometry();
    update();
}

QSize InkLabel::minimumSizeHint() const {
    const QSize natural = QLabel::minimumSizeHint();
    if (!elided || wordWrap()) return natural;
    // A text 200 wide reports 16 and can shrink, while one 10 wide still reports 10. Without this
    // the full text would hold the panel open and nothing would be cut.
    return {std::min(natural.width(), 16), natural.height()};
}

void InkLabel::paintEvent(QPaintEvent* event) {
    const QColor colour = Ink::color(token);
    // The palette is written only when the colour differs, since setPalette() sends a change event
    // and asks for a repaint from inside this one.
    if (palette().color(QPalette::WindowText) != colour) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, colour);
        p.setColor(QPalette::Text, colour);
        setPalette(p);
    }
    if (!elided || wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setFont(font());
    p.setPen(colour);
    const QRect box = contentsRect();
    p.drawText(box, int(alignment()) | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
}

}  // namespace groovra
