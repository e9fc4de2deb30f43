/*
 * Builds the tracklist buttons once, wires them to the station and the desktop, and later
 * refreshes them from models. A click asks the station for its text or folder at that moment, so
 * what is copied or opened does not come from the model last applied. The model decides the count,
 * the note and which buttons are enabled.
 */
#include "panel/tracklist_section.h"

#include "panel/ink_label.h"
#include "panel/panel_note.h"
#include "platform/desktop.h"
#include "station/station.h"
#include "style/rack_button.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace groovra {

TracklistSection::TracklistSection(Station& station, PanelNote& note, std::function<void()> openControl,
                                   QWidget* parent)
    : PanelSection(QStringLiteral("Tracklist"), new QVBoxLayout, parent),
      station(station),
      count(new InkLabel(QStringLiteral("muted"), InkLabel::caption())),
      copyRow(new QWidget),
      openFolder(new RackButton(QStringLiteral("Open set folder"))),
      noteLine(new InkLabel(QStringLiteral("muted"), InkLabel::caption())) {
    body()->setSpacing(8);
    count->setObjectName(QStringLiteral("track-count"));
    body()->addWidget(count);

    // The copy buttons sit in a widget of their own, not a bare layout, so that apply() can
    // disable both through their parent.
    auto* copies = new QHBoxLayout(copyRow);
    copies->setContentsMargins(0, 0, 0, 0);
    auto* chapters = new RackButton(QStringLiteral("Copy chapters"));
    auto* tracklist = new RackButton(QStringLiteral("Copy tracklist"));
    copies->addWidget(chapters);
    copies->addWidget(tracklist);
    copies->addStretch(1);
    body()->addWidget(copyRow);

    auto* folders = new QHBoxLayout;
    auto* review = new RackButton(QStringLiteral("Review set"));
    folders->addWidget(openFolder);
    folders->addWidget(review);
    folders->addStretch(1);
    body()->addLayout(folders);

    noteLine->setObjectName(QStringLiteral("note"));
    noteLine->setElided(true);
    body()->addWidget(noteLine);

    // `note` is held by reference and must outlive the clicks. `this->station` names the member,
    // as the plain name would be the constructor's parameter, which is not captured.
    connect(chapters, &QPushButton::clicked, this, [this, &note] {
        desktop().copyText(this->station.chaptersText());
        note.flash(QStringLiteral("YouTube chapters copied."));
    });
    connect(tracklist, &QPushButton::clicked, this, [this, &note] {
        desktop().copyText(this->station.tracklistText());
        note.flash(QStringLiteral("Tracklist copied."));
    });
    connect(openFolder, &QPushButton::clicked, this, [this] {
        // The folder can be absent at the time of the click; then nothing is opened.
        if (const std::optional<QString> dir = this->station.setFolder()) desktop().openFolder(*dir);
    });
    connect(review, &QPushButton::clicked, this, [openControl] { openControl(); });
}

void TracklistSection::apply(const TracklistModel& m) {
    // `shown` starts empty, so the first model is applied in full; an equal one after it touches
    // no widget.
    if (shown && *shown == m) return;
    count->showText(m.count);
    copyRow->setEnabled(m.copy);
    openFolder->setEnabled(m.open);
    noteLine->showText(m.note);
    shown = m;
}

}  // namespace groovra
