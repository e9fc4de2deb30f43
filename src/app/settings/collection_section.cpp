/*
 * Builds the group of rows for the local copy of a Discogs collection and keeps them current.
 * Edits go straight to the settings and the refresh button starts a sync at the station. Whenever
 * the station reports a change, refresh() reads settings and sync state, passes them to
 * collectionView and applies the answer to texts, colours and rows. Nothing is cached here between
 * calls.
 */
#include "settings/collection_section.h"

#include "settings/collection_view.h"
#include "settings/settings_page.h"
#include "station/station.h"
#include "discogs/discogs_collection.h"
#include "style/ink.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace groovra {

CollectionSection::CollectionSection(Station& station, QWidget* parent)
    : QGroupBox(QStringLiteral("Your collection"), parent), station(station) {
    form = makeForm(this);
    enabled = new QCheckBox(QStringLiteral("Search my Discogs collection first in manual entry"), this);
    form->addRow(enabled);
    // clicked and textEdited, used for the fields of this section, stay silent when code sets a
    // value, so refresh() does not write settings back.
    connect(enabled, &QCheckBox::clicked, this, [this](bool on) {
        this->station.changeSettings([on](AppSettings& s) { s.collection.enabled = on; });
    });

    username = new QLineEdit(this);
    username->setPlaceholderText(QStringLiteral("Your Discogs username, not your email"));
    username->setAccessibleName(QStringLiteral("Discogs username"));
    form->addRow(QStringLiteral("Discogs username"), username);
    connect(username, &QLineEdit::textEdited, this, [this](const QString& text) {
        this->station.changeSettings([text](AppSettings& s) { s.collection.username = text; });
    });

    wantlist = new QCheckBox(QStringLiteral("Include my wantlist"), this);
    form->addRow(wantlist);
    connect(wantlist, &QCheckBox::clicked, this, [this](bool on) {
        this->station.changeSettings([on](AppSettings& s) { s.collection.wantlist = on; });
    });

    // The button and its status share one widget, so a single call can hide the row.
    syncRow = new QWidget(this);
    auto* row = new QHBoxLayout(syncRow);
    row->setContentsMargins(0, 0, 0, 0);
    sync = new QPushButton(syncRow);
    row->addWidget(sync);
    row->addStretch(1);
    status = makeCaption(QString(), syncRow);
    // Kept on one line, as it sits beside the button.
    status->setWordWrap(false);
    row->addWidget(status);
    form->addRow(syncRow);
    connect(sync, &QPushButton::clicked, this, [this] { this->station.syncCollection(); });

    redNote = makeCaption(QString(), this);
    form->addRow(redNote);
    caption = makeCaption(collectionCaption(), this);
    form->addRow(caption);

    // The section listens to the station itself and does not depend on the page around it to call
    // refresh(). The connection ends when either object goes.
    connect(&station, &Station::changed, this, &CollectionSection::refresh);
    refresh();
}


void CollectionSection::refresh() {
    const AppSettings& s = station.settings();
    // The local copy is counted only while its rows are shown.
    const std::optional<IntegrationsView::Collection> copy = station.view().integrations.collection;
    // No published copy counts as 0 records.
    const std::int64_t count = copy ? copy->count : 0;
    const CollectionView v = collectionView(s, station.collectionSyncing(), station.collectionStatus(), count);
    showChecked(enabled, s.collection.enabled);
    showText(username, s.collection.username);
    showChecked(wantlist, s.collection.wantlist);
    showText(sync, v.button);
    sync->setEnabled(v.buttonEnabled);
    showText(status, v.status);
    showText(redNote, v.redNote);
    // Read again at each redraw, so a theme switch recolours it.
    if (redNote->palette().color(QPalette::PlaceholderText) != Ink::redText()) {
        // The note's colour is set through the PlaceholderText role. Comparing first avoids
        // setting an equal palette at each change of the station.
        QPalette red = redNote->palette();
        red.setColor(QPalette::PlaceholderText, Ink::redText());
        redNote->setPalette(red);
    }
    // The first toggle is left out, so it stays reachable when the other rows are hidden.
    for (QWidget* w : {static_cast<QWidget*>(username), static_cast<QWidget*>(wantlist), syncRow,
                       static_cast<QWidget*>(caption)})
        form->setRowVisible(w, v.rows);
    // The note needs both conditions: the section switched on and something to say.
    form->setRowVisible(redNote, v.rows && !v.redNote.isEmpty());
}

}  // namespace groovra
