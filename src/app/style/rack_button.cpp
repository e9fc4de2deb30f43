/*
 * Draws buttons in one look, both for this class and for plain push buttons. paint() does all the
 * drawing: paintEvent() calls it for a RackButton, and an event filter installed by apply() calls
 * it for the others. Whether a button is primary lives in a dynamic property in both cases, so it
 * can be set on a button of any class.
 */
#include "style/rack_button.h"

#include "style/fonts.h"
#include "style/ink.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace groovra {

namespace {
constexpr int kHorizontalPadding = 10;
constexpr int kMinimumHeight = 28;
constexpr qreal kRadius = 4;
const char* const kPrimary = "primary";

// Paints push buttons of other classes in the rack look.
class RackPainter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Everything but painting goes on to the button, which keeps its own clicks, focus and
        // keys.
        if (event->type() != QEvent::Paint) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button) return false;
        QPainter p(button);
        RackButton::paint(p, button->rect(), button->text(), button->property(kPrimary).toBool(), button->isEnabled(),
                          button->isDown());
        // Stops the event here, so the button's own painting does not cover this one.
        return true;
    }
};

// One filter serves all buttons, as it keeps no state and reads everything from the button being
// painted.
RackPainter& painter() {
    static RackPainter instance;
    return instance;
}
}  // namespace

RackButton::RackButton(const QString& text, bool primary, QWidget* parent) : QPushButton(text, parent) {
    setPrimary(primary);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RackButton::setPrimary(bool primary) {
    setProperty(kPrimary, primary);
    update();
}

bool RackButton::primary() const { return property(kPrimary).toBool(); }

qreal RackButton::opacity(bool enabled, bool pressed) {
    // Tested first, so a disabled button looks the same pressed or not.
    if (!enabled) return 0.45;
    return pressed ? 0.75 : 1.0;
}

QFont RackButton::font() {
    QFont f = Fonts::named(QStringLiteral("HiraginoSans-W6"), 11);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return f;
}

QSize RackButton::measure(const QString& text) {
    const QFontMetrics m(font());
    // The extra 2 is one pixel of outline on each side: a label 40 wide gives 62.
    return {m.horizontalAdvance(text.toUpper()) + 2 * kHorizontalPadding + 2, std::max(kMinimumHeight, m.height())};
}

void RackButton::paint(QPainter& p, const QRect& box, const QString& text, bool primary, bool enabled, bool pressed) {
    // Restored at the end, so the opacity, pen and font set here do not leak into the caller's
    // painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity(enabled, pressed));
    QPainterPath shape;
    // The outline is one pixel wide and centred on its path; half a pixel inwards keeps it inside
    // the box and sharp.
    shape.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(shape, primary ? Ink::red() : Ink::raised());
    p.setPen(QPen(primary ? Ink::red() : Ink::line(), 1));
    p.drawPath(shape);
    p.setFont(font());
    p.setPen(primary ? Ink::onRed() : Ink::ink());
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text.toUpper());
    p.restore();
}

void RackButton::applyTo(QWidget* container) {
    if (!container) return;
    // The search goes through all levels of nesting, not just direct children.
    for (QPushButton* button : container->findChildren<QPushButton*>()) {
        // These paint themselves already.
        if (qobject_cast<RackButton*>(button)) continue;
        apply(button, button->property(kPrimary).toBool());
    }
}

void RackButton::apply(QPushButton* button, bool primary) {
    if (!button) return;
    button->setProperty(kPrimary, primary);
    button->setFont(font());
    // Measured from the present text; after a change to a longer label, apply() has to be called
    // again.
    button->setMinimumSize(measure(button->text()));
    // Taken off first, so applying the look twice leaves a single filter.
    button->removeEventFilter(&painter());
    button->installEventFilter(&painter());
    button->update();
}

QSize RackButton::sizeHint() const { return measure(text()); }

void RackButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), text(), primary(), isEnabled(), isDown());
}

}  // namespace groovra
