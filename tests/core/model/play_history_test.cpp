/*
 * Checks the lookup of earlier plays and the repeat note built from it. Each test writes set
 * folders with a tracklist.json into a temporary root, then PlayHistory::load walks them from the
 * newest name backwards and remembers plays under their loose key. last looks a song up, and
 * repeatNote turns the time since that play into text unless the settings suppress it. Load has to
 * come first, and all times are relative to the fixed kNow, so results do not depend on the real
 * clock.
 */
#include "model/play_history.h"
#include "model/tracklist_files.h"
#include "support/atomic_file.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace groovra;

namespace {
const Instant kNow = Instant::fromSecs(1'800'000'000.0);
constexpr double kDay = 86400;

Track track(const QString& artist, const QString& title, double offset = 60, bool flagged = false) {
    Track t(artist, title);
    t.offset = offset;
    t.flagged = flagged;
    return t;
}

// The folder name decides the order of the walk, while the started time inside the file decides
// the age, so a test can set the two independently.
void writeSet(const QTemporaryDir& root, const QString& name, Instant started, const QList<Track>& tracks) {
    QDir(root.path()).mkpath(name);
    SetLogFile file;
    file.started = TracklistFiles::isoText(started);
    file.tracks = tracks;
    ASSERT_TRUE(writeFileAtomic(root.filePath(name + "/tracklist.json"), *TracklistFiles::encodeFile(file)));
}

// Folders named so that their order is their age, newest last.
void writeAged(const QTemporaryDir& root, std::initializer_list<int> agesInDays) {
    int n = 0;
    for (int age : agesInDays) {
        // The day is 30 minus the age, padded to two digits so that text order equals age order:
        // 25 days gives "05" and 0 days gives "30". Ages must stay within 0..29 to yield a real
        // day.
        const QString name = QStringLiteral("2026-01-%1_2000").arg(30 - age, 2, 10, QLatin1Char('0'));
        writeSet(root, name, kNow - age * kDay, {track("Artist", QStringLiteral("Song %1").arg(n++))});
    }
}
}  // namespace

TEST(PlayHistory, WalkStopsAtTheFirstSetOutsideBothLimits) {
    QTemporaryDir root;
    writeAged(root, {25, 20, 10, 3, 0});  // Song 0 .. Song 4, newest last
    struct Case {
        int sets, days;
        int expected;
    };
    // A set is taken while it is within either limit. With 3 sets and 14 days, ages 0, 3 and 10
    // are in and 20 fails both, giving 3. One set with 14 days still gives 3 through the age
    // limit, and 5 sets with 1 day gives all 5 through the count. With both at zero, the set
    // started exactly now has age 0 and is still in.
    for (const Case& c : {Case{3, 14, 3}, Case{1, 14, 3}, Case{5, 1, 5}, Case{0, 0, 1}}) {
        PlayHistory h;
        h.load(root.path(), c.sets, c.days, std::nullopt, kNow);
        EXPECT_EQ(h.count(), c.expected) << c.sets << "/" << c.days;
    }
    PlayHistory h;
    h.load(root.path(), 3, 14, std::nullopt, kNow);
    EXPECT_TRUE(h.last("Artist", "Song 2"));
    EXPECT_FALSE(h.last("Artist", "Song 1"));  // 20 days ago: the walk stopped there
}

TEST(PlayHistory, BrokenEmptyAndExcludedSetsDoNotCount) {
    QTemporaryDir root;
    writeSet(root, "2026-01-01_2000", kNow - 30 * kDay, {track("A", "Old")});
    writeSet(root, "2026-01-02_2000", kNow - 29 * kDay, {track("A", "Kept")});
    writeSet(root, "2026-01-03_2000", kNow - 28 * kDay, {});
    QDir(root.path()).mkpath("2026-01-04_2000");
    writeFileAtomic(root.filePath("2026-01-04_2000/tracklist.json"), "{not json");
    writeSet(root, "2026-01-05_2000", kNow - 27 * kDay, {track("A", "Flagged", 60, true)});
    writeSet(root, "2026-01-06_2000", kNow, {track("A", "Running")});
    writeSet(root, ".hidden", kNow, {track("A", "Hidden")});

    PlayHistory h;
    // With a limit of 2, the flagged set counts first and "Kept" second. Both are older than 14
    // days, so the count alone admits them, and "Old" falls outside. The excluded path carries a
    // trailing slash and must still match its folder.
    h.load(root.path(), 2, 14, root.filePath("2026-01-06_2000/"), kNow);
    EXPECT_FALSE(h.last("A", "Running"));  // the running set is left out
    EXPECT_FALSE(h.last("A", "Hidden"));
    EXPECT_FALSE(h.last("A", "Flagged"));  // counted, but adds no play
    EXPECT_TRUE(h.last("A", "Kept"));      // the empty and broken sets used up no count
    EXPECT_FALSE(h.last("A", "Old"));
    // The label is the date part of the folder name, without the time.
    EXPECT_EQ(h.last("A", "Kept")->set, "2026-01-02");

    PlayHistory none;
    none.load(root.filePath("missing"), 3, 14, std::nullopt, kNow);
    EXPECT_EQ(none.count(), 0);
}

TEST(PlayHistory, KeepsTheNewestSetAndItsFirstPlay) {
    QTemporaryDir root;
    writeSet(root, "2026-01-01_2000", kNow - 7 * kDay, {track("A", "Same", 30)});
    // Both titles share a loose key, so the play at 600 seconds wins over the one at 3000, and the
    // older set must not replace either.
    writeSet(root, "2026-01-07_2000", kNow - kDay, {track("A", "Same", 600), track("a", "Same (Extended Mix)", 3000)});
    writeSet(root, "short", kNow - 2 * kDay, {track("B", "Label")});
    PlayHistory h;
    h.load(root.path(), 5, 14, std::nullopt, kNow);
    ASSERT_TRUE(h.last("A", "Same"));
    EXPECT_EQ(h.last("A", "Same")->date, kNow - kDay + 600);
    // A folder name without a date part is used whole as the label.
    EXPECT_EQ(h.last("B", "Label")->set, "short");
}

TEST(RepeatNote, WordingAtTheDayBoundaries) {
    QTemporaryDir root;
    // Offset 0 makes the play time equal to the set's start, so the hours below measure straight
    // from it.
    writeSet(root, "2026-01-01_2000", kNow - 3 * kDay, {track("A", "T", 0)});
    PlayHistory h;
    h.load(root.path(), 3, 14, std::nullopt, kNow);
    const Instant played = kNow - 3 * kDay;
    RepeatSettings on;
    struct Case {
        double hours;
        const char* note;
    };
    // Days are full 24-hour spans rounded down, not calendar dates: 47 hours is 1 day and 48 is 2.
    // A play that lies in the future, as with -5 hours, reads as today.
    const Case cases[] = {
        {-5, "Played earlier today, set 2026-01-01."},   {23 + 59.0 / 60, "Played earlier today, set 2026-01-01."},
        {24, "Played 1 day ago, set 2026-01-01."},       {47, "Played 1 day ago, set 2026-01-01."},
        {48, "Played 2 days ago, set 2026-01-01."},      {24 * 12, "Played 12 days ago, set 2026-01-01."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(repeatNote(h, on, Track("A", "T"), played + c.hours * 3600), c.note) << c.hours;
    // A gap too large to express as a number of days gives no note.
    EXPECT_EQ(repeatNote(h, on, Track("A", "T"), played + 1e300), "");
    EXPECT_EQ(repeatNote(h, on, Track("A", "Other"), kNow), "");
    RepeatSettings off;
    off.enabled = false;
    EXPECT_EQ(repeatNote(h, off, Track("A", "T"), kNow), "");
}

TEST(RepeatNote, NeverListMatchesByLooseKey) {
    QTemporaryDir root;
    writeSet(root, "2026-01-01_2000", kNow, {track("Artist", "Title"), track("AC", "Up / Down")});
    PlayHistory h;
    h.load(root.path(), 3, 14, std::nullopt, kNow);
    RepeatSettings s;
    s.never = {"Artist / Title (Extended Mix)"};
    // The entry's "(Extended Mix)" is cleaned away before comparing, so it silences the plain
    // title too.
    EXPECT_EQ(repeatNote(h, s, Track("Artist", "Title"), kNow), "");
    s.never = {"Artist Title"};  // no " / ": ignored
    EXPECT_NE(repeatNote(h, s, Track("Artist", "Title"), kNow), "");
    // The split is at the first " / ", giving artist "AC" and title "Up / Down"; splitting at the
    // last would give artist "AC / Up" and match nothing.
    s.never = {"AC / Up / Down"};  // the title keeps its own " / "
    EXPECT_EQ(repeatNote(h, s, Track("AC", "Up / Down"), kNow), "");
}
