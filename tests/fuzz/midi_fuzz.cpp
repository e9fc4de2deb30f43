// libFuzzer target: the MIDI byte stream of any device plugged in, fed whole and in pieces.
#include "server/midi_parser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace groovra;

namespace {
void checkAll(const QList<MidiTrigger>& found) {
    for (const MidiTrigger& t : found)
        if (t.channel < 1 || t.channel > 16 || t.number < 0 || t.number > 127 ||
            (t.kind != QLatin1String("note") && t.kind != QLatin1String("cc")))
            std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const QList<MidiTrigger> whole = MidiParser::triggers(bytes);
    checkAll(whole);
    // A stream split anywhere reads as the same stream.
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 7;
    MidiParser parser;
    QList<MidiTrigger> pieces;
    for (size_t at = 0; at < size; at += piece) pieces += parser.feed(bytes.subspan(at, std::min(piece, size - at)));
    if (pieces != whole) std::abort();
    return 0;
}
