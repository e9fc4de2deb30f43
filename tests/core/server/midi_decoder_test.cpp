#include "platform/midi_backend.h"
#include "server/midi_decoder.h"
#include "server/midi_parser.h"

#include <gtest/gtest.h>
#include <vector>

using namespace groovra;

namespace {
MidiTrigger cc(int channel, int number) { return {"cc", channel, number}; }
MidiTrigger note(int channel, int number) { return {"note", channel, number}; }

// A MIDI 1.0 channel-voice word: type 2, group, status nibble, channel 0-15, two data bytes.
std::uint32_t word(int status, int channel, int number, int value, int group = 0) {
    return 0x20000000u | std::uint32_t(group) << 24 | std::uint32_t(status) << 20 | std::uint32_t(channel) << 16 |
           std::uint32_t(number) << 8 | std::uint32_t(value);
}

QList<MidiTrigger> bytes(MidiParser& p, std::vector<std::uint8_t> b) { return p.feed(b); }
}  // namespace

namespace groovra {
void PrintTo(const MidiTrigger& t, std::ostream* os) { *os << t.label().toStdString(); }
}  // namespace groovra

TEST(MidiDecoder, WordsGiveNotesAndRisingControllers) {
    MidiDecoder d;
    const std::vector<std::uint32_t> words = {
        word(9, 0, 36, 0),            // velocity 0 is a note-off
        word(9, 0, 36, 1),            // fires
        word(8, 0, 36, 64),           // note-off: nothing
        word(9, 9, 40, 100, 5),       // group is not looked at; channel 10
        word(11, 0, 7, 0),
        word(11, 0, 7, 70),           // crosses the middle: fires
        word(11, 0, 7, 127),
        word(11, 0, 7, 100),
        word(11, 0, 7, 20),
        word(11, 0, 7, 90),           // crosses again: fires
        word(11, 15, 1, 64),          // first value seen at 64: fires
        word(14, 0, 0, 127),          // pitch bend: nothing
        0x40900000u, word(9, 0, 50, 100),  // a two-word MIDI 2.0 message: its second word is data
        0x10f80000u,                  // a one-word system message
        word(9, 0, 60, 127),
    };
    EXPECT_EQ(d.feed(words), QList<MidiTrigger>({note(1, 36), note(10, 40), cc(1, 7), cc(1, 7), cc(16, 1), note(1, 60)}));
    // The controller state carries over to the next feed.
    EXPECT_TRUE(d.feed(std::vector<std::uint32_t>{word(11, 0, 7, 120)}).isEmpty());

    const struct {
        std::uint32_t first;
        int words;
    } sizes[] = {{0x0u << 28, 1}, {0x2u << 28, 1}, {0x7u << 28, 1}, {0x3u << 28, 2}, {0xau << 28, 2},
                 {0xbu << 28, 3}, {0xcu << 28, 3}, {0x5u << 28, 4}, {0xdu << 28, 4}, {0xfu << 28, 4}};
    for (const auto& s : sizes) EXPECT_EQ(MidiDecoder::wordsIn(s.first), s.words) << std::hex << s.first;
}

TEST(MidiParser, RunningStatusAndOddBytes) {
    const struct {
        std::vector<std::uint8_t> in;
        QList<MidiTrigger> out;
    } cases[] = {
        // Running status: one status byte, four controller values.
        {{176, 7, 100, 7, 120, 7, 10, 7, 80}, {cc(1, 7), cc(1, 7)}},
        {{0x90, 60, 0, 60, 1, 62, 127}, {note(1, 60), note(1, 62)}},
        {{0x9f, 36, 90}, {note(16, 36)}},
        // Real-time bytes anywhere change nothing.
        {{0x90, 0xf8, 60, 0xfe, 90, 0xfa}, {note(1, 60)}},
        // Data without a status, and after a system message, is ignored.
        {{60, 90, 0xf0, 1, 2, 0xf7, 60, 90, 0xf2, 10, 20, 0x90, 61, 90}, {note(1, 61)}},
        // Program change and channel pressure take one data byte each.
        {{0xc0, 5, 6, 0xd3, 40, 0x90, 60, 90}, {note(1, 60)}},
        // A new status byte abandons a half-read message.
        {{0xb0, 7, 0x90, 60, 90}, {note(1, 60)}},
        {{0x80, 60, 90, 0xe0, 0, 127}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MidiParser::triggers(c.in), c.out) << ::testing::PrintToString(c.in);
    }
}

TEST(MidiParser, StateCarriesAcrossDeliveries) {
    // A knob turned past the middle fires once, however the stream is split up.
    MidiParser p;
    EXPECT_TRUE(bytes(p, {0xb0, 7, 0}).isEmpty());
    EXPECT_TRUE(bytes(p, {0xb0}).isEmpty());
    EXPECT_EQ(bytes(p, {7, 70}), QList<MidiTrigger>({cc(1, 7)}));  // status from the last delivery
    EXPECT_TRUE(bytes(p, {0xb0, 7, 127}).isEmpty());
    EXPECT_TRUE(bytes(p, {0xb0, 7}).isEmpty());
    EXPECT_TRUE(bytes(p, {100}).isEmpty());                        // message split in two
    EXPECT_TRUE(bytes(p, {0xb0, 7, 20}).isEmpty());
    EXPECT_EQ(bytes(p, {0xb0, 7, 90}), QList<MidiTrigger>({cc(1, 7)}));

    // triggers() starts from nothing each time.
    const std::vector<std::uint8_t> high = {0xb0, 7, 100};
    EXPECT_EQ(MidiParser::triggers(high).size(), 1);
    EXPECT_EQ(MidiParser::triggers(high).size(), 1);
}

TEST(MidiBackend, DisplayNamesDropPortNumbers) {
    const struct {
        QString alsa, shown;
    } cases[] = {
        {"nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0", "nanoKONTROL2:nanoKONTROL2 MIDI 1"},
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"DJ Controller 2:Pads 128:12", "DJ Controller 2:Pads"},
        {"Plain name", "Plain name"},
        {"Ends in 12", "Ends in 12"},
    };
    for (const auto& c : cases) EXPECT_EQ(midiDisplayName(c.alsa), c.shown);
}
