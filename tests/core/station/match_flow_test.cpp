#include "station_harness.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Harness;
using test::heard;

TEST(MatchFlow, ThrottleCountsFromTheLastMatchThatPassed) {
    Harness h(test::matchSettings);
    h->handleMatch(heard("A", "One"), h.now(), {});
    ASSERT_EQ(h->tracks().size(), 1);

    h.clock().advance(1);
    h->handleMatch(heard("B", "Two"), h.now(), {});
    EXPECT_EQ(h->tracks().size(), 1);

    // Taken 5 s after the first: the ignored one, 4 s ago, did not restart the interval.
    h.clock().advance(4);
    h->handleMatch(heard("B", "Two"), h.now(), {});
    EXPECT_EQ(h->tracks().size(), 2);
}

TEST(MatchFlow, FirstTrackStartsASetAndIsRemembered) {
    Harness h(test::matchSettings);
    h->handleMatch(heard("A", "One", "id-1"), h.now() - 10, {heard("Alt", "X")});
    ASSERT_TRUE(h->setActive());
    EXPECT_TRUE(h.logText().contains("Set started (first track)"));
    // The log says what named it here; the stored source keeps its value.
    EXPECT_TRUE(h.logText().contains("Now playing: A - One (audio recognition)")) << h.logText().toStdString();
    EXPECT_EQ(h.kinds(), (std::vector{StationEvent::Kind::setStarted, StationEvent::Kind::trackStarted}));
    const Track stored = h->tracks().at(0);
    EXPECT_EQ(stored.key, "id-1");
    EXPECT_EQ(stored.source, "shazam");
    EXPECT_EQ(h->current(), stored);
    EXPECT_TRUE(QFile::exists(*h->setFolder() + "/tracklist.json"));

    // Still remembered after the set start emptied the memory, by its key and by its names:
    // a return is a repeat.
    h.clock().advance(6);
    h->handleMatch(heard("B", "Two"), h.now(), {});
    for (const Track& again : {heard("Other", "Names", "id-1"), heard("A", "One", "id-2")}) {
        h.clock().advance(6);
        h->handleMatch(again, h.now(), {});
        EXPECT_EQ(h->tracks().size(), 2) << again.key.toStdString();
    }
}

TEST(MatchFlow, RefusesTheCurrentRecordButNotAManualEntry) {
    struct Case {
        const char* name;
        Track again;
    };
    const Case cases[] = {
        {"same key", heard("Other", "Name", "rec-1")},
        {"same names in another case", heard("the ARTIST", "a SONG")},
        {"same loose key", heard("The Artist feat. Guest", "A Song (Original Mix)")},
    };
    for (const Case& c : cases) {
        Harness h([](AppSettings& s) {
            test::matchSettings(s);
            s.ignoreRepeatMinutes = 0;
        });
        h->handleMatch(heard("The Artist", "A Song", "rec-1"), h.now(), {});
        h.clock().advance(6);
        h->handleMatch(c.again, h.now(), {});
        EXPECT_EQ(h->tracks().size(), 1) << c.name;
        EXPECT_TRUE(h->accept(c.again, h.now(), true)) << c.name;
        EXPECT_EQ(h->tracks().size(), 2) << c.name;
        EXPECT_EQ(h->tracks().last().source, "manual") << c.name;
        EXPECT_EQ(h->lastManual(), h->tracks().last()) << c.name;
    }
}

TEST(MatchFlow, BlockedAndRecentRecordsAreRefused) {
    Harness h(test::matchSettings);
    h->handleMatch(heard("A", "One"), h.now(), {});
    h.clock().advance(6);
    h->handleMatch(heard("B", "Two"), h.now(), {});
    // "C" marked wrong, then another record on, so that only the block refuses "C" later.
    h.clock().advance(6);
    h->handleMatch(heard("C", "Three"), h.now(), {});
    h->review().incorrect(std::nullopt);
    h.clock().advance(6);
    h->handleMatch(heard("D", "Four"), h.now(), {});
    ASSERT_EQ(h->tracks().size(), 4);
    h.clock().advance(582);  // 10 minutes after "A", inside the 15-minute window
    h->handleMatch(heard("A", "One"), h.now(), {});
    EXPECT_EQ(h->tracks().size(), 4);

    h.change([](AppSettings& s) { s.ignoreRepeatMinutes = 0; });
    h.clock().advance(6);
    h->handleMatch(heard("c", "three (remix)"), h.now(), {});
    EXPECT_EQ(h->tracks().size(), 4);
    h.clock().advance(6);
    h->handleMatch(heard("A", "One"), h.now(), {});
    EXPECT_EQ(h->tracks().size(), 5);
}

TEST(MatchFlow, ARestartMidSetKeepsTheCurrentRecordAndTheRepeatWindow) {
    Harness h([](AppSettings& s) {
        test::matchSettings(s);
        test::freePort(s);
    });
    h->handleMatch(heard("A", "One", "id-1"), h.now(), {});
    h.clock().advance(180);
    h->handleMatch(heard("B", "Two", "id-2"), h.now(), {});
    h.clock().advance(4);
    h.restart();
    h->start();
    ASSERT_EQ(h->tracks().size(), 2);
    EXPECT_EQ(h->current()->title, "Two");

    // The record that was playing when the program stopped: the same record, not a new row.
    h.clock().advance(6);
    h->handleMatch(heard("B", "Two", "id-2"), h.now(), {});
    // A record from 3 minutes before the restart, inside the 15-minute window.
    h.clock().advance(6);
    h->handleMatch(heard("a", "one"), h.now(), {});
    EXPECT_EQ(h->tracks().size(), 2);

    h.clock().advance(6);
    h->handleMatch(heard("C", "Three"), h.now(), {});
    ASSERT_EQ(h->tracks().size(), 3);
    // Once the window has passed since it was played, the early record counts again.
    h.clock().advance(15 * 60);
    h->handleMatch(heard("A", "One", "id-1"), h.now(), {});
    EXPECT_EQ(h->tracks().size(), 4);
}

TEST(MatchFlow, AFixedRecordStaysFixedAfterARestart) {
    Harness h([](AppSettings& s) {
        test::matchSettings(s);
        test::freePort(s);
    });
    h->start();
    h->handleMatch(heard("Wrong", "Name", "rec-9"), h.now(), {});
    h->review().incorrect(std::nullopt);
    h->review().correct(0, Track(QStringLiteral("Right"), QStringLiteral("Record")), true);
    h.clock().advance(30);
    h.restart();
    h->start();

    // The recognizer keeps naming the record as it did at first, by its id or by its names.
    test::Listener overlay(h->port(), "/");
    for (const Track& again : {heard("Wrong", "Name", "rec-9"), heard("wrong", "name", "rec-other")}) {
        h.clock().advance(6);
        h->handleMatch(again, h.now(), {});
    }
    ASSERT_EQ(h->tracks().size(), 1);
    EXPECT_EQ(h->tracks()[0].artist, "Right");
    EXPECT_EQ(h->current()->title, "Record");
    EXPECT_FALSE(h->suggestion());
    EXPECT_TRUE(overlay.ofType("show", 300).empty());

    // Once another record has played, the first identification is still refused in this set.
    h.clock().advance(6);
    h->handleMatch(heard("Next", "One"), h.now(), {});
    h.clock().advance(6);
    h->handleMatch(heard("Wrong", "Name", "rec-9"), h.now(), {});
    EXPECT_EQ(h->tracks().size(), 2);
}

TEST(MatchFlow, SourceModes) {
    {  // "serato": matches are ignored, Serato's tracks are taken and the source runs.
        Harness h([](AppSettings& s) { s.source = QStringLiteral("serato"); });
        h->configureSerato();
        EXPECT_TRUE(h.serato->running());
        h->handleMatch(heard("A", "One"), h.now(), {});
        EXPECT_TRUE(h->tracks().isEmpty());
        h->refreshStatus();
        EXPECT_EQ(h->status(), "listening");
        Track t("S", "Deck");
        t.source = QStringLiteral("serato");
        h->handleSerato(t, h.now());
        ASSERT_EQ(h->tracks().size(), 1);
        EXPECT_EQ(h->tracks()[0].source, "serato");
    }
    {  // "shazam": Serato is stopped and its tracks are ignored.
        Harness h(test::matchSettings);
        h->configureSerato();
        EXPECT_FALSE(h.serato->running());
        h->handleSerato(Track("S", "Deck"), h.now());
        EXPECT_TRUE(h->tracks().isEmpty());
    }
}

TEST(MatchFlow, AutoModeYieldsToSeratoForThirtySeconds) {
    struct Case {
        const char* name;
        bool seratoReported;
        double secondsSinceSerato;
        Track match;
        bool taken;
    };
    const Case cases[] = {
        {"no Serato track yet", false, 0, heard("M", "Match"), true},
        {"Serato reported 29 s ago", true, 29, heard("M", "Match"), false},
        {"Serato reported 30 s ago", true, 30, heard("M", "Match"), true},
        {"same record as Serato's", true, 300, heard("Deck Artist", "Deck Song (Extended Mix)"), false},
    };
    for (const Case& c : cases) {
        Harness h([](AppSettings& s) {
            s.source = QStringLiteral("auto");
            s.matchIntervalSeconds = 5;
        });
        if (c.seratoReported) {
            h->handleSerato(Track("Deck Artist", "Deck Song"), h.now());
            h.clock().advance(c.secondsSinceSerato);
        }
        const qsizetype before = h->tracks().size();
        h->handleMatch(c.match, h.now(), {});
        EXPECT_EQ(h->tracks().size() > before, c.taken) << c.name;
        h->refreshStatus();
        EXPECT_EQ(h->status(), "matched") << c.name;
        // A match past the throttle counts as handled even when it is dropped: the interval
        // runs from it.
        const qsizetype handled = h->tracks().size();
        h.clock().advance(4);
        h->handleMatch(heard("N", "Next"), h.now(), {});
        EXPECT_EQ(h->tracks().size(), handled) << c.name;
        h.clock().advance(1);
        h->handleMatch(heard("N", "Next"), h.now(), {});
        EXPECT_EQ(h->tracks().size(), handled + 1) << c.name;
    }
}

TEST(MatchFlow, PausedDetectionTakesOnlyManualEntries) {
    Harness h([](AppSettings& s) { s.source = QStringLiteral("auto"); });
    h->togglePause();
    EXPECT_FALSE(h->listening());
    EXPECT_EQ(h->status(), "paused");
    h->handleMatch(heard("A", "One"), h.now(), {});
    h->handleSerato(Track("S", "Deck"), h.now());
    EXPECT_TRUE(h->tracks().isEmpty());
    // Serato's track of the pause was not taken in either: resumed, a match is not held back for it.
    h->togglePause();
    h->handleMatch(heard("M", "Match"), h.now(), {});
    EXPECT_EQ(h->tracks().size(), 1);
    h->togglePause();
    h->accept(Track("Typed", "In"), h.now(), true);
    EXPECT_EQ(h->tracks().size(), 2);
}

Release release(const QString& title) {
    Release r;
    r.id = 42;
    r.title = title;
    r.label = "Label";
    r.year = "1994";
    r.catno = "LB-1";
    r.country = "UK";
    r.url = "https://discogs.example/release/42";
    return r;
}

TEST(MatchFlow, DiscogsFillsTheEmptyDetailsOfTheMatchedRow) {
    Harness h(test::matchSettings);
    h.discogs->results = {release("The Album"), release("Other")};
    h.discogs->delay = 2;
    Track match = heard("A", "One", "id-1");
    match.label = "Kept Label";
    h->handleMatch(match, h.now(), {});
    EXPECT_EQ(h.discogs->lastLimit, 3);
    EXPECT_TRUE(h->tracks()[0].album.isEmpty());
    h.scheduler.advance(2);
    test::drainEvents();
    const Track row = h->tracks()[0];
    EXPECT_EQ(row.album, "The Album");
    EXPECT_EQ(row.label, "Kept Label");
    EXPECT_EQ(row.catno, "LB-1");
    EXPECT_EQ(row.discogsURL, "https://discogs.example/release/42");
    EXPECT_TRUE(h->current()->album.isEmpty());  // the current track is left as it was
    const auto file = TracklistFiles::readFile(*h->setFolder());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->tracks[0].album, "The Album");

    // Manual entries and Serato tracks get no lookup.
    const int calls = h.discogs->calls;
    h->accept(Track("Typed", "In"), h.now(), true);
    EXPECT_EQ(h.discogs->calls, calls);
}

TEST(MatchFlow, ALateDiscogsAnswerNeverLandsOnAnotherRow) {
    {  // The row is gone when the answer comes: an older row with the same key stays as it was.
        Harness h([](AppSettings& s) {
            test::matchSettings(s);
            s.ignoreRepeatMinutes = 0;
        });
        h->handleMatch(heard("A", "One", "id-1"), h.now(), {});
        h.clock().advance(6);
        h->handleMatch(heard("B", "Two"), h.now(), {});
        h.discogs->results = {release("Late")};
        h.discogs->delay = 2;
        h.clock().advance(6);
        h->handleMatch(heard("A", "One", "id-1"), h.now(), {});
        ASSERT_EQ(h->tracks().size(), 3);
        h->remove(2);
        h.scheduler.advance(2);
        test::drainEvents();
        EXPECT_TRUE(h->tracks()[0].album.isEmpty());
    }
    {  // A new set started meanwhile and the record came again: the new row is not this answer's.
        Harness h(test::matchSettings);
        h.discogs->results = {release("Late")};
        h.discogs->delay = 10;
        h->handleMatch(heard("A", "One", "id-1"), h.now(), {});
        h.discogs->delay = 0;
        h.discogs->results = {};
        h.clock().advance(61);
        h->startSet(std::nullopt, "manual");
        h->handleMatch(heard("A", "One", "id-1"), h.now(), {});
        h.scheduler.advance(10);
        test::drainEvents();
        ASSERT_EQ(h->tracks().size(), 1);
        EXPECT_TRUE(h->tracks()[0].album.isEmpty());
    }
}

TEST(MatchFlow, MissCountersAndStatusTexts) {
    Harness h(test::matchSettings);
    RecognitionError error;
    error.domain = "com.example.recognition";
    error.code = 202;
    error.description = "The service failed.";
    error.details = "url: https://user:pw@api.example/match?token=SECRET1&x=2 apikey=SECRET2";
    error.underlying = RecognitionError::Cause{"NSURLErrorDomain", -1001};
    const QString message = "Recognition error 202 (NSURLErrorDomain -1001). Still trying.";

    h->handleMiss(error);
    h->handleMiss(error);
    h->refreshStatus();
    EXPECT_EQ(h->status(), "listening");
    h->handleMiss(error);
    h->refreshStatus();
    EXPECT_EQ(h->status(), message);

    QString log = h.logText();
    EXPECT_EQ(log.count(message), 1);  // the first one in detail, the rest held back
    EXPECT_TRUE(log.contains("api.example/match"));
    EXPECT_FALSE(log.contains("SECRET1"));
    EXPECT_FALSE(log.contains("SECRET2"));
    EXPECT_FALSE(log.contains("pw@"));

    h.clock().advance(600);
    h->handleMiss(error);
    EXPECT_TRUE(h.logText().contains(message + " 4 so far."));

    // A match resets the streak; a plain miss within 30 s of it keeps "matched".
    h->handleMatch(heard("A", "One"), h.now(), {});
    h->handleMiss(error);
    h.clock().advance(30);
    h->handleMiss(std::nullopt);
    h->refreshStatus();
    EXPECT_EQ(h->status(), "matched");
    h.clock().advance(1);
    h->handleMiss(std::nullopt);
    h->refreshStatus();
    EXPECT_EQ(h->status(), "no match");
}

// A tenth of a second of stereo audio at this amplitude on input 1, through the capture.
void playChunk(Harness& h, float amplitude) {
    std::vector<float> samples(2 * 4800);
    for (size_t i = 0; i < samples.size(); i += 2) samples[i] = (i % 4 ? amplitude : -amplitude);
    ASSERT_TRUE(h.audio.play(2, samples));
    h.audio.drain();
}

TEST(MatchFlow, StatusLineTakesTheFirstRuleThatApplies) {
    Harness h([](AppSettings& s) {
        test::matchSettings(s);
        test::freePort(s);
    });
    h->refreshStatus();
    EXPECT_EQ(h->status(), "listening");
    h->startAudio();
    playChunk(h, 0.001f);  // -60 dBFS, under the threshold
    h->refreshStatus();
    EXPECT_EQ(h->status(), "quiet");
    h->start();  // wires the catalogue's progress
    h.recognition->reportIndexing({3, 10});
    EXPECT_EQ(h->status(), "Indexing the catalogue: 3 of 10");
    h->setOnline(false);
    h->refreshStatus();
    EXPECT_EQ(h->status(), "No internet. Recognition is paused. Manual entry still works.");
    // Offline the gate is shut: loud audio does not reach the recognizer.
    const std::int64_t heardSoFar = h->recognizer().streamState().position;
    playChunk(h, 0.1f);
    EXPECT_EQ(h->recognizer().streamState().position, heardSoFar);
    playChunk(h, 0.001f);
    h->togglePause();
    EXPECT_EQ(h->status(), "paused");
    h.change([](AppSettings& s) { s.deviceUID.clear(); });
    h->refreshStatus();
    EXPECT_EQ(h->status(), "Pick an input device in Settings.");
    h.change([](AppSettings& s) { s.deviceUID = "mic"; });
    h->togglePause();
    h->setOnline(true);
    h.recognition->reportIndexing({});
    h->refreshStatus();
    EXPECT_EQ(h->status(), "quiet");
}

}  // namespace
}  // namespace groovra
