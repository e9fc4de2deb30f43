/*
 * Checks the state message for control pages: which keys it has, how its values are formatted, and
 * when it is sent. The tests before the last skip the network: they put the station into a
 * condition, through its own calls or through StationTestAccess, and read stateJSON(). The last
 * one starts the station and watches what an overlay and control pages receive. Clock and
 * scheduler are moved by hand, so elapsed times and the number of messages can be checked exactly.
 */
#include "station_harness.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using Access = StationTestAccess;
using test::Harness;

// Sets ignore order and compare whole, so one comparison catches missing and unexpected keys
// alike.
std::set<std::string> keysOf(const json::Json& j) {
    std::set<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.insert(it.key());
    return out;
}

// A page can count on these keys whatever is on or off; a key without a value is sent as null or
// empty and is not left out.
const std::set<std::string> kAlways = {
    "type",  "app",      "show",       "listening", "status",      "online",    "lamp",
    "theme", "level",    "device",     "input",     "source_mode", "set_active", "elapsed",
    "set_started", "set_dir", "reviewed", "discogs", "on_screen",  "tracks",    "current",
    "fix",   "suggestion", "repeat",   "b2b",       "exports",     "playlist_kinds", "last_manual"};

TEST(StateFeed, AnIdleStationSendsTheTwentyEightKeys) {
    // A name listed twice would vanish in the set, and this count would show it.
    ASSERT_EQ(kAlways.size(), 28u);
    Harness h([](AppSettings& s) {
        s.deviceUID.clear();
        s.look.line1 = "Friday Night";
        s.theme = "dark";
        // Blanks alone do not count as a token, so "discogs" is false; " tok " further down does
        // count.
        s.discogsToken = " \t ";
    });
    const json::Json state = h->stateJSON();
    EXPECT_EQ(keysOf(state), kAlways);
    // exports and playlist_kinds are left out here and just checked for being arrays: 26 values
    // plus those two make the 28 keys.
    const json::Json expected = {
        {"type", "state"},       {"app", "Groovra"},     {"show", "Friday Night"}, {"listening", true},
        {"status", "starting"},  {"online", true},       {"lamp", "off"},          {"theme", "dark"},
        {"level", nullptr},      {"device", ""},         {"input", ""},            {"source_mode", "auto"},
        {"set_active", false},   {"elapsed", 0.0},       {"set_started", ""},      {"set_dir", nullptr},
        {"reviewed", false},     {"discogs", false},     {"on_screen", 0.0},       {"tracks", json::Json::array()},
        {"current", nullptr},    {"fix", nullptr},       {"suggestion", nullptr},  {"repeat", ""},
        {"b2b", nullptr},        {"last_manual", false}};
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(state[it.key()], it.value()) << it.key();

    EXPECT_TRUE(state["exports"].is_array());
    EXPECT_TRUE(state["playlist_kinds"].is_array());

    h.change([](AppSettings& s) { s.discogsToken = " tok "; });
    EXPECT_EQ(h->stateJSON()["discogs"], true);
}

TEST(StateFeed, OptionalKeysAppearOnlyWhileTheirFeatureIsOn) {
    struct Case {
        const char* name;
        std::function<void(AppSettings&)> edit;
        std::set<std::string> extra;
    };
    const auto live = [](bool enabled, QString handle, QString relay) {
        return [=](AppSettings& s) {
            s.live.enabled = enabled;
            s.live.handle = handle;
            s.live.relayURL = relay;
        };
    };
    // The live key needs the feature on, a usable handle and an https relay. "owl" passes where
    // "ow" is too short, and the relay with blanks around it and a slash at the end still gives
    // the plain address ending in /live/owl.
    const Case cases[] = {
        {"all off", [](AppSettings&) {}, {}},
        {"chat", [](AppSettings& s) { s.chat.enabled = true; }, {"chat"}},
        {"collection", [](AppSettings& s) { s.collection.enabled = true; }, {"collection"}},
        {"live page", live(true, "owl", " https://relay.example/ "), {"live"}},
        {"live page with QR code", [&](AppSettings& s) { live(true, "owl", "https://relay.example")(s); s.live.qrOn = true; }, {"live"}},
        {"live page off", live(false, "owl", "https://relay.example"), {}},
        {"handle of two", live(true, "ow", "https://relay.example"), {}},
        {"plain http relay", live(true, "owl", "http://relay.example"), {}},
        {"no relay", live(true, "owl", ""), {}},
    };
    for (const Case& c : cases) {
        Harness h(c.edit);
        std::set<std::string> want = kAlways;
        want.insert(c.extra.begin(), c.extra.end());
        const json::Json state = h->stateJSON();
        EXPECT_EQ(keysOf(state), want) << c.name;
        if (c.extra.count("live")) {
            // qr follows the setting, while qr_visible is true in both live cases, with the code
            // on and off.
            EXPECT_EQ(state["live"], (json::Json{{"url", "https://relay.example/live/owl"},
                                                 {"status", json::utf8(h->services().live->status())},
                                                 {"qr", h->settings().live.qrOn},
                                                 {"qr_visible", true}}))
                << c.name;
        }
        if (c.extra.count("chat")) {
            EXPECT_EQ(keysOf(state["chat"]), (std::set<std::string>{"twitch", "kick", "queued", "support"}));
            EXPECT_EQ(state["chat"]["queued"], 0);
            EXPECT_EQ(state["chat"]["support"], false);
        }
        if (c.extra.count("collection")) {
            EXPECT_EQ(state["collection"], (json::Json{{"count", 0}, {"syncing", false}, {"status", ""}}));
        }
    }
}

TEST(StateFeed, LevelIsRoundedWhileCaptureRunsAndNullOtherwise) {
    Harness h;
    h->startAudio();
    ASSERT_TRUE(h->capture().running());
    struct Case {
        float level;
        double sent;
    };
    // Rounds to one decimal with halves going away from zero: -12.25, which a float holds exactly,
    // becomes -12.3 and not -12.2. -12.24 is nearer to -12.2.
    const Case cases[] = {{-12.35f, -12.4}, {-12.25f, -12.3}, {-12.24f, -12.2}, {-60.0f, -60.0}, {-0.05f, -0.1},
                          {-120.0f, -120.0}};
    for (const Case& c : cases) {
        Access::setLevel(*h, c.level);
        const json::Json level = h->stateJSON()["level"];
        ASSERT_TRUE(level.is_number_float()) << c.level;
        EXPECT_DOUBLE_EQ(level.get<double>(), c.sent) << c.level;
    }
    h->capture().stop();
    EXPECT_EQ(h->stateJSON()["level"], nullptr);
}

TEST(StateFeed, SetTimesFollowTheLocalClock) {
    struct Case {
        int hour;
        int minute;
        const char* text;
    };
    // Twelve-hour times without a leading zero, with both special hours of the clock: hour 0 reads
    // 12 AM and hour 12 reads 12 PM.
    const Case cases[] = {{9, 5, "9:05 AM"}, {21, 30, "9:30 PM"}, {0, 7, "12:07 AM"}, {12, 0, "12:00 PM"}};
    for (const Case& c : cases) {
        Harness h;
        // Built in local time, so the expected text holds in whatever time zone the test runs.
        const QDateTime local(QDate(2027, 1, 15), QTime(c.hour, c.minute), Qt::LocalTime);
        const Instant t0 = Instant::fromSecs(double(local.toSecsSinceEpoch()));
        // The wall clock stands 90.5 seconds after the start given below, which is the elapsed
        // time expected.
        h.clock().setWall(t0 + 90.5);
        h->startSet(t0, "manual");
        json::Json state = h->stateJSON();
        EXPECT_EQ(state["set_started"], c.text);
        EXPECT_EQ(state["set_active"], true);
        EXPECT_DOUBLE_EQ(state["elapsed"].get<double>(), 90.5);
        EXPECT_EQ(state["set_dir"], json::utf8(*h->setFolder()));

        // An ended set keeps its start time but no longer counts.
        h->endSet("manual");
        state = h->stateJSON();
        EXPECT_EQ(state["set_started"], c.text);
        EXPECT_EQ(state["set_active"], false);
        EXPECT_EQ(state["elapsed"], 0.0);
    }
}

TEST(StateFeed, SecondsOnScreenCountDownToZero) {
    Harness h;
    h->show(Track("A", "B"));
    EXPECT_EQ(h->stateJSON()["on_screen"], 30.0);
    h.clock().advance(12.5);
    EXPECT_EQ(h->stateJSON()["on_screen"], 17.5);
    // 52.5 seconds in all, 22.5 past the card's end: the value stops at 0 and does not become
    // negative.
    h.clock().advance(40);
    EXPECT_EQ(h->stateJSON()["on_screen"], 0.0);
    h->hide();
    EXPECT_EQ(h->stateJSON()["on_screen"], 0.0);
}

TEST(StateFeed, RowsCurrentTrackAndCorrections) {
    Harness h;
    EXPECT_EQ(h->stateJSON()["current"], nullptr);
    Access::setCurrent(*h, Track("Only", "Current"));
    EXPECT_EQ(h->stateJSON()["current"], nullptr);  // no row yet
    Access::setCurrent(*h, std::nullopt);

    const Instant t0 = h.now();
    h->startSet(t0, "manual");
    Track first("Right Artist", "Right Title");
    // The original artist stays empty, which is why the row's original reads " / Wrong Title" with
    // nothing before the slash.
    first.origTitle = "Wrong Title";
    first.flagged = true;
    h->setlog().add(first, t0 + 125);
    Track second("Long", "Set");
    second.label = "Label";
    second.year = "1999";
    second.catno = "CAT 1";
    second.art = "https://covers.example/x.jpg";
    second.source = "shazam";
    second.dj = "DJ 1";
    // 3723 seconds is 1 hour, 2 minutes and 3 seconds. The time gains an hour part here, while the
    // first row's 125 seconds reads 02:05.
    h->setlog().add(second, t0 + 3723);
    const json::Json rows = h->stateJSON()["tracks"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["time"], "02:05");
    EXPECT_EQ(rows[0]["flagged"], true);
    EXPECT_EQ(rows[0]["original"], " / Wrong Title");
    EXPECT_EQ(rows[1], (json::Json{{"i", 1}, {"time", "1:02:03"}, {"offset", 3723.0}, {"artist", "Long"},
                                   {"title", "Set"}, {"source", "shazam"}, {"label", "Label"}, {"year", "1999"},
                                   {"catno", "CAT 1"}, {"art", "https://covers.example/x.jpg"}, {"dj", "DJ 1"},
                                   {"flagged", false}, {"original", ""}}));

    // The newest row when it is the current record, else the current track itself.
    Track playing = h->setlog().tracks()[1];
    // Set on the copy alone, not on the logged row: the message must take the clock from the
    // current track.
    playing.clock = "21:04";
    Access::setCurrent(*h, playing);
    json::Json current = h->stateJSON()["current"];
    EXPECT_EQ(current["title"], "Set");
    EXPECT_EQ(current["label"], "Label");
    EXPECT_EQ(current["clock"], "21:04");
    Track other("Not", "Logged");
    // A different key marks this as another record. The title and clock are then its own, while i
    // still gives the newest row, 1.
    other.key = "elsewhere";
    other.clock = "21:05";
    Access::setCurrent(*h, other);
    current = h->stateJSON()["current"];
    EXPECT_EQ(current["i"], 1);
    EXPECT_EQ(current["title"], "Logged");
    EXPECT_EQ(current["clock"], "21:05");

    // A correction under way; gone once its row is.
    Track candidate("Cand", "Idate");
    candidate.source = "discogs";
    candidate.key = "discogs:5";
    h->review().incorrect(0);  // the flagged row: fixing reopens
    Access::setCandidates(*h, {candidate});
    json::Json fix = h->stateJSON()["fix"];
    EXPECT_EQ(fix["i"], 0);
    // The wrong text takes an original where there is one and the row's present value otherwise:
    // the title has an original, the artist has none.
    EXPECT_EQ(fix["wrong"], "Right Artist / Wrong Title");
    ASSERT_EQ(fix["candidates"].size(), 1u);
    EXPECT_EQ(fix["candidates"][0], (json::Json{{"artist", "Cand"}, {"title", "Idate"}, {"art", ""}, {"label", ""},
                                                {"year", ""}, {"catno", ""}, {"key", "discogs:5"},
                                                {"note", "discogs"}}));
    // Rows 0 and 1 exist, so index 2 stands for a row that is gone; the message then drops the
    // fix.
    Access::setPendingFix(*h, 2);
    EXPECT_EQ(h->stateJSON()["fix"], nullptr);

    // A record whose fix the corrections remember: the fix is suggested.
    h->corrections().remember(test::heard("Back", "Again"), candidate);
    ASSERT_TRUE(h->accept(test::heard("Back", "Again"), h.now(), false));
    // The candidate's source is "discogs", but as a remembered fix it carries the note "earlier
    // correction" instead.
    EXPECT_EQ(h->stateJSON()["suggestion"]["note"], "earlier correction");
}

TEST(StateFeed, BackToBackAndExports) {
    Harness h([](AppSettings& s) { s.b2b.enabled = true; });
    EXPECT_EQ(h->stateJSON()["b2b"], nullptr);  // no second DJ
    h.change([](AppSettings& s) { s.b2b.dj2 = "Guest"; });
    EXPECT_EQ(h->stateJSON()["b2b"], (json::Json{{"dj1", "DJ 1"}, {"dj2", "Guest"}, {"active", 1}}));
    // Without a given DJ the call switches to the other one, here from 1 to 2.
    h->switchDJ(std::nullopt);
    EXPECT_EQ(h->stateJSON()["b2b"]["active"], 2);
    h.change([](AppSettings& s) { s.b2b.enabled = false; });
    EXPECT_EQ(h->stateJSON()["b2b"], nullptr);

    h.change([](AppSettings& s) { s.exportsOn = false; });
    EXPECT_EQ(h->stateJSON()["exports"], json::Json::array());
    EXPECT_TRUE(h->stateJSON()["playlist_kinds"].is_array());
}

TEST(StateFeed, ControlPagesGetItWhenItChanges) {
    Harness h([](AppSettings& s) {
        test::freePort(s);
        s.deviceUID.clear();  // nothing that moves by itself
    });
    h->start();
    test::Listener overlay(h->port(), "/");
    test::Listener control(h->port(), "/?k=k3yk3yk3yk3y");
    // Returns the states received since the last call and empties the list, so that each check
    // below sees new messages alone.
    const auto states = [&] {
        control.poll(300);
        std::vector<json::Json> out;
        for (const auto& m : control.messages)
            if (m.value("type", "") == "state") out.push_back(m);
        control.messages.clear();
        return out;
    };
    ASSERT_EQ(control.ofType("state").size(), 1u);  // at once
    h.scheduler.advance(1.0);
    states();

    // Sends by itself: the scheduler is not moved before the message is read.
    h->togglePause();
    std::vector<json::Json> sent = states();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["listening"], false);
    const json::Json paused = sent[0];

    // Ticks with nothing new send nothing, but for the same state now and then: the page
    // takes a long silence for a lost link.
    h.scheduler.advance(1.4);
    EXPECT_TRUE(states().empty());
    // 1.4 + 1.5 = 2.9 since the last message: the first stretch passes in silence and the second
    // brings one repeat.
    h.scheduler.advance(1.5);
    sent = states();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], paused);

    // A change no operation sent itself goes out with the next tick.
    Access::setSuggestion(*h, Track("Sugg", "Estion"));
    // The test access changes the field without sending, so it takes a tick to notice the
    // difference.
    h.scheduler.advance(0.5);
    sent = states();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["suggestion"]["artist"], "Sugg");

    // Another page gets the state at once; the overlay never does.
    test::Listener second(h->port(), "/?k=k3yk3yk3yk3y");
    const auto first = second.ofType("state");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["suggestion"]["artist"], "Sugg");
    overlay.poll(100);
    for (const auto& m : overlay.messages) EXPECT_NE(m.value("type", ""), "state");
}

}  // namespace
}  // namespace groovra
