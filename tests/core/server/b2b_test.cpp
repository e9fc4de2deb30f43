// Back-to-back sets: the name credited now, switching the playing DJ, and the switch from
// every remote that can ask for it.
#include "station_harness.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Harness;

void pair(AppSettings& s, bool enabled, const QString& dj1, const QString& dj2) {
    s.b2b.enabled = enabled;
    s.b2b.dj1 = dj1;
    s.b2b.dj2 = dj2;
}

// Counts the log lines that a switch writes, which lets a test tell a logged switch from an
// ignored one even when the DJ stays the same.
int nowPlayingLines(const Harness& h) { return int(h.logText().count("  Now playing: ")); }

TEST(BackToBack, SwitchesAndTheNameCreditedNow) {
    // The three vectors run in step: entry i of `active` and `playing` is the state after entry i
    // of `switches`. An empty optional toggles, and a number asks for that DJ.
    struct Case {
        const char* what;
        bool enabled;
        const char* dj1;
        const char* dj2;
        std::vector<std::optional<int>> switches;
        std::vector<int> active;          // activeDJ after each switch
        std::vector<const char*> playing;  // playingDJ after each switch
    };
    const Case cases[] = {
        {"named pair", true, "Ana", "Ben", {std::nullopt, std::nullopt}, {2, 1}, {"Ben", "Ana"}},
        {"DJ 1 unnamed", true, "", "Ben", {std::nullopt, 1}, {2, 1}, {"Ben", "DJ 1"}},
        {"twice to 2, then 7", true, "Ana", "Ben", {2, 2, 7, 0, -2}, {2, 2, 1, 1, 1}, {"Ben", "Ben", "Ana", "Ana", "Ana"}},
        // no DJ 2: nobody is credited, but the switch still happens and is logged
        {"DJ 2 unnamed", true, "Ana", "", {std::nullopt, 2}, {2, 2}, {"", ""}},
        // off: nothing happens at all
        {"off", false, "Ana", "Ben", {std::nullopt, 2}, {1, 1}, {"", ""}},
    };
    for (const Case& c : cases) {
        // A new harness for each case, so that each one starts with DJ 1 active.
        Harness h([&](AppSettings& s) { pair(s, c.enabled, c.dj1, c.dj2); });
        EXPECT_EQ(h->activeDJ(), 1) << c.what;
        // Somebody is credited only when the mode is on and DJ 2 has a name. An unnamed DJ 1 is
        // then credited as "DJ 1".
        EXPECT_EQ(h->playingDJ(), c.enabled && *c.dj2 ? QString(*c.dj1 ? c.dj1 : "DJ 1") : QString()) << c.what;
        for (size_t i = 0; i < c.switches.size(); ++i) {
            h->switchDJ(c.switches[i]);
            EXPECT_EQ(h->activeDJ(), c.active[i]) << c.what << " step " << i;
            EXPECT_EQ(h->playingDJ(), c.playing[i]) << c.what << " step " << i;
            if (c.enabled) {
                EXPECT_TRUE(h.logText().endsWith("  Now playing: " + QString(c.playing[i]) + "\n")) << c.what;
            }
        }
        // Each request is logged while the mode is on, even one for the DJ already playing: the
        // five steps of the third case give five lines.
        EXPECT_EQ(nowPlayingLines(h), c.enabled ? int(c.switches.size()) : 0) << c.what;
    }
}

TEST(BackToBack, NewTracksCarryThePlayingDJ) {
    Harness h([](AppSettings& s) { pair(s, true, "Ana", "Ben"); });
    ASSERT_TRUE(h->accept(Track("A", "One"), h.now(), true));
    h->switchDJ(std::nullopt);
    ASSERT_TRUE(h->accept(Track("B", "Two"), h.now(), true));
    Track credited("C", "Three");
    // A track that arrives with its own DJ keeps it, although Ben is playing at that point.
    credited.dj = "Guest";
    ASSERT_TRUE(h->accept(credited, h.now(), true));
    // With the mode off a new track gets no DJ, but DJ 2 stays active underneath, which is why Ben
    // is back once it is on again.
    h.change([](AppSettings& s) { s.b2b.enabled = false; });
    ASSERT_TRUE(h->accept(Track("D", "Four"), h.now(), true));
    QStringList djs;
    for (const Track& t : h->tracks()) djs << t.dj;
    // Logged tracks keep the DJ they were credited with; the switch re-credits none.
    EXPECT_EQ(djs, QStringList({"Ana", "Ben", "Guest", ""}));
    // Turning the mode off and on keeps who was playing.
    h.change([](AppSettings& s) { s.b2b.enabled = true; });
    EXPECT_EQ(h->playingDJ(), "Ben");
}

// Sends one request with the key header and returns just the status line. It waits for the server
// to close the connection, so callers can check the outcome straight after.
QByteArray request(quint16 port, const QByteArray& method, const QByteArray& target, const QByteArray& body = {}) {
    test::RawClient c(port);
    c.send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nx-groovra-key: k3yk3yk3yk3y\r\n" +
           "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    c.waitClosed();
    return c.received.left(c.received.indexOf("\r\n"));
}

TEST(BackToBack, EveryRemoteSwitchesTheDJAndOnlyTheControlPagesHear) {
    const MidiTrigger pad{"note", 1, 36};
    Harness h([&](AppSettings& s) {
        test::freePort(s);
        pair(s, true, "", "Ben");
        s.midi.enabled = true;
        s.midi.port = "Pad";
        s.midi.maps = {{"Pad", {{"switch_dj", pad}}}};
    });
    h.midiBackend->setSources({{"Pad", "20:0"}});
    h->start();
    const quint16 port = h->port();
    // Only this listener gives the key in its address, which makes it a control page; the other
    // connects as an overlay.
    test::Listener control(port, "/?k=k3yk3yk3yk3y");
    test::Listener overlay(port, "/");
    ASSERT_TRUE(control.status.startsWith("HTTP/1.1 101"));
    ASSERT_TRUE(overlay.status.startsWith("HTTP/1.1 101"));
    // The greetings are taken out first, so that later counts cover only messages caused by a
    // switch.
    control.ofType("state");  // the greetings
    overlay.ofType("config");
    overlay.messages.clear();
    // The pad's note can only arrive once the MIDI port is connected, so wait for that before the
    // first remote is tried.
    ASSERT_TRUE(test::runUntil([&] { return h.midiBackend->connected().has_value(); }, 3000));

    // Each remote in turn, and who plays after it.
    const struct {
        // The rows depend on their order, since a toggle starts from where the row before left
        // off: the expected DJs run 2, 1, 2, 1, 2, 1, 2, 2, 1, 1.
        const char* remote;
        std::function<void()> ask;
        int active;
    } remotes[] = {
        {"command table (hotkeys, chat)", [&] { EXPECT_TRUE(h->perform("switch_dj")); }, 2},
        {"MIDI pad",
         [&] {
             // 0x90 is note-on for channel 1, then note 36 and velocity 100, which matches the
             // mapped pad. The switch may come later than the call, so the event loop runs until
             // it is seen.
             ASSERT_TRUE(h.midiBackend->deliver({0x90, 36, 100}));
             test::runUntil([&] { return h->activeDJ() == 1; }, 3000);
         },
         1},
        {"GET /api/do/switch_dj", [&] { EXPECT_EQ(request(port, "GET", "/api/do/switch_dj"), "HTTP/1.1 200 OK"); }, 2},
        {"POST /api/do/switch_dj", [&] { EXPECT_EQ(request(port, "POST", "/api/do/switch_dj"), "HTTP/1.1 200 OK"); }, 1},
        {"action, toggle",
         [&] { EXPECT_EQ(request(port, "POST", "/api/action", R"({"action":"switch_dj"})"), "HTTP/1.1 200 OK"); }, 2},
        {"action, DJ 1",
         [&] { EXPECT_EQ(request(port, "POST", "/api/action", R"({"action":"switch_dj","dj":1})"), "HTTP/1.1 200 OK"); },
         1},
        {"action, DJ 2",
         [&] { EXPECT_EQ(request(port, "POST", "/api/action", R"({"action":"switch_dj","dj":2})"), "HTTP/1.1 200 OK"); },
         2},
        {"action, DJ 2 again",
         [&] { EXPECT_EQ(request(port, "POST", "/api/action", R"({"action":"switch_dj","dj":2})"), "HTTP/1.1 200 OK"); },
         2},
        // a number given as text is no number: it toggles
        {"action, \"2\" as text",
         [&] { EXPECT_EQ(request(port, "POST", "/api/action", R"({"action":"switch_dj","dj":"2"})"), "HTTP/1.1 200 OK"); },
         1},
        {"action, 4294967298",
         [&] {
             // 4294967298 is 2^32 + 2, so cutting it to 32 bits would give 2 and switch to DJ 2.
             // It has to count as a number other than 2, which leaves DJ 1 playing.
             EXPECT_EQ(request(port, "POST", "/api/action", R"({"action":"switch_dj","dj":4294967298})"),
                       "HTTP/1.1 200 OK");
         },
         1},
    };
    for (const auto& r : remotes) {
        control.messages.clear();
        const int before = h->activeDJ();
        r.ask();
        EXPECT_EQ(h->activeDJ(), r.active) << r.remote;
        // The control pages hear of it when it changed what they show.
        const auto states = control.ofType("state", r.active == before ? 300 : 1000);
        // Exactly one state message follows a change. The two rows that end on the DJ they began
        // with must send none, and a shorter wait is enough to check that.
        ASSERT_EQ(states.size(), r.active == before ? 0u : 1u) << r.remote;
        if (!states.empty()) {
            EXPECT_EQ(states[0]["b2b"], (json::Json{{"dj1", "DJ 1"}, {"dj2", "Ben"}, {"active", r.active}}))
                << r.remote;
        }
    }
    // One log line per row, including the two that changed nothing.
    EXPECT_EQ(nowPlayingLines(h), int(std::size(remotes)));
    // Reads in whatever has reached the overlay since its greeting was cleared, so the check
    // covers all the switches above.
    overlay.poll();
    EXPECT_TRUE(overlay.messages.empty()) << "the overlay heard " << overlay.messages.size() << " messages";

    // With the mode off, no remote changes anything and nothing is sent.
    h.change([](AppSettings& s) { s.b2b.enabled = false; });
    // Drops anything the settings change itself may have sent, so that only the two requests below
    // are judged. DJ 1 is playing here, so either of them would show if it took effect; both still
    // report success.
    control.messages.clear();
    EXPECT_TRUE(h->perform("switch_dj"));
    EXPECT_EQ(request(port, "POST", "/api/action", R"({"action":"switch_dj","dj":2})"), "HTTP/1.1 200 OK");
    EXPECT_EQ(h->activeDJ(), 1);
    EXPECT_TRUE(control.ofType("state", 300).empty());
    EXPECT_EQ(nowPlayingLines(h), int(std::size(remotes)));
}

}  // namespace
}  // namespace groovra
