/*
 * Builds the scrolling column that settings pages fill, and the stand-alone controls that write a
 * setting. A user edit goes from a control to Station::changeSettings, and the Station's changed
 * signal then brings the stored state back through refresh(). Controls react only to signals of
 * user action, so filling them from refresh() starts no new write.
 */
#include "settings/settings_page.h"

#include "common/wheel_guard.h"
#include "station/station.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace groovra {

void showStored(QLineEdit* edit, const QString& stored) {
    // Leaving an equal text alone matters while the user types: setText would drop the selection
    // and the undo history.
    if (edit->text() == stored) return;
    const int cursor = edit->cursorPosition();
    const QSignalBlocker hold(edit);
    edit->setText(stored);
    // setText moved the cursor to the end. With the cursor at 5 and a stored text of 3 characters
    // it lands at 3.
    edit->setCursorPosition(std::min(cursor, int(stored.size())));
}

QCheckBox* settingCheck(Station& station, const QString& text, std::function<void(AppSettings&, bool)> write) {
    auto* box = new QCheckBox(text);
    // The station is captured by reference and must outlive the box. The edit below takes copies
    // of the writer and the value, so it depends on neither the box nor this call.
    QObject::connect(box, &QCheckBox::clicked, box, [&station, write = std::move(write)](bool on) {
        station.changeSettings([write, on](AppSettings& s) { write(s, on); });
    });
    return box;
}

QLineEdit* settingLine(Station& station, const QString& name, const QString& placeholder,
                       std::function<void(AppSettings&, const QString&)> write) {
    auto* edit = new QLineEdit;
    edit->setAccessibleName(name);
    edit->setPlaceholderText(placeholder);
    QObject::connect(edit, &QLineEdit::textEdited, edit, [&station, write = std::move(write)](const QString& text) {
        station.changeSettings([write, text](AppSettings& s) { write(s, text); });
    });
    return edit;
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
    // With the page as context, the connection ends when the page is destroyed.
    connect(&station, &Station::changed, this, [this] { refresh(); });
}

QFormLayout* SettingsPage::addSection(const QString& title, QGroupBox** out) {
    auto* box = new QGroupBox(title);
    if (out) *out = box;
    QFormLayout* form = makeForm(box);
    addWidget(box);
    return form;
}

// The constructor's stretch stays the last item, so inserting at count() - 1 appends above it and
// keeps the sections packed at the top.
void SettingsPage::addWidget(QWidget* widget) { column->insertWidget(column->count() - 1, widget); }

QVBoxLayout* SettingsPage::addSlot() {
    auto* slot = new QVBoxLayout;
    slot->setContentsMargins(0, 0, 0, 0);
    column->insertLayout(column->count() - 1, slot);
    return slot;
}

}  // namespace groovra
