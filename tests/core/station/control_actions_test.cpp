/*
 * Sends JSON bodies to the station's action handler and checks the answer together with what
 * changed in the station: rows, the overlay, the active DJ, service calls, opened folders and
 * addresses. Most tests go through one fixture that owns a harness with recording streaming
 * services, turns each body into a POST to /api/action, and folds the HTTP status into the
 * returned JSON so that one comparison covers both. The parsing test skips the station and feeds
 * the request reader directly. Within a test the steps build on each other, so a row, DJ or port
 * set early decides what later steps expect.
 */
#include "station/action_request.h"
#include "recording_chat.h"
#include "recording_streaming.h"
#include "station_harness.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using Access = StationTestAccess;
using test::Harness;
using test::RecordingKick;
using test::RecordingTidal;
using test::RecordingTwitch;

// Gives a test one station with B2B enabled and the three streaming services replaced by
// recorders. The services callback runs while h is being constructed and writes through this into
// the fixture's other members, so those must already be initialized by then.
struct Panel {
    Panel()
        : h([](AppSettings& s) { s.b2b.enabled = true; s.b2b.dj2 = "Guest"; },
            [this](StationServices& services) {
                // The raw pointer is taken before the move, because ownership passes to services
                // and the unique_ptr is empty afterwards. The pointer stays for reading calls in
                // the tests and must not be deleted.
                auto t = std::make_unique<RecordingTwitch>();
                twitch = t.get();
                services.twitch = std::move(t);
                auto k = std::make_unique<RecordingKick>();
                kick = k.get();
                services.kick = std::move(k);
                auto d = std::make_unique<RecordingTidal>();
                tidal = d.get();
                services.tidal = std::move(d);
            }) {
        // Both hooks only note their argument, so a test can check what would have been opened,
        // and how often, without opening a folder or browser.
        h->openFolder = [this](const QString& folder) { folders << folder; };
        h->openURL = [this](const QString& url) { urls << url; };
    }
    // POST /api/action from this machine (loopback) or from the phone.
    HTTPResponse post(const QByteArray& body, bool loopback = false) {
        // The handler is called directly, with no socket in between, so loopback is set by hand.
        // It defaults to false, which makes a plain post count as one from the phone.
        HTTPRequest r;
        r.method = "POST";
        r.path = "/api/action";
        r.loopback = loopback;
        r.body = body;
        return h->action(r);
    }
    json::Json answer(const QByteArray& body, bool loopback = false) {
        const HTTPResponse r = post(body, loopback);
        // A body that fails to parse becomes a default Json. It then lacks "ok" and matches
        // neither kOk nor refused(), so the comparison fails instead of the parse error passing
        // unnoticed.
        json::Json j = json::parse(r.body).value_or(json::Json());
        j["status"] = r.status;
        return j;
    }

    RecordingTwitch* twitch = nullptr;
    RecordingKick* kick = nullptr;
    RecordingTidal* tidal = nullptr;
    QStringList folders;
    QStringList urls;
    // Must stay the last member. Members are initialized in declaration order, so declared
    // earlier, the nullptr initializers above would run after the services callback and wipe the
    // pointers it stored. Destruction runs in reverse, so the station also goes before the lists
    // its hooks write to.
    Harness h;
};

const json::Json kOk = {{"ok", true}, {"status", 200}};
// Compares the exact error text as well as the 400, so rewording a message in the station breaks
// the tests that quote it.
json::Json refused(const char* error) { return {{"ok", false}, {"error", error}, {"status", 400}}; }

TEST(ControlActions, EveryFieldFallsBackToItsDefault) {
    struct Case {
        const char* body;
        std::function<void(const ActionRequest&)> check;
    };
    // Each row pairs a body with its expectations. A value of the wrong JSON type counts as absent
    // and yields the default instead of an error. Times are read from text only: "12:04" is 12 *
    // 60 + 4 = 724 seconds, while the bare number 724 gives no time.
    const Case cases[] = {
        {R"({})",
         [](const ActionRequest& a) {
             EXPECT_EQ(a.action, "");
             EXPECT_EQ(a.i, std::nullopt);
             // index() turns a missing "i" into -1, which is no row, whereas the optional i keeps
             // absent apart from a real number.
             EXPECT_EQ(a.index(), -1);
             EXPECT_EQ(a.dj, std::nullopt);
             EXPECT_EQ(a.kind, "");
             EXPECT_FALSE(a.reveal);
             EXPECT_EQ(a.artist, "");
             EXPECT_EQ(a.time, std::nullopt);
             EXPECT_EQ(a.by, 0);
             EXPECT_TRUE(a.on);
             EXPECT_EQ(a.n, std::nullopt);
             EXPECT_TRUE(a.display);
         }},
        {R"({"action":"incorrect","i":3})", [](const ActionRequest& a) {
             EXPECT_EQ(a.action, "incorrect");
             EXPECT_EQ(a.i, 3);
         }},
        {R"({"action":7,"i":"3","dj":"2","by":"1","n":1.0})", [](const ActionRequest& a) {
             // Nothing is converted between types: 7 is no action name, "3" is no row, and even
             // 1.0 is refused for n because it is not an integer.
             EXPECT_EQ(a.action, "");
             EXPECT_EQ(a.i, std::nullopt);
             EXPECT_EQ(a.dj, std::nullopt);
             EXPECT_EQ(a.by, 0);
             EXPECT_EQ(a.n, std::nullopt);
         }},
        {R"({"i":-4,"dj":2,"by":-2,"n":1})", [](const ActionRequest& a) {
             // A negative index is passed on unchanged, so the range check is left to whoever uses
             // it.
             EXPECT_EQ(a.index(), -4);
             EXPECT_EQ(a.dj, 2);
             EXPECT_EQ(a.by, -2);
             EXPECT_EQ(a.n, 1);
         }},
        {R"({"kind":"csv","reveal":"yes","on":0,"display":null})", [](const ActionRequest& a) {
             EXPECT_EQ(a.kind, "csv");
             // Neither "yes", 0 nor null is a boolean, so each flag keeps its own default: false
             // for reveal, true for on and display.
             EXPECT_FALSE(a.reveal);
             EXPECT_TRUE(a.on);
             EXPECT_TRUE(a.display);
         }},
        {R"({"reveal":true,"on":false,"display":false})", [](const ActionRequest& a) {
             EXPECT_TRUE(a.reveal);
             EXPECT_FALSE(a.on);
             EXPECT_FALSE(a.display);
         }},
        {R"({"artist":"  Moodymann \t","title":7})", [](const ActionRequest& a) {
             // Spaces and tabs are trimmed at both ends of a name.
             EXPECT_EQ(a.artist, "Moodymann");
             EXPECT_EQ(a.title, "");
         }},
        {R"({"time":"12:04"})", [](const ActionRequest& a) { EXPECT_EQ(a.time, 724.0); }},
        {R"({"time":"soon"})", [](const ActionRequest& a) { EXPECT_EQ(a.time, std::nullopt); }},
        {R"({"time":724})", [](const ActionRequest& a) { EXPECT_EQ(a.time, std::nullopt); }},
        {R"(["action","pause"])", [](const ActionRequest& a) { EXPECT_EQ(a.action, ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        HTTPRequest r;
        r.body = c.body;
        // Reading goes through r.json(), so the row with an array as its body also shows that a
        // body that is not an object reads as an empty request.
        c.check(ActionRequest::read(r.json()));
    }
}

TEST(ControlActions, OverlayDetectionAndSets) {
    Panel p;
    Harness& h = p.h;
    // The overlay actions need a track to hide and bring back.
    h->accept(Track("A", "One"), h.now(), true);
    // The order matters: hiding and showing alternate, so each action has to change the state the
    // one before it left, and none can pass by doing nothing.
    for (const char* name : {"hide", "show_again", "clear", "redisplay"}) {
        EXPECT_EQ(p.answer(QByteArray(R"({"action":")") + name + "\"}"), kOk) << name;
        const bool shown = QString(name) == "show_again" || QString(name) == "redisplay";
        EXPECT_EQ(h->onScreenUntil().has_value(), shown) << name;
    }
    EXPECT_EQ(p.answer(R"({"action":"pause"})"), kOk);
    EXPECT_FALSE(h->listening());
    EXPECT_EQ(p.answer(R"({"action":"test"})"), kOk);

    EXPECT_EQ(p.answer(R"({"action":"end_set"})"), kOk);
    EXPECT_FALSE(h->setActive());
    EXPECT_TRUE(h.logText().contains("Set ended (manual)."));
    EXPECT_EQ(p.answer(R"({"action":"start_set"})"), kOk);
    EXPECT_TRUE(h->setActive());
    // The set is active again after start_set, so the toggle has to end it.
    EXPECT_EQ(p.answer(R"({"action":"set_toggle"})"), kOk);  // through the command table
    EXPECT_FALSE(h->setActive());
}

TEST(ControlActions, RowsOfTheSet) {
    Panel p;
    Harness& h = p.h;
    h->accept(Track("A", "One"), h.now(), true);
    // The second row falls 60 seconds after the first. That gap is the set length the review times
    // further down are measured against.
    h.clock().advance(60);
    h->accept(Track("B", "Two"), h.now(), true);

    EXPECT_EQ(p.answer(R"({"action":"edit","artist":"X","title":"Y"})"), kOk);  // no "i": row -1
    EXPECT_EQ(p.answer(R"({"action":"edit","i":0,"artist":" New ","title":"Name\t"})"), kOk);
    EXPECT_EQ(h->tracks()[0].artist, "New");
    EXPECT_EQ(h->tracks()[0].title, "Name");
    EXPECT_EQ(p.answer(R"({"action":"delete"})"), kOk);
    // The text "0" is not a number, so it falls back to row -1 like the missing index before it.
    // Both answer ok, and the set still has two rows.
    EXPECT_EQ(p.answer(R"({"action":"delete","i":"0"})"), kOk);
    EXPECT_EQ(h->tracks().size(), 2);
    EXPECT_EQ(p.answer(R"({"action":"delete","i":0})"), kOk);
    ASSERT_EQ(h->tracks().size(), 1);
    EXPECT_EQ(h->tracks()[0].title, "Two");

    // "pick" checks its own index: out of range, negative or not a number does nothing.
    Access::setPendingFix(*h, 0);
    // With a fix pending on row 0 and three candidates, valid values of n are 0 to 2. A wrongly
    // accepted index would rename the row, so the unchanged title "Two" shows that nothing was
    // picked.
    Access::setCandidates(*h, {Track("C", "1"), Track("C", "2"), Track("C", "3")});
    for (const char* body : {R"({"action":"pick","n":5})", R"({"action":"pick","n":-1})",
                             R"({"action":"pick","n":"1"})", R"({"action":"pick"})"}) {
        EXPECT_EQ(p.answer(body), kOk) << body;
        EXPECT_EQ(h->tracks()[0].title, "Two") << body;
    }

    // These answer ok even where there is no row, fix or suggestion to act on. The last one does
    // add a row: 0:45 lies inside the 60 second set.
    for (const char* body :
         {R"({"action":"incorrect"})", R"({"action":"incorrect","i":3})", R"({"action":"unflag"})",
          R"({"action":"skip_fix"})", R"({"action":"apply_suggestion"})", R"({"action":"dismiss_suggestion"})",
          R"({"action":"review_edit","i":0})", R"({"action":"review_move","i":0,"by":1})",
          R"({"action":"review_done"})", R"({"action":"review_add","time":"0:45","artist":"A","title":"B"})"}) {
        EXPECT_EQ(p.answer(body), kOk) << body;
    }
    const char* timeText = "Time must look like 12:04 or 1:02:33";
    EXPECT_EQ(p.answer(R"({"action":"review_add","artist":"A","title":"B"})"), refused(timeText));
    EXPECT_EQ(p.answer(R"({"action":"review_add","time":"soon","artist":"A","title":"B"})"), refused(timeText));
    EXPECT_EQ(p.answer(R"({"action":"review_add","time":90,"artist":"A","title":"B"})"), refused(timeText));
    // The time is optional for review_edit, which was accepted without one above, but a time that
    // is given must be readable.
    EXPECT_EQ(p.answer(R"({"action":"review_edit","i":0,"time":"later"})"), refused(timeText));
    // Times that read but are no time of this set (which is 60 seconds long): nothing is added.
    const qsizetype rows = h->tracks().size();
    // 1:01 is 61 seconds, one past the end of the set, and 1:02:33 is 3753. The huge values check
    // that a number far out of range is refused too.
    for (const char* time : {"1e308", "99999999999999999999:00", "-1:00", "-0.5", "1:01", "1:02:33"}) {
        EXPECT_EQ(p.answer(QByteArray(R"({"action":"review_add","artist":"A","title":"B","time":")") + time + "\"}"),
                  refused(timeText))
            << time;
        EXPECT_EQ(h->tracks().size(), rows) << time;
    }
    // The extra parentheses keep the commas inside the braces from being split into separate macro
    // arguments.
    EXPECT_EQ(p.answer(R"({"action":"review_merge"})"), (json::Json{{"ok", true}, {"removed", 0}, {"status", 200}}));

    // never_warn is sent without an index and is expected to file the current track, so this makes
    // sure that "B / Two" is still the current one.
    ASSERT_EQ(h->current(), h->tracks().last());  // the row added at 0:45 lies before it
    EXPECT_EQ(p.answer(R"({"action":"never_warn"})"), kOk);
    EXPECT_TRUE(h->settings().repeatWarning.never.contains("B / Two"));
}

TEST(ControlActions, DJsAndAccounts) {
    Panel p;
    Harness& h = p.h;
    struct Step {
        const char* body;
        int dj;
    };
    // Each step starts from the DJ the one before it left. Without a number the action switches to
    // the other DJ: the missing dj goes from 2 to 1, and the text "1" goes from 1 to 2, where a
    // number 1 would have stayed. The unknown DJ 7 ends on 1.
    const Step steps[] = {{R"({"action":"switch_dj","dj":2})", 2}, {R"({"action":"switch_dj","dj":2})", 2},
                          {R"({"action":"switch_dj"})", 1},        {R"({"action":"switch_dj","dj":"1"})", 2},
                          {R"({"action":"switch_dj","dj":7})", 1}};
    for (const Step& s : steps) {
        EXPECT_EQ(p.answer(s.body), kOk) << s.body;
        EXPECT_EQ(h->activeDJ(), s.dj) << s.body;
    }

    // These are sent as if from the phone and still accepted. Connecting Kick and TIDAL is left
    // out because it depends on the machine and port.
    for (const char* name : {"twitch_connect", "twitch_disconnect", "kick_disconnect", "tidal_disconnect"})
        EXPECT_EQ(p.answer(QByteArray(R"({"action":")") + name + "\"}"), kOk) << name;
    EXPECT_EQ(p.twitch->calls, (std::vector<std::string>{"connect", "disconnect"}));
    EXPECT_EQ(p.kick->calls, std::vector<std::string>{"disconnect"});
    EXPECT_EQ(p.tidal->calls, std::vector<std::string>{"disconnect"});

    EXPECT_EQ(p.answer(R"({"action":"collection_sync"})"), kOk);
    // The action is accepted even without credentials; the reason nothing syncs shows up in the
    // collection status, not in the answer.
    EXPECT_EQ(h->collectionStatus(), "Add your Discogs username and token first.");
}

TEST(ControlActions, SignInStartsOnlyOnThisMachineOnItsPort) {
    Panel p;
    Harness& h = p.h;
    const char* here = "Start the sign-in on the computer that runs Groovra.";
    // The port is already the right one, so the two refusals that follow can only come from the
    // request not being loopback.
    Access::setPort(*h, 8788);
    EXPECT_EQ(p.answer(R"({"action":"kick_connect"})"), refused(here));
    EXPECT_EQ(p.answer(R"({"action":"tidal_connect"})"), refused(here));

    Access::setPort(*h, 8790);
    EXPECT_EQ(p.answer(R"({"action":"kick_connect"})", true),
              refused("Sign-in needs Groovra on port 8788. It is on 8790."));
    // Both refusals, for the wrong machine and for the wrong port, come before the service is
    // asked to connect.
    EXPECT_TRUE(p.kick->calls.empty());

    Access::setPort(*h, 8788);
    EXPECT_EQ(p.answer(R"({"action":"tidal_connect"})", true), refused("Add the TIDAL client ID first."));
    // This time the request got past both checks: the service was called with the local callback
    // address, and its failure became the 400 answer.
    EXPECT_EQ(p.tidal->calls, std::vector<std::string>{"connect http://localhost:8788/auth/tidal"});
    EXPECT_EQ(p.answer(R"({"action":"kick_connect"})", true), refused("Set the relay address first."));
    p.kick->address = "https://kick.example/authorize?state=s";
    EXPECT_EQ(p.answer(R"({"action":"kick_connect"})", true), kOk);
    EXPECT_EQ(p.kick->calls.back(), "connect http://localhost:8788/auth/kick");
    // Only the attempt that yielded an address opened one; the refused ones left the list empty.
    EXPECT_EQ(p.urls, QStringList{"https://kick.example/authorize?state=s"});
}

TEST(ControlActions, FoldersOpenOnlyForThisMachine) {
    Panel p;
    Harness& h = p.h;
    EXPECT_EQ(p.answer(R"({"action":"open_folder"})", true), kOk);  // no set yet
    h->startSet(std::nullopt, "manual");
    EXPECT_EQ(p.answer(R"({"action":"open_folder"})"), kOk);
    // Covers both requests so far: the local one without a set and the phone's with one. Each
    // answers ok and opens nothing.
    EXPECT_TRUE(p.folders.isEmpty());
    EXPECT_EQ(p.answer(R"({"action":"open_folder"})", true), kOk);
    EXPECT_EQ(p.folders, QStringList{*h->setFolder()});

    // An export that fails answers its own result, with status 200, and opens nothing.
    p.folders.clear();
    const HTTPResponse r = p.post(R"({"action":"export","kind":"csv","reveal":true})", true);
    EXPECT_EQ(r.status, 200);
    const json::Json j = json::parse(r.body).value_or(json::Json());
    EXPECT_EQ(j["ok"], false);
    EXPECT_TRUE(p.folders.isEmpty());
}

TEST(ControlActions, UnknownNamesAreRefused) {
    Panel p;
    for (const char* body : {R"({})", R"({"action":""})", R"({"action":"Pause"})", R"({"action":"nonsense"})",
                             R"({"action":["pause"]})"}) {
        EXPECT_EQ(p.answer(body), refused("Unknown action")) << body;
    }
    // Still listening, so neither "Pause" with a capital nor "pause" wrapped in an array was taken
    // for the real action.
    EXPECT_TRUE(p.h->listening());
    EXPECT_EQ(p.answer(R"({"action":"qr_hide"})"), kOk);  // an alias of the command table
    EXPECT_FALSE(p.h->qrVisible());
    EXPECT_EQ(p.answer(R"({"action":"support"})"), kOk);
}

}  // namespace
}  // namespace groovra
