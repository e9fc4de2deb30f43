#pragma once

#include "server/midi_decoder.h"

#include <QList>
#include <cstdint>
#include <span>

namespace groovra {

// Reads a MIDI 1.0 byte stream into triggers. Running status, a half-read message and the
// controller values carry over from one feed to the next, so a stream split across
// deliveries reads as one; a new connection takes a new parser.
class MidiParser {
public:
    QList<MidiTrigger> feed(std::span<const std::uint8_t> bytes);
    // The triggers of one self-contained stream (a fresh parser).
    static QList<MidiTrigger> triggers(std::span<const std::uint8_t> bytes);

private:
    int running = 0;  // running status; 0: none
    std::uint8_t first = 0;
    int collected = 0;
    MidiDecoder decoder;
};

}  // namespace groovra
