/*
 * Checks the session file reader layer by layer, on bytes made with the fixture's builders or
 * written out in hex. First come the chunks, then the text and number decoders, then one entry's
 * fields, and at last a whole file, where parse has to combine all of these. Much of the input is
 * cut short or has wrong lengths, because a session can be read while it is still being written.
 * The form of an entry's id is tested separately.
 */
#include "identify/serato_session.h"
#include "serato_fixture.h"

#include <gtest/gtest.h>

using namespace groovra;
using namespace groovra::test;

namespace {
// Hex lets a test write zero bytes, at which a plain string literal would end.
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }
}  // namespace

TEST(SeratoSessionChunks, BoundedByTheBytesGiven) {
    const QByteArray a = chunk("abcd", "xyz");
    const QByteArray empty = chunk("zero", "");
    // Reading stops at the first chunk whose header or payload is incomplete and keeps those
    // before it. The cut oent chunk has its full 8-byte header but 2 of its 6 payload bytes. In
    // the last case an end computed in 32 bits would wrap: 8 + 0xffffffff is 7, which looks as if
    // it were inside the data.
    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList tags;
    } cases[] = {
        {"no bytes", QByteArray(), {}},
        {"fewer than 8 bytes", QByteArray("oent\0\0\0", 7), {}},
        {"a chunk cut off ends the list", a + chunk("oent", "123456").left(10), {"abcd"}},
        {"length past the end by one", a + QByteArray("efgh") + be32(1), {"abcd"}},
        {"empty payload, reading goes on", empty + a, {"zero", "abcd"}},
        {"trailing bytes under a header", a + QByteArray("oen"), {"abcd"}},
        {"length near 2^32", QByteArray("huge") + be32(0xffffffffu) + "tail", {}},
    };
    for (const Case& c : cases) {
        QStringList tags;
        for (const auto& ch : SeratoSession::chunks(c.bytes)) tags << ch.tag;
        EXPECT_EQ(tags, c.tags) << c.what;
    }
    const QByteArray both = empty + a;  // payloads view these bytes
    auto list = SeratoSession::chunks(both);
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list[0].payload.isEmpty());
    EXPECT_EQ(list[1].payload, QByteArrayView("xyz"));
    // A tag that is not UTF-8 is read with replacement characters, not refused.
    EXPECT_EQ(SeratoSession::chunks(chunk("\xff\xfe" "ab", "")).value(0).tag, QString::fromUtf8("\uFFFD\uFFFDab"));
}

TEST(SeratoSessionValues, TextDecoding) {
    // Spaces, tabs, no-break spaces and NULs are trimmed from the ends, line breaks are not. The
    // bytes d83c dfb5 are one character, U+1F3B5, while half of such a pair turns into U+FFFD
    // without harming its neighbour.
    struct Case {
        const char* what;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"plain", utf16be("Deep Blue"), "Deep Blue"},
        {"odd last byte ignored", hex("0041004200"), "AB"},
        {"trailing NUL and space trimmed", utf16be(QString("Title") + QChar(0) + ' '), "Title"},
        {"leading tab and no-break space trimmed", utf16be(QString("\t") + QChar(0x00A0) + "X"), "X"},
        {"line breaks stay", utf16be("\nA\nB\n"), "\nA\nB\n"},
        {"surrogate pair kept", hex("d83cdfb5"), QString::fromUtf8("\U0001F3B5")},
        {"lone high surrogate replaced", hex("d83c0041"), QString::fromUtf8("\uFFFDA")},
        {"lone low surrogate replaced", hex("0041dfb5"), QString::fromUtf8("A\uFFFD")},
        {"empty", QByteArray(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SeratoSession::text(c.bytes), c.text) << c.what;
}

// Any width is accepted, and no bytes at all count as 0. Of the ten bytes below, the leading ff ff
// falls away and 01 02 remains, 1 * 256 + 2 = 258.
TEST(SeratoSessionValues, NumberDecoding) {
    EXPECT_EQ(SeratoSession::number(QByteArray()), 0u);
    EXPECT_EQ(SeratoSession::number(hex("007f")), 127u);
    EXPECT_EQ(SeratoSession::number(hex("65000000")), 1694498816u);
    EXPECT_EQ(SeratoSession::number(hex("ffff0000000000000102")), 258u);  // only the last 8 bytes
    EXPECT_EQ(SeratoSession::number(hex("ffffffffffffffff")), UINT64_MAX);
}

TEST(SeratoSessionEntry, FieldsAsStored) {
    // Ids 1, 3 and 52 belong to no member and must be passed over without disturbing their
    // neighbours. The tempo comes as a number and is kept as text, and the date is cut to its
    // first four characters. The deck takes a single byte here, although the fixture's adat writes
    // four.
    const QByteArray bytes = field(1, "skip") + field(2, utf16be("/music/a.flac")) + field(3, hex("ff")) +
                             field(6, utf16be(QString("Slow Tide") + QChar(0) + ' ')) + field(7, utf16be("Café Nocturne")) +
                             field(8, utf16be("Album")) + field(15, hex("007f")) + field(21, utf16be("Label")) +
                             field(23, utf16be("2019-04-01")) + field(28, hex("65000000")) + field(31, hex("02")) +
                             field(50, hex("01")) + field(51, utf16be("8A")) + field(52, utf16be("skip"));
    const SeratoEntry e = SeratoSession::entry(bytes);
    EXPECT_EQ(e.path, "/music/a.flac");
    EXPECT_EQ(e.title, "Slow Tide");
    EXPECT_EQ(e.artist, "Café Nocturne");
    EXPECT_EQ(e.album, "Album");
    EXPECT_EQ(e.bpm, "127");
    EXPECT_EQ(e.label, "Label");
    EXPECT_EQ(e.year, "2019");
    EXPECT_EQ(e.start, Instant::fromSecs(1694498816));
    EXPECT_EQ(e.deck, 2);
    EXPECT_TRUE(e.played);
    EXPECT_EQ(e.key, "8A");
}

TEST(SeratoSessionEntry, EdgeValues) {
    struct Case {
        const char* what;
        QByteArray bytes;
        SeratoEntry expected;
    };
    SeratoEntry defaults;
    auto with = [](auto change) {
        SeratoEntry e;
        change(e);
        return e;
    };
    // Whole entries are compared, so a value that leaks into another member fails too. The cut
    // field claims 100 bytes where 6 follow; it is dropped and the title before it stays. A deck
    // of 2^63 does not fit a signed 64-bit number and becomes 0, the default.
    const Case cases[] = {
        {"bpm 0 is empty", field(15, hex("00")), defaults},
        {"two-character year stays", field(23, utf16be("19")), with([](SeratoEntry& e) { e.year = "19"; })},
        {"played 0x00", field(50, hex("00")), defaults},
        {"played empty", field(50, QByteArray()), defaults},
        {"played 0x01", field(50, hex("01")), with([](SeratoEntry& e) { e.played = true; })},
        {"deck past the signed range is 0", field(31, hex("8000000000000000")), defaults},
        {"largest signed deck", field(31, hex("7fffffffffffffff")), with([](SeratoEntry& e) { e.deck = INT64_MAX; })},
        {"later value of an id wins", field(6, utf16be("A")) + field(6, utf16be("B")),
         with([](SeratoEntry& e) { e.title = "B"; })},
        {"a field past the end keeps those before it", field(6, utf16be("A")) + be32(7) + be32(100) + utf16be("Cut"),
         with([](SeratoEntry& e) { e.title = "A"; })},
        {"header cut short", field(6, utf16be("A")) + hex("000000"), with([](SeratoEntry& e) { e.title = "A"; })},
    };
    for (const Case& c : cases) EXPECT_EQ(SeratoSession::entry(c.bytes), c.expected) << c.what;
}

TEST(SeratoSessionParse, EntriesOfOentAdatOnly) {
    const QByteArray one = field(6, utf16be("One"));
    const QByteArray two = field(6, utf16be("Two"));
    const QByteArray three = field(6, utf16be("Three"));
    // The title One is placed in five spots, but just one of them is an adat directly inside a
    // complete oent. Any wrongly read spot would therefore show up as a second One. An oent may
    // hold several adat chunks, each giving its own entry.
    const QByteArray file = chunk("vrsn", utf16be("1.0")) + chunk("adat", one) /* top level: skipped */ +
                            chunk("oent", chunk("tsmp", one) + chunk("adat", one) + chunk("adat", two)) +
                            chunk("oren", chunk("adat", one)) + chunk("oent", chunk("adat", three)) +
                            chunk("oent", chunk("adat", one)).left(12);  // still being written
    QStringList titles;
    for (const SeratoEntry& e : SeratoSession::parse(file)) titles << e.title;
    EXPECT_EQ(titles, (QStringList{"One", "Two", "Three"}));
    EXPECT_TRUE(SeratoSession::parse(QByteArray()).isEmpty());
    EXPECT_TRUE(SeratoSession::parse(QByteArray("oent")).isEmpty());
}

TEST(SeratoEntryId, FormAndRange) {
    SeratoEntry e;
    e.deck = 2;
    e.artist = "A";
    e.title = "T";
    e.start = Instant::fromSecs(1694498816.9);
    EXPECT_EQ(e.id(), QString("2|1694498816|A|T"));
    e.start = Instant::fromSecs(-1.5);
    EXPECT_EQ(e.id(), QString("2|-1|A|T"));  // toward zero
    e.start = Instant::distantPast();
    EXPECT_EQ(e.id(), QString("2|-62135596800|A|T"));
    // Signed 64-bit numbers end near 9.22e18, and C++ does not define the conversion of a double
    // beyond that, a NaN or an infinity. Such a start gives no id.
    for (double bad : {9.3e18, -9.3e18, std::nan(""), double(INFINITY)}) {
        e.start = Instant::fromSecs(bad);
        EXPECT_FALSE(e.id().has_value()) << bad;
    }
    // Each of these five digits takes two UTF-16 units. Four characters are kept, hence 8 units;
    // cutting after four units would leave two digits.
    EXPECT_EQ(seratoYear(QString::fromUtf8("\U0001D7D0\U0001D7D0\U0001D7D0\U0001D7D0\U0001D7D0")).size(), 8);
}
