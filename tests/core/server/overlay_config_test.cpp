// The overlay's configuration: its keys, the back-to-back and QR code members with their
// limits, and the config messages that follow the settings that shape it.
#include "station_harness.h"

#include <cmath>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Harness;

// Each test edits the settings of a station held by a Harness, at construction or later through
// change(), and compares overlayConfig() with what those settings should give. The last test also
// starts the server and checks that two connected pages are sent that same configuration exactly
// when an edit alters it. Keys are compared as lists, so their order counts as well as their
// presence.
std::vector<std::string> keysOf(const json::Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// The configuration is the look's 35 keys, unchanged and in their order, followed by 8 more, 43 in
// all. The logo's file name must not be among them.
TEST(OverlayConfig, TheLookThenEightKeysOfItsOwn) {
    Harness h([](AppSettings& s) {
        s.look.color = "#FF0066";
        s.look.logoFile = "logo.png";
        s.look.logoLayout = "above";
    });
    const json::Json config = h->overlayConfig();
    const json::Json look = h->settings().look.lookJson();
    std::vector<std::string> expected = keysOf(look);
    // Pins the size of the look itself: a 36th key there fails here first, before the comparison
    // with the configuration.
    ASSERT_EQ(expected.size(), 35u);
    for (const char* k : {"b2b", "dj1", "dj2", "dj2_logo", "played_by", "qr", "qr_size", "qr_gap"}) expected.push_back(k);
    EXPECT_EQ(keysOf(config), expected);
    EXPECT_EQ(config.size(), 43u);
    for (const auto& key : keysOf(look)) EXPECT_EQ(config[key], look[key]) << key;
    EXPECT_EQ(config["color"], "#FF0066");
    EXPECT_EQ(config["logo_layout"], "above");
    EXPECT_FALSE(config.contains("logo_file"));
    EXPECT_EQ(config["qr"], "");
    EXPECT_EQ(config["qr_size"], 6.0);
    EXPECT_EQ(config["qr_gap"], 0.6);
    // A separate check, because JSON numbers compare by value: an integer 6 would also equal 6.0
    // above.
    EXPECT_TRUE(config["qr_size"].is_number_float());
}

TEST(OverlayConfig, BackToBackMembers) {
    // The first five members are the stored settings, the last three the flags expected from them.
    struct Case {
        bool enabled;
        const char* dj1;
        const char* dj2;
        const char* logo2;
        bool playedBy;
        bool b2b, dj2Logo, shown;
    };
    // `b2b` needs `enabled` and a name for DJ 2, while DJ 1 may be unnamed, as in the third row.
    // `dj2_logo` needs `enabled` and a logo file; `played_by` needs `enabled` and its own setting.
    const Case cases[] = {
        {true, "Ana", "Ben", "logo-dj2.png", true, true, true, true},
        // DJ 2 unnamed: no pair, but the logo and credit flags still follow `enabled`
        {true, "Ana", "", "logo-dj2.png", true, false, true, true},
        {true, "", "Ben", "", false, true, false, false},
        // off: both flags are false whatever is stored; the names are passed on as stored
        {false, "Ana", "Ben", "logo-dj2.png", true, false, false, false},
    };
    for (const Case& c : cases) {
        Harness h([&](AppSettings& s) {
            s.b2b = {c.enabled, c.dj1, c.dj2, c.logo2, c.playedBy};
        });
        const json::Json config = h->overlayConfig();
        const std::string what = std::string(c.enabled ? "on " : "off ") + c.dj1 + "/" + c.dj2 + "/" + c.logo2;
        EXPECT_EQ(config["b2b"], c.b2b) << what;
        EXPECT_EQ(config["dj2_logo"], c.dj2Logo) << what;
        EXPECT_EQ(config["played_by"], c.shown) << what;
        EXPECT_EQ(config["dj1"], c.dj1) << what;  // no "DJ 1" stand-in here
        EXPECT_EQ(config["dj2"], c.dj2) << what;
    }
}

// The settings under which the QR code shows. Tests start from here and change one thing at a
// time.
void liveReady(AppSettings& s) {
    s.live.enabled = true;
    s.live.handle = "abc";
    s.live.relayURL = "https://relay.example";
    s.live.qrOn = true;
}

// The address is the relay, "/live/" and the handle; when a condition fails, `qr` is empty rather
// than absent. Three letters are enough for a handle and two are not, and the scheme must be https
// in small letters.
TEST(OverlayConfig, TheQRCodeShowsOnlyWhenEveryConditionHolds) {
    const QString page = "https://relay.example/live/abc";
    struct Case {
        const char* what;
        std::function<void(AppSettings&)> edit;
        QString qr;
    };
    // In the last row, spaces and slashes alternate at both ends. Stripping one kind and then the
    // other once would leave some behind; they have to go as one set.
    const Case cases[] = {
        {"all set", [](AppSettings&) {}, page},
        {"page off", [](AppSettings& s) { s.live.enabled = false; }, ""},
        {"two-letter handle", [](AppSettings& s) { s.live.handle = "ab"; }, ""},
        {"plain http relay", [](AppSettings& s) { s.live.relayURL = "http://relay.example"; }, ""},
        {"capital HTTPS", [](AppSettings& s) { s.live.relayURL = "HTTPS://relay.example"; }, ""},
        {"QR code off", [](AppSettings& s) { s.live.qrOn = false; }, ""},
        {"spaces and slashes around the relay", [](AppSettings& s) { s.live.relayURL = " /https://relay.example/ / "; },
         page},
    };
    for (const Case& c : cases) {
        Harness h([&](AppSettings& s) {
            // The order matters: liveReady after the case's edit would overwrite it.
            liveReady(s);
            c.edit(s);
        });
        EXPECT_EQ(h->overlayConfig()["qr"], json::utf8(c.qr)) << c.what;
    }

    // Hidden and shown again from the command table; the flag is not stored.
    Harness h(liveReady);
    // The settings still meet all conditions here, so only the hidden flag can empty `qr`.
    ASSERT_TRUE(h->perform("qr_hide"));
    EXPECT_EQ(h->overlayConfig()["qr"], "");
    ASSERT_TRUE(h->perform("qr_show"));
    EXPECT_EQ(h->overlayConfig()["qr"], json::utf8(page));
}

// Size is held to 2 through 40 and gap to 0 through 20, limits included: 50 becomes 40 and -3
// becomes 0. Infinities go to the nearer limit and NaN to the lower one. NaN needs care, since its
// comparisons are all false and a plain clamp would let it through.
TEST(OverlayConfig, QRSizeAndGapAreHeldInRange) {
    const double nan = std::nan("");
    const struct {
        double size, gap;
        double wantSize, wantGap;
    } cases[] = {
        {1, -3, 2, 0},       {50, 25, 40, 20},  {2, 0, 2, 0},     {40, 20, 40, 20},
        {6.5, 0.6, 6.5, 0.6}, {nan, nan, 2, 0}, {-INFINITY, INFINITY, 2, 20},
    };
    for (const auto& c : cases) {
        Harness h([&](AppSettings& s) { liveReady(s); });
        h.change([&](AppSettings& s) {
            s.live.qrSize = c.size;
            s.live.qrGap = c.gap;
        });
        const json::Json config = h->overlayConfig();
        EXPECT_EQ(config["qr_size"], c.wantSize) << c.size;
        EXPECT_EQ(config["qr_gap"], c.wantGap) << c.gap;
        // JSON has no NaN or infinity, so one that slipped through could spoil the whole message.
        EXPECT_TRUE(HTTPResponse::compactJSON(config).has_value()) << "config not writable for " << c.size;
    }
}

TEST(OverlayConfig, ConfigMessagesFollowTheSettingsThatShapeIt) {
    Harness h([](AppSettings& s) {
        test::freePort(s);
        liveReady(s);
    });
    h->startServer();
    test::Listener overlay(h->port(), "/");
    test::Listener control(h->port(), "/?k=k3yk3yk3yk3y");
    ASSERT_TRUE(overlay.status.startsWith("HTTP/1.1 101"));
    ASSERT_TRUE(control.status.startsWith("HTTP/1.1 101"));
    // Both greetings must be in before the first step clears the lists; a late one would be
    // counted as that step's message.
    control.ofType("state");  // the greetings
    overlay.ofType("config");

    // Each step: the edit, and whether both pages get a fresh configuration.
    const struct {
        const char* what;
        std::function<void(Station&)> act;
        bool config;
    } steps[] = {
        {"look", [&](Station&) { h.change([](AppSettings& s) { s.look.color = "#00FF00"; }); }, true},
        {"b2b name", [&](Station&) { h.change([](AppSettings& s) { s.b2b.dj2 = "Ben"; }); }, true},
        {"b2b credit", [&](Station&) { h.change([](AppSettings& s) { s.b2b.showPlayedBy = false; }); }, true},
        {"live page", [&](Station&) { h.change([](AppSettings& s) { s.live.qrSize = 9; }); }, true},
        {"listen time", [&](Station&) { h.change([](AppSettings& s) { s.listenSeconds = 7; }); }, false},
        {"same look again", [&](Station&) { h.change([](AppSettings& s) { s.look.color = "#00FF00"; }); }, false},
        {"qr_hide", [](Station& s) { s.perform("qr_hide"); }, true},
    };
    // The steps build on each other. "same look again" expects silence only because the first step
    // already stored that colour.
    for (const auto& step : steps) {
        // Both lists are emptied before the edit, so whatever they hold afterwards belongs to this
        // step.
        overlay.messages.clear();
        control.messages.clear();
        step.act(*h);
        for (test::Listener* page : {&overlay, &control}) {
            // An expected message gets the longer wait. Silence is judged after the short one,
            // which every step without a message uses up in full.
            const auto configs = page->ofType("config", step.config ? 2000 : 300);
            // Exactly one: an edit that sent the configuration twice would fail too.
            ASSERT_EQ(configs.size(), step.config ? 1u : 0u) << step.what;
            if (!step.config) continue;
            EXPECT_EQ(keysOf(configs[0]), (std::vector<std::string>{"type", "config"})) << step.what;
            EXPECT_EQ(configs[0]["config"], h->overlayConfig()) << step.what;
        }
    }
    // The list was last cleared before qr_hide, so this is that step's message. It still carries
    // the colour from the first step, showing that each message holds the whole configuration and
    // not just the change.
    EXPECT_EQ(overlay.messages.back()["config"]["color"], "#00FF00");
    EXPECT_EQ(overlay.messages.back()["config"]["qr"], "");
    // After qr_hide the control pages also hear the new state, after the configuration.
    const auto states = control.ofType("state");
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back()["live"]["qr_visible"], false);
    // The first message since that clear is the configuration, so the state found above came after
    // it.
    EXPECT_EQ(control.messages.front()["type"], "config");
}

}  // namespace
}  // namespace groovra
