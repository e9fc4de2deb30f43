/*
 * Draws a one-line caption in capitals. Measuring and painting both use font() and the upper-cased
 * text, and must keep doing so or the caption no longer fits its hint.
 */
#include "style/panel_label.h"

#include "style/fonts.h"
#include "style/ink.h"

#include <QFontMetrics>
#include <QPainter>

namespace groovra {

PanelLabel::PanelLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Screen readers get the text as given, not the capitals.
    setAccessibleName(text);
}

void PanelLabel::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

// Hides QWidget::font(), so a font set on the widget has no effect on the caption.
QFont PanelLabel::font() {
    QFont f = Fonts::named(QStringLiteral("HiraginoSans-W4"), 11);
    // Adds 1.5 pixels after each character.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    return f;
}

QSize PanelLabel::sizeHint() const {
    const QFontMetrics m(font());
    return {m.horizontalAdvance(text_.toUpper()), m.height()};
}

void PanelLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(Ink::muted());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_.toUpper());
}

}  // namespace groovra
