/*
 * Checks how a sound file on disk becomes a recognition result, from the choice of a window of
 * frames to the samples the service receives and the track or error that comes back. The tests
 * write temporary files, run Recognizer::matchFile on them through run(), and read back what the
 * service double kept. Where the position in the file matters, the sample values encode the frame
 * index or the second, so a window that starts in the wrong place shows up as a wrong value.
 * Results are read only after run() has returned, since they are filled in while the event loop
 * turns.
 */
#include "identify/recognizer.h"
#include "doubles/scripted_recognition_service.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <functional>

using namespace groovra;

namespace {

// Writes `seconds` of audio where every channel carries value(frame index).
QString writeSound(const QTemporaryDir& dir, const QString& name, int rate, int channels, double seconds, int format,
                  const std::function<float(long)>& value) {
    const QString path = dir.filePath(name);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.toUtf8().constData(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    const long frames = long(seconds * rate);
    // Samples are interleaved: frame k of channel c sits at k * channels + c, so 20 s of stereo at
    // 48 kHz needs 960000 * 2 floats.
    std::vector<float> data(std::size_t(frames) * std::size_t(channels));
    for (long k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c) data[std::size_t(k * channels + c)] = value(k);
    // The count is in frames, not samples; libsndfile takes the channel count from info.
    sf_writef_float(f, data.data(), frames);
    sf_close(f);
    return path;
}

// A match sets track, a failure sets error, and a plain miss leaves both empty. That last state
// looks the same as a run that has not finished, hence the separate done flag.
struct Outcome {
    std::optional<Track> track;
    std::optional<RecognitionError> error;
    bool done = false;
};

// Lets plain test code wait for a coroutine. The catch matters because an exception would
// otherwise end up in the task that run() discards, and done would never be set. The outcome is
// held by reference, so it must outlive the coroutine.
QCoro::Task<> await(QCoro::Task<std::optional<Track>> task, Outcome& out) {
    try {
        out.track = co_await std::move(task);
    } catch (const RecognitionFailure& e) {
        out.error = e.error;
        EXPECT_EQ(e.message(), e.error.description);
    }
    out.done = true;
}

// matchFile with the command line's window: 12 seconds from 30 seconds in.
Outcome run(std::shared_ptr<RecognitionService> service, const QString& path) {
    Outcome out;
    // A QCoro task starts at once and carries on after its handle is dropped; the event loop below
    // resumes it at each suspension.
    await(Recognizer::matchFile(std::move(service), path, 12, 30), out);
    EXPECT_TRUE(test::runUntil([&] { return out.done; }, 20000));
    return out;
}

}  // namespace

TEST(MatchFile, WindowRule) {
    struct Case {
        const char* name;
        double rate;
        std::int64_t length;
        double seconds, skip;
        Recognizer::FileWindow expected;
    };
    // Expected values are the first frame and the frame count. A window that would run past the
    // end is pulled back: in the 20 s file the offset of 30 s gives way to 20 - 12 = 8 s. An
    // endless window therefore starts at 0 despite its offset, while a NaN length counts as zero
    // and an infinite offset stops at the end. With fractions, 0.00005 * 44100 = 2.205 becomes 2.
    const std::vector<Case> cases{
        {"20 s file: moved back to end inside", 48000, 20 * 48000, 12, 30, {8 * 48000, 12 * 48000}},
        {"5 s file: all of it", 48000, 5 * 48000, 12, 30, {0, 5 * 48000}},
        {"5 min file: from the offset", 44100, 300 * 44100, 12, 30, {30 * 44100, 12 * 44100}},
        {"window ends at the last frame", 1000, 42000, 12, 30, {30000, 12000}},
        {"fractional frames are truncated", 44100, 300 * 44100, 0.00005, 0.00005, {2, 2}},
        {"no offset", 1000, 60000, 12, 0, {0, 12000}},
        {"negative offset counts as none", 1000, 60000, 12, -5, {0, 12000}},
        {"no length", 1000, 60000, 0, 30, {30000, 0}},
        {"unusable numbers", 1000, 60000, std::nan(""), INFINITY, {60000, 0}},
        {"endless window", 1000, 60000, INFINITY, 30, {0, 60000}},
        {"empty file", 48000, 0, 12, 30, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Recognizer::fileWindow(c.rate, c.length, c.seconds, c.skip), c.expected);
    }
}

// Covers three sources: a stereo file shorter than offset plus window, a file shorter than the
// window itself, and a long one at another rate.
TEST(MatchFile, ReadsTheWindowAsFortyEightKilohertzMono) {
    QTemporaryDir dir;
    auto service = std::make_shared<ScriptedRecognitionService>();
    MatchedItem hit;
    hit.id = "42";
    hit.artist = " Someone ";
    hit.title = "Something";
    service->oneShot = [&](std::span<const float>) { return MatchResult{{hit}, std::nullopt}; };

    // 20 s of stereo at 48 kHz, a ramp from 0 to 1 on the left and silence on the right.
    const long n20 = 20 * 48000;
    const QString twenty = writeSound(dir, "20s.wav", 48000, 2, 20, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                     [&](long k) { return float(k) / float(n20); });
    {
        // Overwrite the right channel with silence.
        SF_INFO info{};
        SNDFILE* f = sf_open(twenty.toUtf8().constData(), SFM_RDWR, &info);
        std::vector<float> data(std::size_t(n20) * 2);
        sf_readf_float(f, data.data(), n20);
        for (long k = 0; k < n20; ++k) data[std::size_t(2 * k + 1)] = 0;
        // Reading moved the position to the end; going back to frame 0 makes the write replace the
        // samples instead of adding to them.
        sf_seek(f, 0, SEEK_SET);
        sf_writef_float(f, data.data(), n20);
        sf_close(f);
    }
    auto track = run(service, twenty).track;
    ASSERT_TRUE(track);
    EXPECT_EQ(track->artist, "Someone");
    EXPECT_EQ(track->key, "42");
    auto got = service->lastOneShot();
    ASSERT_EQ(got.size(), std::size_t(12 * 48000));
    // Mixing averages the channels, so a ramp beside silence comes out at half height. The window
    // starts at 8 s, where the ramp is 384000 / 960000 = 0.4, giving 0.2; taking the left channel
    // alone or the sum would give 0.4.
    EXPECT_FLOAT_EQ(got.front(), 0.5f * float(8 * 48000) / float(n20));
    EXPECT_FLOAT_EQ(got.back(), 0.5f * float(n20 - 1) / float(n20));

    // 5 s mono: read whole.
    const QString five = writeSound(dir, "5s.wav", 48000, 1, 5, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                   [](long k) { return float(k) / 1e6f; });
    ASSERT_TRUE(run(service, five).track);
    got = service->lastOneShot();
    ASSERT_EQ(got.size(), std::size_t(5 * 48000));
    EXPECT_EQ(got.front(), 0.0f);

    // 5 min of 16-bit mono at 8 kHz whose level steps up every second: the window starts
    // at 30 s and comes out converted to 48 kHz.
    const QString five_min = writeSound(dir, "5min.wav", 8000, 1, 300, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                       [](long k) { return float(k / 8000) / 400.0f; });
    ASSERT_TRUE(run(service, five_min).track);
    got = service->lastOneShot();
    EXPECT_NEAR(double(got.size()), 12 * 48000, 2);
    // Each probe sits in the middle of a second, away from the steps where the conversion filter
    // rings. For second 1 that is sample 72000, with an expected level of 31 / 400 = 0.0775.
    for (int second = 1; second < 12; ++second)
        EXPECT_NEAR(got[std::size_t(second * 48000 + 24000)], (30 + second) / 400.0, 2e-4) << second;
}

TEST(MatchFile, NoMatchAndFailures) {
    QTemporaryDir dir;
    auto service = std::make_shared<ScriptedRecognitionService>();
    const QString path = writeSound(dir, "tone.flac", 44100, 1, 3, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                   [](long k) { return float(std::sin(double(k) / 10)) * 0.5f; });

    Outcome miss = run(service, path);  // a miss without an error: nothing matched
    EXPECT_FALSE(miss.track);
    EXPECT_FALSE(miss.error);
    EXPECT_NEAR(double(service->lastOneShot().size()), 3 * 48000, 2);

    const RecognitionError failure{"groovra.fingerprint", 7, "The catalogue could not be read.", "file: x", std::nullopt};
    // No items together with an error is a failure, not a miss, and the error must arrive with its
    // fields unchanged.
    service->oneShot = [&](std::span<const float>) { return MatchResult{{}, failure}; };
    EXPECT_EQ(run(service, path).error, failure);

    // One path has nothing behind it and the other is a directory. Both must give the same domain
    // and opening words, while the code need only be nonzero.
    for (const QString& bad : {dir.filePath("missing.wav"), dir.path()}) {
        SCOPED_TRACE(bad.toStdString());
        const Outcome out = run(service, bad);
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->domain, "libsndfile");
        EXPECT_NE(out.error->code, 0);
        EXPECT_TRUE(out.error->description.startsWith("Couldn't open the audio file")) << out.error->description.toStdString();
    }
}

namespace {
// A service that converts for itself: it keeps what each kind of call was given.
class RateTakingService final : public RecognitionService {
public:
    std::unique_ptr<RecognitionSession> startSession(SessionCallbacks) override { return nullptr; }
    MatchResult match(std::span<const float> samples) override {
        at48k.assign(samples.begin(), samples.end());
        // An empty result is a miss, which is why the 48 kHz run below expects no track.
        return {};
    }
    // Returning a value means the service has dealt with the window, so matchFile does not go on
    // to call match().
    std::optional<MatchResult> matchAtRate(std::span<const float> samples, double rate) override {
        atRate.assign(samples.begin(), samples.end());
        givenRate = rate;
        MatchedItem hit;
        hit.id = "7";
        hit.title = "Direct";
        return MatchResult{{hit}, std::nullopt};
    }
    std::vector<float> at48k, atRate;
    double givenRate = 0;
};
}  // namespace

TEST(MatchFile, AServiceThatTakesTheRateGetsTheWindowUnconverted) {
    QTemporaryDir dir;
    // 5 min of 44.1 kHz stereo whose value is the frame index: the window is 12 s from 30 s in,
    // mixed to mono and otherwise as the file holds it.
    const QString path = writeSound(dir, "cd.wav", 44100, 2, 300, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                   [](long k) { return float(k) / 1e7f; });
    auto service = std::make_shared<RateTakingService>();
    const Outcome out = run(service, path);
    ASSERT_TRUE(out.track);
    EXPECT_EQ(out.track->title, "Direct");
    EXPECT_EQ(service->givenRate, 44100);
    EXPECT_TRUE(service->at48k.empty());
    ASSERT_EQ(service->atRate.size(), std::size_t(12 * 44100));
    // Both channels hold the same value, so the mono mix leaves it as it was: frame 1323000 reads
    // 0.1323.
    EXPECT_FLOAT_EQ(service->atRate.front(), float(30 * 44100) / 1e7f);
    EXPECT_FLOAT_EQ(service->atRate.back(), float(42 * 44100 - 1) / 1e7f);

    // A 48 kHz file goes to the plain match, as it needs no conversion at all.
    const QString studio = writeSound(dir, "studio.wav", 48000, 1, 60, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                     [](long k) { return float(k) / 1e7f; });
    // The service is shared by both runs, so the samples of the first must go before the check
    // that nothing new arrived here.
    service->atRate.clear();
    EXPECT_FALSE(run(service, studio).track);
    EXPECT_EQ(service->at48k.size(), std::size_t(12 * 48000));
    EXPECT_TRUE(service->atRate.empty());
}
