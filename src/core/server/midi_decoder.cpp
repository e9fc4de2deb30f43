/*
 * Turns packet words and single channel messages into triggers. feed() cuts the words into
 * messages and takes the fields apart; message() holds the rules and the controller memory, so
 * both ways in behave alike.
 */
#include "server/midi_decoder.h"

namespace groovra {

int MidiDecoder::wordsIn(std::uint32_t word) {
    switch (word >> 28) {
    case 0: case 1: case 2: case 6: case 7: return 1;
    case 3: case 4: case 8: case 9: case 10: return 2;
    case 11: case 12: return 3;
    default: return 4;  // 5, 13, 14, 15
    }
}

std::optional<MidiTrigger> MidiDecoder::message(int status, int channel, int number, int value) {
    if (channel < 1 || channel > 16 || number < 0 || number > 127) return std::nullopt;
    if (status == 11) {
        std::int8_t& stored = values[size_t((channel - 1) * 128 + number)];
        const int previous = stored;
        stored = std::int8_t(value & 0x7f);
        // An unseen controller counts as below 64, so a first value of 100 fires. 110 after it
        // does not; 30 and then 64 fires again.
        if (value >= 64 && previous < 64) return MidiTrigger{QStringLiteral("cc"), channel, number};
        return std::nullopt;
    }
    if (status == 9 && value != 0) return MidiTrigger{QStringLiteral("note"), channel, number};
    return std::nullopt;
}

QList<MidiTrigger> MidiDecoder::feed(std::span<const std::uint32_t> words) {
    QList<MidiTrigger> found;
    // Steps over whole messages, since a later word of a long one could look like type 2.
    for (size_t i = 0; i < words.size(); i += size_t(wordsIn(words[i]))) {
        const std::uint32_t w = words[i];
        if (w >> 28 != 2) continue;
        const int status = int((w >> 20) & 0xf);
        const int channel = int((w >> 16) & 0xf) + 1;
        const int number = int((w >> 8) & 0x7f);
        const int value = int(w & 0x7f);
        if (auto t = message(status, channel, number, value)) found.append(*t);
    }
    return found;
}

}  // namespace groovra
