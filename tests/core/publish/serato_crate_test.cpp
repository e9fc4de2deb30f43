/*
 * Tests the byte format of Serato crates and of the database read for matching. Both are runs of
 * chunks: a four-letter tag, a four-byte big-endian length, then the content, which may itself be
 * chunks. The tests build their input with the same chunk() and utf16() helpers the code offers,
 * and compare a few results with literal bytes so that a fault in the helpers would show too.
 */
#include "publish/serato_crate.h"

#include "model/loose.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using SeratoCrate::chunk;
using SeratoCrate::utf16;

// A null string leaves its chunk out altogether, which is how the library test makes records with
// no title, artist or path.
QByteArray crateRecord(const QString& path, const QString& title, const QString& artist) {
    QByteArray fields = chunk("ttyp", utf16(QStringLiteral("mp3")));
    if (!path.isNull()) fields += chunk("pfil", utf16(path));
    if (!title.isNull()) fields += chunk("tsng", utf16(title));
    if (!artist.isNull()) fields += chunk("tart", utf16(artist));
    return chunk("otrk", fields);
}

TEST(SeratoCrate, EmptyCrateIsTheVersionChunkAlone) {
    const QByteArray crate = SeratoCrate::data({});
    // Eight bytes of tag and length plus 28 characters at two bytes each: 8 + 56 = 64, and 56 is
    // the 0x38 in the header.
    ASSERT_EQ(crate.size(), 64);
    EXPECT_EQ(crate.left(8), QByteArray("vrsn\x00\x00\x00\x38", 8));
    EXPECT_EQ(crate.mid(8), utf16(QStringLiteral("1.0/Serato ScratchLive Crate")));
    EXPECT_EQ(SeratoCrate::be(0x01020304), QByteArray("\x01\x02\x03\x04", 4));
    // The literal is split after \x00 because the a would otherwise be read as another hex digit.
    EXPECT_EQ(utf16(QStringLiteral("a\u00E9")), QByteArray("\x00" "a" "\x00\xE9", 4));
}

TEST(SeratoCrate, PathsLoseOneLeadingSlashAndReadBack) {
    const QStringList in{QStringLiteral("/Users/dj/a.mp3"), QStringLiteral("//net/b.flac"), QStringLiteral("rel/c.wav"),
                         QStringLiteral("/Música/日本/ü😀.aiff")};
    const QByteArray crate = SeratoCrate::data(in);
    EXPECT_EQ(SeratoCrate::paths(crate), (QStringList{QStringLiteral("Users/dj/a.mp3"), QStringLiteral("/net/b.flac"),
                                                       QStringLiteral("rel/c.wav"), QStringLiteral("Música/日本/ü😀.aiff")}));
    // One otrk holding one ptrk per path.
    const QByteArray first = chunk("otrk", chunk("ptrk", utf16(QStringLiteral("Users/dj/a.mp3"))));
    // The first entry starts at byte 64, right after the version chunk.
    EXPECT_EQ(crate.mid(64, first.size()), first);
    // A crate cut short keeps the whole entries before the cut.
    EXPECT_EQ(SeratoCrate::paths(crate.left(crate.size() - 3)).size(), 3);
}

TEST(SeratoCrate, LibraryKeysRecordsLooselyAndSkipsTheUnusable) {
    QByteArray db = chunk("vrsn", utf16(QStringLiteral("2.0/Serato Scratch LIVE Database")));
    db += crateRecord(QStringLiteral("Users/dj/One.mp3"), QStringLiteral("One (Original Mix)"), QStringLiteral("Björk feat. X"));
    db += crateRecord(QStringLiteral("Users/dj/NoTitle.mp3"), QString(), QStringLiteral("Someone"));
    db += crateRecord(QStringLiteral("Users/dj/NoArtist.mp3"), QStringLiteral("Lonely"), QString());
    db += crateRecord(QString(), QStringLiteral("Pathless"), QStringLiteral("A"));
    db += crateRecord(QStringLiteral("Users/dj/Old.mp3"), QStringLiteral("Twice"), QStringLiteral("Dup"));
    db += crateRecord(QStringLiteral("Users/dj/New.mp3"), QStringLiteral("Twice"), QStringLiteral("Dup"));
    db += chunk("otrk", chunk("tsng", utf16(QStringLiteral("Half")))).left(10);  // cut off at the end

    // Records without a path or title are skipped, one without an artist is kept under an empty
    // artist, and of two with the same key the later wins. That leaves One, Lonely and Twice.
    const QHash<QString, QString> lib = SeratoCrate::library(db);
    EXPECT_EQ(lib.value(Loose::key(QStringLiteral("bjork"), QStringLiteral("one"))), QStringLiteral("Users/dj/One.mp3"));
    EXPECT_EQ(lib.value(Loose::key(QString(), QStringLiteral("Lonely"))), QStringLiteral("Users/dj/NoArtist.mp3"));
    EXPECT_EQ(lib.value(Loose::key(QStringLiteral("Dup"), QStringLiteral("Twice"))), QStringLiteral("Users/dj/New.mp3"));
    EXPECT_EQ(lib.size(), 3);
    // Only the titles asked for.
    const QSet<QString> titles{Loose::clean(QStringLiteral("Twice"))};
    EXPECT_EQ(SeratoCrate::library(db, &titles).keys(), QStringList{Loose::key(QStringLiteral("Dup"), QStringLiteral("Twice"))});
    // The length claims far more than the input holds, so no record is read.
    EXPECT_TRUE(SeratoCrate::library(QByteArray("otrk\xff\xff\xff\xff", 8)).isEmpty());
}

}  // namespace
}  // namespace groovra
