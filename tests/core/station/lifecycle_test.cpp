/*
 * Follows a Station from construction through start to shutdown and restart, and checks what each
 * stage leaves behind in the audio fake, the support folder and the status text. Construction
 * loads the settings and makes sure there is a key; start() then opens the log, the server and the
 * audio input. A test that needs an earlier state, such as an unfinished set or a damaged file,
 * writes it into the harness's folders before that. Scheduled work runs when a test advances the
 * scheduler, and posted notifications arrive when it drains the events.
 */
#include "server/web_folder.h"
#include "station_harness.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Harness;

// A file that cannot be opened reads as empty, so a check that a text is absent proves something
// only next to one that finds a text.
QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(StationLifecycle, TheInitialiserLoadsEverythingAndStartsNothing) {
    // With the token cleared, the initialiser has to make a key itself.
    Harness h([](AppSettings& s) { s.token.clear(); });
    const QString key = h->settings().token;
    EXPECT_EQ(key.size(), 12);
    EXPECT_EQ(h.secrets->get("control-token"), key);  // stored before the initialiser returned
    EXPECT_EQ(h->port(), 0);
    EXPECT_EQ(h->status(), "starting");
    EXPECT_EQ(h->level(), -120.0f);
    EXPECT_TRUE(h->listening());
    EXPECT_TRUE(h->online());
    EXPECT_FALSE(h.audio.isOpen());
    EXPECT_FALSE(QFile::exists(h.support() + "/server.json"));
    EXPECT_EQ(h->services().streaming().size(), 4u);
    EXPECT_EQ(h->services().streaming()[0]->kind(), "apple");
}

TEST(StationLifecycle, StartRunsEverythingAndShutdownStopsIt) {
    Harness h(test::freePort);
    h->start();
    const QStringList lines = h.logText().split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  Groovra 1\\.0\\.0 starting$")
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_NE(h->port(), 0);
    // Compared as exact text, including the space and the final line break.
    EXPECT_EQ(readAll(h.support() + "/server.json"), QString("{\"port\": %1}\n").arg(h->port()));
    EXPECT_TRUE(h.audio.isOpen());
    EXPECT_EQ(h->deviceLabel(), "Mixer, input 1/2");
    EXPECT_TRUE(h.logText().contains("Listening to Mixer, input 1/2 at 48000 Hz"));
    EXPECT_TRUE(h->micAllowed());
    EXPECT_EQ(h->devices().size(), 1u);

    h.scheduler.advance(0.5);  // the first status refresh
    EXPECT_EQ(h->status(), "listening");

    h->accept(Track("A", "One"), h.now(), true);
    // Kept now, because the server reports port 0 after the shutdown.
    const quint16 port = h->port();
    h->shutdown();
    EXPECT_FALSE(h.audio.isOpen());
    EXPECT_EQ(h->server().port(), 0);
    test::RawClient late(port);
    EXPECT_FALSE(late.connected(500));
    // Counted after the shutdown, so that any later opening, by a timer or by the device change
    // below, shows up as a difference.
    const int opens = h.audio.openCount();
    h.scheduler.advance(10);  // no watchdog, no tick after shutdown
    EXPECT_EQ(h.audio.openCount(), opens);
    h.audio.setDevices({{"mic", "Mixer", 2, 48000}, {"usb", "USB", 2, 44100}});
    test::drainEvents();
    EXPECT_EQ(h.audio.openCount(), opens);
    // The set's file must be complete on disk once the Station has shut down.
    EXPECT_EQ(TracklistFiles::readFile(*h->setFolder())->tracks.size(), 1);
}

TEST(StationLifecycle, StartResumesAnUnfinishedSetUpToSixHoursOld) {
    // Six hours are 21600 seconds and the limit itself is excluded: a set of 21599 seconds is
    // resumed, one of 21600 is not.
    for (const double age : {21599.0, 21600.0}) {
        Harness h(test::freePort);
        {
            // The log goes out of scope without stop(), which leaves the set unfinished on disk.
            ManualClock past(h.now() - age);
            SetLog old(h.locations->defaultSetsDir(), past);
            old.start(past.now(), "manual");
            old.add(Track("Old", "Track"), past.now());
        }
        h->start();
        EXPECT_EQ(h->setActive(), age < 21600) << age;
        EXPECT_EQ(h->tracks().size(), age < 21600 ? 1 : 0) << age;
    }
}

TEST(StationLifecycle, ADamagedSettingsFileIsReportedAfterTheStartingLine) {
    Harness h(test::freePort);
    {
        QFile f(h.support() + "/settings.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{ not json");
    }
    QFile::remove(h.support() + "/app.log");
    h.secrets->set("control-token", std::nullopt);  // a new key is saved at once, over the damaged file
    // The damaged file is read here, before the log has its starting line, so the report has to be
    // held back until start().
    h.restart();
    h->start();
    const QStringList lines = h.logText().split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("Groovra 1.0.0 starting")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("settings.json could not be read")) << lines[1].toStdString();
}

TEST(StationLifecycle, WithoutAudioNothingIsOpened) {
    Harness h(test::freePort);
    // Must be set before start(), which would otherwise open the device.
    h->audioEnabled = false;
    h->start();
    // Long enough for the status refresh to run, and for a repeated attempt to open the device to
    // be noticed.
    h.scheduler.advance(5);
    EXPECT_EQ(h.audio.openCount(), 0);
    EXPECT_EQ(h->status(), "listening");
}

TEST(StationLifecycle, TheLogAppendsOneCleanLinePerCall) {
    Harness h;
    const QString file = h.support() + "/app.log";
    EXPECT_FALSE(QFile::exists(file));
    h->log("first");
    // A line break or tab inside a message becomes a space, so one call stays one line.
    h->log("second\nwith a break\tand a tab");
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  first\\n"
                                   "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  second with a break and a tab\\n$")
                    .match(readAll(file))
                    .hasMatch())
        << readAll(file).toStdString();

    // A log that cannot be opened is left alone; nothing fails.
    QFile::remove(file);
    // A folder in place of the file makes opening it for writing fail, whatever rights the user
    // has.
    QDir().mkpath(file);
    h->log("lost");
    EXPECT_TRUE(QFileInfo(file).isDir());
}

TEST(StationLifecycle, WebFolderRule) {
    QTemporaryDir app;
    // The path does not exist, which shows that a given folder is not checked.
    EXPECT_EQ(WebFolder::find("/some/where", app.path()), "/some/where");  // used as given
    const QString fallback = test::sourceDir() + QStringLiteral("/resources/web");
    EXPECT_EQ(WebFolder::find("", app.path()), fallback);
    QDir(app.path()).mkpath("web");
    EXPECT_EQ(WebFolder::find("", app.path()), fallback);  // a folder without the overlay page
    QFile page(app.path() + "/web/overlay.html");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // Left empty: the page only has to exist for its folder to be chosen.
    page.close();
    EXPECT_EQ(WebFolder::find("", app.path()), app.path() + "/web");
    EXPECT_TRUE(QFile::exists(fallback + "/overlay.html"));
}

// revision() counts at once, while the changed signal is put off to the event loop and sent once
// for the whole burst.
TEST(StationLifecycle, EveryAssignmentNotifiesAndABurstChangesOnce) {
    Harness h;
    int changed = 0;
    QObject::connect(h.station.get(), &Station::changed, [&changed] { ++changed; });
    const quint64 before = h->revision();
    h->togglePause();
    h->togglePause();
    h->perform("qr_show");  // already visible: still an assignment
    // At least three, since one action may assign more than one value.
    EXPECT_GE(h->revision(), before + 3);
    EXPECT_EQ(changed, 0);
    test::drainEvents();
    EXPECT_EQ(changed, 1);
}

TEST(StationLifecycle, SettingsAreSavedOnlyWhenTheyChange) {
    Harness h;
    const QString file = h.support() + "/settings.json";
    // With the file gone, its existence afterwards proves that something was written.
    ASSERT_TRUE(QFile::remove(file));
    h->setSettings(h->settings());
    EXPECT_FALSE(QFile::exists(file));
    h.change([](AppSettings& s) { s.matchIntervalSeconds = 20; });
    EXPECT_TRUE(readAll(file).contains("\"matchIntervalSeconds\": 20"));
    // The harness's key must not appear in the file. The line before shows that the file was
    // really read.
    EXPECT_FALSE(readAll(file).contains("k3yk3yk3yk3y"));
}

TEST(StationLifecycle, AudioProblemsAndTheSilenceGate) {
    struct Case {
        const char* name;
        QString uid;
        QList<int> channels;
        QString problem;
    };
    const Case cases[] = {
        {"no device", "", {1, 2}, "Pick an input device in Settings."},
        {"unplugged", "gone", {1, 2}, "Mixer is disconnected. Waiting for it."},
        {"no such inputs", "mic", {3, 4}, "Mixer has 2 inputs. Pick channels in Settings."},
    };
    for (const Case& c : cases) {
        Harness h([&](AppSettings& s) {
            s.deviceUID = c.uid;
            s.channels = c.channels;
        });
        // The status is refreshed by hand, because the Station is not started and the scheduler is
        // not advanced.
        h->startAudio();
        h->refreshStatus();
        EXPECT_EQ(h->status(), c.problem) << c.name;
        EXPECT_FALSE(h.audio.isOpen()) << c.name;
    }

    // Inputs 2 and 5 on a two-input device: input 2 alone is opened, the label keeps both.
    Harness h([](AppSettings& s) {
        s.channels = {2, 5};
        s.silenceDBFS = -40;
    });
    h->startAudio();
    ASSERT_TRUE(h.audio.isOpen());
    EXPECT_EQ(h->deviceLabel(), "Mixer, input 2/5");
    // The live stream does not have to exist as soon as audio starts, so it is awaited before
    // anything is played.
    ASSERT_TRUE(test::runUntil([&] { return h.recognition->live() != nullptr; }));

    // A chunk at the threshold is fed; a little quieter is not, and the status says "quiet".
    const auto play = [&](float amplitude) {
        // A square wave of this amplitude has an RMS level of 20*log10(amplitude) dBFS.
        std::vector<float> frames(2 * 4800);
        for (size_t i = 0; i < 4800; ++i) frames[2 * i + 1] = (i % 2 ? amplitude : -amplitude);
        h.audio.play(2, frames);
        h.audio.drain();
        h->recognizer().streamState();  // waits for the recognizer's queue
    };
    // 20*log10(0.01) is exactly the threshold of -40 dBFS, while 0.0098 gives about -40.2 and must
    // be held back.
    play(0.01f);
    const auto fed = h.recognition->live()->samplesFed();
    EXPECT_GT(fed, 0);
    play(0.0098f);
    // The count is a running total, so an unchanged value means that none of the quieter chunk was
    // fed.
    EXPECT_EQ(h.recognition->live()->samplesFed(), fed);
    h->refreshStatus();
    EXPECT_EQ(h->status(), "quiet");
}

}  // namespace
}  // namespace groovra
