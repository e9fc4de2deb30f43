/*
 * Renders clips of seeded synthetic songs and checks what the matcher reports for them: title,
 * offset, speed, score and the order of candidates. The fixture writes its songs at 22050 Hz to a
 * temporary folder once and shares the index built from them between its tests, while clips are
 * rendered afresh at 48000 or 44100 Hz. They reach the index as samples, as a file or as a stream
 * fed in chunks. One test builds its own catalogue, because it needs a bass line and records
 * without loudness levels.
 */
#include "fingerprint_synth.h"
#include "identify/fingerprint/fingerprint_catalogue.h"
#include "identify/fingerprint/fingerprint_index.h"
#include "identify/fingerprint/streaming_matcher.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace groovra;

namespace {

// Clips of a catalogue song have to be rendered with this same length. The score draws its three
// voices one after another from a single generator, so another length would shift the draws for
// the second and third voice and yield a different song.
constexpr double kMatchSongSeconds = 40;

// A catalogue of four synthetic songs (seeds 1 to 4) and a copy of song 1 under another name.
class FingerprintMatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        for (unsigned seed = 1; seed <= 4; ++seed)
            test::writeAudio(dir->filePath(QStringLiteral("Artist %1 - Song %1.wav").arg(seed)),
                             test::renderSong(seed, kMatchSongSeconds, 0, kMatchSongSeconds, 22050), 22050,
                             SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        QFile::copy(dir->filePath(QStringLiteral("Artist 1 - Song 1.wav")), dir->filePath(QStringLiteral("copy.wav")));
        std::atomic<bool> cancel{false};
        CatalogueUpdate u;
        index = new FingerprintIndex(updateCatalogue(dir->path(), {}, 2, cancel, u));
    }
    static void TearDownTestSuite() {
        delete index;
        delete dir;
    }
    // Gives a null string for a miss, which lets a test compare titles without checking matched()
    // first; front() on an empty candidate list would be undefined.
    static QString titleOf(const CatalogueMatch& r) { return r.matched() ? r.candidates.front().item.title : QString(); }

    static QTemporaryDir* dir;
    static FingerprintIndex* index;
};
QTemporaryDir* FingerprintMatch::dir = nullptr;
FingerprintIndex* FingerprintMatch::index = nullptr;

}  // namespace

TEST_F(FingerprintMatch, NamesAClipCutFromACatalogueRecordingAtTurntableSpeedsAndThroughNoise) {
    struct Case {
        unsigned seed;
        // `from` is in seconds of the recording, not of the clip, and an snrDb of 99 stands for no
        // added noise.
        double from, speed, snrDb;
    };
    // A clip of 10 s uses up 10 * speed seconds of the recording. The latest one starts at 25 and
    // runs at 0.97, so it ends at 34.7, inside the 40 s song.
    const Case cases[] = {
        {2, 7.3, 1.0, 99}, {3, 22.0, 0.94, 99}, {4, 1.0, 1.06, 99}, {2, 15.5, 1.03, 99},
        {3, 11.0, 1.0, 0},  {4, 25.0, 0.97, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " speed " << c.speed << " snr " << c.snrDb);
        // Speed changes pitch and tempo together, as a turntable does: at 0.94 a 440 Hz note
        // sounds at 413.6 Hz and lasts 1 / 0.94 times as long.
        std::vector<float> clip = test::renderSong(c.seed, kMatchSongSeconds, c.from, 10, 48000, c.speed);
        if (c.snrDb < 99) test::addNoise(clip, c.snrDb, c.seed);
        const CatalogueMatch r = matchSamples(*index, clip.data(), clip.size(), 48000);
        ASSERT_TRUE(r.matched());
        const MatchCandidate& best = r.candidates.front();
        EXPECT_EQ(best.item.title, QStringLiteral("Song %1").arg(c.seed));
        EXPECT_EQ(best.item.artist, QStringLiteral("Artist %1").arg(c.seed));
        EXPECT_NEAR(best.offsetSeconds, c.from, 0.1);
        EXPECT_NEAR(best.speed, c.speed, 0.011);
        EXPECT_EQ(best.item.id.size(), 16);
    }
}

TEST_F(FingerprintMatch, MissesAudioThatIsNotInTheCatalogue) {
    std::vector<float> other = test::renderSong(99, 20, 3, 10, 48000);
    EXPECT_FALSE(matchSamples(*index, other.data(), other.size(), 48000).matched());
    std::vector<float> silence(480000, 0.0f);
    EXPECT_FALSE(matchSamples(*index, silence.data(), silence.size(), 48000).matched());
    // The assignment refills the vector and yields it for addNoise to change in place. Its mean
    // power of 0.0001 at -100 dB gives a noise power of 1,000,000, so the samples spread by about
    // 1000 around the constant 0.01: noise far beyond full scale must not match either.
    test::addNoise(silence = std::vector<float>(480000, 0.01f), -100, 5);
    EXPECT_FALSE(matchSamples(*index, silence.data(), silence.size(), 48000).matched());
    std::vector<float> song = test::renderSong(1, kMatchSongSeconds, 5, 10, 48000);
    EXPECT_FALSE(matchSamples(FingerprintIndex(), song.data(), song.size(), 48000).matched());
    EXPECT_FALSE(matchSamples(*index, song.data(), 0, 48000).matched());
}

TEST_F(FingerprintMatch, MatchesAFileOnTheWindowThatFits) {
    QTemporaryDir tmp;
    const QString longer = tmp.filePath(QStringLiteral("long.flac")), shorter = tmp.filePath(QStringLiteral("short.wav"));
    // 20 s from 10 s into song 3, and 6 s from 30 s into it.
    ASSERT_TRUE(test::writeAudio(longer, test::renderSong(3, kMatchSongSeconds, 10, 20, 44100), 44100,
                                 SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    ASSERT_TRUE(test::writeAudio(shorter, test::renderSong(3, kMatchSongSeconds, 30, 6, 44100), 44100,
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    struct Case {
        QString path;
        double skip, expectedOffset;
    };
    // With a window of 12 s, a skip of 4 fits the 20 s file: 10 + 4 = 14. A skip of 30 does not,
    // so the window ends with the file and starts at 20 - 12 = 8, giving 10 + 8 = 18. The 6 s file
    // is shorter than the window and is read from its beginning, giving 30.
    for (const Case& c : {Case{longer, 4, 14}, Case{longer, 30, 18}, Case{shorter, 30, 30}}) {
        SCOPED_TRACE(c.path.toStdString() + " skip " + std::to_string(c.skip));
        CatalogueMatch r;
        ASSERT_TRUE(matchFile(*index, c.path, 12, c.skip, r));
        ASSERT_TRUE(r.matched());
        EXPECT_EQ(r.candidates.front().item.title, QStringLiteral("Song 3"));
        EXPECT_NEAR(r.candidates.front().offsetSeconds, c.expectedOffset, 0.1);
    }
    CatalogueMatch r;
    QString error;
    EXPECT_FALSE(matchFile(*index, tmp.filePath(QStringLiteral("missing.wav")), 12, 30, r, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(r.matched());
}

TEST_F(FingerprintMatch, AScanBudgetPicksTheAlignmentsToScoreNotTheScore) {
    // Candidates found from a few of the rarest hashes are still scored on all of them.
    std::vector<float> clip = test::renderSong(4, kMatchSongSeconds, 17, 10, 48000, 0.97);
    test::addNoise(clip, 10, 4);
    MatchOptions all;
    all.scanBudget = 0;
    MatchOptions few;
    few.scanBudget = 150;
    const CatalogueMatch full = matchSamples(*index, clip.data(), clip.size(), 48000, all);
    const CatalogueMatch budgeted = matchSamples(*index, clip.data(), clip.size(), 48000, few);
    ASSERT_TRUE(full.matched());
    ASSERT_TRUE(budgeted.matched());
    EXPECT_EQ(budgeted.candidates.front().item.title, QStringLiteral("Song 4"));
    // Exact equality is intended: the same alignment scored on the same hashes gives the same
    // number, while a score counted from the budgeted hashes alone could fall short.
    EXPECT_EQ(budgeted.candidates.front().score, full.candidates.front().score);
    EXPECT_DOUBLE_EQ(budgeted.candidates.front().offsetSeconds, full.candidates.front().offsetSeconds);
    EXPECT_DOUBLE_EQ(budgeted.candidates.front().speed, full.candidates.front().speed);
}

TEST_F(FingerprintMatch, TheTimelineTellsWhereInTheQueryEachRecordAgrees) {
    // Six seconds of one song, then six of another: each agrees where it plays.
    std::vector<float> clip = test::renderSong(2, kMatchSongSeconds, 10, 6, 48000, 1.03);
    const std::vector<float> next = test::renderSong(3, kMatchSongSeconds, 20, 6, 48000, 1.03);
    // Each part is 6 s whatever its speed, so the clip is 12 s and a quarter is 3 s: the first two
    // quarters hold Song 2, the last two Song 3.
    clip.insert(clip.end(), next.begin(), next.end());
    MatchOptions options;
    options.timeline = true;
    const CatalogueMatch r = matchSamples(*index, clip.data(), clip.size(), 48000, options);
    ASSERT_GE(r.candidates.size(), 2u);
    for (const MatchCandidate& c : r.candidates) {
        SCOPED_TRACE(c.item.title.toStdString());
        const auto& q = c.quarters;
        if (c.item.title == QStringLiteral("Song 2")) {
            EXPECT_GT(q[0], 4 * (q[3] + 1));
        } else {
            ASSERT_EQ(c.item.title, QStringLiteral("Song 3"));
            EXPECT_GT(q[3], 4 * (q[0] + 1));
        }
        EXPECT_GE(q[0] + q[1] + q[2] + q[3], c.score / 2);
    }
    // Without the option nothing is counted.
    const CatalogueMatch plain = matchSamples(*index, clip.data(), clip.size(), 48000);
    ASSERT_TRUE(plain.matched());
    EXPECT_EQ(plain.candidates.front().quarters, (std::array<int, 4>{}));
}

TEST_F(FingerprintMatch, ABlendNamesBothRecordsTheLouderFirst) {
    // Two records at once, as in a DJ's transition: the second is `db` below the first.
    for (double db : {-6.0, -3.0, 0.0}) {
        SCOPED_TRACE(db);
        std::vector<float> clip = test::renderSong(2, kMatchSongSeconds, 10, 10, 48000, 1.02);
        const std::vector<float> other = test::renderSong(3, kMatchSongSeconds, 22, 10, 48000, 0.99);
        // Decibels of amplitude: -6 gives a gain of about 0.50, -3 about 0.71 and 0 exactly 1. It
        // applies to the songs as rendered, without levelling them first.
        const float gain = float(std::pow(10.0, db / 20));
        // Both clips have 480000 samples, since speed does not change the rendered length, so one
        // index serves both. The common factor 0.6 leaves their ratio alone.
        for (size_t i = 0; i < clip.size(); ++i) clip[i] = 0.6f * (clip[i] + gain * other[i]);
        const CatalogueMatch r = matchSamples(*index, clip.data(), clip.size(), 48000);
        ASSERT_GE(r.candidates.size(), 2u);
        QStringList firstTwo{r.candidates[0].item.title, r.candidates[1].item.title};
        // Sorting takes the order out of this check, because at 0 dB either song may come first;
        // the order is checked below from -3 dB down.
        firstTwo.sort();
        EXPECT_EQ(firstTwo, (QStringList{QStringLiteral("Song 2"), QStringLiteral("Song 3")}));
        if (db <= -3) {
            EXPECT_EQ(r.candidates[0].item.title, QStringLiteral("Song 2"));
        }
        // Each at its own turntable speed: the second is not a chance alignment.
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(r.candidates[i].speed, r.candidates[i].item.title == QStringLiteral("Song 2") ? 1.02 : 0.99, 0.006);
    }
}

TEST_F(FingerprintMatch, TheSameRecordingInTwoFilesIsOneAnswer) {
    std::vector<float> clip = test::renderSong(1, kMatchSongSeconds, 12, 10, 48000);
    const CatalogueMatch r = matchSamples(*index, clip.data(), clip.size(), 48000);
    ASSERT_TRUE(r.matched());
    ASSERT_EQ(r.candidates.size(), 1u);
    EXPECT_TRUE(r.candidates[0].item.path.endsWith(QStringLiteral("copy.wav")) ||
                r.candidates[0].item.title == QStringLiteral("Song 1"));
}

TEST_F(FingerprintMatch, StreamingTriesAtASteadyCadenceOfStreamTime) {
    // The deleter does nothing because the suite owns the index. An ordinary shared_ptr would
    // delete it here and TearDownTestSuite would delete it again.
    auto shared = std::shared_ptr<const FingerprintIndex>(index, [](const FingerprintIndex*) {});
    struct Attempt {
        int64_t position;
        QString title;
    };
    std::vector<Attempt> attempts;
    StreamingOptions options;
    options.windowSeconds = 8;
    options.intervalSeconds = 2;
    options.minSeconds = 3;
    StreamingMatcher m([&] { return shared; },
                       [&](const CatalogueMatch& r, int64_t at) { attempts.push_back({at, titleOf(r)}); }, options);
    const int64_t start = 5'000'000;
    auto play = [&](unsigned seed, double from, double seconds, int64_t position) {
        const std::vector<float> audio = test::renderSong(seed, kMatchSongSeconds, from, seconds, 48000);
        // Three seconds are 144000 samples, exactly 12 chunks, so each attempt falls due on a
        // chunk's end and its position can be compared exactly.
        for (size_t at = 0; at < audio.size(); at += 12000)  // quarter-second chunks
            m.feed(audio.data() + at, std::min<size_t>(12000, audio.size() - at), position + int64_t(at));
    };

    play(2, 4, 8, start);
    ASSERT_EQ(attempts.size(), 3u);  // at 3, 5 and 7 seconds of the run
    for (size_t i = 0; i < attempts.size(); ++i) {
        EXPECT_EQ(attempts[i].position, start + 48000 * int64_t(3 + 2 * i));
        EXPECT_EQ(attempts[i].title, QStringLiteral("Song 2"));
    }

    // A jump in positions starts a new run: nothing before it is matched with what follows,
    // and its first attempt waits for three seconds of the new run.
    attempts.clear();
    const int64_t later = start + 48000 * 30;
    play(99, 0, 4, later);
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].position, later + 48000 * 3);
    EXPECT_EQ(attempts[0].title, QString());  // a miss

    // A chunk that carries a position over several attempt times makes one attempt.
    attempts.clear();
    const std::vector<float> big = test::renderSong(3, kMatchSongSeconds, 0, 9, 48000);
    const int64_t third = later + 48000 * 60;
    m.feed(big.data(), big.size(), third);
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].title, QStringLiteral("Song 3"));
    // That attempt stood for 3, 5, 7 and 9 seconds: the next one is due at 11.
    std::vector<float> tail(96000, 0.0f);
    // 72000 samples are 1.5 s and bring the run to 10.5 s, short of 11; the 24000 that follow
    // reach it exactly. Positions continue where the big chunk ended, so the run is not broken.
    m.feed(tail.data(), 72000, third + int64_t(big.size()));
    EXPECT_EQ(attempts.size(), 1u);
    m.feed(tail.data(), 24000, third + int64_t(big.size()) + 72000);
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[1].position, third + 48000 * 11);
}

TEST(FingerprintBlend, TheLouderRecordGoesFirstThoughTheQuieterKeepsMoreLandmarks) {
    // A loud line of long low notes has few peaks; a melody 6 or 3 dB below it, many.
    QTemporaryDir dir;
    constexpr double kSeconds = 40;
    // Float samples hold values beyond full scale, which this line can reach: 0.12 * 2.5 times a
    // harmonic sum of up to 2.08 is 0.62 for one voice, and three voices sound together.
    ASSERT_TRUE(test::writeAudio(dir.filePath(QStringLiteral("Bass - Line.wav")),
                                 test::renderNotes(test::bassScore(7, kSeconds), 0, kSeconds, 22050), 22050,
                                 SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    ASSERT_TRUE(test::writeAudio(dir.filePath(QStringLiteral("Artist 2 - Song 2.wav")),
                                 test::renderSong(2, kSeconds, 0, kSeconds, 22050), 22050, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    std::atomic<bool> cancel{false};
    CatalogueUpdate u;
    std::vector<CatalogueRecord> records = updateCatalogue(dir.path(), {}, 2, cancel, u);
    // Built before the levels are cleared below, so this index has the loudness profiles and the
    // next one, from the same records, does not.
    const FingerprintIndex index(records);
    // Without loudness profiles the landmarks decide.
    for (CatalogueRecord& r : records) r.levels.clear();
    const FingerprintIndex unprofiled(records);
    for (double db : {-6.0, -3.0}) {
        SCOPED_TRACE(db);
        std::vector<float> clip = test::renderNotes(test::bassScore(7, kSeconds), 12, 10, 48000, 1.01);
        const std::vector<float> melody = test::renderSong(2, kSeconds, 20, 10, 48000, 0.98);
        // Dividing the two rms values first brings the melody to the level of the bass, then the
        // decibels lower it. With rms 0.4 and 0.2 at -6 dB the gain is about 2 * 0.5 = 1. It has
        // to be taken before the loop overwrites clip.
        const float gain = float(test::rms(clip) / test::rms(melody) * std::pow(10.0, db / 20));
        for (size_t i = 0; i < clip.size(); ++i) clip[i] = 0.5f * (clip[i] + gain * melody[i]);
        const CatalogueMatch r = matchSamples(index, clip.data(), clip.size(), 48000);
        ASSERT_EQ(r.candidates.size(), 2u);
        EXPECT_EQ(r.candidates[0].item.title, QStringLiteral("Line"));
        EXPECT_EQ(r.candidates[1].item.title, QStringLiteral("Song 2"));
        // By power, not by landmarks.
        EXPECT_LT(r.candidates[0].score, r.candidates[1].score);
        // The same clip against the index without profiles comes out in the opposite order, which
        // ties the order above to the profiles.
        const CatalogueMatch plain = matchSamples(unprofiled, clip.data(), clip.size(), 48000);
        ASSERT_EQ(plain.candidates.size(), 2u);
        EXPECT_EQ(plain.candidates[0].item.title, QStringLiteral("Song 2"));
    }
}

TEST_F(FingerprintMatch, AClipDeepInNoiseIsFoundOnACloseListenAndAnUnknownOneStillIsNot) {
    MatchOptions strongOnly;
    // The same clip is expected to miss with this at 0 and to match with the default options,
    // which ties the match to the close listen.
    strongOnly.closeMinScore = 0;
    // Also off the nominal speed: the close listen searches the speeds the strong peaks favour.
    for (const auto& [speed, snr] : {std::pair{1.0, -21.0}, {0.97, -19.0}}) {
        SCOPED_TRACE(testing::Message() << speed << " " << snr);
        std::vector<float> clip = test::renderSong(3, kMatchSongSeconds, 12, 10, 48000, speed);
        // At -21 dB the noise has about 126 times the power of the music, at -19 dB about 79
        // times.
        test::addNoise(clip, snr, 3);
        EXPECT_FALSE(matchSamples(*index, clip.data(), clip.size(), 48000, strongOnly).matched());
        const CatalogueMatch r = matchSamples(*index, clip.data(), clip.size(), 48000);
        EXPECT_EQ(titleOf(r), QStringLiteral("Song 3"));
        // The title check above does not stop the test, so this guards front() against an empty
        // list.
        if (r.matched()) {
            EXPECT_NEAR(r.candidates.front().speed, speed, 0.01);
        }
    }
    // Music that is not in the catalogue, under as much noise and under less.
    for (unsigned seed : {9u, 10u, 11u})
        for (double snr : {-21.0, -12.0, 0.0}) {
            std::vector<float> other = test::renderSong(seed, kMatchSongSeconds, 12, 10, 48000);
            test::addNoise(other, snr, seed);
            EXPECT_FALSE(matchSamples(*index, other.data(), other.size(), 48000).matched()) << seed << " " << snr;
        }
}
