#include "fingerprint_synth.h"
#include "identify/fingerprint/fingerprint_catalogue.h"
#include "identify/fingerprint/fingerprint_index.h"
#include "identify/fingerprint/streaming_matcher.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace groovra;

namespace {

constexpr double kSongSeconds = 80;
constexpr double kAlone = 10;  // each record plays on its own before and after the blend
constexpr int kRate = StreamingMatcher::kStreamRate;

struct Report {
    double at;  // stream seconds
    std::vector<QString> titles;
    QString first() const { return titles.empty() ? QString() : titles[0]; }
};

// B's gain rises linearly to one half over the first half of the fade, holds there for `hold`
// seconds (an even blend), then rises to one; A's gain is one less B's.
struct Blend {
    const char* what;
    double fade, hold;
};

// A small catalogue of synthetic songs, seeds 11 to 14, and a bass line (seed 7): loud, and with
// few peaks.
class StreamingCrossfade : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        for (unsigned seed = 11; seed <= 14; ++seed) {
            test::writeAudio(dir->filePath(QStringLiteral("Artist %1 - Song %1.wav").arg(seed)),
                             test::renderSong(seed, kSongSeconds, 0, kSongSeconds, 22050), 22050,
                             SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            songs[seed] = test::renderSong(seed, kSongSeconds, 0, kSongSeconds, kRate);
        }
        const auto bass = test::bassScore(kBass, kSongSeconds);
        test::writeAudio(dir->filePath(QStringLiteral("Artist %1 - Song %1.wav").arg(kBass)),
                         test::renderNotes(bass, 0, kSongSeconds, 22050), 22050, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        songs[kBass] = test::renderNotes(bass, 0, kSongSeconds, kRate);
        std::atomic<bool> cancel{false};
        CatalogueUpdate u;
        index = std::make_shared<const FingerprintIndex>(updateCatalogue(dir->path(), {}, 2, cancel, u));
    }
    static void TearDownTestSuite() {
        index.reset();
        songs.clear();
        delete dir;
    }

    // Plays the stream through a matcher in tenth-of-a-second chunks, as a capture would.
    static std::vector<Report> play(const std::vector<float>& stream) {
        std::vector<Report> reports;
        StreamingMatcher m([] { return index; }, [&](const CatalogueMatch& r, int64_t at) {
            Report report{double(at) / kRate, {}};
            for (const MatchCandidate& c : r.candidates) report.titles.push_back(c.item.title);
            reports.push_back(report);
        });
        for (size_t at = 0; at < stream.size(); at += kRate / 10)
            m.feed(stream.data() + at, std::min<size_t>(kRate / 10, stream.size() - at), int64_t(at));
        return reports;
    }

    static QString title(unsigned seed) { return QStringLiteral("Song %1").arg(seed); }

    // Plays song a crossfaded into song b as `blend` says, each at `gain` times its own level,
    // and checks what the matcher reports, the change of record above all.
    static void checkCrossfade(unsigned a, unsigned b, const Blend& blend, double gainA = 1, double gainB = 1) {
        SCOPED_TRACE(testing::Message() << blend.what << ", song " << a << " to song " << b);
        const double interval = StreamingOptions{}.intervalSeconds;
        const double even = kAlone + blend.fade / 2, louder = even + blend.hold;
        const double seconds = louder + blend.fade / 2 + kAlone;
        const std::vector<float>&outgoing = songs[a], &incoming = songs[b];
        std::vector<float> mix(size_t(seconds * kRate));
        for (size_t i = 0; i < mix.size(); ++i) {
            const double t = double(i) / kRate;
            const double x = t < even ? 0.5 * std::clamp((t - kAlone) / (even - kAlone), 0.0, 1.0)
                                      : 0.5 + 0.5 * std::clamp((t - louder) / (blend.fade / 2), 0.0, 1.0);
            mix[i] = float((1 - x) * gainA * outgoing[i] + x * gainB * incoming[i]);
        }

        const std::vector<Report> reports = play(mix);
        ASSERT_FALSE(reports.empty());
        const auto change =
            std::find_if(reports.begin(), reports.end(), [&](const Report& r) { return r.first() == title(b); });
        ASSERT_NE(change, reports.end());
        for (auto r = reports.begin(); r != reports.end(); ++r) {
            SCOPED_TRACE(testing::Message() << "at " << r->at << " s");
            EXPECT_EQ(r->first(), r < change ? title(a) : title(b));
            // Both named: the other one is the alternative.
            if (std::count(r->titles.begin(), r->titles.end(), title(a)) &&
                std::count(r->titles.begin(), r->titles.end(), title(b))) {
                EXPECT_EQ(r->titles[1], r < change ? title(b) : title(a));
            }
        }
        // Not before B is as loud as A, and by the attempt after the first one that hears it louder.
        const auto hears = std::find_if(reports.begin(), reports.end(), [&](const Report& r) { return r.at >= louder; });
        ASSERT_NE(hears, reports.end());
        EXPECT_GE(change->at, even);
        EXPECT_LE(change->at, hears->at + interval);
        ASSERT_GE(change->titles.size(), 2u);
        EXPECT_EQ(change->titles[1], title(a));
    }

    static constexpr unsigned kBass = 7;

    static QTemporaryDir* dir;
    static std::shared_ptr<const FingerprintIndex> index;
    static std::map<unsigned, std::vector<float>> songs;  // as played, at the stream's rate
};
QTemporaryDir* StreamingCrossfade::dir = nullptr;
std::shared_ptr<const FingerprintIndex> StreamingCrossfade::index;
std::map<unsigned, std::vector<float>> StreamingCrossfade::songs;

}  // namespace

TEST_F(StreamingCrossfade, TheIncomingRecordIsNamedFirstOnceItIsTheLouderAndNeverGivesWayBack) {
    const Blend blends[] = {{"30 s crossfade", 30, 0}, {"60 s crossfade", 60, 0}, {"even blend held 40 s", 20, 40}};
    for (const Blend& blend : blends)
        for (unsigned a = 11; a <= 13; ++a) checkCrossfade(a, a + 1, blend);
}

TEST_F(StreamingCrossfade, ALoudRecordOfFewPeaksChangesPlacesByLoudnessNotByPeaks) {
    // The bass line and a song at one level: the song's many peaks would take first place before
    // it is the louder, and the bass line's few would take it late. (Coming in under the song,
    // the bass line is heard at all only once it is as loud: a short fade has nothing to order.)
    const double bass = test::rms(songs[kBass]), song = test::rms(songs[12]);
    const Blend fade{"30 s crossfade", 30, 0}, held{"even blend held 20 s", 20, 20};
    checkCrossfade(kBass, 12, fade, song / bass, 1);
    checkCrossfade(kBass, 12, held, song / bass, 1);
    checkCrossfade(12, kBass, held, 1, song / bass);
}

TEST_F(StreamingCrossfade, ARecordPlayingAloneIsAlwaysNamedFirst) {
    for (unsigned seed : {11u, 12u, 13u, 14u, kBass}) {
        SCOPED_TRACE(testing::Message() << "song " << seed);
        const std::vector<float>& song = songs[seed];
        const std::vector<Report> reports = play({song.begin() + 3 * kRate, song.begin() + 63 * kRate});
        ASSERT_EQ(reports.size(), 14u);
        for (const Report& r : reports) EXPECT_EQ(r.first(), title(seed)) << "at " << r.at << " s";
    }
}
