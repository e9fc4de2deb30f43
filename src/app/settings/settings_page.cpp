#include "settings/settings_page.h"

#include "settings/wheel_guard.h"
#include "station/station.h"

#include <QAbstractButton>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace groovra {

SettingsPage::SettingsPage(Station& station, QWidget* parent) : QScrollArea(parent), station(station) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(12);
    column->addStretch(1);
    setWidget(body);
    WheelGuard::install(this);
    connect(&station, &Station::changed, this, [this] { refresh(); });
}

QFormLayout* SettingsPage::addSection(const QString& title, QGroupBox** out) {
    auto* box = new QGroupBox(title);
    if (out) *out = box;
    QFormLayout* form = makeForm(box);
    addWidget(box);
    return form;
}

void SettingsPage::addWidget(QWidget* widget) { column->insertWidget(column->count() - 1, widget); }

QVBoxLayout* SettingsPage::addSlot() {
    auto* slot = new QVBoxLayout;
    slot->setContentsMargins(0, 0, 0, 0);
    column->insertLayout(column->count() - 1, slot);
    return slot;
}

QFormLayout* makeForm(QWidget* owner) {
    auto* form = new QFormLayout(owner);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return form;
}

QWidget* spreadRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : left) layout->addWidget(w);
    layout->addStretch(1);
    for (QWidget* w : right) layout->addWidget(w);
    return row;
}

QLabel* makeCaption(const QString& text, QWidget* parent, bool selectable) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void showText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

void showText(QLineEdit* edit, const QString& text) {
    if (edit->text() == text) return;
    const QSignalBlocker hold(edit);
    edit->setText(text);
}

void showText(QAbstractButton* button, const QString& text) {
    if (button->text() != text) button->setText(text);
}

void showChecked(QAbstractButton* button, bool checked) {
    if (button->isChecked() == checked) return;
    const QSignalBlocker hold(button);
    button->setChecked(checked);
}

}  // namespace groovra
