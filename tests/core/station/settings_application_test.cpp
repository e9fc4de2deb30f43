/*
 * Changes settings on a running Station and checks which parts restart (audio, OBS, Serato,
 * history, server) and what goes out to the pages. Watched sets up a station with its server and
 * audio running, clears what the start itself caused, and plants probes that show later whether a
 * part was touched. The tests then change settings through the harness and move the scheduler past
 * the OBS delay where needed. The last test covers a change made while another is being applied.
 */
#include "station_harness.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using Access = StationTestAccess;
using test::Harness;
using test::Listener;

// An ended set with one track in `root`, started a day before `now`.
void writeOldSet(const QString& root, Instant now, const QString& artist, const QString& title) {
    ManualClock past(now - 86400);
    SetLog old(root, past);
    old.start(past.now(), "manual");
    old.add(Track(artist, title), past.now() + 60);
    old.stop("manual");
}

// A Station with its server running and an overlay and a control page connected, counting
// what each settings change restarts.
struct Watched {
    explicit Watched(const std::function<void(AppSettings&)>& prepare = {})
        : h([&](AppSettings& s) {
              test::freePort(s);
              s.source = "auto";
              if (prepare) prepare(s);
          }) {
        h.audio.setDevices({{"mic", "Mixer", 2, 48000}, {"usb", "USB Box", 2, 48000}});
        h->startServer();
        h->startAudio();
        h->configureSerato();
        test::drainEvents();
        overlay = std::make_unique<Listener>(h->port(), "/");
        control = std::make_unique<Listener>(h->port(), "/?k=k3yk3yk3yk3y");
        // Waiting for this message before the lists are cleared keeps it from being counted as the
        // result of a change.
        control->ofType("state");  // the greeting
        overlay->poll(100);
        overlay->messages.clear();
        control->messages.clear();
        // Set after the start, so the count begins at 0; from here each status report counts as
        // one configuration.
        h->obs().onStatus = [this](const QString&) { ++obsConfigures; };
        opens = h.audio.openCount();
        // Written while the station is already running: the history knows "Earlier / Record" only
        // after it has been read again.
        writeOldSet(h->setlog().root, h.now(), "Earlier", "Record");
        // A reconfiguration overwrites this value, which is how seratoReconfigured() notices it.
        h.serato->settings.folder = "sentinel";
    }
    // Messages stay in the list, so a second call for the same type counts the earlier ones again.
    int count(Listener& l, const std::string& type) {
        l.poll(150);
        int n = 0;
        for (const auto& m : l.messages) n += m.value("type", "") == type;
        return n;
    }
    bool historyReloaded() { return h->history().last("Earlier", "Record").has_value(); }
    bool seratoReconfigured() { return h.serato->settings.folder != "sentinel"; }

    // Declared before the listeners and so destroyed after them: the station outlives its
    // connections.
    Harness h;
    std::unique_ptr<Listener> overlay;
    std::unique_ptr<Listener> control;
    int obsConfigures = 0;
    int opens = 0;
};

TEST(SettingsApplication, EachGroupRestartsWhatItMustAndNothingElse) {
    // The defaults mean that nothing happens, so a row names just the effects it expects; the
    // silence threshold row, for instance, expects no restart, no message and an open connection.
    struct Case {
        const char* name;
        std::function<void(AppSettings&)> edit;
        int audioRestarts = 0;
        int obsConfigures = 0;
        bool serato = false;
        bool history = false;
        int configs = 0;  // overlay configurations to every client
        int states = 0;   // state messages to the control page
        bool server = false;
    };
    const Case cases[] = {
        {"nothing changed", [](AppSettings&) {}},
        {"theme", [](AppSettings& s) { s.theme = "dark"; }, 0, 0, false, false, 0, 1},
        {"device and channels", [](AppSettings& s) { s.deviceUID = "usb"; s.channels = {2}; }, 1},
        {"channels", [](AppSettings& s) { s.channels = {1}; }, 1},
        {"port", [](AppSettings& s) { s.port = test::somePort(); }, 0, 0, false, false, 0, 0, true},
        {"OBS host", [](AppSettings& s) { s.obs.host = "studio.local"; }, 0, 1},
        {"OBS password", [](AppSettings& s) { s.obs.password = "pw"; }, 0, 1},
        {"source", [](AppSettings& s) { s.source = "shazam"; }, 0, 0, true},
        {"ignored decks", [](AppSettings& s) { s.serato.ignoredDecks = {2}; }, 0, 0, true},
        {"Serato web page", [](AppSettings& s) { s.serato.followWeb = true; }, 0, 0, true},
        {"repeat days", [](AppSettings& s) { s.repeatWarning.days = 30; }, 0, 0, false, true},
        {"never warn list", [](AppSettings& s) { s.repeatWarning.never = {"A / B"}; }, 0, 0, false, true},
        {"look", [](AppSettings& s) { s.look.line1 = "Friday Night"; }, 0, 0, false, false, 1},
        {"second DJ", [](AppSettings& s) { s.b2b.dj2 = "Guest"; }, 0, 0, false, false, 1},
        {"played-by line", [](AppSettings& s) { s.b2b.showPlayedBy = false; }, 0, 0, false, false, 1},
        {"silence threshold", [](AppSettings& s) { s.silenceDBFS = -30; }},
        {"match interval", [](AppSettings& s) { s.matchIntervalSeconds = 30; }},
        {"device name", [](AppSettings& s) { s.deviceName = "Renamed"; }},
    };
    for (const Case& c : cases) {
        Watched w;
        Harness& h = w.h;
        const AppSettings before = h->settings();
        // With the old file gone, its presence after the change proves a save.
        QFile::remove(h.store->file());
        h.change(c.edit);
        // OBS is configured only after a delay. The steps of 0.79 and 0.02 stop just before and
        // just after it, at 0.79 and 0.81.
        h.scheduler.advance(0.79);
        EXPECT_EQ(w.obsConfigures, 0) << c.name;
        h.scheduler.advance(0.02);

        EXPECT_EQ(h.audio.openCount() - w.opens, c.audioRestarts) << c.name;
        EXPECT_EQ(w.obsConfigures, c.obsConfigures) << c.name;
        EXPECT_EQ(w.seratoReconfigured(), c.serato) << c.name;
        EXPECT_EQ(w.historyReloaded(), c.history) << c.name;
        EXPECT_EQ(w.count(*w.overlay, "config"), c.configs) << c.name;
        EXPECT_EQ(w.count(*w.control, "config"), c.configs) << c.name;
        EXPECT_EQ(w.count(*w.control, "state"), c.states) << c.name;
        EXPECT_EQ(w.count(*w.overlay, "state"), 0) << c.name;
        // A close that is expected gets up to 3000 to arrive; one that is not is waited for
        // briefly, which keeps the many cases quick.
        EXPECT_EQ(w.control->client.waitClosed(c.server ? 3000 : 50), c.server) << c.name;
        // Saved exactly when something changed; the gate always takes the threshold.
        EXPECT_EQ(QFile::exists(h.store->file()), h->settings() != before) << c.name;
        EXPECT_EQ(Access::gateSilence(*h), float(h->settings().silenceDBFS)) << c.name;
    }
}

TEST(SettingsApplication, ChangedPortMovesTheServer) {
    Watched w;
    const quint16 next = test::somePort();
    w.h.change([&](AppSettings& s) { s.port = next; });
    EXPECT_EQ(w.h->port(), next);
    test::RawClient fresh(next);
    EXPECT_TRUE(fresh.connected());
}

TEST(SettingsApplication, ABurstOfOBSChangesConfiguresOnceWithTheLastValues) {
    Watched w;
    Harness& h = w.h;
    h.change([](AppSettings& s) { s.obs.host = "one.local"; });
    h.scheduler.advance(0.2);
    h.change([](AppSettings& s) { s.obs.host = "two.local"; });
    h.scheduler.advance(0.2);
    h.change([](AppSettings& s) { s.obs.host = "three.local"; });
    // The first edit is now 0.2 + 0.2 + 0.79 = 1.19 old and still nothing ran: each edit restarts
    // the delay.
    h.scheduler.advance(0.79);
    EXPECT_EQ(w.obsConfigures, 0);
    EXPECT_EQ(h->obs().settings().host, "localhost");
    h.scheduler.advance(0.02);
    EXPECT_EQ(w.obsConfigures, 1);
    EXPECT_EQ(h->obs().settings().host, "three.local");
    h.scheduler.advance(5);
    EXPECT_EQ(w.obsConfigures, 1);
}

TEST(SettingsApplication, AnEmptySetsFolderMovesTheRootHomeAndReloadsFromThere) {
    QTemporaryDir elsewhere;
    Watched w([&](AppSettings& s) { s.setsFolder = elsewhere.path(); });
    Harness& h = w.h;
    EXPECT_EQ(h->setlog().root, elsewhere.path());
    // This set lies in the default folder, so finding it after the change proves that the history
    // was read from there.
    writeOldSet(h.locations->defaultSetsDir(), h.now(), "At", "Home");
    h.change([](AppSettings& s) { s.setsFolder.clear(); });
    EXPECT_EQ(h->setlog().root, h.locations->defaultSetsDir());
    EXPECT_TRUE(h->history().last("At", "Home"));
    EXPECT_FALSE(h->history().last("Earlier", "Record"));  // that one lies in the old folder
}

TEST(SettingsApplication, AnAssignmentDuringAnotherWaitsForItsTurn) {
    Watched w([](AppSettings& s) { s.silenceDBFS = -50; });
    Harness& h = w.h;
    std::optional<AppSettings> during;
    // Called when the audio restart opens the device, which is in the middle of the h.change()
    // below.
    h.audio.onOpen = [&](const QString&) {
        // Inside the audio restart of the change below: an edit from elsewhere (a MIDI learn,
        // say) is taken, but not applied inside the application that is running.
        h->changeSettings([](AppSettings& s) { s.theme = "dark"; });
        // A copy from inside the callback: it has the outer change's device but not the theme,
        // which proves that the inner edit was put off.
        during = h->settings();
        EXPECT_EQ(Access::gateSilence(*h), -50.0f);  // the outer application is not done yet
    };
    h.change([](AppSettings& s) {
        s.deviceUID = "usb";
        s.silenceDBFS = -30;
    });
    h.audio.onOpen = nullptr;
    ASSERT_TRUE(during);
    EXPECT_EQ(during->deviceUID, "usb");
    EXPECT_EQ(during->theme, "system");

    // Both waiting edits ran in turn on the settings of their moment: none lost the other.
    EXPECT_EQ(h->settings().theme, "dark");
    // No edit in the test sets this name. It comes from the device that was opened, as the second
    // waiting edit.
    EXPECT_EQ(h->settings().deviceName, "USB Box");
    EXPECT_EQ(h->settings().deviceUID, "usb");
    EXPECT_EQ(h.audio.openCount() - w.opens, 1);
    EXPECT_EQ(Access::gateSilence(*h), -30.0f);
    EXPECT_EQ(w.count(*w.control, "state"), 1);  // the theme's own application

    // A separate store reads the file afresh, so the values checked come from the disk and not
    // from the station's memory.
    SettingsStore reread(h.locations);
    reread.setSecrets(h.secrets);
    const AppSettings saved = reread.load();
    EXPECT_EQ(saved.theme, "dark");
    EXPECT_EQ(saved.deviceName, "USB Box");
    EXPECT_EQ(saved.silenceDBFS, -30);
}

}  // namespace
}  // namespace groovra
