/*
 * Shows and edits the Serato settings, together with what detection found on this computer. Two
 * levels of update are kept apart: redraw() copies the settings and the last detection into the
 * widgets and runs on every Station change, while refresh() detects again first. A folder change
 * therefore needs an explicit refresh() after the setting is stored, because the change signal
 * alone would redraw the old result.
 */
#include "settings/serato_rows.h"

#include "platform/desktop.h"
#include "settings/settings_page.h"
#include "settings/settings_view_model.h"
#include "station/station.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace groovra {

SeratoRows::SeratoRows(Station& station, QWidget* parent) : QWidget(parent), station(station) {
    form = makeForm(this);
    form->setContentsMargins(0, 0, 0, 0);

    found = makeCaption(QString(), this);
    found->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->addRow(QStringLiteral("Serato"), found);
    library = makeCaption(QString(), this, true);
    form->addRow(library);

    auto* deckRow = new QWidget(this);
    auto* deckLayout = new QHBoxLayout(deckRow);
    deckLayout->setContentsMargins(0, 0, 0, 0);
    deckLayout->addStretch(1);
    // Decks count from 1 and the array from 0, so deck 3 sits in decks[2], which is where
    // deckBox(3) looks. The handler captures the deck number, not the slot.
    for (int n = 1; n <= 4; ++n) {
        auto* box = new QCheckBox(QString::number(n), deckRow);
        box->setAccessibleName(QStringLiteral("Ignore deck %1").arg(n));
        deckLayout->addWidget(box);
        decks[size_t(n - 1)] = box;
        connect(box, &QCheckBox::clicked, this, [this, n](bool on) {
            this->station.changeSettings(
                [n, on](AppSettings& s) { s.serato.ignoredDecks = withDeck(s.serato.ignoredDecks, n, on); });
        });
    }
    form->addRow(QStringLiteral("Ignore decks"), deckRow);

    auto* buttons = new QWidget(this);
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    choose = new QPushButton(QStringLiteral("Choose the _Serato_ folder"), buttons);
    useDefault = new QPushButton(QStringLiteral("Use the default"), buttons);
    buttonLayout->addWidget(choose);
    buttonLayout->addWidget(useDefault);
    buttonLayout->addStretch(1);
    form->addRow(buttons);
    connect(choose, &QPushButton::clicked, this, &SeratoRows::chooseFolder);
    connect(useDefault, &QPushButton::clicked, this, [this] {
        // No stored folder stands for the default one. The detection that follows reads the
        // settings, so it has to come second.
        this->station.changeSettings([](AppSettings& s) { s.serato.folder.clear(); });
        refresh();
    });

    address = new QLineEdit(this);
    address->setPlaceholderText(playlistPlaceholder());
    address->setAccessibleName(QStringLiteral("Serato playlist on the web"));
    form->addRow(QStringLiteral("Serato playlist on the web"), address);
    // textEdited comes from typing and not from setText(), so filling the field in redraw() cannot
    // write the settings again. Every edit is stored at once, without waiting for Enter.
    connect(address, &QLineEdit::textEdited, this, [this](const QString& text) {
        this->station.changeSettings([text](AppSettings& s) { s.serato.remoteURL = text; });
    });

    follow = new QCheckBox(QStringLiteral("Follow this playlist as it updates"), this);
    form->addRow(follow);
    connect(follow, &QCheckBox::clicked, this, [this](bool on) {
        this->station.changeSettings([on](AppSettings& s) { s.serato.followWeb = on; });
    });
    form->addRow(makeCaption(followCaption(), this));
    form->addRow(makeCaption(followedCaption(), this));

    connect(&station, &Station::changed, this, &SeratoRows::redraw);
    // Fills the widgets from the settings and an info_ not yet detected; the first showEvent()
    // brings the real result.
    redraw();
}


void SeratoRows::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

// The result is kept in info_, so later redraws can reuse it without detecting again.
void SeratoRows::refresh() {
    info_ = station.detectSerato();
    redraw();
}

void SeratoRows::redraw() {
    const AppSettings& s = station.settings();
    const SeratoRowsView v = seratoRowsView(s, info_);
    // Disables the whole group, children included. A child disabled for its own reason, like the
    // follow box below, stays disabled when the group is enabled again.
    setEnabled(v.enabled);
    showText(found, v.found);
    showText(library, v.library);
    form->setRowVisible(library, v.libraryShown);
    for (size_t i = 0; i < decks.size(); ++i) showChecked(decks[i], v.decks[i]);
    useDefault->setVisible(v.useDefaultShown);
    // The typed text returns here through the settings, since each edit sets off a Station change
    // that ends in this redraw.
    showText(address, s.serato.remoteURL);
    showChecked(follow, s.serato.followWeb);
    follow->setEnabled(v.followEnabled);
}

void SeratoRows::chooseFolder() {
    const QString path =
        desktop().chooseFolder(this, QStringLiteral("Pick the _Serato_ folder, usually in Music."), QString());
    // An empty path means nothing was picked, so the stored folder and the last detection both
    // stay.
    if (path.isEmpty()) return;
    station.changeSettings([path](AppSettings& s) { s.serato.folder = path; });
    refresh();
}

}  // namespace groovra
