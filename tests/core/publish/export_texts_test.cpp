/*
 * Checks the exact text that ExportTexts builds from a plain list of tracks, without a set log, a
 * clock or files on disk. The tests build their tracks with textTrack, pass the list in and
 * compare whole strings, so a changed space, quote or line ending fails. They go from an ordinary
 * set over long times, rounding and empty sets to titles and paths holding characters that a
 * spreadsheet or a player would act on.
 */
#include "publish/export_texts.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

Track textTrack(const QString& artist, const QString& title, double offset) {
    Track t(artist, title);
    t.offset = offset;
    return t;
}

// A small set: a label in lower case, a track without artist, one played from a file.
QList<Track> smallSet() {
    Track a = textTrack(QStringLiteral("Artist"), QStringLiteral("Title"), 185);
    a.label = QStringLiteral("Deep Cuts");
    a.album = QStringLiteral("LP");
    a.isrc = QStringLiteral("GBX0001");
    // The quotes and the comma in this title test the CSV quoting, and the missing artist shows
    // what becomes of the separator.
    Track b = textTrack(QString(), QStringLiteral("Say \"Hi\", Now"), 600);
    // The fraction shows that the time texts cut off and don't round: 1205.6 s is 20 min 5.6 s and
    // prints as 20:05.
    Track c = textTrack(QStringLiteral("Filer"), QStringLiteral("Cut"), 1205.6);
    c.filePath = QStringLiteral("/music/Filer - Cut.mp3");
    return {a, b, c};
}

TEST(ExportTexts, GoldenTextsOfASmallSet) {
    const QList<Track> set = smallSet();
    // Only this layout carries the label, put in upper case. A missing artist leaves its place
    // empty but keeps the dash, hence the two spaces after the time.
    EXPECT_EQ(ExportTexts::tracklists1001(set),
              "[03:05] Artist - Title [DEEP CUTS]\n"
              "[10:00]  - Say \"Hi\", Now\n"
              "[20:05] Filer - Cut\n");
    EXPECT_EQ(ExportTexts::mixcloud(set),
              "03:05 Artist - Title\n"
              "10:00  - Say \"Hi\", Now\n"
              "20:05 Filer - Cut\n");
    // Rows end in CR LF, the data cells are quoted even when empty, and a quote inside a cell is
    // doubled. The comma in the playlist name stays inside its quotes and starts no new column.
    EXPECT_EQ(ExportTexts::playlistCSV(set, QStringLiteral("Friday Dig, 2024-05-03")),
              "Track name,Artist name,Album,Playlist name,Type,ISRC\r\n"
              "\"Title\",\"Artist\",\"LP\",\"Friday Dig, 2024-05-03\",\"Playlist\",\"GBX0001\"\r\n"
              "\"Say \"\"Hi\"\", Now\",\"\",\"\",\"Friday Dig, 2024-05-03\",\"Playlist\",\"\"\r\n"
              "\"Cut\",\"Filer\",\"\",\"Friday Dig, 2024-05-03\",\"Playlist\",\"\"\r\n");
    // Tracks without a file become comment lines, so the playlist still shows the whole set while
    // withFiles counts just the playable entries. Here a missing artist drops the dash as well.
    const ExportTexts::M3U m3u = ExportTexts::m3u(set, QStringLiteral("Friday Dig, 2024-05-03"));
    EXPECT_EQ(m3u.text,
              "#EXTM3U\n"
              "#PLAYLIST:Friday Dig, 2024-05-03\n"
              "# 03:05 Artist - Title (no file: played from a record)\n"
              "# 10:00 Say \"Hi\", Now (no file: played from a record)\n"
              "#EXTINF:-1,Filer - Cut\n"
              "/music/Filer - Cut.mp3\n");
    EXPECT_EQ(m3u.withFiles, 1);
}

TEST(ExportTexts, AFlaggedTrackPastTheHourPutsEveryTimeInTheLongFormButIsLeftOut) {
    QList<Track> set = {textTrack(QStringLiteral("A"), QStringLiteral("One"), 65)};
    // 3700 s is past 3600, so the time form is chosen from the whole list before flagged tracks
    // are dropped. That is why 65 s prints as 0:01:05 and not as 01:05.
    Track wrong = textTrack(QStringLiteral("W"), QStringLiteral("Wrong"), 3700);
    wrong.flagged = true;
    set << wrong;
    EXPECT_EQ(ExportTexts::tracklists1001(set), "[0:01:05] A - One\n");
    EXPECT_EQ(ExportTexts::mixcloud(set), "0:01:05 A - One\n");
    EXPECT_EQ(ExportTexts::m3u(set, QStringLiteral("n")).text, "#EXTM3U\n#PLAYLIST:n\n# 0:01:05 A - One (no file: played from a record)\n");
    EXPECT_EQ(ExportTexts::mixcloudSections(set).size(), 1u);
}

TEST(ExportTexts, SectionsRoundStartsHalfAwayFromZero) {
    // The value 0.5 is the telling one: rounding half to even would give 0, and rounding half away
    // from zero gives 1. 59.5 gives 60 under both rules, and 59.4 shows that it is not simply
    // rounded up.
    const QList<Track> set = {textTrack(QStringLiteral("A"), QStringLiteral("x"), 59.5), textTrack(QStringLiteral("B"), QStringLiteral("y"), 59.4),
                              textTrack(QStringLiteral("C"), QStringLiteral("z"), 0.5)};
    const json::Json sections = ExportTexts::mixcloudSections(set);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0], (json::Json{{"artist", "A"}, {"song", "x"}, {"start_time", 60}}));
    EXPECT_EQ(sections[1]["start_time"], 59);
    EXPECT_EQ(sections[2]["start_time"], 1);
    // Checks the stored number type apart from its value, so a float that happens to be whole does
    // not pass.
    EXPECT_TRUE(sections[0]["start_time"].is_number_integer());
}

TEST(ExportTexts, NoExportTracks) {
    Track wrong = textTrack(QStringLiteral("W"), QStringLiteral("Wrong"), 10);
    wrong.flagged = true;
    // A set holding nothing but a flagged track must give the same output as an empty one. The
    // plain texts are then a single line break, while the CSV and the playlist keep their header
    // lines.
    for (const QList<Track>& set : {QList<Track>{}, QList<Track>{wrong}}) {
        EXPECT_EQ(ExportTexts::tracklists1001(set), "\n");
        EXPECT_EQ(ExportTexts::mixcloud(set), "\n");
        EXPECT_EQ(ExportTexts::mixcloudSections(set), json::Json::array());
        EXPECT_EQ(ExportTexts::playlistCSV(set, QStringLiteral("n")), "Track name,Artist name,Album,Playlist name,Type,ISRC\r\n");
        const ExportTexts::M3U m3u = ExportTexts::m3u(set, QStringLiteral("n"));
        EXPECT_EQ(m3u.text, "#EXTM3U\n#PLAYLIST:n\n");
        EXPECT_EQ(m3u.withFiles, 0);
    }
}

// The import file opens in a spreadsheet too: a cell that would run as a formula opens as text,
// a phone number stays as it is.
TEST(ExportTexts, PlaylistCSVCellsNeverRunAsFormulas) {
    // Covers the leading characters =, +, @, - and tab, in the artist, title, album, ISRC and
    // playlist name cells. Such a cell gets an apostrophe in front, inside the quotes.
    Track t = textTrack(QStringLiteral("+cmd|' /C calc'!A0"), QStringLiteral("=HYPERLINK(\"http://x.example\",\"go\")"), 0);
    t.album = QStringLiteral("@SUM(1+1)");
    t.isrc = QStringLiteral("-2+3");
    // This artist also begins with a plus, but holds only digits, spaces, brackets and a hyphen
    // after it, so it gets no apostrophe.
    Track phone = textTrack(QStringLiteral("+44 (20) 7946-0958"), QStringLiteral("\tTabbed"), 30);
    EXPECT_EQ(ExportTexts::playlistCSV({t, phone}, QStringLiteral("=1+1")),
              "Track name,Artist name,Album,Playlist name,Type,ISRC\r\n"
              "\"'=HYPERLINK(\"\"http://x.example\"\",\"\"go\"\")\",\"'+cmd|' /C calc'!A0\",\"'@SUM(1+1)\",\"'=1+1\","
              "\"Playlist\",\"'-2+3\"\r\n"
              "\"'\tTabbed\",\"+44 (20) 7946-0958\",\"\",\"'=1+1\",\"Playlist\",\"\"\r\n");
}

// A line break in a playlist would start a line a player reads as a path to open.
TEST(ExportTexts, M3UKeepsOutsideTextOnItsLine) {
    // Control characters in names turn into spaces one for one: CR LF in the playlist name gives
    // two spaces, and the bell character at the end of the title leaves a trailing space.
    Track t = textTrack(QStringLiteral("Art\rist"), QStringLiteral("Ti\ntle\u0007"), 0);
    t.filePath = QStringLiteral("/music/a.mp3");
    Track sneaky = textTrack(QStringLiteral("B"), QStringLiteral("Two"), 30);
    // A path can't be mended like a name, since a changed path would point to another file. The
    // track is therefore listed as a comment with the reason, and withFiles doesn't count it.
    sneaky.filePath = QStringLiteral("/music/b.mp3\nhttp://evil.example/x.mp3");
    const ExportTexts::M3U m3u = ExportTexts::m3u({t, sneaky}, QStringLiteral("Show\r\nName"));
    EXPECT_EQ(m3u.text,
              "#EXTM3U\n"
              "#PLAYLIST:Show  Name\n"
              "#EXTINF:-1,Art ist - Ti tle \n"
              "/music/a.mp3\n"
              "# 00:30 B - Two (file path left out: it holds a control character)\n");
    EXPECT_EQ(m3u.withFiles, 1);
}

}  // namespace
}  // namespace groovra
