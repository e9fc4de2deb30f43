#include "station_harness.h"

#include "identify/fingerprint_recognition_service.h"

#include <climits>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Harness;

const QString kOffline = "No internet. Recognition is paused. Manual entry still works.";

// One tenth of a second of stereo audio on input 1 at this RMS amplitude (a square wave).
void play(Harness& h, float amplitude, double rate = 48000) {
    const auto frames = size_t(rate / 10);
    std::vector<float> samples(2 * frames);
    for (size_t i = 0; i < frames; ++i) samples[2 * i] = (i % 2 ? amplitude : -amplitude);
    ASSERT_TRUE(h.audio.play(2, samples));
    h.audio.drain();
}

// Moves the clocks on half a second at a time, feeding a chunk before each step when `audio`.
void run(Harness& h, double seconds, bool audio) {
    for (double done = 0; done < seconds - 1e-9; done += 0.5) {
        if (audio && h.audio.isOpen()) play(h, 0.1f);
        h.scheduler.advance(0.5);
    }
}

std::int64_t fed(Harness& h) {
    h->recognizer().streamState();  // waits for the recognizer's queue
    const auto* session = h.recognition->live();
    return session ? session->samplesFed() : 0;
}

TEST(AudioSupervision, WatchdogReopensACaptureThatFellSilent) {
    Harness h([](AppSettings& s) { s.source = "shazam"; });
    h->start();
    ASSERT_EQ(h.audio.openCount(), 1);
    run(h, 6, true);
    EXPECT_EQ(h.audio.openCount(), 1);  // audio keeps coming

    play(h, 0.1f);  // the last chunk, at this moment
    h.scheduler.advance(3.0);
    EXPECT_EQ(h.audio.openCount(), 1) << "exactly 3 s is not more than 3 s";
    h.scheduler.advance(0.5);
    EXPECT_EQ(h.audio.openCount(), 2);
    EXPECT_EQ(h.logText().count("No audio from the device for 3 seconds. Reopening it."), 1);

    // Still nothing: the next attempt waits until 3 s have passed since this one.
    h.scheduler.advance(3.0);
    EXPECT_EQ(h.audio.openCount(), 2);
    h.scheduler.advance(0.5);
    EXPECT_EQ(h.audio.openCount(), 3);
}

TEST(AudioSupervision, WatchdogFollowsASampleRateChange) {
    Harness h([](AppSettings& s) { s.source = "shazam"; });
    h->start();
    run(h, 1, true);
    h.audio.setSampleRate("mic", 0);  // unreadable: ignored
    run(h, 4, true);
    EXPECT_EQ(h.audio.openCount(), 1);

    h.audio.setSampleRate("mic", 44100);
    run(h, 0.5, true);
    EXPECT_EQ(h.audio.openCount(), 2);
    EXPECT_EQ(h.audio.openedRate(), 44100);
    EXPECT_TRUE(h.logText().contains(
        "Device sample rate went from 48000 to 44100 Hz (changed outside Groovra). Reopening."));
    run(h, 5, true);
    EXPECT_EQ(h.audio.openCount(), 2);
}

TEST(AudioSupervision, UnpluggedDeviceIsAwaitedAndReopened) {
    Harness h([](AppSettings& s) { s.source = "shazam"; });
    h->start();
    run(h, 1, true);
    EXPECT_EQ(h->lamp(), "stand_by");

    h.audio.setDevices({});
    test::drainEvents();
    EXPECT_FALSE(h.audio.isOpen());
    h.scheduler.advance(0.5);
    EXPECT_EQ(h->status(), "Mixer is disconnected. Waiting for it.");
    EXPECT_EQ(h->lamp(), "off");
    EXPECT_EQ(h->stateJSON()["level"], nullptr);
    run(h, 10, false);  // the watchdog retries; nothing to open
    EXPECT_FALSE(h.audio.isOpen());

    h.audio.setDevices({{"mic", "Mixer", 2, 48000}});
    test::drainEvents();
    EXPECT_TRUE(h.audio.isOpen());
    run(h, 0.5, true);
    EXPECT_EQ(h->status(), "listening");
    EXPECT_EQ(h->deviceLabel(), "Mixer, input 1/2");
}

TEST(AudioSupervision, AServerThatWentAwayIsNamedAndItsReturnReopens) {
    Harness h([](AppSettings& s) { s.source = "shazam"; });
    h->start();
    run(h, 1, true);

    h.audio.unavailableText = "the sound server is not running";
    h.audio.setDevices({});
    test::drainEvents();
    h.scheduler.advance(0.5);
    EXPECT_EQ(h->status(), "The sound server is not running. Waiting for it.");
    run(h, 10, false);
    EXPECT_FALSE(h.audio.isOpen());
    EXPECT_FALSE(h.logText().contains("Audio: "));  // waiting is no failure to log every 3 s

    h.audio.unavailableText.clear();
    h.audio.setDevices({{"mic", "Mixer", 2, 48000}});
    test::drainEvents();
    EXPECT_TRUE(h.audio.isOpen());
    run(h, 0.5, true);
    EXPECT_EQ(h->status(), "listening");
}

TEST(AudioSupervision, AFailedOpenIsReportedAndRetried) {
    Harness h([](AppSettings& s) { s.source = "shazam"; });
    h.audio.failNextOpen(-50);
    h->start();
    EXPECT_FALSE(h.audio.isOpen());
    h.scheduler.advance(0.5);
    EXPECT_EQ(h->status(), "Couldn't open the input device (error -50).");
    EXPECT_TRUE(h.logText().contains("Audio: Couldn't open the input device (error -50)."));

    h.scheduler.advance(2.5);
    EXPECT_EQ(h.audio.openCount(), 1);
    h.scheduler.advance(0.5);  // more than 3 s after the attempt
    EXPECT_EQ(h.audio.openCount(), 2);
    EXPECT_TRUE(h.audio.isOpen());
    EXPECT_EQ(h.logText().count("Audio: "), 1);  // a stopped capture reopens without a line
}

TEST(AudioSupervision, ChannelNumbersOfAnyValueAreSafe) {
    // The settings file's list is held as it loads; the capture still takes any list it is given.
    Harness h;
    h.change([](AppSettings& s) { s.channels = {INT_MIN, 0, 2, INT_MAX}; });
    h->startAudio();
    EXPECT_TRUE(h.audio.isOpen());  // input 2 alone
    EXPECT_EQ(h->deviceLabel(), "Mixer, input -2147483648/0/2/2147483647");
}

TEST(AudioSupervision, MicrophoneAccess) {
    Harness h([](AppSettings& s) { s.source = "shazam"; });
    h.microphone.state = FakeMicrophonePermission::State::refused;
    h->start();
    EXPECT_FALSE(h->micAllowed());
    h.scheduler.advance(10);
    EXPECT_EQ(h.audio.openCount(), 0);  // no watchdog without access
    EXPECT_EQ(h->status(), "Microphone access is off. Allow it in the system's sound settings.");
    EXPECT_EQ(h->lamp(), "off");

    std::vector<bool> answers;
    h->requestMic([&](bool granted) { answers.push_back(granted); });
    EXPECT_TRUE(answers.empty());  // the answer comes later, on the main loop
    test::drainEvents();
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_FALSE(h->micAllowed());
    EXPECT_EQ(h.audio.openCount(), 0);

    h.microphone.state = FakeMicrophonePermission::State::undecided;
    h->requestMic([&](bool granted) { answers.push_back(granted); });
    test::drainEvents();
    EXPECT_EQ(answers.size(), 1u);  // the user has not answered yet
    h.microphone.decide(true);
    test::drainEvents();
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    EXPECT_TRUE(h->micAllowed());
    EXPECT_TRUE(h.audio.isOpen());
    h.scheduler.advance(0.5);
    EXPECT_EQ(h->status(), "listening");
}

TEST(AudioSupervision, TheGateFollowsPauseNetworkAndSilence) {
    Harness h([](AppSettings& s) {
        s.source = "shazam";
        s.silenceDBFS = -40;
    });
    h->start();
    play(h, 0.1f);  // -20 dBFS
    const auto first = fed(h);
    EXPECT_GT(first, 0);

    // Silence: not fed, and the status says so until audio returns.
    play(h, 0.001f);  // -60 dBFS
    EXPECT_EQ(fed(h), first);
    h.scheduler.advance(0.5);
    EXPECT_EQ(h->status(), "quiet");
    play(h, 0.1f);
    h.scheduler.advance(0.5);
    EXPECT_EQ(h->status(), "listening");
    const auto loud = fed(h);

    // Offline: the gate closes; coming back starts recognition afresh and reopens it.
    h.network->set(false);
    EXPECT_FALSE(h->online());
    play(h, 0.1f);
    EXPECT_EQ(fed(h), loud);
    h.scheduler.advance(0.5);
    EXPECT_EQ(h->status(), kOffline);
    EXPECT_TRUE(h.logText().contains("Network lost. Recognition paused."));
    const int sessions = h.recognition->sessionsStarted();
    h.network->set(true);
    EXPECT_TRUE(h.logText().contains("Network is back. Recognition resumes."));
    play(h, 0.1f);
    EXPECT_GT(fed(h), 0);
    EXPECT_GT(h.recognition->sessionsStarted(), sessions);
    h.scheduler.advance(0.5);
    EXPECT_EQ(h->status(), "listening");

    // Paused: closed; resumed: open again.
    h->perform("pause");
    const auto beforePause = fed(h);
    play(h, 0.1f);
    EXPECT_EQ(fed(h), beforePause);
    EXPECT_EQ(h->status(), "paused");
    h->perform("pause");
    play(h, 0.1f);
    EXPECT_GT(fed(h), beforePause);
    EXPECT_EQ(h->status(), "listening");
}

// A venue without internet: the catalogue is on this computer, so records are still named.
TEST(AudioSupervision, ALocalCatalogueKeepsRecognisingOffline) {
    QTemporaryDir folders;
    Harness h([](AppSettings& s) { s.source = "shazam"; },
              [&](StationServices& services) {
                  services.recognition = std::make_shared<FingerprintRecognitionService>(
                      folders.filePath("catalogue"), folders.filePath("index"));
              });
    h->start();
    h.network->set(false);
    EXPECT_FALSE(h->online());
    EXPECT_EQ(h->stateJSON()["online"], false);  // the other services still learn it
    // The gate stays open: the audio reaches the recognizer.
    const std::int64_t heardSoFar = h->recognizer().streamState().position;
    play(h, 0.1f);
    EXPECT_GT(h->recognizer().streamState().position, heardSoFar);
    h.scheduler.advance(0.5);
    EXPECT_EQ(h->status(), "listening");
    h.network->set(true);
    EXPECT_TRUE(h.logText().contains("Network lost."));
    EXPECT_FALSE(h.logText().contains("Recognition paused"));

    // Audio keeps flowing into the same session across the outage.
    Harness local([](AppSettings& s) { s.source = "shazam"; });
    local.recognition->networked = false;
    local->start();
    play(local, 0.1f);
    const auto before = fed(local);
    const int sessions = local.recognition->sessionsStarted();
    local.network->set(false);
    play(local, 0.1f);
    EXPECT_GT(fed(local), before);
    local.network->set(true);
    EXPECT_EQ(local.recognition->sessionsStarted(), sessions);
}

// Started without a network, the log says there is none; "lost" would claim there was one.
TEST(AudioSupervision, AStartWithoutANetworkSaysSoNotThatItWasLost) {
    const struct {
        bool networked;
        const char* none;
    } cases[] = {
        {true, "No network. Recognition paused."},
        {false, "No network. Recognition goes on from the local catalogue."},
    };
    for (const auto& c : cases) {
        Harness h([](AppSettings& s) { s.source = "shazam"; });
        h.recognition->networked = c.networked;
        h.network->set(false);
        h->start();
        EXPECT_FALSE(h->online());
        EXPECT_TRUE(h.logText().contains(c.none)) << h.logText().toStdString();
        EXPECT_FALSE(h.logText().contains("Network lost")) << h.logText().toStdString();
        // Later changes are told as before.
        h.network->set(true);
        h.network->set(false);
        EXPECT_EQ(h.logText().count("Network is back."), 1);
        EXPECT_EQ(h.logText().count("Network lost."), 1);
    }
    // With a network at start the log says nothing of it.
    Harness online([](AppSettings& s) { s.source = "shazam"; });
    online->start();
    EXPECT_FALSE(online.logText().contains("No network"));
    EXPECT_FALSE(online.logText().contains("Network lost"));
}

TEST(AudioSupervision, Lamp) {
    struct Case {
        const char* name;
        QString source;
        bool audio;      // capture opened
        bool seratoText; // the Serato source reports something
        bool paused;
        bool card;       // a card on the overlay
        QString lamp;
    };
    const Case cases[] = {
        {"card on screen, even paused", "shazam", false, false, true, true, "groovra"},
        {"paused", "shazam", true, false, true, false, "off"},
        {"shazam, capture running", "shazam", true, false, false, false, "stand_by"},
        {"shazam, capture stopped", "shazam", false, false, false, false, "off"},
        {"serato, capture stopped", "serato", false, false, false, false, "stand_by"},
        {"auto, capture stopped, Serato silent", "auto", false, false, false, false, "off"},
        {"auto, capture stopped, Serato reporting", "auto", false, true, false, false, "stand_by"},
    };
    for (const Case& c : cases) {
        Harness h([&](AppSettings& s) {
            s.source = c.source;
            if (!c.audio) s.deviceUID.clear();
        });
        h->start();
        if (c.seratoText) h->services().serato->onStatus("Serato: history");
        if (c.paused) h->togglePause();
        if (c.card) h->show(Track("A", "B"));
        EXPECT_EQ(h->lamp(), c.lamp) << c.name;
        EXPECT_EQ(h->stateJSON()["lamp"], c.lamp.toStdString()) << c.name;
    }

    // The window-snapshot mode, which never opens audio, is not "off" for that.
    Harness h([](AppSettings& s) { s.source = "shazam"; });
    h->audioEnabled = false;
    h->start();
    EXPECT_EQ(h->lamp(), "stand_by");
}

TEST(AudioSupervision, InputLine) {
    struct Case {
        double rate;
        QList<int> channels;
        QString source;
        QString serato;
        QList<int> ignored;
        QString line;
    };
    const Case cases[] = {
        {44100, {1, 2}, "shazam", "", {}, "Mixer, inputs 1 and 2, 44.1 kHz"},
        {48000, {1}, "shazam", "", {}, "Mixer, input 1, 48 kHz"},
        {96000, {2, 5}, "auto", "Serato: history", {4, 2}, "Serato: history, not deck 2, 4 \u00b7 Mixer, inputs 2 and 5, 96 kHz"},
        {48000, {1, 2}, "serato", "Serato: live", {}, "Serato: live"},
    };
    for (const Case& c : cases) {
        Harness h([&](AppSettings& s) {
            s.source = c.source;
            s.channels = c.channels;
            s.serato.ignoredDecks = c.ignored;
        });
        h.audio.setDevices({{"mic", "Mixer", 2, c.rate}});
        h->start();
        if (!c.serato.isEmpty()) h->services().serato->onStatus(c.serato);
        EXPECT_EQ(h->inputLine(), c.line) << c.line.toStdString();
    }
    Harness h([](AppSettings& s) { s.deviceUID.clear(); });
    h->start();
    EXPECT_EQ(h->inputLine(), "");
}

}  // namespace
}  // namespace groovra
