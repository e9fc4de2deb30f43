/*
 * Destroys an account or streaming service while one of its coroutine calls is waiting, then lets
 * the answers arrive and checks that the call still ends. Each entry of the table names an account
 * and a function that starts a call and leaves it at a chosen await. The test loop makes the
 * account, starts the call, drops the account, and then answers the held requests and moves the
 * clock in turns. For reports, PlaylistsOver provides a Playlists that outlives the service it was
 * given.
 */
#include "every_account.h"
#include "scripted_streaming.h"
#include "model/set_log.h"
#include "streaming/playlists.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace groovra;

namespace {

// A call under way: whether it has ended.
using Running = std::function<bool()>;

// The closure shares ownership of the outcome, so it can still be asked after the account that ran
// the call is gone.
template <typename T>
Running running(std::shared_ptr<test::Outcome<T>> out) {
    return [out] { return out->done; };
}

// Both answers are merged into one body, so the same JSON serves the token request and the owner
// look-up, whichever is waiting.
json::Json signInAnswer() {
    json::Json j = test::HeldAccounts::tokenAnswer();
    j.update(test::HeldAccounts::ownerAnswer());
    return j;
}

QStringList manyIDs() {
    QStringList ids;
    for (int i = 0; i < 120; ++i) ids << QString::number(i);
    return ids;
}

struct Call {
    const char* name;
    // Has to equal a name in everyAccount(), and the type that `start` casts to has to belong to
    // that account.
    const char* account;
    bool signedIn;  // a token is stored before the account is made
    // Starts the call and brings it to the await the account goes away in.
    std::function<Running(Account&, test::HeldAccounts&)> start;
    json::Json answer;  // every answer after that
};

Running atTokenRequest(Account& a, test::HeldAccounts& f) {
    // The inner pointer is passed by reference and may be filled only later, so the slot itself is
    // shared with the returned closure to outlive this function. While it is empty no finishing
    // step has begun, and the call counts as ended.
    auto finishing = std::make_shared<std::shared_ptr<test::Outcome<bool>>>();
    test::holdTokenRequest(a, f, *finishing);
    return [finishing] { return !*finishing || (*finishing)->done; };
}

Running atOwnerLookUp(Account& a, test::HeldAccounts& f) {
    Running r = atTokenRequest(a, f);
    // The newest held request is the token request. Answering it with 200 lets the sign-in go on
    // to the owner look-up, where it waits again.
    f.held.answer(f.held.calls.size() - 1, 200, signInAnswer());
    return r;
}

template <class S>
S& as(Account& a) {
    // A cast to a reference throws std::bad_cast when the account is of another type, so a wrong
    // pairing in the table shows up at once.
    return dynamic_cast<S&>(a);
}

// The Playlists the Station holds, over one service and a set of one track.
struct PlaylistsOver {
    // The order matters: the folder comes before the log kept in it, and `playlists` comes last
    // because its context reaches back to `settings` and `setlog`. Destruction runs the other way
    // round, so nothing it refers to goes before it.
    QTemporaryDir dir;
    AppSettings settings;
    SetLog setlog;
    Playlists playlists;

    PlaylistsOver(StreamingService& service, const Clock& clock)
        : setlog(dir.path(), clock), playlists(context(), {&service}, [] { return QStringLiteral("Set"); }) {
        setlog.start(clock.now(), QStringLiteral("manual"));
        setlog.insertAll({{Track(QStringLiteral("A"), QStringLiteral("B")), 10.0}});
    }
    ControllerContext context() {
        // The closures hold `this` and return references to the members, so the object must not be
        // copied or moved once built. Its users keep it behind a shared_ptr or as a local.
        ControllerContext c;
        c.settings = [this]() -> const AppSettings& { return settings; };
        c.setlog = [this]() -> const SetLog& { return setlog; };
        c.log = [](const QString&) {};
        return c;
    }
};

// A playlist report on the account; the Playlists stays while the account goes.
template <class S>
Running playlistReport(Account& a, test::HeldAccounts& f) {
    auto over = std::make_shared<PlaylistsOver>(as<S>(a), f.scheduler.clock());
    auto out = test::launch(over->playlists.report(as<S>(a).kind()));
    // `over` is captured only to stay alive: without it the Playlists would be destroyed on
    // return, in the middle of its own report.
    return [over, out] { return out->done; };
}

}  // namespace

// Every call that awaits, with its account destroyed while it waits, then let finish: it
// must not touch the account again (the sanitizer build tells).
TEST(ServiceLifetimes, AnAccountGoneInTheMiddleOfACallIsNotTouchedAgain) {
    // The two bodies differ in where the id sits: under `data` for the TIDAL calls, at the top
    // level for the others.
    const json::Json tidalPlaylist = {{"data", {{"id", "pl-1"}, {"type", "playlists"}}}};
    const json::Json playlist = {{"id", "pl-1"}};
    const std::vector<Call> calls = {
        {"twitch device sign-in", "twitch", false,
         [](Account& a, test::HeldAccounts&) {
             (void)a.connect({});
             // connect() leaves no outcome to look at here, so the call counts as ended from the
             // start. The case then rests on the held request and on the account not being
             // touched.
             return Running([] { return true; });
         },
         signInAnswer()},
        {"twitch poll", "twitch", false, atTokenRequest, signInAnswer()},
        {"twitch send", "twitch", true,
         [](Account& a, test::HeldAccounts&) { return running(test::launch(as<TwitchAccount>(a).send("hi"))); },
         signInAnswer()},
        {"twitch title", "twitch", true,
         [](Account& a, test::HeldAccounts&) { return running(test::launch(as<TwitchAccount>(a).setTitle("t"))); },
         signInAnswer()},
        {"kick exchange", "kick", false, atTokenRequest, signInAnswer()},
        {"kick channel look-up", "kick", false, atOwnerLookUp, signInAnswer()},
        {"kick send", "kick", true,
         [](Account& a, test::HeldAccounts&) { return running(test::launch(as<KickChatAccount>(a).send("hi"))); },
         signInAnswer()},
        {"kick title", "kick", true,
         [](Account& a, test::HeldAccounts&) { return running(test::launch(as<KickChatAccount>(a).setTitle("t"))); },
         signInAnswer()},
        {"kick chat subscription", "kick", true,
         [](Account& a, test::HeldAccounts&) {
             as<KickChatAccount>(a).start();
             return Running([] { return true; });
         },
         signInAnswer()},
        {"tidal exchange", "tidal", false, atTokenRequest, signInAnswer()},
        {"tidal user look-up", "tidal", false, atOwnerLookUp, signInAnswer()},
        {"tidal playlist", "tidal", true,
         [](Account& a, test::HeldAccounts&) {
             return running(test::launch(as<TidalAccount>(a).create("Set", "d", manyIDs())));
         },
         tidalPlaylist},
        {"tidal playlist report", "tidal", true, playlistReport<TidalAccount>, playlist},
        {"tidal search", "tidal", true,
         [](Account& a, test::HeldAccounts&) { return running(test::launch(as<TidalAccount>(a).search("A", "B"))); },
         tidalPlaylist},
        {"spotify exchange", "spotify", false, atTokenRequest, signInAnswer()},
        {"spotify user look-up", "spotify", false, atOwnerLookUp, signInAnswer()},
        {"spotify playlist", "spotify", true,
         [](Account& a, test::HeldAccounts&) {
             return running(test::launch(as<SpotifyService>(a).create("Set", "d", manyIDs() + manyIDs())));
         },
         playlist},
        {"spotify playlist report", "spotify", true, playlistReport<SpotifyService>, playlist},
        {"spotify search", "spotify", true,
         [](Account& a, test::HeldAccounts&) { return running(test::launch(as<SpotifyService>(a).search("A", "B"))); },
         playlist},
        {"youtube user look-up", "youtube", false, atOwnerLookUp, signInAnswer()},
        {"youtube playlist", "youtube", true,
         [](Account& a, test::HeldAccounts&) {
             return running(test::launch(as<YouTubeService>(a).create("Set", "d", {"v1", "v2", "v3"})));
         },
         playlist},
        {"youtube playlist report", "youtube", true, playlistReport<YouTubeService>, playlist},
        {"youtube search", "youtube", true,
         [](Account& a, test::HeldAccounts&) { return running(test::launch(as<YouTubeService>(a).search("A", "B"))); },
         playlist},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        const auto maker = std::find_if(test::everyAccount().begin(), test::everyAccount().end(),
                                        [&](const test::AccountMaker& m) { return QLatin1String(m.name) == c.account; });
        ASSERT_NE(maker, test::everyAccount().end());
        test::HeldAccounts f;
        // The token must be stored before make() and under the maker's own name, so that the
        // account finds it and starts out signed in.
        if (c.signedIn) {
            OAuthToken t;
            t.access = QStringLiteral("access-0");
            t.refresh = QStringLiteral("refresh-0");
            t.userID = QStringLiteral("7");
            t.login = QStringLiteral("dj");
            t.extra = QStringLiteral("channel:manage:broadcast");
            t.save(*f.secrets, QLatin1String(maker->name));
        }
        std::unique_ptr<Account> account = maker->make(f.context());
        const Running call = c.start(*account, f);
        // Guards the case itself: with no request held, the account would be destroyed after the
        // call rather than during it, and the case would prove nothing.
        ASSERT_GT(f.held.waiting(), 0u) << "the call waits for nothing";

        account.reset();
        // One round may not be enough, since an answer can lead to a further request or to a
        // timer. Each round therefore answers what is held and then moves the clock.
        for (int round = 0; round < 5; ++round) {
            f.answerAll(c.answer);
            f.scheduler.advance(5);
        }
        // Not touching the account is only half of it: the call must also finish instead of
        // waiting forever.
        EXPECT_TRUE(call());
    }
}

// A service that goes while it gets ready: the report says it could not be reached and
// asks nothing more of it.
TEST(ServiceLifetimes, APlaylistServiceGoneWhileGettingReady) {
    ManualScheduler scheduler;
    auto service = std::make_unique<test::ScriptedStreaming>(QStringLiteral("tidal"), QStringLiteral("TIDAL"));
    PlaylistsOver over(*service, scheduler.clock());
    auto out = test::launch(over.playlists.report(QStringLiteral("tidal")));
    // The report stands inside ready() at this point, and no track has been looked up yet.
    ASSERT_EQ(service->calls, QStringList{"ready"});
    // The scripted ready() then returns plain success, because it may no longer read `notReady`.
    // The report cannot go by that answer and has to check for itself that the service is still
    // there.
    service.reset();
    ASSERT_TRUE(test::runUntil([&] { return out->done; }));
    ASSERT_TRUE(out->value);
    EXPECT_EQ(*out->value, (json::Json{{"ok", false}, {"error", "Couldn't reach TIDAL. Check the internet connection and try again."}}));
    // The Playlists was given a pointer to the service, yet asking for it by kind now yields null
    // rather than a dangling pointer.
    EXPECT_EQ(over.playlists.streaming(QStringLiteral("tidal")).get(), nullptr);
}
