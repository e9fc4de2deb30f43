#include "settings/settings_page.h"

#include "common/wheel_guard.h"
#include "station/station.h"

#include <QAbstractButton>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace groovra {

void showStored(QLineEdit* edit, const QString& stored) {
    if (edit->text() == stored) return;
    const int cursor = edit->cursorPosition();
    const QSignalBlocker hold(edit);
    edit->setText(stored);
    edit->setCursorPosition(std::min(cursor, int(stored.size())));
}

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

}  // namespace groovra
