#include "settings/number_field.h"

#include "settings/settings_view_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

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

    connect(edit_, &QLineEdit::editingFinished, this, &NumberField::commit);
    connect(up, &QToolButton::clicked, this, [this] { stepBy(true); });
    connect(down, &QToolButton::clicked, this, [this] { stepBy(false); });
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

void NumberField::stepBy(bool upward) {
    if (!canStep(value_, low, high, upward)) return;
    const double next = stepNumber(value_, step, low, high, upward);
    edit_->setModified(false);
    value_ = next;
    showValue();
    Q_EMIT edited(value_);
}

}  // namespace groovra
