/*
 * Takes one setlog through starting, changing and stopping a set, and compares three views of it:
 * the tracks in memory, the tracklist that stored() reads back from disk, and the lines it logged.
 * A change to the tracks of a set is saved at once, so the tests read stored() straight after it.
 * To show that a call wrote nothing, they remove the files with dropFiles() and then expect
 * saved() to be false. Times are given relative to kT0, which is 20:30 UTC and 22:30 local time.
 * The failure tests put a file where a folder belongs, or a folder where a file belongs.
 */
#include "set_fixture.h"

#include "model/set_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace groovra;
using namespace groovra::test;

namespace {
// NaN is false in every ordered comparison, so a check such as offset < 0 alone would let it
// through; that is why it is fed in beside infinity.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Order checks compare titles alone, so the tracks in them need distinct titles, and offsets and
// clocks have to be checked separately.
QStringList titles(const QList<Track>& tracks) {
    QStringList out;
    for (const Track& t : tracks) out << t.title;
    return out;
}
}  // namespace

using SetLogTest = SetFixture;

// The folder is named in local time while the stored start is UTC, so the same instant appears as
// 2230 in the one and 20:30 in the other. The four files exist before any track is added.
TEST_F(SetLogTest, StartNamesTheFolderInLocalTimeAndWritesAllFourFiles) {
    setlog.start(kT0, "manual");
    ASSERT_TRUE(setlog.dir());
    EXPECT_EQ(*setlog.dir(), QDir(root()).filePath("2025-03-14_2230"));
    EXPECT_TRUE(setlog.active());
    for (const char* n : {"tracklist.json", "tracklist.txt", "youtube_chapters.txt", "tracklist.csv"})
        EXPECT_TRUE(QFile::exists(file(n))) << n;
    EXPECT_EQ(lines, QStringList{"Set started (manual). Logging to " + *setlog.dir()});
    auto f = stored();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->started, "2025-03-14T20:30:00.000Z");
    // An absent end time is what marks a stored set as still running.
    EXPECT_FALSE(f->ended);
    EXPECT_EQ(f->reviewed, false);
}

TEST_F(SetLogTest, SameMinuteGetsSuffixesAndAFolderWithoutTracklistIsReused) {
    QStringList dirs;
    for (int i = 0; i < 3; ++i) {
        // Starts 0, 1 and 2 seconds after kT0 share the minute 22:30. The folders made before
        // already hold a tracklist.json, so the second and third starts move on to -2 and -3.
        setlog.start(kT0 + i, "manual");
        dirs << QFileInfo(*setlog.dir()).fileName();
    }
    EXPECT_EQ(dirs, (QStringList{"2025-03-14_2230", "2025-03-14_2230-2", "2025-03-14_2230-3"}));

    // An existing folder of the next minute without a tracklist.json is used as it is.
    ASSERT_TRUE(writeBytes(QDir(root()).filePath("2025-03-14_2231/notes.txt"), "mine"));
    setlog.start(kT0 + 60, "manual");
    EXPECT_EQ(QFileInfo(*setlog.dir()).fileName(), "2025-03-14_2231");
    EXPECT_EQ(readBytes(file("notes.txt")), "mine");

    // A stray file of a set folder's name is passed over, not written into.
    ASSERT_TRUE(writeBytes(QDir(root()).filePath("2025-03-14_2232"), "a file"));
    setlog.start(kT0 + 120, "manual");
    // Suffixes begin at 2 whether the plain name is taken by an earlier set or, as here, by a
    // file.
    EXPECT_EQ(QFileInfo(*setlog.dir()).fileName(), "2025-03-14_2232-2");
    EXPECT_TRUE(saved());
}

TEST_F(SetLogTest, StartWhileRunningEndsTheOldSetFirst) {
    setlog.start(kT0, "manual");
    const QString first = *setlog.dir();
    // The clock stands at kT0 until it is advanced, so 600 seconds later is 20:40 UTC, the end
    // time expected for the old set.
    clock.advance(600);
    setlog.start(clock.now(), "first track");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], "Set ended (new set).");
    EXPECT_TRUE(lines[2].startsWith("Set started (first track). Logging to "));
    // stored() follows setlog.dir(), which is the new set's folder by now, so the old set has to
    // be read through the path remembered before the second start.
    auto old = TracklistFiles::readFile(first);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->ended, "2025-03-14T20:40:00.000Z");
    EXPECT_FALSE(stored()->ended);
}

TEST_F(SetLogTest, StopOnlyActsOnARunningSet) {
    // Stopping with nothing running must not even create the sets folder.
    setlog.stop("manual");
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_FALSE(QDir(root()).exists());

    setlog.start(kT0, "manual");
    setlog.stop("obs");
    EXPECT_EQ(lines.last(), "Set ended (obs).");
    EXPECT_FALSE(setlog.active());
    // With the files gone, a save made by the second stop would bring them back and be seen by
    // saved().
    dropFiles();
    lines.clear();
    setlog.stop("again");
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_FALSE(saved());
}

// The end of a set is when it stopped, not when it was last saved.
TEST_F(SetLogTest, EndedTimeSurvivesLaterSaves) {
    setlog.start(kT0, "manual");
    setlog.add(track("A", "One"), kT0 + 10);
    clock.advance(3 * 3600);
    // stop() takes the end from the clock: three hours after 20:30 UTC is 23:30. The later saves
    // run with the clock a day further on, so an end taken at save time would show up as a
    // different date.
    setlog.stop("manual");
    const QString endedAt = "2025-03-14T23:30:00.000Z";
    EXPECT_EQ(stored()->ended, endedAt);

    clock.advance(24 * 3600);  // the review, a day later
    setlog.edit(0, "A", "One (fixed)");
    setlog.markReviewed(true);
    setlog.save();
    auto f = stored();
    EXPECT_EQ(f->ended, endedAt);
    EXPECT_EQ(f->reviewed, true);
    EXPECT_EQ(f->tracks[0].title, "One (fixed)");
    ASSERT_TRUE(setlog.ended());
    EXPECT_EQ(TracklistFiles::isoText(*setlog.ended()), endedAt);
}

TEST_F(SetLogTest, AddStoresOffsetAndLocalClock) {
    // Without a set there is no zero: offset 0, the clock is still set, nothing written.
    Track early = setlog.add(track("A", "Early"), kT0 + 5);
    EXPECT_EQ(early.offset, 0);
    EXPECT_EQ(early.clock, "22:30:05");
    EXPECT_FALSE(QDir(root()).exists());

    setlog.start(kT0, "manual");
    Track t = track("B", "Two", "k2");
    // The offset a caller puts in the track is overwritten: add() works it out from the instant it
    // is given, here 75.5 seconds after the start.
    t.offset = 999;
    Track stored = setlog.add(t, kT0 + 75.5);
    EXPECT_EQ(stored.offset, 75.5);
    // The clock text has whole seconds and drops the fraction, so 22:31:15.5 becomes 22:31:15,
    // while the offset keeps the half second.
    EXPECT_EQ(stored.clock, "22:31:15");
    EXPECT_EQ(stored.key, "k2");
    EXPECT_EQ(setlog.tracks().last(), stored);
    // The local variable named stored hides the fixture's method, so the call needs this->.
    EXPECT_EQ(this->stored()->tracks.last(), stored);
    // An instant before the start would give -30; it is held to 0, so no track lies before the
    // set.
    EXPECT_EQ(setlog.add(track("C", "Before"), kT0 - 30).offset, 0);
}

// Offsets that are not finite (or negative) never reach the files; every save still
// writes a tracklist.json that reads back.
TEST_F(SetLogTest, OffsetsThatAreNotFiniteBecomeZero) {
    setlog.start(kT0, "manual");
    // An instant that is NaN makes the difference from the start NaN as well, so the check has to
    // be made on the computed offset and not only on offsets passed in.
    setlog.add(track("A", "Nan time"), Instant::fromSecs(kNaN));
    setlog.insert(track("B", "Nan offset"), kNaN);
    setlog.insert(track("C", "Inf offset"), kInf);
    setlog.add(track("D", "Later"), kT0 + 50);
    // D, at 50, sorts behind the three tracks at 0, so index 3 is the one offset that still
    // differs from 0. Negative infinity must bring it to 0 too.
    setlog.setTime(3, -kInf);
    Track bad = track("E", "Replaced");
    bad.offset = kInf;
    // replace() takes over a whole record, offset included, so it is another way in for a bad
    // number.
    setlog.replace(0, bad);
    for (const Track& t : setlog.tracks()) EXPECT_EQ(t.offset, 0) << t.title.toStdString();
    auto f = stored();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->tracks.size(), 4);
    for (const QString& line : lines) EXPECT_FALSE(line.startsWith("Couldn't")) << line.toStdString();
}

TEST_F(SetLogTest, InsertByTime) {
    setlog.start(kT0, "manual");
    for (double at : {60.0, 120.0, 180.0}) setlog.add(track("A", QString::number(at)), kT0 + at);
    // Among equal times the new track goes last: the one already at 120 keeps index 1 and the new
    // one gets 2.
    const qsizetype i = setlog.insert(track("Missing", "new"), 120);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(titles(setlog.tracks()), (QStringList{"60", "120", "new", "180"}));
    EXPECT_EQ(setlog.tracks()[2].clock, "22:32:00");  // t0 + offset
    EXPECT_EQ(stored()->tracks.size(), 4);
    // A time before the start is accepted and lands ahead of the track at 60.
    EXPECT_EQ(setlog.insert(track("First", "first"), -5), 0);
}

TEST_F(SetLogTest, SetTimeReordersAndKeepsTheClock) {
    setlog.start(kT0, "manual");
    for (double at : {0.0, 300.0, 2400.0}) setlog.add(track("A", QString::number(at)), kT0 + at);
    // The track from 2400 moves to 100, between 0 and 300, so its index changes from 2 to 1. A
    // caller must not go on using the old index after setTime().
    setlog.setTime(2, 100);
    EXPECT_EQ(titles(setlog.tracks()), (QStringList{"0", "2400", "300"}));
    EXPECT_EQ(setlog.tracks()[1].offset, 100);
    // The clock still tells when the track was added, 40 minutes after 22:30, so after a
    // correction offset and clock no longer agree.
    EXPECT_EQ(setlog.tracks()[1].clock, "23:10:00");
    EXPECT_EQ(stored()->tracks[1].offset, 100);
}

TEST_F(SetLogTest, MoveSwapsRecordsButNotTimes) {
    setlog.start(kT0, "manual");
    setlog.add(track("A", "a"), kT0);
    setlog.add(track("B", "b"), kT0 + 300);
    // Offset and clock stay with the position while the records trade places, so the list remains
    // in time order: b takes over 0 and 22:30:00, and a gets 300 and 22:35:00.
    setlog.move(0, 1);
    ASSERT_EQ(titles(setlog.tracks()), (QStringList{"b", "a"}));
    EXPECT_EQ(setlog.tracks()[0].offset, 0);
    EXPECT_EQ(setlog.tracks()[0].clock, "22:30:00");
    EXPECT_EQ(setlog.tracks()[1].offset, 300);
    EXPECT_EQ(setlog.tracks()[1].clock, "22:35:00");
    EXPECT_EQ(titles(stored()->tracks), (QStringList{"b", "a"}));
}

TEST_F(SetLogTest, IndexesOutsideTheListAreIgnoredWithoutSaving) {
    setlog.start(kT0, "manual");
    setlog.add(track("A", "a"), kT0);
    setlog.add(track("B", "b"), kT0 + 300);
    // A full copy is kept for the comparison, so a changed offset or clock would be noticed as
    // well as a changed order.
    const QList<Track> before = setlog.tracks();
    dropFiles();
    // The largest values are tried beside the near misses, so the range check must hold for
    // arguments far beyond the length of the list.
    const qsizetype huge = std::numeric_limits<qsizetype>::max();
    setlog.move(0, -1);
    setlog.move(1, 1);
    setlog.move(0, huge);
    setlog.move(1, -huge);
    setlog.move(-1, 1);
    // Index 2 is one past the end of a list of two, the nearest wrong index above.
    setlog.replace(2, track("X", "x"));
    setlog.setTime(-1, 5);
    setlog.edit(5, "X", "x");
    setlog.remove(2);
    setlog.remove(-1);
    EXPECT_EQ(setlog.tracks(), before);
    EXPECT_FALSE(saved());
}

TEST_F(SetLogTest, EditReplaceAndRemove) {
    setlog.start(kT0, "manual");
    Track a = setlog.add(track("A", "a", "key-a"), kT0 + 10);
    setlog.add(track("B", "b"), kT0 + 20);
    // edit() touches artist and title and keeps key and offset, so details that arrive later for
    // the key still find the track.
    setlog.edit(0, "Artist", "Title");
    EXPECT_EQ(setlog.tracks()[0].key, "key-a");
    EXPECT_EQ(setlog.tracks()[0].offset, a.offset);
    EXPECT_EQ(stored()->tracks[0].artist, "Artist");

    Track r = track("R", "r");
    // Unlike add(), replace() keeps the offset of the record it is given, so the new record has to
    // bring the 20 of the track it replaces.
    r.offset = 20;
    setlog.replace(1, r);
    EXPECT_EQ(setlog.tracks()[1], r);
    setlog.remove(0);
    EXPECT_EQ(titles(stored()->tracks), QStringList{"r"});
}

TEST_F(SetLogTest, EnrichFillsOnlyEmptyDetailsOfTheNewestMatch) {
    setlog.start(kT0, "manual");
    setlog.add(track("A", "a", "k"), kT0);
    Track second = track("A", "a", "k");
    second.year = "1990";
    // Both tracks share the key "k"; the later one, at index 1, must get the details and the first
    // must stay without a label.
    setlog.add(second, kT0 + 400);

    Track details;
    details.label = "Label";
    details.year = "2001";
    details.catno = "CAT1";
    details.country = "DE";
    details.album = "Album";
    details.discogsURL = "https://discogs.example/r/1";
    // Title and art are not among the details that enrich() fills. The track's art is empty and
    // must stay so, which shows that the field is left out and not merely protected by a value.
    details.title = "ignored";
    details.art = "ignored";
    setlog.enrich("k", details);
    const Track& t = setlog.tracks()[1];
    EXPECT_EQ(t.label, "Label");
    // The track came with 1990, so the 2001 of the details is not used.
    EXPECT_EQ(t.year, "1990");
    EXPECT_EQ(t.catno, "CAT1");
    EXPECT_EQ(t.country, "DE");
    EXPECT_EQ(t.album, "Album");
    EXPECT_EQ(t.discogsURL, "https://discogs.example/r/1");
    EXPECT_EQ(t.title, "a");
    EXPECT_TRUE(t.art.isEmpty());
    EXPECT_TRUE(setlog.tracks()[0].label.isEmpty());
    EXPECT_EQ(stored()->tracks[1].label, "Label");

    dropFiles();
    // A key that matches no track changes nothing, so there must be no save either.
    setlog.enrich("nobody", details);
    EXPECT_FALSE(saved());
}

// Every way in stores outside text without control characters, so the rows and the files
// agree; a picked-up set is cleaned as it is loaded.
TEST_F(SetLogTest, TextFromOutsideIsStoredWithoutControls) {
    setlog.start(kT0, "manual");
    // Controls that act as white space (tab, line feed, vertical tab, carriage return, U+0085)
    // each become a space, the others (NUL, bell, escape, U+009C) are dropped: "Art\tist" gives
    // "Art ist" and "ke\ay" gives "key". The NUL is added as a QChar because it would end a plain
    // string literal.
    Track a = track("Art\tist", QString("Ti") + QChar(0) + "tle", "ke\ay");
    a.genres = {"Deep\nHouse"};
    a.filePath = "/music/a\x1b.flac";
    const Track kept = setlog.add(a, kT0 + 10);
    EXPECT_EQ(kept.artist, "Art ist");
    EXPECT_EQ(kept.title, "Title");
    EXPECT_EQ(kept.key, "key");
    EXPECT_EQ(kept.genres, QStringList{"Deep House"});
    EXPECT_EQ(kept.filePath, "/music/a.flac");

    Track details;
    details.label = QString("La") + QChar(0x85) + "bel";
    setlog.enrich("ke\ay", details);  // found by the key as it was given
    EXPECT_EQ(setlog.tracks()[0].label, "La bel");

    setlog.edit(0, "E\rdit", QString("T") + QChar(0x9c));
    // Offset 5 lies before the 10 of the existing track, so the inserted track becomes index 0.
    setlog.insertAll({{track("In\vserted", "x"), 5}});
    EXPECT_EQ(titles(setlog.tracks()), (QStringList{"x", "T"}));
    EXPECT_EQ(setlog.tracks()[0].artist, "In serted");
    EXPECT_EQ(setlog.tracks()[1].artist, "E dit");
    // The archive details are assigned to a member and pass through no method of the log, yet the
    // bell must be gone when they are read back.
    setlog.archive = ArchiveInfo{"slug", "Sh\aow", "1", "Title", "rec", "https://a.example/x"};
    setlog.save();
    EXPECT_EQ(stored()->tracks, setlog.tracks());
    EXPECT_EQ(stored()->archive->show, "Show");

    // A file written by hand (or an older version) with a control character in it.
    QByteArray bytes = readBytes(file("tracklist.json"));
    // The doubled backslash puts a JSON escape into the file, which the parser turns into the bell
    // character. It takes the place of the space, so the title loses both and reads "Inserted"
    // after loading.
    bytes.replace("In serted", "In\\u0007serted");
    ASSERT_TRUE(writeBytes(file("tracklist.json"), bytes));
    SetLog again(root(), clock);
    // The set was never stopped, so a second log over the same root can pick it up.
    ASSERT_TRUE(again.resume(3600, kT0 + 60));
    EXPECT_EQ(again.tracks()[0].artist, "Inserted");
}

TEST_F(SetLogTest, MergeDuplicatesKeepsTheFirstOccurrence) {
    setlog.start(kT0, "manual");
    setlog.add(track("Ann", "Blue Hour"), kT0 + 5);
    setlog.add(track("Ben", "Other"), kT0 + 200);
    // Letter case in the artist and "(Extended Mix)" in the title do not make a different track,
    // so this one counts as a repeat of the first.
    Track again = track("ann", "Blue Hour (Extended Mix)");
    again.flagged = true;
    setlog.add(again, kT0 + 400);
    // The return value is the number of tracks removed; the 0 further down goes with no save.
    EXPECT_EQ(setlog.mergeDuplicates(), 1);
    EXPECT_EQ(titles(setlog.tracks()), (QStringList{"Blue Hour", "Other"}));
    EXPECT_EQ(setlog.tracks()[0].offset, 5);
    EXPECT_EQ(stored()->tracks.size(), 2);

    dropFiles();
    EXPECT_EQ(setlog.mergeDuplicates(), 0);
    EXPECT_FALSE(saved());
}

TEST_F(SetLogTest, ElapsedAndStamp) {
    EXPECT_EQ(setlog.elapsed(kT0 + 10), 0);
    setlog.start(kT0, "manual");
    EXPECT_EQ(setlog.elapsed(kT0 + 90), 90);
    // elapsed() is not held to 0 during a set, unlike the offset that add() stores.
    EXPECT_EQ(setlog.elapsed(kT0 - 5), -5);
    Track a = setlog.add(track("A", "a"), kT0 + 65);
    EXPECT_EQ(setlog.stamp(a), "01:05");
    Track late = track("B", "b");
    late.flagged = true;
    setlog.add(late, kT0 + 3700);
    // The format depends on the whole list, not on the track alone: with a track at 3700 seconds,
    // past the hour, the stamp of 65 seconds changes from 01:05 to 0:01:05. A flagged track counts
    // for this too.
    EXPECT_EQ(setlog.stamp(a), "0:01:05");
    setlog.stop("manual");
    EXPECT_EQ(setlog.elapsed(kT0 + 90), 0);
}

TEST_F(SetLogTest, EditsWithoutASetWriteNothing) {
    setlog.add(track("A", "a"), kT0);
    setlog.insert(track("B", "b"), 10);
    setlog.markReviewed(true);
    setlog.save();
    // The tracks are kept in memory although there is no folder to save them to.
    EXPECT_EQ(setlog.tracks().size(), 2);
    EXPECT_FALSE(QDir(root()).exists());
    EXPECT_TRUE(lines.isEmpty());
}

// --- Failures reach the log -----------------------------------------------------------

TEST_F(SetLogTest, AFolderThatCannotBeCreatedLogsOneLine) {
    // A plain file at the root path makes it impossible to create the set folder below it.
    ASSERT_TRUE(writeBytes(root(), "a file where the sets folder should be"));
    setlog.start(kT0, "manual");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith("Couldn't create " + *setlog.dir() + ": ")) << lines[1].toStdString();
    lines.clear();
    setlog.add(track("A", "a"), kT0 + 1);
    // The next change tries again and logs one line for the folder, not one for each of the four
    // files. The track is kept all the same.
    EXPECT_EQ(lines.size(), 1);
    EXPECT_EQ(setlog.tracks().size(), 1);
}

TEST_F(SetLogTest, AFileThatCannotBeWrittenLogsAndTheOthersAreStillWritten) {
    setlog.start(kT0, "manual");
    dropFiles();
    ASSERT_TRUE(QDir().mkpath(file("tracklist.txt")));  // a folder in the way
    lines.clear();
    setlog.add(track("A", "a"), kT0 + 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Couldn't write tracklist.txt: ")) << lines[0].toStdString();
    // The line must go on after the prefix, so a reason for the failure is given.
    EXPECT_GT(lines[0].size(), QString("Couldn't write tracklist.txt: ").size());
    EXPECT_TRUE(QFile::exists(file("tracklist.json")));
    EXPECT_TRUE(QFile::exists(file("youtube_chapters.txt")));
    EXPECT_TRUE(QFile::exists(file("tracklist.csv")));
}

// The newest failure stands until a save writes every file; each change tries again.
TEST_F(SetLogTest, ASaveProblemLastsUntilASaveWritesEveryFile) {
    int told = 0;
    // Called when the text of the problem changes, including the change back to empty, and not for
    // each failed save.
    setlog.onSaveProblem = [&] { ++told; };
    setlog.start(kT0, "manual");
    EXPECT_TRUE(setlog.saveProblem().isEmpty());
    EXPECT_TRUE(setlog.unsaved().isEmpty());

    dropFiles();
    ASSERT_TRUE(QDir().mkpath(file("tracklist.txt")));  // folders in the way
    ASSERT_TRUE(QDir().mkpath(file("tracklist.csv")));
    lines.clear();
    setlog.add(track("A", "a"), kT0 + 1);
    // The log gets one line per file, while saveProblem() joins the names into a single text
    // because both have the same reason.
    ASSERT_EQ(lines.size(), 2);
    // Every file not written is named, the reason once when it is the same.
    const QString reason = lines.last().mid(QString("Couldn't write tracklist.csv: ").size());
    EXPECT_EQ(lines[0], "Couldn't write tracklist.txt: " + reason);
    EXPECT_EQ(setlog.saveProblem(), "Couldn't write tracklist.txt, tracklist.csv: " + reason);
    EXPECT_EQ(setlog.unsaved(), (QStringList{"tracklist.txt", "tracklist.csv"}));
    EXPECT_EQ(told, 1);
    setlog.add(track("B", "b"), kT0 + 20);
    EXPECT_EQ(told, 1);  // the same line again

    // With one obstacle gone the text names one file less, which counts as a change and brings the
    // second call.
    ASSERT_TRUE(QDir(file("tracklist.csv")).removeRecursively());
    setlog.add(track("C", "c"), kT0 + 40);
    EXPECT_TRUE(setlog.saveProblem().startsWith("Couldn't write tracklist.txt: "));
    EXPECT_EQ(setlog.unsaved(), QStringList{"tracklist.txt"});
    EXPECT_EQ(told, 2);

    ASSERT_TRUE(QDir(file("tracklist.txt")).removeRecursively());
    setlog.edit(0, "A", "a2");
    EXPECT_TRUE(setlog.saveProblem().isEmpty());
    EXPECT_TRUE(setlog.unsaved().isEmpty());
    EXPECT_EQ(told, 3);
    EXPECT_EQ(titles(stored()->tracks), (QStringList{"a2", "b", "c"}));
    // Each save writes the whole list, so tracks added while this file could not be written appear
    // in it after the first save that works.
    EXPECT_TRUE(readBytes(file("tracklist.txt")).contains("C - c\n"));
    EXPECT_TRUE(readBytes(file("youtube_chapters.txt")).contains("C - c\n"));
    EXPECT_TRUE(readBytes(file("tracklist.csv")).contains(",C,c,"));
}

TEST_F(SetLogTest, TemporaryFilesLeftByASaveCutShortGoAtTheNextSave) {
    setlog.start(kT0, "manual");
    const QStringList left = {".youtube_chapters.txt.tmp-1a2b3c", ".tracklist.json.tmp-ff", ".tracklist.csv.tmp-0"};
    // Each name misses one part of the pattern: the ending is not hexadecimal, the leading dot is
    // absent, or the name between is not one of the set's own files. Such files must be left
    // alone.
    const QStringList kept = {".tracklist.json.tmp-notmine", "notes.txt.tmp-1", ".other.tmp-1", "tracklist.json.tmp-1"};
    for (const QString& name : left + kept) {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    setlog.add(track("A", "a"), kT0 + 1);
    for (const QString& name : left) EXPECT_FALSE(QFile::exists(file(name))) << name.toStdString();
    for (const QString& name : kept) EXPECT_TRUE(QFile::exists(file(name))) << name.toStdString();
}

TEST_F(SetLogTest, AFolderThatCannotBeCreatedLeavesEveryFileUnsaved) {
    ASSERT_TRUE(writeBytes(root(), "a file where the sets folder should be"));
    setlog.start(kT0, "manual");
    EXPECT_TRUE(setlog.saveProblem().startsWith("Couldn't create " + *setlog.dir() + ": "));
    // Without the folder none of the four can be written; they are listed in full although only
    // one line was logged.
    EXPECT_EQ(setlog.unsaved(), (QStringList{"tracklist.json", "tracklist.txt", "youtube_chapters.txt", "tracklist.csv"}));
}

TEST_F(SetLogTest, AFolderRemovedDuringTheSetComesBackWithEveryTrack) {
    setlog.start(kT0, "manual");
    setlog.add(track("A", "a"), kT0 + 1);
    ASSERT_TRUE(QDir(*setlog.dir()).removeRecursively());
    // The save creates the folder again and writes the full list, so track a returns although only
    // b was added.
    setlog.add(track("B", "b"), kT0 + 200);
    EXPECT_EQ(titles(stored()->tracks), (QStringList{"a", "b"}));
}

// Looked at by every save: a set folder whose place something else took mid-set is left as it
// is, and the set goes on, every track kept, in a fresh folder beside it named as a new set of
// that start would be. One line says so; the saves after it, of the ended set too, go there.
TEST_F(SetLogTest, AFolderReplacedDuringTheSetIsLeftAndTheSetGoesOnBesideIt) {
    setlog.start(kT0, "manual");
    setlog.add(track("A", "a"), kT0 + 1);
    const QString old = *setlog.dir();
    ASSERT_TRUE(QDir(old).removeRecursively());
    ASSERT_TRUE(writeBytes(old, "theirs"));
    lines.clear();
    setlog.add(track("B", "b"), kT0 + 200);
    EXPECT_EQ(*setlog.dir(), old + "-2");
    EXPECT_EQ(lines, QStringList{"The set folder " + old +
                                 " is a file now; it is left as it is, and the set goes on in " + old + "-2"});
    // Moving to another folder is not a save problem, since the files were written there.
    EXPECT_TRUE(setlog.saveProblem().isEmpty());
    setlog.stop("manual");
    // An edit after the stop must follow the set to the new folder and not return to the path it
    // started with.
    setlog.edit(0, "A", "a2");
    EXPECT_EQ(titles(stored()->tracks), (QStringList{"a2", "b"}));
    EXPECT_TRUE(stored()->ended);
    EXPECT_EQ(readBytes(old), "theirs");
    EXPECT_EQ(lines.size(), 2);  // and "Set ended"
}

TEST(EncodeFile, ReportsAnOffsetThatIsNotFinite) {
    SetLog::File f;
    f.started = "2025-03-14T20:30:00.000Z";
    f.tracks = {Track("A", "a")};
    f.tracks[0].offset = kNaN;
    QString key;
    // JSON has no form for NaN, so encoding gives no result and reports the path of the field at
    // fault, without the index of the track.
    EXPECT_FALSE(TracklistFiles::encodeFile(f, &key));
    EXPECT_EQ(key, "tracks.offset");
}
