/*
 * Tests the four files written for a set and the texts behind them. The first two tests drive a
 * SetLog from start() onwards and read the files back from disk. The rest call TracklistFiles
 * directly with hand-built lists, so that each rule on time form, chapters, DJ credits and CSV
 * fields shows on its own. The last two also decode tracklist.json documents and check what is
 * refused and what is passed over.
 */
#include "set_fixture.h"

#include "model/set_log.h"
#include "model/tracklist_files.h"
#include "support/csv.h"
#include "test_support.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace groovra;
using namespace groovra::test;

namespace {

Track at(double offset, const QString& artist, const QString& title, const QString& dj = QString(), bool flagged = false) {
    Track t(artist, title);
    t.offset = offset;
    t.dj = dj;
    t.flagged = flagged;
    return t;
}

const char* const kFiles[] = {"tracklist.json", "tracklist.txt", "youtube_chapters.txt", "tracklist.csv"};

}  // namespace

using TracklistFilesTest = SetFixture;

// A small ended and published set, byte for byte: local folder name and clocks, UTC set
// times, a flagged track left out of the texts, CSV quoting, DJs credited, a line break in a
// title stored as a blank.
TEST_F(TracklistFilesTest, SmallSetMatchesTheGoldenFiles) {
    setlog.start(kT0, "manual");
    Track a("Café Nocturne", "Slow Tide");
    a.key = "11223344";
    a.art = "https://img.example/cover/1.jpg";
    a.album = "Night, Vol. 1";
    a.label = "Nocturne";
    a.year = "1999";
    a.catno = "NC-001";
    a.country = "UK";
    a.source = "shazam";
    a.shazamURL = "https://shz.example/track/11223344";
    a.isrc = "GBABC9900001";
    a.genres = {"House", "Deep House"};
    a.dj = "Ann";
    setlog.add(a, kT0 + 4.25);
    Track b("The \"Quoted\" Band", "Line\nBreak");
    b.key = "the \"quoted\" band|line\nbreak";
    b.source = "manual";
    b.dj = "Ben";
    setlog.add(b, kT0 + 95.75);
    Track wrong("Wrong", "Name");
    wrong.flagged = true;
    wrong.dj = "Cy";
    setlog.add(wrong, kT0 + 101);
    Track c("Ümit & Friends", "Up/Down");
    c.source = "corrected";
    c.origArtist = "Umit";
    c.origTitle = "Up Down, Reprise";
    c.origKey = "998877";
    c.origSource = "shazam";
    c.bpm = "124";
    c.songKey = "8A";
    c.deck = 2;
    setlog.add(c, kT0 + 300.5);
    Track d("Deep", "Dub");
    d.dj = "Ann";
    setlog.add(d, kT0 + 305);
    clock.advance(400);
    setlog.stop("manual");
    setlog.markReviewed(true);
    // Set straight on the field rather than by a call, so save() has to follow before the files
    // are read.
    setlog.archive = ArchiveInfo{"fri-14", "Friday Records", "14", "Friday, late", "", "https://relay.example/s/fri-14"};
    setlog.save();

    // kT0 is 20:30 UTC, as the started time in the next test shows; the folder is named for local
    // time, two hours ahead here.
    EXPECT_EQ(QFileInfo(*setlog.dir()).fileName(), "2025-03-14_2230");
    for (const char* name : kFiles) {
        const QByteArray expected = readBytes(dataPath(QString("core/model/golden/small/") + name));
        // An empty golden file would equal an empty output and prove nothing, so it stops the test
        // first.
        ASSERT_FALSE(expected.isEmpty()) << name;
        EXPECT_EQ(readBytes(file(name)).toStdString(), expected.toStdString()) << name;
    }
}

TEST_F(TracklistFilesTest, EmptyRunningSet) {
    setlog.start(kT0, "manual");
    // The set has not been stopped, so there is no ended entry, yet the files already exist after
    // start(). Without tracks the text is a lone line feed, the chapters still open with the
    // intro, and the CSV is just its header.
    EXPECT_EQ(readBytes(file("tracklist.json")),
              "{\n  \"started\": \"2025-03-14T20:30:00.000Z\",\n  \"reviewed\": false,\n  \"tracks\": []\n}\n");
    EXPECT_EQ(readBytes(file("tracklist.txt")), "\n");
    EXPECT_EQ(readBytes(file("youtube_chapters.txt")), "00:00 Intro\n");
    EXPECT_EQ(readBytes(file("tracklist.csv")),
              "time,clock,artist,title,album,label,year,catalog number,source,shazam url,bpm,key,original artist,"
              "original title,dj\r\n");
}

// One track past the hour, flagged or not, puts every time of every text in the long form.
TEST_F(TracklistFilesTest, SetCrossingAnHourUsesTheLongFormEverywhere) {
    // 3700 seconds is 1:01:40. When that track is flagged its line goes, but it still counts when
    // the form is chosen, so 30 seconds reads 0:00:30 in both rounds.
    for (bool lateFlagged : {false, true}) {
        SCOPED_TRACE(lateFlagged ? "late track flagged" : "late track listed");
        const QList<Track> tracks{at(30, "A", "One"), at(1805, "B", "Two"), at(3700, "C", "Three", "", lateFlagged)};
        const QString late = lateFlagged ? QString() : QStringLiteral("1:01:40  C - Three\n");
        EXPECT_EQ(TracklistFiles::tracklistText(tracks).toStdString(), ("0:00:30  A - One\n0:30:05  B - Two\n" + late).toStdString());
        EXPECT_EQ(TracklistFiles::chaptersText(tracks).toStdString(),
                  "0:00:00 Intro\n0:00:30 A - One\n0:30:05 B - Two\n" + std::string(lateFlagged ? "" : "1:01:40 C - Three\n"));
        const QString csv = TracklistFiles::csvText(tracks);
        EXPECT_TRUE(csv.contains("\r\n0:00:30,,A,One,")) << csv.toStdString();
        EXPECT_TRUE(csv.contains("\r\n0:30:05,,B,Two,")) << csv.toStdString();
    }
    EXPECT_EQ(TracklistFiles::chaptersText({at(3700, "C", "Three", "", true)}), "0:00:00 Intro\n");
    // Times are cut to whole seconds, so 3599.9 stays below the hour and keeps the short form.
    EXPECT_EQ(TracklistFiles::tracklistText({at(3599.9, "A", "One")}), "59:59  A - One\n");
}

// A chapter is kept when it starts at least 10 seconds after the last one kept. With tracks at 0,
// 6, 12 and 16, the one at 6 is too near 0, 12 is measured from 0 and stays, and 16 is just 4
// after 12 and goes. The list has to begin at zero: a first track before 10 seconds is moved
// there, and a later one gets the intro ahead of it.
TEST(TracklistTexts, Chapters) {
    struct Case {
        const char* name;
        QList<Track> tracks;
        const char* expected;
    } cases[] = {
        {"empty", {}, "00:00 Intro\n"},
        {"first before 10 s goes to 0", {at(4, "A", "a")}, "00:00 A - a\n"},
        {"first late gets an intro", {at(95, "A", "a")}, "00:00 Intro\n01:35 A - a\n"},
        {"first at exactly 10 s", {at(10, "A", "a")}, "00:00 Intro\n00:10 A - a\n"},
        {"less than 10 s after the last chapter", {at(3, "A", "a"), at(8, "B", "b"), at(15, "C", "c")},
         "00:00 A - a\n00:15 C - c\n"},
        {"skipped tracks do not move the mark", {at(0, "A", "a"), at(6, "B", "b"), at(12, "C", "c"), at(16, "D", "d")},
         "00:00 A - a\n00:12 C - c\n"},
        {"flagged tracks have no chapter", {at(50, "A", "a", "", true), at(200, "B", "b")}, "00:00 Intro\n03:20 B - b\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(TracklistFiles::chaptersText(c.tracks), QString::fromUtf8(c.expected)) << c.name;
}

// Names are shown when the tracks that are not flagged credit at least two different DJs. An empty
// name does not count as one, and its line has no brackets. Ben on a flagged track therefore
// leaves Ann as the single DJ, and no name is written.
TEST(TracklistTexts, DJsAreNamedOnlyWhenMoreThanOneIsCredited) {
    struct Case {
        const char* name;
        QList<Track> tracks;
        const char* expected;
    } cases[] = {
        {"two DJs", {at(0, "A", "a", "Ann"), at(60, "B", "b", "Ben")}, "00:00  A - a  (Ann)\n01:00  B - b  (Ben)\n"},
        {"one DJ", {at(0, "A", "a", "Ann"), at(60, "B", "b", "Ann")}, "00:00  A - a\n01:00  B - b\n"},
        {"one DJ and none", {at(0, "A", "a", "Ann"), at(60, "B", "b")}, "00:00  A - a\n01:00  B - b\n"},
        {"second DJ only on a flagged track", {at(0, "A", "a", "Ann"), at(30, "X", "x", "Ben", true), at(60, "B", "b")},
         "00:00  A - a\n01:00  B - b\n"},
        {"two DJs and an uncredited track", {at(0, "A", "a", "Ann"), at(30, "X", "x"), at(60, "B", "b", "Ben")},
         "00:00  A - a  (Ann)\n00:30  X - x\n01:00  B - b  (Ben)\n"},
        {"only flagged tracks", {at(0, "A", "a", "Ann", true)}, "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(TracklistFiles::tracklistText(c.tracks), QString::fromUtf8(c.expected)) << c.name;
}

// Two steps act on a field: a start that would make it a formula gets an apostrophe, then a field
// with a comma or a quote is enclosed in quotes and its inner quotes are doubled. =HYPERLINK needs
// both, so its apostrophe lies inside the quotes. A leading plus alone does not decide it, since
// the phone number stays as it is.
TEST(TracklistTexts, CsvQuotesOnlyWhatNeedsIt) {
    struct Case {
        const char* title;
        const char* field;
    } cases[] = {
        {"plain", "plain"},
        {"a, b", "\"a, b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "two lines"},  // the set's texts are cleaned; the row quotes what others bring
        {"cr\rhere", "cr here"},
        {"", ""},
        {"semi;colon 'single'", "semi;colon 'single'"},
        // What a spreadsheet would run as a formula opens as text, as in the contacts file.
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"@SUM(1+1)", "'@SUM(1+1)"},
        {"-2+3", "'-2+3"},
        {"\tTab", " Tab"},
        {"+44 (20) 7946-0958", "+44 (20) 7946-0958"},
        {"Title =1+1", "Title =1+1"},
    };
    const QString header = QStringLiteral(
        "time,clock,artist,title,album,label,year,catalog number,source,shazam url,bpm,key,original artist,original "
        "title,dj\r\n");
    for (const auto& c : cases) {
        // 61 seconds gives 01:01; the eleven columns after the title are empty but keep their
        // commas.
        Track t = at(61, "A", QString::fromUtf8(c.title));
        t.clock = "22:31:01";
        EXPECT_EQ(TracklistFiles::csvText({t}),
                  header + "01:01,22:31:01,A," + QString::fromUtf8(c.field) + ",,,,,,,,,,,\r\n")
            << c.title;
    }
    // Called directly, csv::row cleans nothing: line breaks stay and are enclosed in quotes, and
    // the leading tab gets an apostrophe. csvText gives blanks in the cases above because it
    // cleans the track first.
    EXPECT_EQ(csv::row({"two\nlines", "cr\rhere", "\tTab"}), "\"two\nlines\",\"cr\rhere\",'\tTab\r\n");
}

// Every direction override and isolate, wherever a track or the archive record carries one,
// stays out of the four files; the file path, which names a file, is written as it is.
TEST(TracklistTexts, DirectionControlsStayOutOfEveryFile) {
    const char16_t controls[] = {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
    // Puts the control inside the word, before a final x, so a cleaned value reads Artistx and
    // trimming the ends could not pass for cleaning.
    const auto with = [](const char* word, char16_t c) { return QString::fromLatin1(word) + QChar(c) + u'x'; };
    QList<Track> tracks;
    for (const char16_t c : controls) {
        // The tracks are a minute apart, far enough for each to get a chapter, so chaptersText
        // meets each control too.
        Track t = at(60.0 * double(tracks.size()), with("Artist", c), with("Title", c), with("DJ", c));
        t.key = with("key", c);
        t.album = with("Album", c);
        t.label = with("Label", c);
        t.origArtist = with("Was", c);
        t.genres = {with("Genre", c)};
        t.filePath = with("/music/file", c);
        tracks.append(t);
    }
    SetLogFile file;
    file.started = "2025-03-14T20:30:00.000Z";
    file.tracks = tracks;
    file.archive = ArchiveInfo{"slug", with("Show", 0x202E), "1", with("Title", 0x2066), "r", "https://x.example/s"};

    const auto bytes = TracklistFiles::encodeFile(file);
    ASSERT_TRUE(bytes);
    const QString texts[] = {QString::fromUtf8(*bytes), TracklistFiles::tracklistText(tracks),
                             TracklistFiles::chaptersText(tracks), TracklistFiles::csvText(tracks)};
    for (const QString& t : texts) {
        for (const char16_t c : controls) {
            // Only the file paths of tracklist.json keep theirs.
            const qsizetype kept = t.count(with("/music/file", c));
            EXPECT_EQ(t.count(QChar(c)), kept) << std::hex << unsigned(c) << "\n" << t.toStdString();
        }
    }
    // The nine raw DJ names differ just in their control and read DJx once cleaned. That (DJx) is
    // written at all shows that credits are counted on the names as given, before cleaning.
    EXPECT_TRUE(texts[1].contains("00:00  Artistx - Titlex  (DJx)\n")) << texts[1].toStdString();

    const auto back = TracklistFiles::decodeFile(*bytes);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->tracks.size(), tracks.size());
    // Writing cleans and reading changes nothing more, so a decoded track equals the cleaned
    // original, not the original itself.
    for (qsizetype i = 0; i < tracks.size(); ++i) EXPECT_EQ(back->tracks[i], TracklistFiles::cleaned(tracks[i]));
    EXPECT_EQ(back->tracks[0].filePath, tracks[0].filePath);
    EXPECT_EQ(back->tracks[0].key, "keyx");
    EXPECT_EQ(back->archive->show, "Showx");
}

// The frame is strict and the tracks are lenient. started has to be a string and tracks an array
// of objects; ended, reviewed and archive may be missing or null, but a value of the wrong type
// refuses the whole document. An archive needs all six of its strings, so the one without url
// fails. Inside a track a wrong type just leaves the default, and unknown keys are passed over.
TEST(SetFile, DecodingRules) {
    struct Case {
        const char* doc;
        bool ok;
    } cases[] = {
        {R"({"started":"2025-03-14T20:30:00.000Z","tracks":[]})", true},
        {R"({"started":"s","ended":null,"reviewed":null,"archive":null,"tracks":[{}]})", true},
        {R"({"started":"s","tracks":[{"deck":"7","offset":"x"}],"unknown":1})", true},
        {R"({"tracks":[]})", false},
        {R"({"started":null,"tracks":[]})", false},
        {R"({"started":1,"tracks":[]})", false},
        {R"({"started":"s"})", false},
        {R"({"started":"s","tracks":{}})", false},
        {R"({"started":"s","tracks":[1]})", false},
        {R"({"started":"s","tracks":[null]})", false},
        {R"({"started":"s","ended":5,"tracks":[]})", false},
        {R"({"started":"s","reviewed":"yes","tracks":[]})", false},
        {R"({"started":"s","archive":{"slug":"a","show":"b","episode":"c","title":"d","recording":"e"},"tracks":[]})", false},
        {R"({"started":"s","archive":{"slug":"a","show":"b","episode":"c","title":"d","recording":"e","url":1},"tracks":[]})",
         false},
        {R"({"started":"s","archive":"x","tracks":[]})", false},
        {R"([])", false},
        {R"("tracklist")", false},
        {"{\"started\":\"s\",", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TracklistFiles::decodeFile(c.doc).has_value(), c.ok) << c.doc;

    auto f = TracklistFiles::decodeFile(
        R"({"started":"s","archive":{"slug":"a","show":"b","episode":"c","title":"d","recording":"","url":"u","x":1},)"
        R"("tracks":[{"deck":"7","artist":"A"}]})");
    ASSERT_TRUE(f);
    // An empty recording is accepted, since the string has to be present but not filled, and the
    // extra x is ignored.
    EXPECT_EQ(f->archive, (ArchiveInfo{"a", "b", "c", "d", "", "u"}));
    EXPECT_EQ(f->tracks[0].deck, 0);
    EXPECT_EQ(f->tracks[0].artist, "A");
    EXPECT_FALSE(f->reviewed);
}
