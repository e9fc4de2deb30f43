/*
 * Drives the capture with a fake backend and a manual clock, so deliveries, failures and time are
 * all under the test's control. Buffers played into the backend are mixed to mono on the capture's
 * queue, gathered to a tenth of a second, metered and handed to onAudio. Since that happens on
 * another thread, tests drain the queue before they look at the results. The last test covers the
 * device list and its change notices.
 */
#include "identify/audio_capture.h"
#include "identify/audio_devices.h"
#include "doubles/fake_audio_backend.h"
#include "test_support.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace groovra;

namespace {

struct Captured {
    std::vector<float> samples;
    double rate;
    float level;
};

// Collects what the capture hands out. The backend and the clock are declared before the capture
// because it is constructed with them.
class AudioCaptureTest : public ::testing::Test {
protected:
    AudioCaptureTest() {
        // "dead" reports a rate of 0, which makes a start on it fail.
        backend.setDevices({{"card.4in", "Four In", 4, 48000}, {"card.441", "CD", 2, 44100}, {"dead", "Dead", 2, 0}});
        capture.onAudio = [this](std::vector<float> samples, double rate, float level) {
            std::lock_guard guard(lock);
            chunks.push_back({std::move(samples), rate, level});
        };
    }

    // One delivery as the device's two stereo streams: stream 1 holds +k, stream 2 holds -k
    // on its first channel, for frames k = 0..frames-1.
    void playTwoStreams(std::size_t frames) {
        // Channels are numbered across the streams: a holds 0 and 1, both at 0.5, and b holds 2 at
        // -0.25 and 3 at 0.
        FakeAudioBackend::Buffer a{2, {}}, b{2, {}};
        for (std::size_t k = 0; k < frames; ++k) {
            a.samples.insert(a.samples.end(), {0.5f, 0.5f});
            b.samples.insert(b.samples.end(), {-0.25f, 0.0f});
        }
        ASSERT_TRUE(backend.play({a, b}));
    }

    // Draining first lets the deliveries already played pass through the capture's queue; without
    // it an empty result would prove nothing.
    std::vector<Captured> received() {
        backend.drain();
        std::lock_guard guard(lock);
        return chunks;
    }

    FakeAudioBackend backend;
    ManualClock clock;
    AudioCapture capture{backend, clock};
    std::mutex lock;
    std::vector<Captured> chunks;
};

}  // namespace

TEST_F(AudioCaptureTest, MixesChunksAndMetersOnTheCaptureQueue) {
    std::vector<QThread*> threads;
    // Replaces the fixture's callback to record the calling thread as well. It must be set before
    // start().
    capture.onAudio = [&](std::vector<float> samples, double rate, float level) {
        threads.push_back(QThread::currentThread());
        std::lock_guard guard(lock);
        chunks.push_back({std::move(samples), rate, level});
    };
    const MonoTime started = clock.monoNow();
    // Channels 0 and 2 lie in different streams, so the mix has to reach across both buffers.
    capture.start("card.4in", {0, 2});
    EXPECT_TRUE(capture.running());
    EXPECT_EQ(capture.sampleRate(), 48000);
    EXPECT_EQ(backend.openedRate(), 48000);
    EXPECT_EQ(capture.last(), started);

    // Nine deliveries make 4608 frames, short of the 4800 that a tenth of a second takes at 48000
    // Hz. The tenth brings 5120, and all of them leave as one chunk.
    for (int i = 0; i < 9; ++i) playTwoStreams(512);
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(capture.level(), kSilentLevel);

    // Moving the clock before the final delivery shows that last() takes the time of arrival and
    // not the time of the start.
    clock.advance(0.2);
    playTwoStreams(512);
    auto got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].samples.size(), 5120u);
    EXPECT_EQ(got[0].samples.front(), 0.125f);  // (0.5 + -0.25) / 2
    EXPECT_EQ(got[0].rate, 48000);
    // A constant 0.125 has that same root mean square, and 20 * log10(0.125) is -18.06.
    EXPECT_NEAR(got[0].level, -18.06f, 0.01);
    EXPECT_EQ(capture.level(), got[0].level);
    EXPECT_EQ(capture.last(), started + 0.2);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], capture.queue().thread());

    capture.stop();
    EXPECT_FALSE(capture.running());
    EXPECT_EQ(capture.level(), kSilentLevel);
    EXPECT_EQ(capture.sampleRate(), 48000);  // kept after stop
    // The fake refuses a delivery when no input is open, which shows that stop() closed it.
    EXPECT_FALSE(backend.play(1, {1.0f}));
}

TEST_F(AudioCaptureTest, DeliveriesWithoutTheChosenChannelsHandOutNothing) {
    // The device has channels 0 to 3, so neither index exists.
    capture.start("card.4in", {4, 9});
    const MonoTime started = capture.last();
    clock.advance(5);
    // 20 deliveries are 10240 frames, enough for two chunks had a chosen channel been present.
    for (int i = 0; i < 20; ++i) playTwoStreams(512);
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(capture.last(), started);  // the watchdog sees a silent device
    EXPECT_EQ(capture.level(), kSilentLevel);
}

TEST_F(AudioCaptureTest, ARestartDropsWhatWasPending) {
    capture.start("card.441", {0});
    EXPECT_EQ(capture.sampleRate(), 44100);
    // Four deliveries of 882 frames leave 3528 pending, below the 4410 needed at 44100 Hz.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(backend.play(2, std::vector<float>(2 * 882, 0.5f)));
    // Starting again without stop() opens the device anew. Had the old frames been kept, the next
    // four deliveries would reach 7056 and a chunk would come out.
    capture.start("card.441", {1});
    EXPECT_EQ(backend.openCount(), 2);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(backend.play(2, std::vector<float>(2 * 882, 0.5f)));
    EXPECT_TRUE(received().empty());  // 3528 new frames: below 4410, the old ones are gone
    // The fifth delivery brings exactly 4410 frames, so reaching the threshold is enough.
    ASSERT_TRUE(backend.play(2, std::vector<float>(2 * 882, 0.5f)));
    auto got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].samples.size(), 4410u);
    EXPECT_EQ(got[0].rate, 44100);
}

TEST_F(AudioCaptureTest, FailedStartsRaiseTheUserSentenceAndLeaveTheCaptureStopped) {
    // A capture is already running, so the first failing case also shows that a failed start ends
    // the earlier capture.
    capture.start("card.4in", {0});
    struct Case {
        const char* name;
        QString device;
        int status;
        bool format;
        QString reason;
        QString text;
    };
    const std::vector<Case> cases{
        {"no nominal rate", "dead", 0, false, {}, "Couldn't open the input device (error -1)."},
        {"unknown device", "gone", 0, false, {}, "Couldn't open the input device (error -1)."},
        {"the platform refuses", "card.4in", 1, false, {}, "Couldn't open the input device (error 1)."},
        {"the platform says why", "card.4in", 6, false, "the sound server is not running",
         "Couldn't open the input device: the sound server is not running."},
        {"no float format", "card.4in", 0, true, {}, "This device doesn't deliver 32-bit float audio."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first two cases need no scripted refusal: the device itself is unusable, and the
        // error carries -1 in place of a platform status.
        if (c.status || c.format) backend.failNextOpen(c.status, c.format, c.reason);
        try {
            capture.start(c.device, {0});
            ADD_FAILURE() << "no error";
        } catch (const CaptureError& e) {
            EXPECT_EQ(e.message(), c.text);
            EXPECT_EQ(e.kind(), c.format ? CaptureError::Kind::format : CaptureError::Kind::start);
            if (!c.format) {
                EXPECT_EQ(e.status(), c.status ? c.status : -1);
            }
        }
        EXPECT_FALSE(capture.running());
        EXPECT_FALSE(backend.isOpen());
        EXPECT_EQ(capture.level(), kSilentLevel);
    }
}

TEST(AudioDevicesTest, ListsInputsAndReportsChangesOnTheMainThread) {
    FakeAudioBackend backend;
    // A device without input channels is left out of the list, and a rate that is not a number is
    // reported as 0.
    backend.setDevices({{"a", "A", 2, 44100}, {"out", "Output only", 0, 48000}, {"b", "B", 1, std::nan("")}});
    const auto list = AudioDevices::inputs(backend);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (InputDevice{"a", "a", "A", 2, 44100}));
    EXPECT_EQ(list[1], (InputDevice{"b", "b", "B", 1, 0}));
    EXPECT_EQ(AudioDevices::sampleRate("a", backend), 44100);
    EXPECT_EQ(AudioDevices::sampleRate("missing", backend), 0);

    int calls = 0;
    auto context = std::make_unique<QObject>();
    AudioDevices::onChange(context.get(), [&] {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        ++calls;
    }, backend);
    // The change is made on a thread that has already ended when the wait begins, so the notice
    // must reach the main thread through its event loop.
    std::thread([&] { backend.setDevices({}); }).join();
    ASSERT_TRUE(test::runUntil([&] { return calls == 1; }));
    // Destroying the context ends the subscription. Events are drained afterwards so that a notice
    // still queued would show up in the count.
    context.reset();
    backend.setDevices({});
    test::drainEvents();
    EXPECT_EQ(calls, 1);
}
