#pragma once

#include "support/async.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace groovra {

// One MIDI source as the MIDI service lists it.
struct MidiSource {
    QString name;  // display name, without the client:port numbers that change on replugging
    QString id;    // the service's own reference, valid while the source is present
    bool operator==(const MidiSource&) const = default;
};

// The MIDI service: list sources, open our client and input port, connect one source.
// Every call except the receiver comes from one thread (the "groovra.midi" queue).
class MidiBackend {
public:
    // One delivery of MIDI 1.0 bytes, called on the service's own delivery thread: keep it
    // short and never call back into the backend from it.
    using Receiver = std::function<void(const std::uint8_t* bytes, std::size_t size)>;

    virtual ~MidiBackend() = default;
    // The sources present now, in the service's order; those without a readable name are
    // left out.
    virtual std::vector<MidiSource> sources() = 0;
    // Creates the client and its input port when they are missing; false when the service
    // refuses (a later call tries again).
    virtual bool open() = 0;
    // Connects `source` to the input port; deliveries go to `receiver` until disconnect().
    virtual bool connect(const MidiSource& source, Receiver receiver) = 0;
    // Disconnects the connected source, if any. No delivery runs once this returns.
    virtual void disconnect() = 0;
    // The MIDI system this service needs when the computer lacks it ("ALSA sequencer");
    // empty when it is there.
    virtual QString missingSystem() { return {}; }
};

// The ALSA sequencer through RtMidi: client "Groovra", input port "Groovra In". Where there
// is no sequencer, `log` hears so once.
std::shared_ptr<MidiBackend> makeRtMidiBackend(LogFn log = {});

// "nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0" -> "nanoKONTROL2:nanoKONTROL2 MIDI 1".
QString midiDisplayName(const QString& portName);

}  // namespace groovra
