/*
 * Cuts a byte stream into channel messages with two data bytes and hands them to the decoder, byte
 * by byte.
 */
#include "server/midi_parser.h"

namespace groovra {

QList<MidiTrigger> MidiParser::triggers(std::span<const std::uint8_t> bytes) {
    MidiParser parser;
    return parser.feed(bytes);
}

QList<MidiTrigger> MidiParser::feed(std::span<const std::uint8_t> bytes) {
    QList<MidiTrigger> found;
    for (const std::uint8_t b : bytes) {
        if (b >= 0xf8) continue;  // real-time messages may sit anywhere, even inside a message
        if (b >= 0x80) {
            collected = 0;
            // 0xf0 to 0xf7 clear the running status, so data bytes after them are skipped until a
            // new channel status.
            running = b >= 0xf0 ? 0 : b;
            continue;
        }
        if (!running) continue;
        if (running >= 0xc0 && running <= 0xdf) {  // program change, channel pressure: one data byte
            collected = 0;
            continue;
        }
        if (collected == 0) {
            first = b;
            collected = 1;
            continue;
        }
        collected = 0;
        // The status stays for the next pair: 90 3C 64 3E 64 gives notes 60 and 62 on channel 1.
        if (auto t = decoder.message(running >> 4, (running & 0xf) + 1, first, b)) found.append(*t);
    }
    return found;
}

}  // namespace groovra
