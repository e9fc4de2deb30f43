/*
 * Checks the live side of Recognizer: how fed chunks get positions in a 48 kHz stream that follows
 * the clock, how other rates are converted, and how session reports become matches and misses.
 * Chunks are handled on a queue, and streamState() waits for it, so the tests call it before they
 * look at what the session was fed. Reports travel the other way, from the session double to
 * callbacks on the main thread, so the tests turn the event loop before they look at matches or
 * misses. Time comes from a manual clock that the tests move themselves.
 */
#include "identify/recognizer.h"
#include "doubles/scripted_recognition_service.h"
#include "test_support.h"

#include <QThread>
#include <gtest/gtest.h>

#include <cmath>

using namespace groovra;

namespace {

// The arguments of one onMatch call. The thread check is stored with them because it can only be
// made inside the callback.
struct Matched {
    Track track;
    Instant heardAt;
    std::vector<Track> alternatives;
    bool onMain;
};

class RecognizerTest : public ::testing::Test {
protected:
    RecognizerTest() {
        recognizer->onMatch = [this](Track t, Instant at, std::vector<Track> alts) {
            matches.push_back({std::move(t), at, std::move(alts), QThread::currentThread() == qApp->thread()});
        };
        recognizer->onMiss = [this](std::optional<RecognitionError> e) {
            misses.push_back(std::move(e));
            missOnMain = QThread::currentThread() == qApp->thread();
        };
        recognizer->streamState();  // the session is started on the queue
    }

    // Feeds `seconds` of a constant signal at `rate` and waits for the queue.
    Recognizer::StreamState feed(double seconds, double rate = 48000) {
        recognizer->feed(std::vector<float>(std::size_t(seconds * rate), 0.1f), rate);
        // Besides returning the state, this call is the wait: once it returns, the chunk has been
        // processed.
        return recognizer->streamState();
    }

    // Reads the session that is live now, so after a reset the list starts again from empty.
    std::vector<ScriptedRecognitionService::Fed> fed() { return service->live()->fed(); }

    static MatchedItem item(const QString& n) {
        MatchedItem m;
        m.id = "id-" + n;
        m.artist = "Artist " + n;
        m.title = "Title " + n;
        return m;
    }

    // The recognizer is built from the clock and the service, so both must be declared before it;
    // they are then also destroyed after it.
    ManualClock clock;
    std::shared_ptr<ScriptedRecognitionService> service = std::make_shared<ScriptedRecognitionService>();
    std::unique_ptr<Recognizer> recognizer = std::make_unique<Recognizer>(service, clock);
    std::vector<Matched> matches;
    std::vector<std::optional<RecognitionError>> misses;
    bool missOnMain = false;
};

}  // namespace

// Positions count 48 kHz samples. A pause of up to two seconds is ignored and the chunks join on;
// a longer one is added to the position as samples and starts a new run with its own streamStart.
TEST_F(RecognizerTest, StreamPositionsFollowTheClockAcrossPauses) {
    const Instant t0 = clock.now();
    auto s = feed(0.1);
    EXPECT_EQ(fed().back().position, 0);  // first chunk: no jump
    // A chunk is taken to end at the moment it is fed, so the stream began one chunk length
    // earlier.
    EXPECT_EQ(s.streamStart, t0 - 0.1);

    clock.advance(1.5);
    s = feed(0.1);
    EXPECT_EQ(fed().back().position, 4800);  // short pause: contiguous
    EXPECT_EQ(s.streamStart, t0 - 0.1);

    clock.advance(2.0);
    feed(0.1);
    EXPECT_EQ(fed().back().position, 9600);  // exactly two seconds still joins on

    clock.advance(10);
    const Instant t1 = clock.now();
    s = feed(0.25);
    // Three chunks of 4800 samples came before, and the ten-second pause adds 10 * 48000, so this
    // chunk starts at 494400.
    EXPECT_EQ(fed().back().position, 14400 + 480000);
    EXPECT_EQ(s.streamStart, t1 - 0.25);
    EXPECT_EQ(s.position, 14400 + 480000 + 12000);

    clock.advance(2 * 3600);
    feed(0.1);
    // Two hours would be 345600000 samples; only 3600 * 48000 = 172800000 are added.
    EXPECT_EQ(fed().back().position, s.position + 172800000);  // capped at an hour

    // A new run is dated from the wall clock even if the wall clock was set back.
    clock.setWall(Instant::fromSecs(1'000'000'000));
    clock.advance(5);
    s = feed(0.1);
    EXPECT_NEAR(s.streamStart.secs, 1'000'000'005 - 0.1, 1e-6);
    // The pause still counts as five seconds although the wall clock jumped, so its length is not
    // taken from wall time; only the date of the run is.
    EXPECT_EQ(fed().back().position, 14400 + 480000 + 12000 + 4800 + 172800000 + 5 * 48000);
}

// After a reset the earlier 9600 samples and the one-second pause leave no trace: the next chunk
// is at position 0 and dates the stream afresh.
TEST_F(RecognizerTest, ResetStartsAFreshSessionAtPositionZero) {
    feed(0.1);
    clock.advance(1);
    feed(0.1);
    EXPECT_EQ(recognizer->streamState().position, 9600);
    recognizer->reset();
    auto s = recognizer->streamState();
    EXPECT_TRUE(s.idle);
    // The first session was started when the recognizer was built, the second by the reset.
    EXPECT_EQ(service->sessionsStarted(), 2);
    clock.advance(1);
    const Instant now = clock.now();
    s = feed(0.1);
    ASSERT_EQ(fed().size(), 1u);
    EXPECT_EQ(fed()[0].position, 0);
    EXPECT_EQ(s.streamStart, now - 0.1);
}

TEST_F(RecognizerTest, ConvertsToFortyEightKilohertzWithOneConverterPerRun) {
    // A 1 kHz sine at 44.1 kHz, in 0.1 s chunks, must come out as 1 kHz at 48 kHz.
    const int chunks = 20;
    long k = 0;
    for (int c = 0; c < chunks; ++c) {
        std::vector<float> chunk(4410);
        // k runs on from chunk to chunk, so the input sine has no break at the seams and any break
        // in the output would come from the conversion.
        for (float& v : chunk) v = 0.5f * float(std::sin(2 * M_PI * 1000 * double(k++) / 44100));
        recognizer->feed(std::move(chunk), 44100);
        // Advancing by exactly one chunk length keeps all the chunks in one run.
        clock.advance(0.1);
    }
    auto s = recognizer->streamState();
    EXPECT_EQ(s.convertersBuilt, 1);
    EXPECT_EQ(s.inRate, 44100);

    std::vector<float> all;
    std::int64_t expected = 0;
    for (const auto& f : fed()) {
        EXPECT_EQ(f.position, expected);  // contiguous
        expected += std::int64_t(f.samples.size());
        all.insert(all.end(), f.samples.begin(), f.samples.end());
    }
    EXPECT_EQ(s.position, expected);
    // 20 chunks of 4800 make 96000 samples at most, and at least 94976 must have come out.
    EXPECT_LE(expected, chunks * 4800);
    EXPECT_GE(expected, chunks * 4800 - 1024);  // at most the filter's delay is held back
    int rising = 0;
    // Counts upward zero crossings, one per cycle. The first 4800 samples are skipped so that the
    // filter's start does not disturb the count.
    for (std::size_t i = 4800; i + 1 < all.size(); ++i) rising += all[i] <= 0 && all[i + 1] > 0;
    const double seconds = double(all.size() - 4801) / 48000;
    EXPECT_NEAR(rising / seconds, 1000, 10);

    clock.advance(10);  // a pause: the filter state is not carried over
    s = feed(0.1, 44100);
    EXPECT_EQ(s.convertersBuilt, 2);
    clock.advance(0.1);
    s = feed(0.1, 32000);  // a new rate: a new converter
    EXPECT_EQ(s.convertersBuilt, 3);
    EXPECT_EQ(s.inRate, 32000);
    clock.advance(0.1);
    const std::int64_t before = s.position;
    s = feed(0.1, 48000);  // 48 kHz goes through untouched
    EXPECT_EQ(s.position, before + 4800);
    EXPECT_EQ(fed().back().samples, std::vector<float>(4800, 0.1f));
}

TEST_F(RecognizerTest, UnusableChunksChangeNothing) {
    feed(0.1);
    const auto before = recognizer->streamState();
    clock.advance(5);
    // Rates that are zero, negative or not finite are refused, and so is an empty chunk at a good
    // rate.
    for (double rate : {0.0, -44100.0, std::nan(""), double(INFINITY)}) recognizer->feed(std::vector<float>(100, 0.1f), rate);
    recognizer->feed({}, 48000);
    const auto after = recognizer->streamState();
    EXPECT_EQ(after.position, before.position);
    EXPECT_EQ(after.streamStart, before.streamStart);
    EXPECT_EQ(fed().size(), 1u);
    // A rate the converter cannot reach marks the pause but feeds nothing.
    recognizer->feed(std::vector<float>(100, 0.1f), 1.0);
    const auto odd = recognizer->streamState();
    // The whole five seconds are counted here, so the refused chunks did not pass for sound that
    // ends the pause: 4800 + 240000 = 244800.
    EXPECT_EQ(odd.position, before.position + 5 * 48000);
    EXPECT_EQ(fed().size(), 1u);
}

// The capacity is the converted length, cut to a whole number, plus 256 to spare: 4410 * 48000 /
// 44100 = 4800 gives 5056. A rate of 1e-300 is positive and finite, but the length it leads to is
// too large to hold, so there is no answer.
TEST(RecognizerRules, OutputCapacity) {
    EXPECT_EQ(Recognizer::outputCapacity(4410, 44100), 5056u);
    EXPECT_EQ(Recognizer::outputCapacity(4800, 48000), 5056u);
    EXPECT_EQ(Recognizer::outputCapacity(1000, 96000), 756u);
    EXPECT_EQ(Recognizer::outputCapacity(100, 44100), 364u);  // 108.8 truncated
    for (double bad : {0.0, -1.0, std::nan(""), double(INFINITY), 1e-300})
        EXPECT_FALSE(Recognizer::outputCapacity(4410, bad)) << bad;
}

// A match is dated listenSeconds before the report, but not before the start of the current run.
TEST_F(RecognizerTest, MatchesAreDatedBackByTheListenTime) {
    const Instant runStart = clock.now() - 0.1;
    for (int i = 0; i < 30; ++i) {
        feed(0.1);
        // One second is short enough to join on, so the thirty chunks form a single run that began
        // at runStart.
        clock.advance(1);
    }
    service->live()->reportMatch({item("a")});
    ASSERT_TRUE(test::runUntil([&] { return matches.size() == 1; }));
    EXPECT_EQ(matches[0].heardAt, clock.now() - 10);
    EXPECT_TRUE(matches[0].onMain);

    recognizer->listenSeconds = 45;  // longer than the run: dated to its start
    service->live()->reportMatch({item("b")});
    ASSERT_TRUE(test::runUntil([&] { return matches.size() == 2; }));
    EXPECT_EQ(matches[1].heardAt, runStart);

    recognizer->listenSeconds = 10;
    // The minute's pause starts a new run. The report comes 4 s later, so ten seconds back would
    // fall in the pause, and the start of the second run is used instead.
    clock.advance(60);
    const Instant secondRun = clock.now() - 0.1;
    feed(0.1);
    clock.advance(4);
    service->live()->reportMatch({item("c")});
    ASSERT_TRUE(test::runUntil([&] { return matches.size() == 3; }));
    EXPECT_EQ(matches[2].heardAt, secondRun);
}

TEST_F(RecognizerTest, ReportsTheBestItemWithUpToFourAlternatives) {
    feed(0.1);
    std::vector<MatchedItem> six;
    for (const char* n : {"1", "2", "3", "4", "5", "6"}) six.push_back(item(n));
    service->live()->reportMatch(six);
    service->live()->reportMatch({item("solo")});
    service->live()->reportMatch({});
    ASSERT_TRUE(test::runUntil([&] { return matches.size() == 2; }));
    // Waiting for the queue and then draining events gives a wrongly reported empty match time to
    // arrive; without this the count could be checked too early.
    recognizer->streamState();
    test::drainEvents();
    ASSERT_EQ(matches.size(), 2u);  // no items: nothing reported

    EXPECT_EQ(matches[0].track, Recognizer::track(six[0]));
    ASSERT_EQ(matches[0].alternatives.size(), 4u);
    // Item 1 is the match itself, so the alternatives are items 2 to 5 in order, and item 6 is
    // dropped.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(matches[0].alternatives[i].key, "id-" + QString::number(i + 2));
    EXPECT_EQ(matches[1].track.title, "Title solo");
    EXPECT_TRUE(matches[1].alternatives.empty());
}

TEST_F(RecognizerTest, MissesReachTheMainThreadWithTheServiceError) {
    RecognitionError e{"groovra.fingerprint", 202, "The catalogue is unavailable.", "", RecognitionError::Cause{"io", 5}};
    // The reports are made on a second thread, so the main-thread check shows that they were
    // really handed over. Joining first ensures both were made before the wait begins.
    std::thread([&] {
        service->live()->reportMiss();
        service->live()->reportMiss(e);
    }).join();
    ASSERT_TRUE(test::runUntil([&] { return misses.size() == 2; }));
    EXPECT_FALSE(misses[0].has_value());
    EXPECT_EQ(misses[1], e);
    EXPECT_TRUE(missOnMain);
}

TEST_F(RecognizerTest, LateResultsAfterDestructionAreDropped) {
    feed(0.1);
    auto* session = service->live();
    // No events are processed between these reports and the destruction, so both are still on
    // their way when the recognizer goes.
    session->reportMatch({item("late")});
    session->reportMiss();
    // This is the smart pointer's reset, which deletes the Recognizer; recognizer->reset() keeps
    // the object and starts a new session. The session pointer must not be used after it.
    recognizer.reset();  // destroys the session; the queued reports must not run
    test::drainEvents();
    EXPECT_TRUE(matches.empty());
    EXPECT_TRUE(misses.empty());
    EXPECT_EQ(service->live(), nullptr);
}

TEST(RecognizerRules, TrackFromMatchedItem) {
    MatchedItem full;
    full.id = "12345";
    // Spaces and tabs are trimmed at the ends only; the line break inside the name stays.
    full.artist = " \tDJ Foo\nand Bar \t";
    full.title = "  Night Drive  ";
    full.artworkURL = QUrl("https://img.example/a b/400x400.jpg");
    full.webURL = QUrl("https://www.example/track/12345");
    full.appleMusicURL = QUrl("https://music.example/album/1?i=2");
    full.isrc = "GBAAA0000001";
    full.genres = {"House", "Electronic"};

    Track t = Recognizer::track(full);
    Track expected("DJ Foo\nand Bar", "Night Drive");
    expected.key = "12345";
    // The space in the path comes out percent-encoded.
    expected.art = "https://img.example/a%20b/400x400.jpg";
    expected.shazamURL = "https://www.example/track/12345";
    expected.appleMusicURL = "https://music.example/album/1?i=2";
    expected.isrc = "GBAAA0000001";
    expected.genres = QStringList{"House", "Electronic"};
    EXPECT_EQ(t, expected);

    // Absent fields become empty; nothing else is touched.
    EXPECT_EQ(Recognizer::track(MatchedItem{}), Track("", ""));
    MatchedItem noId;
    noId.title = "Only a title";
    // Without an id the key stays empty; it is not made up from the title.
    EXPECT_EQ(Recognizer::track(noId).key, "");
    EXPECT_EQ(Recognizer::track(noId).source, "");
}
