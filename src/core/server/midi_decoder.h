#pragma once

#include "model/settings_records.h"

#include <QList>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace groovra {

// Turns MIDI 1.0 channel messages into triggers: a note-on with a velocity, or a control
// change rising through the middle of its range (so a knob fires once per pass, not on
// every step). Keeps the last value of every controller; one decoder per connection.
class MidiDecoder {
public:
    // Universal MIDI Packet words of the MIDI 1.0 kind, in order.
    QList<MidiTrigger> feed(std::span<const std::uint32_t> words);
    // One channel-voice message: status nibble (9 note-on, 11 control change), channel
    // 1 to 16, note or controller number, velocity or value.
    std::optional<MidiTrigger> message(int status, int channel, int number, int value);

    // Size in words of the message that starts with `word` (by its message type).
    static int wordsIn(std::uint32_t word);

private:
    // channel (0-15) * 128 + number -> last value; -1 while not seen
    std::array<std::int8_t, 16 * 128> values = blank();
    static constexpr std::array<std::int8_t, 16 * 128> blank() {
        std::array<std::int8_t, 16 * 128> a{};
        a.fill(-1);
        return a;
    }
};

}  // namespace groovra
