#include "settings/number_field.h"

#include "settings/settings_view_model.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cstdlib>

namespace groovra {

NumberField::NumberField(QString label, double step, double low, double high, QString unitText, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), step(step), low(low), high(high), locale_(QLocale::system()) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addStretch(1);

    edit_ = new QLineEdit(this);
    edit_->setAccessibleName(label_);
    edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit_->setFixedWidth(64);
    row->addWidget(edit_);

    auto* stepper = new QVBoxLayout;
    stepper->setContentsMargins(0, 0, 0, 0);
    stepper->setSpacing(0);
    up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    up->setAccessibleName(label_ + QStringLiteral(" up"));
    up->setFixedSize(18, 12);
    down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    down->setAccessibleName(label_ + QStringLiteral(" down"));
    down->setFixedSize(18, 12);
    stepper->addWidget(up);
    stepper->addWidget(down);
    row->addLayout(stepper);

    unit = new QLabel(unitText, this);
    unit->setFixedWidth(34);
    unit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    unit->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(unit);

    // One stop for the keyboard, as a spin box: the arrows are for the mouse, and a click on
    // one puts the focus in the field, so the wheel and the keys go on from there.
    for (QToolButton* arrow : {up, down}) {
        arrow->setFocusPolicy(Qt::NoFocus);
        connect(arrow, &QToolButton::pressed, this, [this] { edit_->setFocus(Qt::MouseFocusReason); });
    }
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::editingFinished, this, &NumberField::commit);
    connect(up, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(down, &QToolButton::clicked, this, [this] { stepBy(-1); });
    showValue();
}

void NumberField::setNumberLocale(const QLocale& locale) {
    locale_ = locale;
    edit_->setText(formatNumber(value_, locale_));
}

void NumberField::setValue(double value) {
    value_ = value;
    showValue();
}

void NumberField::showValue() {
    up->setEnabled(canStep(value_, low, high, true));
    down->setEnabled(canStep(value_, low, high, false));
    // What the user is typing stays until it is committed.
    if (edit_->isModified()) return;
    const QString text = formatNumber(value_, locale_);
    if (edit_->text() != text) edit_->setText(text);
}

void NumberField::commit() {
    // Leaving a field that was not typed in is no edit: its text may be the value rounded.
    if (!edit_->isModified()) {
        showValue();
        return;
    }
    const auto typed = parseNumber(edit_->text(), locale_, whole_);
    edit_->setModified(false);
    if (typed && *typed != value_) {
        value_ = *typed;
        showValue();
        Q_EMIT edited(value_);
        return;
    }
    showValue();  // text that does not read goes back to the value
}

void NumberField::stepBy(int steps) {
    const bool upward = steps > 0;
    // A number typed and not yet committed is where the step starts, as in a spin box.
    double from = value_;
    if (edit_->isModified())
        if (const auto typed = parseNumber(edit_->text(), locale_, whole_)) from = *typed;
    if (steps == 0 || !canStep(from, low, high, upward)) return;
    const double next = stepNumber(from, step * std::abs(steps), low, high, upward);
    edit_->setModified(false);
    const bool changed = next != value_;
    value_ = next;
    showValue();
    if (changed) Q_EMIT edited(value_);
}

bool NumberField::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edit_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) wheelRest = 0;
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return QWidget::eventFilter(watched, event);
    switch (key->key()) {
    case Qt::Key_Up: stepBy(1); return true;
    case Qt::Key_Down: stepBy(-1); return true;
    case Qt::Key_PageUp: stepBy(10); return true;
    case Qt::Key_PageDown: stepBy(-10); return true;
    case Qt::Key_Escape:
        // Escape drops what is being typed; only an Escape with nothing typed goes on to the
        // window, which closes (and would commit the typing).
        if (!edit_->isModified()) break;
        edit_->setModified(false);
        showValue();
        return true;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void NumberField::wheelEvent(QWheelEvent* event) {
    // Turns the field and its arrows do not take come here. Without the focus the turn is
    // the page's, which scrolls.
    const int delta = event->angleDelta().y();
    if (!edit_->hasFocus() || delta == 0) {
        event->ignore();
        return;
    }
    event->accept();
    if ((wheelRest < 0 && delta > 0) || (wheelRest > 0 && delta < 0)) wheelRest = 0;
    wheelRest += delta;
    const int notches = wheelRest / QWheelEvent::DefaultDeltasPerStep;
    wheelRest -= notches * QWheelEvent::DefaultDeltasPerStep;
    stepBy(notches);
}

}  // namespace groovra
