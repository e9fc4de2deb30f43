/*
 * Takes a playlist address, hands it to the Station and shows how the import went. start() marks
 * the section busy and launches a detached coroutine; when the Station answers, the coroutine
 * calls finish(), provided the section still exists. The button and caption are derived in
 * redraw() from the address text, the note and the busy flag, so a change to one of these has to
 * be followed by a redraw.
 */
#include "settings/serato_import_section.h"

#include "platform/desktop.h"
#include "settings/settings_page.h"
#include "settings/settings_view_model.h"
#include "station/station.h"
#include "support/async.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace groovra {

namespace {

// The parameters are taken by value because the coroutine outlives the click that started it:
// references could dangle across the await. The two QPointers turn null when their objects are
// deleted.
QCoro::Task<> runImport(QPointer<SeratoImportSection> section, QPointer<Station> station, QString address,
                        std::function<void(SeratoImportSection&, const OkMessage&)> done) {
    if (!station) co_return;
    const OkMessage result = co_await station->importSeratoPlaylist(address);
    // The section may have gone with its window while the page was read.
    if (section) done(*section, result);
}

}  // namespace

SeratoImportSection::SeratoImportSection(Station& station, QWidget* parent)
    : QGroupBox(QStringLiteral("Import a Serato playlist from the web"), parent), station(station) {
    QFormLayout* form = makeForm(this);
    address = new QLineEdit(this);
    address->setPlaceholderText(playlistPlaceholder());
    address->setAccessibleName(QStringLiteral("Playlist address"));
    form->addRow(QStringLiteral("Playlist address"), address);
    // textChanged also fires for clear(), so the button follows when finish() empties the field.
    connect(address, &QLineEdit::textChanged, this, &SeratoImportSection::redraw);

    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    button = new QPushButton(row);
    rowLayout->addWidget(button);
    rowLayout->addStretch(1);
    form->addRow(row);
    connect(button, &QPushButton::clicked, this, &SeratoImportSection::start);

    caption = makeCaption(QString(), this);
    form->addRow(caption);
    redraw();
}

void SeratoImportSection::redraw() {
    const ImportView v = importView(address->text(), note_, busy_);
    showText(button, v.button);
    button->setEnabled(v.enabled);
    showText(caption, v.caption);
}

void SeratoImportSection::start() {
    if (busy_ || !importView(address->text(), note_, busy_).enabled) return;
    // Set before the coroutine starts. If the import ended without suspending, finish() would run
    // inside the call below, and setting the flag afterwards would leave the section busy for
    // good.
    busy_ = true;
    note_ = QStringLiteral("Reading the playlist.");
    redraw();
    detached(runImport(this, &station, address->text(),
                       [](SeratoImportSection& s, const OkMessage& result) { s.finish(result); }),
             station.logger(), QStringLiteral("The Serato playlist import"));
}

void SeratoImportSection::finish(const OkMessage& result) {
    busy_ = false;
    // With the window closed the result leaves no note and opens no page; the typed address stays.
    if (!window()->isVisible()) {
        note_.clear();
        redraw();
        return;
    }
    note_ = result.message;
    if (result.ok) {
        // clear() triggers a redraw at once, so the flag and the note are already final here. A
        // failed import keeps the address for another try.
        address->clear();
        const QString control = station.localControlURL();
        if (QUrl(control, QUrl::StrictMode).isValid()) desktop().openURL(control);
    }
    redraw();
}

}  // namespace groovra
