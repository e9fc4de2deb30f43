/*
 * Works out what the Remotes tab shows from plain values, without touching widgets or devices.
 * Each part depends on the one before: MIDI must be on and present for the picker, and a port must
 * be stored for the rows. A waiting state takes precedence over a stored binding in the status
 * text. The caller gets row lists that are empty whenever their section is hidden.
 */
#include "settings/remotes_view.h"

#include "hotkeys/shortcut_text.h"
#include "platform/platform_words.h"

#include <algorithm>

namespace groovra {

namespace {
const QString kNotSet = QStringLiteral("Not set");
}

RemotesView remotesView(const AppSettings& settings, const std::vector<StationCommand>& commands,
                        const QStringList& present, const QString& learning, const QString& recording,
                        const QString& missingMidi) {
    RemotesView v;
    const MidiSettings& midi = settings.midi;
    v.midiOn = midi.enabled;
    // The missing system is reported only while MIDI is on; switched off, the section stays quiet
    // about it.
    if (v.midiOn && !missingMidi.isEmpty())
        v.midiMissing = QStringLiteral("No MIDI system found (%1)").arg(missingMidi);
    // Nothing can be listed or heard: the reason stands in for the picker and its rows.
    v.portPicker = v.midiOn && v.midiMissing.isEmpty();
    // The stored port joins the list even when its device is unplugged, so the choice stays
    // visible and selected. Stored "B" with "C", "A" and "B" present gives A, B, C after the
    // repeat is dropped.
    QStringList names = QStringList{midi.port} + present;
    names.removeAll(QString());
    names.removeDuplicates();
    std::sort(names.begin(), names.end());
    v.ports = names;
    // The added 1 makes room for "None" at position 0: B in A, B, C has index 1 and becomes 2. The
    // search cannot miss, since a port with a name was put in the list above.
    v.portIndex = midi.port.isEmpty() ? 0 : int(names.indexOf(midi.port)) + 1;
    v.midiRows = v.portPicker && !midi.port.isEmpty();
    if (v.midiRows) {
        const auto port = midi.maps.find(midi.port);
        for (const StationCommand& c : commands) {
            const MidiTrigger* bound = nullptr;
            // A port may have no entry in the maps yet; every command then shows as not set.
            if (port != midi.maps.end())
                if (const auto t = port->second.find(c.id); t != port->second.end()) bound = &t->second;
            // A waiting row keeps Clear enabled if it already has a binding, since that depends on
            // the binding alone.
            const bool waiting = !learning.isEmpty() && learning == c.id;
            v.midi.append({c.id, c.label,
                           waiting ? QStringLiteral("Press a button or pad") : bound ? bound->label() : kNotSet,
                           waiting ? QStringLiteral("Cancel") : QStringLiteral("Learn"), bound != nullptr});
        }
    }
    v.keysOn = settings.shortcuts.enabled;
    if (v.keysOn) {
        const auto& map = settings.shortcuts.map;
        for (const StationCommand& c : commands) {
            const auto combo = map.find(c.id);
            const bool has = combo != map.end();
            const QString status = !recording.isEmpty() && recording == c.id ? QStringLiteral("Press the keys")
                                   : has                                    ? shortcutText(combo->second.label)
                                                                            : kNotSet;
            v.keys.append({c.id, c.label, status, QStringLiteral("Record"), has});
        }
    }
    return v;
}

MidiSettings withoutMidiBinding(MidiSettings midi, const QString& command) {
    // Edits the copy taken by value, so the caller must store the result. Using find() avoids
    // creating an entry for a port that has none; the settings then come back unchanged.
    if (const auto port = midi.maps.find(midi.port); port != midi.maps.end()) port->second.erase(command);
    return midi;
}

QString deckCaption() {
    return PlatformWords::adapt(
        QStringLiteral("The plugin adds Groovra actions to the Stream Deck app, which asks before installing. It "
                       "changes no profile. For Bitfocus Companion, see Help."));
}

QString midiPortCaption() {
    return QStringLiteral("Only this port is listened to, so what your mixer or DJ software sends elsewhere is "
                          "ignored. Groovra never sends MIDI.");
}

QString shortcutCaption() {
    return PlatformWords::adapt(
        QStringLiteral("A shortcut needs Control, Option or Command. Escape cancels a recording."));
}

}  // namespace groovra
