/*
 * Builds the Sets tab and keeps it in step with the Station. The constructor creates the sections
 * from top to bottom and then calls refresh(), which needs all their widgets to exist. Controls
 * write through Station::changeSettings or call the Station directly, and refresh() copies the
 * resulting state back. The never-note entries and the set's tracks vary in number, so their rows
 * are torn down and rebuilt, but only when the list differs from the one last shown.
 */
#include "settings/sets_tab.h"

#include "settings/live_section.h"
#include "settings/serato_import_section.h"
#include "settings/streaming_section.h"
#include "platform/desktop.h"
#include "settings/settings_view_model.h"
#include "station/station.h"

#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace groovra {

namespace {

// Makes a number box that reads as a phrase, such as "Look back 5 sets". With keyboard tracking
// off, typing 30 reports 30 when the entry is finished instead of storing 3 on the way.
QSpinBox* stepper(const QString& prefix, const QString& suffix, int low, int high) {
    auto* box = new QSpinBox;
    box->setRange(low, high);
    box->setPrefix(prefix);
    box->setSuffix(suffix);
    box->setKeyboardTracking(false);
    return box;
}

// Writes a stored number into a box without sending it back to the settings: setValue() emits
// valueChanged, which the boxes here are connected to. An equal value returns early, so an
// unrelated change leaves a half-typed number alone. A stored 0 would show as 1, the low end of
// the range, and the blocked signal keeps that 1 out of the settings.
void showValue(QSpinBox* box, int value) {
    if (box->value() == value) return;
    const QSignalBlocker hold(box);
    box->setValue(value);
}

}  // namespace

SetsTab::SetsTab(Station& station, QWidget* parent) : SettingsPage(station, parent) {
    addWhere();
    addB2B();
    addRepeat();

    QFormLayout* exportForm = addSection(QStringLiteral("Export"));
    // The lambda is the writing half of the setting; the reading half is in refresh(), which sets
    // the box from the view.
    exportsOn = settingCheck(station, QStringLiteral("Export buttons on the control page"),
                             [](AppSettings& s, bool on) { s.exportsOn = on; });
    addRows(exportForm, {{{}, exportsOn},
                         {{}, makeCaption(QStringLiteral(
                                  "After REVIEW SET: Serato crate, TIDAL playlists, Apple Music and Spotify (on this "
                                  "computer as a file to import), Mixcloud, 1001Tracklists, YouTube chapters, "
                                  "tracklist cards and CSV."))}});

    streaming = addSlot();
    streaming->addWidget(new StreamingSection(station));
    live = addSlot();
    live->addWidget(new LiveSection(station));

    import = new SeratoImportSection(station);
    addWidget(import);

    QFormLayout* thisSet = addSection(QStringLiteral("This set"));
    // An empty container for now. rebuildTracks() fills it and relies on its layout being a
    // QVBoxLayout.
    tracks = new QWidget;
    auto* trackLayout = new QVBoxLayout(tracks);
    trackLayout->setContentsMargins(0, 0, 0, 0);
    thisSet->addRow(tracks);

    refresh();
}

void SetsTab::addWhere() {
    QFormLayout* where = addSection(QStringLiteral("Where sets are saved"));
    folder = new QLabel;
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder->setWordWrap(true);
    choose = new QPushButton(QStringLiteral("Choose..."));
    useDefault = new QPushButton(QStringLiteral("Use the default"));
    open = new QPushButton(QStringLiteral("Open"));
    addRows(where, {{{}, folder},
                    {{}, spreadRow({choose, useDefault, open})},
                    {{}, makeCaption(QStringLiteral("Each set gets its own folder with tracklist.txt, "
                                                    "youtube_chapters.txt, tracklist.csv and tracklist.json. They "
                                                    "are rewritten after every track."))}});
    connect(choose, &QPushButton::clicked, this, &SetsTab::chooseFolder);
    // An empty folder setting stands for the default. setsView() is given the default path, so the
    // label can still name a folder.
    connect(useDefault, &QPushButton::clicked, this,
            [this] { this->station.changeSettings([](AppSettings& s) { s.setsFolder.clear(); }); });
    connect(open, &QPushButton::clicked, this, &SetsTab::openFolder);
}

// Builds the section for a set played by two DJs. Apart from the "Two DJs" box and the closing
// caption, its rows are shown or hidden by refresh(), which is why the form is kept as a member.
void SetsTab::addB2B() {
    b2bForm = addSection(QStringLiteral("B2B set"));
    twoDJs = settingCheck(station, QStringLiteral("Two DJs"), [](AppSettings& s, bool on) { s.b2b.enabled = on; });
    dj1 = settingLine(station, QStringLiteral("First DJ"), QStringLiteral("DJ name"),
                      [](AppSettings& s, const QString& text) { s.b2b.dj1 = text; });
    dj2 = settingLine(station, QStringLiteral("Second DJ"), QStringLiteral("DJ name"),
                      [](AppSettings& s, const QString& text) { s.b2b.dj2 = text; });
    logo = new QPushButton;
    logoRemove = new QPushButton(QStringLiteral("Remove"));
    logoRow = spreadRow({}, {logo, logoRemove});
    playedBy = settingCheck(station, QStringLiteral("\"Played by\" line on the overlay"),
                            [](AppSettings& s, bool on) { s.b2b.showPlayedBy = on; });
    playing = new QLabel;
    switchDJ = new QPushButton(QStringLiteral("Switch"));
    playingRow = spreadRow({playing}, {switchDJ});
    b2bNote = makeCaption(QString());
    // This line reports a failed logo import, so it takes the normal text colour instead of the
    // caption's.
    b2bNote->setForegroundRole(QPalette::WindowText);
    addRows(b2bForm, {{{}, twoDJs},
                      {QStringLiteral("First DJ"), dj1},
                      {QStringLiteral("Second DJ"), dj2},
                      {QStringLiteral("Second DJ's logo"), logoRow},
                      {{}, playedBy},
                      {{}, playingRow},
                      {{}, b2bNote},
                      {{}, makeCaption(QStringLiteral("Every track is credited to the DJ playing at the time, on "
                                                      "the overlay, in the tracklist and in the exports. The logo "
                                                      "block reads \"DJ A b2b DJ B\"."))}});
    connect(logo, &QPushButton::clicked, this, &SetsTab::chooseLogo);
    // The 2 is the second DJ's logo, the same number chooseLogo() imports under; the two have to
    // agree.
    connect(logoRemove, &QPushButton::clicked, this, [this] { this->station.images().removeLogo(2); });
    connect(switchDJ, &QPushButton::clicked, this, [this] { this->station.switchDJ(std::nullopt); });
}

void SetsTab::addRepeat() {
    repeatForm = addSection(QStringLiteral("Repeat note"));
    repeatOn = settingCheck(station, QStringLiteral("Note a track played in a recent set"),
                            [](AppSettings& s, bool on) { s.repeatWarning.enabled = on; });
    lookBack = stepper(QStringLiteral("Look back "), QStringLiteral(" sets"), 1, 50);
    days = stepper(QStringLiteral("and "), QStringLiteral(" days"), 1, 365);
    lookBack->setAccessibleName(QStringLiteral("Sets to look back"));
    days->setAccessibleName(QStringLiteral("Days to look back"));
    // Unlike a check box's clicked, valueChanged also fires when the program sets the value.
    // Anything that fills these two boxes should go through showValue().
    connect(lookBack, &QSpinBox::valueChanged, this,
            [this](int n) { this->station.changeSettings([n](AppSettings& s) { s.repeatWarning.sets = n; }); });
    connect(days, &QSpinBox::valueChanged, this,
            [this](int n) { this->station.changeSettings([n](AppSettings& s) { s.repeatWarning.days = n; }); });
    // Holds one row per never-noted track, filled by rebuildNever(). It starts empty, and
    // refresh() hides it while there are no entries.
    never = new QWidget;
    auto* neverLayout = new QVBoxLayout(never);
    neverLayout->setContentsMargins(0, 0, 0, 0);
    addRows(repeatForm, {{{}, repeatOn},
                         {{}, lookBack},
                         {{}, days},
                         {{}, never},
                         {{}, makeCaption(QStringLiteral("A quiet line on the now playing panel, for example "
                                                         "\"Played 6 days ago, set 2026-11-13.\" No popup and no "
                                                         "sound. Tracks you mark NEVER NOTE are listed here."))}});
}


// Copies the settings and the Station's state into all sections. It may run after any change, so
// the fixed widgets are simply updated in place, and the two row lists are compared before they
// are rebuilt.
void SetsTab::refresh() {
    const AppSettings& s = station.settings();
    const SetsView v = setsView(s, station.view().desk.defaultSetsFolder, station.playingDJ());

    showText(folder, QDir::toNativeSeparators(v.folder));
    useDefault->setEnabled(v.useDefaultEnabled);

    showChecked(twoDJs, s.b2b.enabled);
    // The casts give the braced list a single element type; without them the mix of widget
    // pointers would not compile.
    for (QWidget* w : {static_cast<QWidget*>(dj1), static_cast<QWidget*>(dj2), logoRow,
                       static_cast<QWidget*>(playedBy), playingRow})
        b2bForm->setRowVisible(w, v.b2bRows);
    // The note needs two conditions: the B2B rows are shown, and a logo import has left a message.
    // Its text is not part of the settings, so the label itself is asked.
    b2bForm->setRowVisible(b2bNote, v.b2bRows && !b2bNote->text().isEmpty());
    showText(dj1, s.b2b.dj1);
    showText(dj2, s.b2b.dj2);
    showText(logo, v.logoButton);
    logoRemove->setVisible(v.logoRemove);
    showChecked(playedBy, s.b2b.showPlayedBy);
    showText(playing, v.playingNow);
    switchDJ->setEnabled(v.switchEnabled);

    showChecked(repeatOn, s.repeatWarning.enabled);
    repeatForm->setRowVisible(lookBack, v.repeatRows);
    repeatForm->setRowVisible(days, v.repeatRows);
    repeatForm->setRowVisible(never, v.repeatRows && !v.never.isEmpty());
    showValue(lookBack, s.repeatWarning.sets);
    showValue(days, s.repeatWarning.days);
    // Rebuilding deletes the Remove buttons, which would take the keyboard focus from one in use,
    // so an unchanged list is left standing.
    if (v.never != neverShown) rebuildNever(v.never);

    showChecked(exportsOn, v.exportsOn);

    // The rows are rebuilt only when the set's rows changed, not for every other change.
    if (!tracksBuilt || station.tracks() != tracksShown) rebuildTracks();
}

void SetsTab::rebuildNever(const QStringList& entries) {
    // Remembered first, so a later refresh() compares against exactly what these rows show.
    neverShown = entries;
    auto* layout = static_cast<QVBoxLayout*>(never->layout());
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. The labels and buttons inside a row go with the row's widget. Taking index 0 until
    // nothing is left avoids skipping rows as the others move up.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& entry : entries) {
        auto* text = new QLabel(entry);
        auto* remove = new QPushButton(QStringLiteral("Remove"));
        layout->addWidget(spreadRow({text, remove}));
        // The row's own text, so a row removed meanwhile removes nothing else.
        connect(remove, &QPushButton::clicked, this, [this, entry] {
            station.changeSettings(
                [entry](AppSettings& s) { s.repeatWarning.never = withoutNever(s.repeatWarning.never, entry); });
        });
    }
}

// Replaces the whole track list instead of patching single rows, because each Remove button is
// tied to a position. The tracksBuilt flag covers the first run: an empty set equals the empty
// tracksShown, and without the flag the "No tracks yet" line would not be made.
void SetsTab::rebuildTracks() {
    ++builds;
    tracksBuilt = true;
    // The rows are built from this copy, so their count and positions match what refresh()
    // compares with later.
    tracksShown = station.tracks();
    auto* layout = static_cast<QVBoxLayout*>(tracks->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (tracksShown.isEmpty()) {
        layout->addWidget(makeCaption(QStringLiteral("No tracks yet"), tracks));
        return;
    }
    // Fixed-width digits keep the times in one column from row to row. The size is taken from the
    // caption inside the loop, so only the typeface differs from the other small texts.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (qsizetype i = 0; i < tracksShown.size(); ++i) {
        const TrackRowView r = trackRowView(tracksShown[i]);
        auto* row = new QWidget(tracks);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        auto* time = makeCaption(r.time, row);
        // A wrapped time would break the column; the same goes for the source on the right.
        time->setWordWrap(false);
        digits.setPointSizeF(time->font().pointSizeF());
        time->setFont(digits);
        h->addWidget(time, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        text->addWidget(new QLabel(r.line, row));
        // A track without detail gets a single line, not an empty second one.
        if (!r.detail.isEmpty()) text->addWidget(makeCaption(r.detail, row));
        // The texts take all the spare width, which pushes the source and the Remove button to the
        // right edge.
        h->addLayout(text, 1);
        auto* source = makeCaption(r.source, row);
        source->setWordWrap(false);
        h->addWidget(source);
        auto* remove = new QPushButton(QStringLiteral("Remove"), row);
        h->addWidget(remove);
        // The captured position is correct only for the list these rows were built from. After
        // track 0 is removed, the old track 1 becomes 0, so the rows have to be rebuilt before the
        // next click. The never-note rows pass their text instead and do not depend on position.
        connect(remove, &QPushButton::clicked, this, [this, i] { station.remove(i); });
        layout->addWidget(row);
    }
}

void SetsTab::chooseFolder() {
    // The dialog is given the folder in use now, setsRoot, and not the raw setting, which may be
    // empty. Picking nothing keeps the setting.
    const QString path = desktop().chooseFolder(this, QStringLiteral("Choose where sets are saved"),
                                                station.view().desk.setsRoot);
    if (path.isEmpty()) return;
    station.changeSettings([path](AppSettings& s) { s.setsFolder = path; });
}

void SetsTab::openFolder() {
    const QString root = station.view().desk.setsRoot;
    // mkpath() also creates missing parent folders and does no harm when the folder exists, so the
    // button works before the first set has been saved.
    QDir().mkpath(root);  // a folder that cannot be made opens nothing
    desktop().openFolder(root);
}

void SetsTab::chooseLogo() {
    // The endings are listed in both cases because a file filter can be case-sensitive, and
    // LOGO.PNG would then be left out by *.png alone.
    const QString path = desktop().openFile(
        this, QStringLiteral("Second DJ's logo"), QString(),
        {QStringLiteral("Images (*.png *.jpg *.jpeg *.svg *.PNG *.JPG *.JPEG *.SVG)")});
    if (path.isEmpty()) return;
    // A new attempt replaces the message of the previous one. The explicit refresh() is needed
    // because the note's row is shown or hidden only there, and a failed import may change nothing
    // else that would trigger it.
    b2bNote->setText(station.images().importLogo(path, 2).error());
    refresh();
}

}  // namespace groovra
