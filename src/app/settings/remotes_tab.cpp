/*
 * Wires the Remotes tab to the Station and the global hotkeys. Clicks write settings or start a
 * learn or a recording, and refresh() then redraws everything from one RemotesView computed out of
 * the settings and the tab's own state. The MIDI sources in that state are read when the tab is
 * shown and after Station changes while it is visible, not by refresh() itself. Rows are built
 * once in the constructor and matched to the view by position, so both must follow the order of
 * Station::actions().
 */
#include "settings/remotes_tab.h"

#include "hotkeys/hotkeys.h"
#include "station/station.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace groovra {

RemotesTab::RemotesTab(Station& station, Hotkeys* hotkeys, QWidget* parent)
    : SettingsPage(station, parent), hotkeys(hotkeys) {
    // No Stream Deck app runs on this desktop, so no plugin ships: the install button is absent.
    QFormLayout* deck = addSection(QStringLiteral("Stream Deck"));
    deck->addRow(makeCaption(deckCaption()));

    midiForm = addSection(QStringLiteral("MIDI"));
    midiOn = new QCheckBox(QStringLiteral("MIDI control"));
    midiForm->addRow(midiOn);
    midiNote = makeCaption(QString());
    midiForm->addRow(midiNote);
    connect(midiOn, &QCheckBox::clicked, this,
            [this](bool on) { this->station.changeSettings([on](AppSettings& s) { s.midi.enabled = on; }); });
    port = new QComboBox;
    port->setAccessibleName(QStringLiteral("Input port"));
    port->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    midiForm->addRow(QStringLiteral("Input port"), port);
    // activated comes from the user's choice and not from setCurrentIndex(), so refresh() cannot
    // store a port. Entry 0 is "None" and is stored as an empty name; a later entry is stored by
    // its text, because positions shift as devices come and go.
    connect(port, &QComboBox::activated, this, [this](int i) {
        const QString name = i > 0 ? port->itemText(i) : QString();
        this->station.changeSettings([name](AppSettings& s) { s.midi.port = name; });
    });
    portCaption = makeCaption(midiPortCaption());
    midiForm->addRow(portCaption);
    midi = addRows(midiForm, true);

    keysForm = addSection(QStringLiteral("Keyboard shortcuts"));
    keysOn = new QCheckBox(QStringLiteral("Shortcuts that work from any app"));
    keysForm->addRow(keysOn);
    connect(keysOn, &QCheckBox::clicked, this,
            [this](bool on) { this->station.changeSettings([on](AppSettings& s) { s.shortcuts.enabled = on; }); });
    keys = addRows(keysForm, false);
    keysCaption = makeCaption(shortcutCaption());
    keysForm->addRow(keysCaption);
    // Where no backend can take keys the rows stay (they are stored and work elsewhere).
    keysNote = makeCaption(hotkeys ? hotkeys->note() : QString());
    keysForm->addRow(keysNote);
    keysForm->setRowVisible(keysNote, !keysNote->text().isEmpty());

    // The change signal comes once the change is made; the source list is read a turn later
    // all the same, after whatever else the same turn changes.
    connect(&station, &Station::changed, this, &RemotesTab::followMidi, Qt::QueuedConnection);
    // The sources have not been read yet, so until showEvent() the picker can offer no port but
    // the stored one.
    refresh();
}

RemotesTab::~RemotesTab() {
    // A capture started here must not outlive the tab and swallow a later key.
    if (!recording.isEmpty() && hotkeys) hotkeys->recorder().cancel();
}

// Creates a row for each command, in table order, with the status and button texts left for
// refresh() to fill. The two lists differ in the action button and in what Clear removes: a MIDI
// binding belongs to the current port, while a shortcut sits in one shared map.
QList<RemotesTab::Row> RemotesTab::addRows(QFormLayout* form, bool midiRows) {
    QList<Row> rows;
    for (const StationCommand& c : Station::actions()) {
        Row r;
        r.id = c.id;
        r.widget = new QWidget;
        auto* layout = new QHBoxLayout(r.widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QLabel(c.label));
        layout->addStretch(1);
        r.status = new QLabel;
        r.status->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(r.status);
        r.action = new QPushButton(midiRows ? QStringLiteral("Learn") : QStringLiteral("Record"));
        r.action->setAccessibleName(r.action->text() + u' ' + c.label);
        layout->addWidget(r.action);
        r.clear = new QPushButton(QStringLiteral("Clear"));
        r.clear->setAccessibleName(QStringLiteral("Clear ") + c.label);
        layout->addWidget(r.clear);
        form->addRow(r.widget);
        // The click handlers outlive the loop, so they capture this copy of the id by value.
        const QString id = c.id;
        if (midiRows) {
            connect(r.action, &QPushButton::clicked, this, [this, id] { learn(id); });
            connect(r.clear, &QPushButton::clicked, this, [this, id] {
                station.changeSettings([id](AppSettings& s) { s.midi = withoutMidiBinding(s.midi, id); });
            });
        } else {
            connect(r.action, &QPushButton::clicked, this, [this, id] { record(id); });
            connect(r.clear, &QPushButton::clicked, this,
                    [this, id] { station.changeSettings([id](AppSettings& s) { s.shortcuts.map.erase(id); }); });
        }
        rows << r;
    }
    return rows;
}


// Computes the whole view first and then copies it into the widgets, so it can be called after any
// change, however small. It asks neither the Station for sources nor the hotkeys for a capture.
void RemotesTab::refresh() {
    const RemotesView v = remotesView(station.settings(), Station::actions(), ports, learning, recording, missingMidi);

    showChecked(midiOn, v.midiOn);
    showText(midiNote, v.midiMissing);
    midiForm->setRowVisible(midiNote, !v.midiMissing.isEmpty());
    midiForm->setRowVisible(port, v.portPicker);
    midiForm->setRowVisible(portCaption, v.portPicker);
    // Refilling the picker resets its selection, so it happens only when the names differ from
    // those last put in. The blocker keeps the steps in between from being signalled.
    if (v.ports != portsShown) {
        const QSignalBlocker hold(port);
        port->clear();
        port->addItem(QStringLiteral("None"));
        port->addItems(v.ports);
        portsShown = v.ports;
    }
    // After a refill the picker stands on "None", and this puts the stored port back. With A and B
    // listed and B stored, portIndex is 2.
    if (port->currentIndex() != v.portIndex) {
        const QSignalBlocker hold(port);
        port->setCurrentIndex(v.portIndex);
    }
    for (qsizetype i = 0; i < midi.size(); ++i) {
        midiForm->setRowVisible(midi[i].widget, v.midiRows);
        // The view fills its MIDI rows only while they are shown. Without this skip, v.midi[i]
        // would index an empty list; the shortcut loop below needs its own skip for the same
        // reason.
        if (!v.midiRows) continue;
        showText(midi[i].status, v.midi[i].status);
        showText(midi[i].action, v.midi[i].button);
        midi[i].clear->setEnabled(v.midi[i].clearEnabled);
    }

    showChecked(keysOn, v.keysOn);
    keysForm->setRowVisible(keysCaption, v.keysOn);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        keysForm->setRowVisible(keys[i].widget, v.keysOn);
        if (!v.keysOn) continue;
        showText(keys[i].status, v.keys[i].status);
        // Without hotkeys nothing can be recorded, yet Clear still works, since it only edits the
        // settings.
        keys[i].action->setEnabled(hotkeys != nullptr);
        keys[i].clear->setEnabled(v.keys[i].clearEnabled);
    }
}

// Catches up on what followMidi() skipped while the tab was hidden. The three reads must come
// before refresh(), which draws from these members.
void RemotesTab::showEvent(QShowEvent* event) {
    SettingsPage::showEvent(event);
    ports = station.midiPorts();
    missingMidi = station.midiMissingSystem();
    // A learn left waiting while the tab was away is still waiting: it shows as such.
    learning = station.view().desk.midiLearning.value_or(QString());
    refresh();
}

// A hidden tab does nothing here, because showEvent() reads the same state again. Once the Station
// no longer waits for a MIDI press, the row leaves its waiting line; a learn still waiting keeps
// it.
void RemotesTab::followMidi() {
    if (!isVisible()) return;
    ports = station.midiPorts();
    missingMidi = station.midiMissingSystem();
    if (!station.view().desk.midiLearning) learning.clear();
    refresh();
}

void RemotesTab::learn(const QString& id) {
    // A second click on the waiting row cancels it, which is why its button reads "Cancel". A
    // click on another row moves the wait there.
    learning = learning == id ? QString() : id;
    station.learnMidi(learning.isEmpty() ? std::nullopt : std::optional<QString>(learning));
    refresh();
}

// Starts a capture for one command; the result comes back through the callback. If row A is
// recording and B is clicked, A's callback can still run inside this call and match A, because the
// member changes to B only afterwards.
void RemotesTab::record(const QString& id) {
    if (!hotkeys) return;
    QPointer<RemotesTab> self(this);
    // Hiding the tab (another tab, or the window closed) ends the capture with none.
    hotkeys->record(
        [self, id](std::optional<ShortcutCombo> combo) {
            // The tab may be gone by now, or another row may have taken over; either way the
            // result is dropped. A capture that ends with no keys falls through to the redraw and
            // leaves the old shortcut in place.
            if (!self || self->recording != id) return;
            self->recording.clear();
            if (combo)
                self->station.changeSettings([id, c = *combo](AppSettings& s) { s.shortcuts.map[id] = c; });
            self->refresh();
        },
        this);
    // After record(): a capture it ended first reports to its own row, not this one.
    recording = id;
    refresh();
}

}  // namespace groovra
