/*
 * Checks how a Station is wired to its chat accounts, playlist services, live page, MIDI input and
 * record collection. The Harness builds the Station, and a callback may swap in recording or fake
 * services before the Station takes them over. A test then changes settings or delivers an event
 * and reads the effect from a recorder, a WebSocket listener, the settings file or the Station's
 * own state. Anything held by reference in that callback has to be declared before the Harness,
 * because the Station keeps using it until it is destroyed. Where a test needs the wiring itself,
 * it starts the Station first and looks or replaces closures afterwards.
 */
#include "station_harness.h"

#include "chat/twitch_account.h"
#include "streaming/spotify_service.h"
#include "streaming/tidal_account.h"
#include "streaming/youtube_service.h"
#include "fake_transport.h"
#include "launch.h"
#include "net/oauth_token.h"
#include "recording_chat.h"
#include "recording_streaming.h"

#include <QSslSocket>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using Access = StationTestAccess;
using test::CountingChat;
using test::Harness;
using test::Listener;
using test::RecordingKick;
using test::RecordingTwitch;

// The settings of `prepare` on a free port: the integrations are wired when the Station
// starts, and it starts its server.
std::function<void(AppSettings&)> onFreePort(std::function<void(AppSettings&)> prepare = {}) {
    // The lambda keeps its own copy of prepare, because it is called after this function has
    // returned and its parameter is gone.
    return [prepare](AppSettings& s) {
        test::freePort(s);
        // Calling an empty std::function throws, so the default argument has to be tested for. It
        // runs after freePort, so a test can still overwrite what that set.
        if (prepare) prepare(s);
    };
}

// The recording accounts and chat engine in place of the real ones, started.
struct Recorded {
    // Each raw pointer is taken before its unique_ptr is moved away. The Station side then owns
    // the recorder and the pointer here only watches it, so it must not be used once the services
    // are destroyed.
    explicit Recorded(const std::function<void(AppSettings&)>& prepare = {})
        : h(onFreePort(prepare), [this](StationServices& s) {
              auto c = std::make_unique<CountingChat>();
              chat = c.get();
              s.chat = std::move(c);
              auto t = std::make_unique<RecordingTwitch>();
              twitch = t.get();
              s.twitch = std::move(t);
              auto k = std::make_unique<RecordingKick>();
              kick = k.get();
              s.kick = std::move(k);
          }) {
        h->start();
    }
    // These three have to stay declared before h. The callback fills them while h is being
    // constructed, and members are initialised in order of declaration: placed after h, their
    // nullptr initialisers would run later and wipe the pointers again.
    CountingChat* chat = nullptr;
    RecordingTwitch* twitch = nullptr;
    RecordingKick* kick = nullptr;
    Harness h;
};

// Both hooks append to one vector during a single emit, so the vector shows the order in which the
// bus reaches its subscribers.
TEST(Integrations, AccountsAreAddedAndTheChatSubscriberRunsBeforeTheLivePage) {
    Recorded r;
    Harness& h = r.h;
    // Addresses are compared, so the very objects handed over must have been added, Twitch before
    // Kick and neither of them twice.
    EXPECT_EQ(r.chat->added, (std::vector<ChatService*>{r.twitch, r.kick}));

    // A ready live page reads its clock when an event first marks it.
    LiveSettings ready;
    ready.enabled = true;
    ready.handle = "owl";
    ready.relayURL = "https://relay.example";
    // Set on the live service directly instead of through the app settings, so no settings change
    // is applied and the event emitted below is the one being observed.
    h->services().live->settings = ready;
    std::vector<std::string> order;
    r.chat->onHandle = [&] { order.push_back("chat"); };
    // Replaces the closure on a Station that the Recorded constructor has already started; set
    // before the start, it could be overwritten by the wiring. It still returns the harness's
    // time.
    h->services().live->now = [&] {
        order.push_back("live");
        return h.now();
    };
    h->bus().emit(StationEvent::trackCleared());
    // Exact equality also demands that the live page reads its clock just once for this event.
    EXPECT_EQ(order, (std::vector<std::string>{"chat", "live"}));
    // Stops the test on a wrong count, since the next line indexes the vector.
    ASSERT_EQ(r.chat->handled.size(), 1u);
    EXPECT_EQ(r.chat->handled[0].kind(), StationEvent::Kind::trackCleared);
}

// The second round is the point of the test: an account that could be started once but not again
// after a stop would pass the first round.
TEST(Integrations, ChatOffAndOnStopsAndRestartsBothAccountsEveryTime) {
    Recorded r;
    Harness& h = r.h;
    const std::vector<std::string> off{"stop"};
    EXPECT_EQ(r.twitch->lifecycle, off);  // the start-up application, chat off
    EXPECT_EQ(r.kick->lifecycle, off);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Emptied so that the lists compared at the end of the round hold this round's calls and
        // nothing from the start-up or the round before.
        r.twitch->lifecycle.clear();
        r.kick->lifecycle.clear();
        h.change([](AppSettings& s) { s.chat.enabled = true; });
        EXPECT_TRUE(r.twitch->running());
        EXPECT_TRUE(r.kick->running());
        h.change([](AppSettings& s) { s.chat.enabled = false; });
        EXPECT_FALSE(r.twitch->running());
        EXPECT_FALSE(r.kick->running());
        // The whole list is compared, so a doubled start or stop fails as well as a missing one.
        EXPECT_EQ(r.twitch->lifecycle, (std::vector<std::string>{"start", "stop"}));
        EXPECT_EQ(r.kick->lifecycle, (std::vector<std::string>{"start", "stop"}));
    }
}

// One opening of the chat socket of a real Twitch account.
struct Opening {
    // Stays empty until the socket is closed, which keeps "never closed" apart from any real code.
    std::optional<int> closeCode;
};
// Shares ownership of its Opening with the test, so the close code can still be read after the
// account has destroyed the socket.
class RecordedSocket final : public TwitchSocket {
public:
    explicit RecordedSocket(std::shared_ptr<Opening> o) : opening(std::move(o)) {}
    void close(int code) override { opening->closeCode = code; }
    std::shared_ptr<Opening> opening;
};

// The endpoints table with the test authority of the network tests, read through the seam.
ServiceEndpoints endpointsTrustingTheTestAuthority() {
    // The environment belongs to the whole process, so the old values are kept and put back for
    // the tests that run later.
    const QByteArray home = qgetenv("GROOVRA_HOME");
    const QByteArray ca = qgetenv("GROOVRA_TEST_CA_FILE");
    // An empty folder of its own for the time the table is read. It is deleted when the function
    // returns, after the variables have been restored.
    QTemporaryDir dir;
    qputenv("GROOVRA_HOME", dir.path().toUtf8());
    qputenv("GROOVRA_TEST_CA_FILE", test::dataPath("core/net/fixtures/ca.pem").toUtf8());
    // Has to stand between setting and restoring the variables, because it takes its values from
    // the environment.
    const ServiceEndpoints table = ServiceEndpoints::fromEnvironment();
    // qgetenv returns an empty array for an unset variable and for one set to nothing, so both end
    // up unset here.
    for (const auto& [name, value] : {std::pair{"GROOVRA_HOME", home}, std::pair{"GROOVRA_TEST_CA_FILE", ca}})
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    return table;
}

// Uses a real TwitchAccount with a token already stored and a socket factory that only records.
// Each switch to chat on must ask the factory for a new socket, and each switch to off must close
// it.
TEST(Integrations, ASignedInTwitchAccountReopensItsSocketWhenChatComesBack) {
    // Declared before h so that they outlive the Station: the socket factory below holds
    // references to both.
    std::vector<std::shared_ptr<Opening>> openings;
    std::vector<QSslConfiguration> tls;
    const ServiceEndpoints endpoints = endpointsTrustingTheTestAuthority();
    // Makes sure the table really carries more than the default certificates. Without this, the
    // comparison at the end could pass although the test authority had never been added.
    ASSERT_GT(endpoints.tlsConfiguration().caCertificates().size(),
              QSslConfiguration::defaultConfiguration().caCertificates().size());
    ManualScheduler* scheduler = nullptr;
    Harness h(onFreePort(), [&](StationServices& s) {
        // The cast is unchecked and relies on the harness supplying a ManualScheduler; the token's
        // expiry and the context's clock are both taken from it.
        scheduler = static_cast<ManualScheduler*>(s.scheduler);
        auto secrets = std::make_shared<MemorySecrets>();
        OAuthToken token;
        token.access = "access-0";
        token.refresh = "refresh-0";
        // Ten hours ahead on the manual clock, which this test never advances, so the token cannot
        // expire during it.
        token.expires = scheduler->clock().now() + 36000;
        token.userID = "42";
        token.login = "dj";
        // Must be stored before the account is built from the same secrets: this is what makes it
        // count as signed in without going through a sign-in.
        token.save(*secrets, "twitch");
        ServiceContext context(secrets);
        context.scheduler = scheduler;
        context.clock = &scheduler->clock();
        context.transport = *s.transport;
        // The address is only a placeholder for the account to work with. The factory below
        // ignores the URL it gets, so no connection is made.
        context.endpoints = endpoints.withTestEntries({{"twitch-eventsub", "ws://127.0.0.1:9"}});
        // Called once per opening. It notes the TLS configuration it was given and keeps a handle
        // to the same Opening the socket will write to.
        s.twitch = std::make_unique<TwitchAccount>(context, [&](const QUrl&, const QSslConfiguration& given) {
            tls.push_back(given);
            openings.push_back(std::make_shared<Opening>());
            return std::make_unique<RecordedSocket>(openings.back());
        });
    });
    h->start();
    ASSERT_TRUE(h->services().twitch->signedIn());
    for (int round = 1; round <= 2; ++round) {
        h.change([](AppSettings& s) { s.chat.enabled = true; });
        // One opening after the first round and two after the second, so neither a missing nor an
        // extra socket passes. It also guards back() below.
        ASSERT_EQ(openings.size(), size_t(round));
        h.change([](AppSettings& s) { s.chat.enabled = false; });
        // 1001 is the WebSocket close code for an endpoint that is going away.
        EXPECT_EQ(openings.back()->closeCode, 1001);
    }
    // Every opening trusts what the endpoints table trusts, and verifies the peer.
    for (const QSslConfiguration& given : tls) {
        EXPECT_EQ(given, endpoints.tlsConfiguration());
        // Checked separately, because the equality above would also hold if both configurations
        // had verification switched off.
        EXPECT_NE(given.peerVerifyMode(), QSslSocket::VerifyNone);
    }
}

// A Station with its server running, an overlay and a control page connected, and
// Spotify and YouTube that count as set up once they have a client id.
struct Connected {
    // Only the server is started, not the whole Station. Both connections are then emptied of what
    // arrives on connecting, so that a test counts from zero.
    Connected()
        : h(onFreePort(), [](StationServices& s) {
              s.spotify = std::make_unique<test::RecordingAppSignIn>("spotify", "Spotify");
              s.youtube = std::make_unique<test::RecordingAppSignIn>("ytplaylist", "YouTube");
          }) {
        h->startServer();
        overlay = std::make_unique<Listener>(h->port(), "/");
        // The key in the address is what sets the control page apart from the overlay.
        control = std::make_unique<Listener>(h->port(), "/?k=k3yk3yk3yk3y");
        control->ofType("state");  // the greeting
        // Waits 100 ms for what the overlay is sent on connecting; a late arrival would otherwise
        // be counted as an effect of the change under test.
        overlay->poll(100);
        overlay->messages.clear();
        control->messages.clear();
    }
    // Polls for 150 ms before counting, since an expected zero can only be confirmed by waiting.
    // Messages stay in the list, so a later call for another type still sees them.
    int count(Listener& l, const std::string& type) {
        l.poll(150);
        int n = 0;
        // value() supplies an empty type for an object that has none, where indexing could fail.
        // The comparison adds 0 or 1.
        for (const auto& m : l.messages) n += m.value("type", "") == type;
        return n;
    }
    // Declared before the listeners, so they are destroyed, and their connections with them, while
    // the server still exists.
    Harness h;
    std::unique_ptr<Listener> overlay;
    std::unique_ptr<Listener> control;
};

// Each row edits one setting and states what may be sent: a live setting goes to every client as a
// config, while a client id concerns only the control page and goes out as a state.
TEST(Integrations, LiveAndPlaylistAppChangesSendWhatTheyMust) {
    struct Case {
        const char* name;
        std::function<void(AppSettings&)> edit;
        int configs;  // to every WebSocket client
        int states;   // to the control page
        // The default fits the rows that set no client id: Apple and TIDAL are listed without one.
        std::vector<std::string> kinds = {"apple", "tidal"};  // the playlist kinds it shows
    };
    const Case cases[] = {
        {"nothing of theirs", [](AppSettings& s) { s.matchIntervalSeconds = 30; }, 0, 0},
        {"live handle", [](AppSettings& s) { s.live.handle = "owl"; }, 1, 0},
        {"live QR size", [](AppSettings& s) { s.live.qrSize = 8; }, 1, 0},
        {"Spotify client id", [](AppSettings& s) { s.playlistApps.spotifyClientID = "abc"; }, 0, 1,
         {"spotify", "apple", "tidal"}},
        {"Google client id", [](AppSettings& s) { s.playlistApps.googleClientID = "xyz"; }, 0, 1,
         {"apple", "tidal", "ytplaylist"}},
    };
    for (const Case& c : cases) {
        // A new Station and new connections for every row, so neither an earlier edit nor an
        // earlier message can add to the counts.
        Connected w;
        w.h.change(c.edit);
        EXPECT_EQ(w.count(*w.overlay, "config"), c.configs) << c.name;
        EXPECT_EQ(w.count(*w.control, "config"), c.configs) << c.name;
        EXPECT_EQ(w.count(*w.control, "state"), c.states) << c.name;
        // The order is compared too: with its client id set, Spotify comes first in the list,
        // whereas YouTube comes last.
        EXPECT_EQ(w.h->stateJSON()["playlist_kinds"], json::Json(c.kinds)) << c.name;
    }
}

// The rows describe one rule. Flagged tracks are left out, then the track before the newest one
// with the current key is taken. If there is no such track, it is the next to last of those left.
// With a, b and a flagged c as current, c is gone from the list and cannot be found, so the next
// to last of a and b gives a.
TEST(Integrations, ThePreviousTrackForChat) {
    struct Row {
        const char* key;
        bool flagged = false;
    };
    // An empty current means that nothing is playing; an empty previous means that chat must get
    // no track at all.
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::optional<const char*> current;
        std::optional<const char*> previous;
    };
    const Case cases[] = {
        {"no current track", {{"a"}, {"b"}, {"c"}}, std::nullopt, "b"},
        {"current is the newest", {{"a"}, {"b"}, {"c"}}, "c", "b"},
        {"current in the middle", {{"a"}, {"b"}, {"c"}}, "b", "a"},
        {"current is the first", {{"a"}, {"b"}, {"c"}}, "a", "b"},
        {"current not in the set", {{"a"}, {"b"}, {"c"}}, "x", "b"},
        {"the newest match counts", {{"a"}, {"b"}, {"a"}}, "a", "b"},
        {"flagged rows are skipped", {{"a"}, {"b", true}, {"c"}}, "c", "a"},
        {"flagged current row", {{"a"}, {"b"}, {"c", true}}, "c", "a"},
        {"one export track", {{"a"}, {"b", true}}, "a", std::nullopt},
        {"empty set", {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        Harness h(onFreePort());
        h->start();
        h->startSet(h.now(), "manual");
        // Raised by 60 before each use, so the rows are placed 120, 180, 240 seconds after the
        // start and their order is unambiguous.
        double at = 60;
        for (const Row& row : c.rows) {
            Track t(QStringLiteral("Artist ") + QString::fromUtf8(row.key), QStringLiteral("Title"));
            // The key is set by hand so that rows can share one, as in a, b, a, where the newer a
            // has to be the match.
            t.key = row.key;
            t.flagged = row.flagged;
            h->setlog().add(t, h.now() + (at += 60));
        }
        if (c.current) {
            // Artist and title differ from every row on purpose, so that only the key can link the
            // current track to the set.
            Track t("Now", "Playing");
            t.key = *c.current;
            // Makes the track current without going through accept(), so the set keeps exactly the
            // rows of the case, even when the current key is in none of them.
            Access::setCurrent(*h, t);
        }
        const std::optional<Track> got = h->services().chat->previous();
        // An ASSERT, because the lines below read both optionals and may do so only when the two
        // agree.
        ASSERT_EQ(got.has_value(), c.previous.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->key, *c.previous) << c.name;
        }
    }
}

TEST(Integrations, ALearnedMidiTriggerIsSavedAndLogged) {
    Harness h(onFreePort([](AppSettings& s) {
        s.midi.enabled = true;
        s.midi.port = "Pad";
    }), [](StationServices& s) {
        // The backend needs a source named like the configured port before the Station starts, so
        // that there is something to open under "Pad".
        std::static_pointer_cast<FakeMidiBackend>(s.midiBackend)->setSources({{"Pad", "20:0"}});
    });
    h->start();
    // The list that ports() returns is not used. The call and the event drain after it let
    // outstanding MIDI work reach the Station before the test goes on.
    const auto settle = [&] {
        h->midi().ports();
        test::drainEvents();
    };
    settle();
    // Learning has to be armed before the message arrives, as it is the next trigger that gets
    // bound to "clear".
    h->midi().learn("clear");
    // A MIDI note-on: 0x90 carries channel 1 in its low four bits as 0, 36 is the note and 100 the
    // velocity. The velocity is no part of the trigger, which becomes note, channel 1, 36.
    ASSERT_TRUE(h.midiBackend->deliver({0x90, 36, 100}));
    settle();
    const MidiTrigger note{"note", 1, 36};
    // Stops here if nothing was learned, since at() below throws for a missing key.
    ASSERT_TRUE(h->settings().midi.maps.count("Pad"));
    EXPECT_EQ(h->settings().midi.maps.at("Pad").at("clear"), note);
    // A second store on the same folder and secrets, so the trigger must come from the disk and
    // not from the Station's memory.
    SettingsStore reread(h.locations);
    reread.setSecrets(h.secrets);
    EXPECT_EQ(reread.load().midi.maps["Pad"]["clear"], note);
    EXPECT_TRUE(h.logText().contains("MIDI: " + note.label() + " now fires clear")) << h.logText().toStdString();
}

// The collection holds a wanted release in both rounds, so an empty answer with the feature off
// cannot come from an empty collection.
TEST(Integrations, ACollectionSearchWithTheFeatureOffIsEmptyAndReadsNothing) {
    for (const bool on : {false, true}) {
        Harness h([&](AppSettings& s) { s.collection.enabled = on; });
        Release owned;
        owned.id = 7;
        h.collection->owned = {owned};
        h.collection->wanted = {7};
        const json::Json found = h->collectionSearch("owl");
        // The counter tells a search that was never made from one that was made and found nothing.
        EXPECT_EQ(h.collection->searches, on ? 1 : 0);
        if (!on) {
            EXPECT_EQ(found, json::Json::array());
        } else {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0]["id"], 7);
            // True because the release's id, 7, is also in the wanted list.
            EXPECT_EQ(found[0]["wanted"], true);
        }
    }
}

// Services may hold their closures longer than the Station lives. Copies are taken from a started
// Station and called after its destruction: each must then return a neutral value or do nothing.
TEST(Integrations, EveryClosureIsHarmlessOnceTheStationIsGone) {
    Harness h(onFreePort([](AppSettings& s) {
        s.look.line1 = "Show";
        s.look.line2 = "DJ";
    }));
    h->start();
    StationServices& s = h->services();
    const ChatEngine& e = *s.chat;
    // Copied by value, because the engine and its members go away with the Station.
    const auto now = e.now;
    const auto current = e.current;
    const auto previous = e.previous;
    const auto show = e.show;
    const auto dj = e.djName;
    const auto liveURL = e.liveURL;
    const auto online = e.online;
    EXPECT_EQ(show(), "Show");  // the copies do reach the Station while it lives
    EXPECT_EQ(dj(), "DJ");
    const std::vector<LogFn> logs{e.log, s.twitch->log, s.kick->log, s.tidal->log, s.spotify->log, s.youtube->log,
                                  s.live->log};
    // These return nothing, so they can be collected in one list and called in a loop later.
    const std::vector<std::function<void()>> changes{s.twitch->onChange, s.kick->onChange, s.tidal->onChange,
                                                     s.spotify->onChange, s.youtube->onChange,
                                                     h->midi().onPortsChanged};
    const auto liveNow = s.live->now;
    const auto liveOnline = s.live->online;
    const auto snapshot = s.live->snapshot;
    const auto status = s.live->onStatus;
    const auto action = h->midi().onAction;
    const auto learned = h->midi().onLearned;

    // Shut down first and destroyed second. From here on s and e refer to destroyed objects, so
    // only the copies above may be used.
    h->shutdown();
    h.station.reset();

    // The clocks must still give a usable time, and online() must still say yes. The others fall
    // back to empty values.
    EXPECT_GT(now().secs, 0);
    EXPECT_FALSE(current());
    EXPECT_FALSE(previous());
    EXPECT_EQ(show(), "");
    EXPECT_EQ(dj(), "");
    EXPECT_EQ(liveURL(), "");
    EXPECT_TRUE(online());
    // There is no result to compare for the calls from here on: the check is that they return
    // without touching the destroyed Station.
    for (const LogFn& log : logs) log("late line");
    for (const auto& change : changes) change();
    EXPECT_GT(liveNow().secs, 0);
    EXPECT_TRUE(liveOnline());
    EXPECT_EQ(snapshot(), json::Json::object());
    status("late status");
    action("clear");
    learned("clear", MidiTrigger{"note", 1, 36});
    // Runs whatever the calls above may have posted, so that a delayed access would also happen
    // within this test.
    test::drainEvents();
}

// A sign-in callback to http://localhost:8788 may arrive over IPv6 loopback: it is answered.
TEST(Integrations, ACallbackOverIPv6LoopbackIsAnswered) {
    // The port is fixed because the request's Host line names it.
    Harness h([](AppSettings& s) { s.port = 8788; });
    h->startServer();
    // Stops early if the server could not listen, for example because another process holds the
    // port.
    ASSERT_NE(h->port(), 0);
    // Without a code the page reports a cancelled sign-in. With a code but no sign-in under way,
    // the state belongs to nothing and the page reports a failure. Both are ordinary pages with
    // status 200.
    for (const auto& [query, message] : std::vector<std::pair<QByteArray, QByteArray>>{
             {"", "Sign-in was cancelled."},
             {"?code=c0de&state=st4te", "Kick sign-in didn't finish. Try again from Groovra."}}) {
        test::RawClient client(h->port(), QHostAddress(QHostAddress::LocalHostIPv6));
        ASSERT_TRUE(client.connected());
        // The empty line at the end closes the headers; without it the server would go on waiting
        // for more.
        client.send("GET /auth/kick" + query + " HTTP/1.1\r\nHost: localhost:8788\r\n\r\n");
        EXPECT_TRUE(client.waitForText(message)) << client.received.toStdString();
        EXPECT_TRUE(client.received.startsWith("HTTP/1.1 200")) << client.received.toStdString();
    }
}

// --- Sign-ins that survive a restart ------------------------------------------------------

// The outside services as far as the sign-ins below need them, answered in the process.
struct SignInServices {
    // Answers by method and path alone and ignores the host, which lets one handler stand for all
    // five services.
    SignInServices() {
        http.handler = [](const Net::Request& r) {
            const QString route = r.method + u' ' + r.url.path();
            const auto answer = [](int status, const json::Json& body) {
                return Net::Response(status, json::dumpCompact(body));
            };
            // With an interval of 1 second, the one-second steps of runUntilSignedIn are enough to
            // reach the next poll.
            if (route == "POST /oauth2/device")
                return answer(200, {{"device_code", "device-1"},
                                    {"user_code", "ABCD-1234"},
                                    {"verification_uri", "https://www.twitch.tv/activate"},
                                    {"interval", 1},
                                    {"expires_in", 600}});
            // The token routes of Twitch and Kick must stay above the general "/token" test
            // further down. That one matches them too and would answer with the app tokens.
            if (route == "POST /oauth2/token")
                return answer(200, {{"access_token", "twitch-access"},
                                    {"refresh_token", "twitch-refresh"},
                                    {"expires_in", 14400},
                                    {"token_type", "bearer"}});
            if (route == "GET /helix/users") return answer(200, {{"data", {{{"id", "42"}, {"login", "dj"}}}}});
            if (route == "POST /api/kick/token")
                return answer(200, {{"access_token", "kick-access"}, {"refresh_token", "kick-refresh"}, {"expires_in", 7200}});
            if (route == "GET /public/v1/channels")
                return answer(200, {{"data", json::Json::array({{{"broadcaster_user_id", 42}, {"slug", "fakeslug"}}})}});
            // TIDAL's, Spotify's and Google's code exchanges, then each one's account.
            if (r.method == "POST" && r.url.path().endsWith("/token"))
                return answer(200, {{"access_token", "app-access"}, {"refresh_token", "app-refresh"}, {"expires_in", 3600}});
            if (route == "GET /v2/users/me")
                return answer(200, {{"data", {{"id", "7"}, {"attributes", {{"username", "dj"}, {"country", "DE"}}}}}});
            if (route == "GET /v1/me") return answer(200, {{"id", "dj"}});
            if (route == "GET /youtube/v3/channels")
                return answer(200, {{"items", json::Json::array({{{"id", "UC1"}, {"snippet", {{"title", "dj"}}}}})}});
            // Anything else is refused, so a sign-in that needs a further route fails here and
            // does not reach the network.
            return Net::Response::failed(Net::Failure::refused);
        };
    }
    // The Station's services over these answers, with made-up client ids.
    std::function<void(StationServices&)> wire() {
        // Captures this, so the SignInServices object has to outlive every Harness it is wired
        // into.
        return [this](StationServices& s) {
            s.transport = http.transport();
            // Builds on the table that the harness already supplies and adds the client ids for
            // Twitch, Kick and TIDAL. Spotify's and Google's come from the settings instead.
            s.endpoints = s.endpoints->withTestClientIDs(
                {{ServiceEndpoints::twitchApp, "fakeclientid"},
                 {ServiceEndpoints::kickApp, "fakekickid"},
                 {ServiceEndpoints::tidalApp, "faketidalid"}});
        };
    }
    test::FakeTransport http;
};

// One account signed in through its own steps, and how the Station shows it signed in.
// A streaming service that signs in adds its row here.
struct SignIn {
    // Used only to label failures.
    const char* service;
    std::function<void(Harness&)> signIn;
    std::function<bool(Station&)> signedIn;
};

// Advances up to 20 seconds, one at a time, and stops as soon as the row is signed in. It gives up
// silently, so the caller has to check the result.
void runUntilSignedIn(Harness& h, const SignIn& row) {
    for (int i = 0; i < 20 && !row.signedIn(*h); ++i) {
        h.scheduler.advance(1);
        test::drainEvents();
    }
}

// The browser's part of a sign-in: the address asked for, then the callback with its state.
template <class Service>
void browserSignIn(Service& service, const QString& redirect) {
    // The ASSERTs in this helper leave only the helper itself. The test goes on and stops at its
    // own signed-in check.
    const auto url = service.connect(redirect);
    ASSERT_TRUE(url) << service.statusText().toStdString();
    // Taken from the address that connect() just made, so finish() receives the state of this very
    // sign-in.
    const QString state = QUrlQuery(QUrl(*url)).queryItemValue("state");
    // The same redirect is given to both steps, as OAuth requires the code exchange to repeat the
    // one used in the request.
    auto done = test::launch(service.finish("c0de", state, redirect));
    ASSERT_TRUE(test::runUntil([&] { return done->done; }));
    // A finish that ended without a value counts as a failed sign-in.
    EXPECT_TRUE(done->value.value_or(false));
}

const std::vector<SignIn>& signIns() {
    // Twitch is the odd one out: its device sign-in has no callback, so it takes no redirect and
    // completes through polling while the scheduler advances. The other four are done when
    // browserSignIn returns.
    static const std::vector<SignIn> rows = {
        {"twitch", [](Harness& h) { (void)h->services().twitch->connect({}); },
         [](Station& s) { return s.services().twitch->stateJSON()["signed_in"] == true; }},
        {"kick", [](Harness& h) { browserSignIn(*h->services().kick, "http://localhost:8788/auth/kick"); },
         [](Station& s) { return s.services().kick->stateJSON()["signed_in"] == true; }},
        {"tidal", [](Harness& h) { browserSignIn(*h->services().tidal, "http://localhost:8788/auth/tidal"); },
         [](Station& s) { return s.services().tidal->connected(); }},
        {"spotify", [](Harness& h) { browserSignIn(*h->services().spotify, "http://127.0.0.1:8788/auth/spotify"); },
         [](Station& s) { return s.services().spotify->connected(); }},
        {"youtube",
         [](Harness& h) {
             // Stored before connect(), since this service needs a client secret as well as its
             // client id.
             h->accounts().setClientSecret("youtube", "google-secret");
             browserSignIn(*h->services().youtube, "http://127.0.0.1:8788/auth/youtube");
         },
         [](Station& s) { return s.services().youtube->connected(); }},
    };
    return rows;
}

// Every row gets its own services and Harness, signs in, restarts and must be signed in again
// without repeating any step.
TEST(Integrations, SignedInAccountsAreStillSignedInAfterARestart) {
    for (const SignIn& row : signIns()) {
        SCOPED_TRACE(row.service);
        SignInServices services;
        Harness h(onFreePort([](AppSettings& s) {
                      s.live.relayURL = "https://relay.example";
                      s.playlistApps.spotifyClientID = "spotify-app";
                      s.playlistApps.googleClientID = "google-app";
                  }),
                  services.wire());
        h->start();
        // Rules out a check that is true from the beginning, which would make the rest of the
        // round meaningless.
        EXPECT_FALSE(row.signedIn(*h));
        row.signIn(h);
        runUntilSignedIn(h, row);
        ASSERT_TRUE(row.signedIn(*h));

        // The services are built anew on a restart, so the answers and client ids have to be wired
        // in again.
        h.restart(services.wire());
        h->start();
        EXPECT_TRUE(row.signedIn(*h));
        // The token lives in the secret store, never in the settings file.
        SettingsStore reread(h.locations);
        QFile settings(reread.file());
        // An unreadable file would give an empty text and pass every check below, so it ends the
        // test here.
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        const QByteArray text = settings.readAll();
        // The full list is searched in every round, whichever account signed in.
        for (const char* token : {"twitch-access", "kick-access", "app-access", "google-secret"})
            EXPECT_FALSE(text.contains(token)) << token;
    }
}

// Unit tests run the program's own chat and streaming services: signed out, they match the
// stand-ins the state message was recorded with.
TEST(Integrations, TheDefaultsAreTheRealServices) {
    // No callback is passed, so the services are the ones the harness and the Station provide by
    // themselves.
    Harness h(onFreePort([](AppSettings& s) { s.chat.enabled = true; }));
    h->start();
    EXPECT_NE(dynamic_cast<TwitchAccount*>(h->services().twitch.get()), nullptr);
    EXPECT_NE(dynamic_cast<TidalAccount*>(h->services().tidal.get()), nullptr);
    EXPECT_NE(dynamic_cast<SpotifyService*>(h->services().spotify.get()), nullptr);
    EXPECT_NE(dynamic_cast<YouTubeService*>(h->services().youtube.get()), nullptr);
    EXPECT_EQ(h->services().twitch->stateJSON()["status"], "Not connected.");
    // With chat enabled, Kick runs even though nobody is signed in.
    EXPECT_TRUE(h->services().kick->running());
}

}  // namespace
}  // namespace groovra
