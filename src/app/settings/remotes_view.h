#pragma once

// What the Remotes tab shows, as plain functions of the settings, the command table, the
// MIDI sources present and the tab's own waiting states.

#include "model/app_settings.h"
#include "station/command_registry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace groovra {

// One command's row in the MIDI or the shortcut list.
struct RemoteRowView {
    QString id;
    QString label;
    QString status;  // the binding, "Not set", or the waiting line
    QString button;  // "Learn" / "Cancel" for MIDI, "Record" for keys
    bool clearEnabled = false;
    bool operator==(const RemoteRowView&) const = default;
};

struct RemotesView {
    bool midiOn = false;
    // While MIDI is on and the computer has no MIDI system: why nothing is listed.
    QString midiMissing;
    bool portPicker = false;  // the picker and its caption are shown
    // The picker's port names after "None": the stored port and those present, without
    // empty names or repeats, sorted.
    QStringList ports;
    int portIndex = 0;  // into "None" followed by `ports`
    bool midiRows = false;
    QList<RemoteRowView> midi;
    bool keysOn = false;
    QList<RemoteRowView> keys;
    bool operator==(const RemotesView&) const = default;
};

// `learning` and `recording` are command ids, empty for none; `missingMidi` names the MIDI
// system the computer lacks, empty when it has one.
RemotesView remotesView(const AppSettings& settings, const std::vector<StationCommand>& commands,
                        const QStringList& present, const QString& learning, const QString& recording,
                        const QString& missingMidi = {});

// The MIDI settings without the binding of `command` under the current port; the port's
// entry stays even when it empties, and other ports keep theirs.
MidiSettings withoutMidiBinding(MidiSettings midi, const QString& command);

// The Remotes tab's fixed texts, in this desktop's words.
QString deckCaption();
QString midiPortCaption();
QString shortcutCaption();

}  // namespace groovra
