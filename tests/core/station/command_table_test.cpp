#include "recording_chat.h"
#include "station_harness.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using Access = StationTestAccess;
using Kind = StationEvent::Kind;
using test::Harness;
using test::Listener;
using test::CountingChat;

// A Station with its server and an overlay and a control page listening.
struct Remote {
    Remote()
        : h([](AppSettings& s) { test::freePort(s); s.b2b.enabled = true; s.b2b.dj2 = "Guest"; },
            [this](StationServices& services) {
                auto c = std::make_unique<CountingChat>();
                chat = c.get();
                services.chat = std::move(c);
            }) {
        h->startServer();
        overlay = std::make_unique<Listener>(h->port(), "/");
        control = std::make_unique<Listener>(h->port(), "/?k=k3yk3yk3yk3y");
        control->ofType("state");
        clear();
    }
    void clear() {
        overlay->poll(50);
        control->poll(50);
        overlay->messages.clear();
        control->messages.clear();
    }
    // The types of the messages that reached a listener since the last clear.
    std::vector<std::string> types(Listener& l) {
        l.poll(150);
        std::vector<std::string> out;
        for (const auto& m : l.messages) out.push_back(m.value("type", ""));
        return out;
    }

    CountingChat* chat = nullptr;
    Harness h;
    std::unique_ptr<Listener> overlay;
    std::unique_ptr<Listener> control;
};

using Types = std::vector<std::string>;

TEST(CommandTable, ListsItsCommandsInOrder) {
    std::vector<std::pair<QString, QString>> table;
    for (const StationCommand& c : Station::actions()) table.emplace_back(c.id, c.label);
    EXPECT_EQ(table, (std::vector<std::pair<QString, QString>>{
                         {"display_last", "DISPLAY last manual entry"},
                         {"redisplay", "REDISPLAY"},
                         {"clear", "CLEAR"},
                         {"pause", "PAUSE DETECTION / RESUME DETECTION"},
                         {"set_toggle", "START SET / END SET"},
                         {"incorrect", "INCORRECT"},
                         {"switch_dj", "SWITCH DJ"},
                         {"support", "SUPPORT message"},
                     }));
}

TEST(CommandTable, ShowingAndHiding) {
    Remote r;
    Harness& h = r.h;
    EXPECT_TRUE(h->perform("display_last"));  // nothing entered yet: nothing sent
    EXPECT_TRUE(r.types(*r.overlay).empty());

    h->accept(Track("Typed", "Entry"), h.now(), true);
    h->review().incorrect(std::nullopt);  // the row and the current track flagged
    Track flagged = *h->lastManual();
    flagged.flagged = true;
    Access::setLastManual(*h, flagged);
    r.clear();
    for (const char* id : {"redisplay", "show_again"}) {
        EXPECT_TRUE(h->perform(id)) << id;
        EXPECT_TRUE(r.types(*r.overlay).empty()) << id << ": a flagged track is not shown again";
    }
    EXPECT_TRUE(h->perform("display_last"));  // the manual entry, flagged or not
    EXPECT_EQ(r.types(*r.overlay), Types{"show"});
    EXPECT_EQ(r.overlay->messages[0]["title"], "Entry");

    h->review().unflag(0);
    for (const char* id : {"redisplay", "show_again", "clear", "hide"}) {
        r.clear();
        EXPECT_TRUE(h->perform(id)) << id;
        const bool showing = QString(id) == "redisplay" || QString(id) == "show_again";
        EXPECT_EQ(r.types(*r.overlay), Types{showing ? "show" : "hide"}) << id;
        EXPECT_EQ(h->onScreenUntil().has_value(), showing) << id;
    }
}

TEST(CommandTable, PauseAndSets) {
    Remote r;
    Harness& h = r.h;
    EXPECT_TRUE(h->perform("pause"));
    EXPECT_FALSE(h->listening());
    EXPECT_EQ(h->status(), "paused");
    r.control->ofType("state");
    EXPECT_EQ(r.control->messages.back()["listening"], false);
    EXPECT_TRUE(h->perform("pause"));
    EXPECT_TRUE(h->listening());

    EXPECT_TRUE(h->perform("set_toggle"));
    EXPECT_TRUE(h->setActive());
    EXPECT_TRUE(h->perform("set_toggle"));
    EXPECT_FALSE(h->setActive());
    EXPECT_EQ(h.kinds(), (std::vector<Kind>{Kind::setStarted, Kind::setEnded}));
    EXPECT_EQ(h.logText().count("Set started (manual)."), 1);
    EXPECT_EQ(h.logText().count("Set ended (manual)."), 1);

    EXPECT_TRUE(h->perform("end_set"));  // no set running: nothing to do, still known
    EXPECT_EQ(h.events.size(), 2u);
    // Starting while a set runs begins a new one; the set log closes the old.
    for (const char* start : {"start_set", "set_start"}) {
        h.clock().advance(120);  // the next set gets a folder of its own
        const auto before = h->setFolder();
        EXPECT_TRUE(h->perform(start)) << start;
        EXPECT_TRUE(h->setActive()) << start;
        EXPECT_NE(h->setFolder(), before) << start;
    }
    EXPECT_EQ(h.logText().count("Set ended (new set)."), 1);
    for (const char* end : {"end_set", "set_end"}) {
        h->perform("start_set");
        EXPECT_TRUE(h->perform(end)) << end;
        EXPECT_FALSE(h->setActive()) << end;
        h.clock().advance(120);
    }
}

TEST(CommandTable, DJsSupportAndTheQRCode) {
    Remote r;
    Harness& h = r.h;
    EXPECT_TRUE(h->perform("switch_dj"));
    EXPECT_EQ(h->activeDJ(), 2);
    EXPECT_TRUE(h->perform("switch_dj"));
    EXPECT_EQ(h->activeDJ(), 1);

    EXPECT_TRUE(h->perform("support"));
    EXPECT_EQ(r.chat->supports, 1);
    EXPECT_TRUE(h->perform("incorrect"));  // nothing current: nothing to flag

    // Hiding a QR code that is hidden already still tells everyone; the state, which shows
    // the QR code only while the live page is on, stays as it was.
    for (const char* id : {"qr_hide", "qr_hide", "qr_show"}) {
        r.clear();
        EXPECT_TRUE(h->perform(id)) << id;
        EXPECT_EQ(h->qrVisible(), QString(id) == "qr_show") << id;
        EXPECT_EQ(r.types(*r.overlay), Types{"config"}) << id;
        EXPECT_EQ(r.types(*r.control), Types{"config"}) << id;
    }
}

TEST(CommandTable, UnknownIdsChangeNothing) {
    Remote r;
    Harness& h = r.h;
    const quint64 revision = h->revision();
    for (const char* id : {"Pause", "PAUSE", " pause", "pause ", "", "display-last", "toggle_set", "qr"}) {
        EXPECT_FALSE(h->perform(id)) << '"' << id << '"';
    }
    EXPECT_EQ(h->revision(), revision);
    EXPECT_TRUE(h->listening());
    EXPECT_TRUE(r.types(*r.overlay).empty());
    EXPECT_TRUE(r.types(*r.control).empty());
}

}  // namespace
}  // namespace groovra
