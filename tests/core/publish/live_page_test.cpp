/*
 * Drives the live page with a manual clock and a transport that holds its requests, so a test
 * decides when time passes and how a push is answered. touch() marks a change, tick() sends it
 * once it is due, and answerLast() ends the push, after which status() and the log tell how it
 * went. The first tests cover timing, retries, refusals, being offline and the secret sent as
 * bearer. The later ones check the JSON body and the links built from a set, with no transport
 * involved.
 */
#include "held_transport.h"
#include "model/secret_store.h"
#include "model/set_log.h"
#include "publish/live_page.h"
#include "support/clock.h"

#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace groovra::publish_tests {
namespace {

using test::HeldTransport;

LiveSettings readyPage() {
    LiveSettings s;
    s.enabled = true;
    s.handle = QStringLiteral("night-owl");
    // The slash at the end is deliberate test data: the push address must come out with a single
    // slash before "api".
    s.relayURL = QStringLiteral("https://relay.example/");
    return s;
}

// A secret store that never keeps anything.
class ForgetfulSecrets final : public SecretStore {
public:
    std::optional<QString> get(const QString&) override { return std::nullopt; }
    // Counts the attempts, so a test can see that storing is tried although nothing is kept.
    void set(const QString&, const std::optional<QString>&) override { ++writes; }
    int writes = 0;
};

// A ready page on a manual clock and a held transport.
struct PageRig {
    explicit PageRig(std::shared_ptr<SecretStore> store = std::make_shared<MemorySecrets>()) : secrets(std::move(store)) {
        page.settings = readyPage();
        page.now = [this] { return clock.now(); };
        page.log = [this](const QString& line) { logged << line; };
        page.online = [this] { return online; };
        // Holds a handle that differs from the one in the settings, so that a test can tell which
        // of the two ends up in the body.
        page.snapshot = [] { return json::Json{{"show", "Late"}, {"handle", "someone-else"}}; };
    }

    // Ticks every half second for `seconds`; gives the seconds since the start at which each
    // new push went out.
    std::vector<double> run(double seconds) {
        std::vector<double> sent;
        for (int i = 0; i < int(seconds * 2); ++i) {
            clock.advance(0.5);
            const size_t before = relay.calls.size();
            page.tick();
            // A request the transport was handed during this tick shows as a longer call list. The
            // time is noted once per tick.
            if (relay.calls.size() > before) sent.push_back(clock.now() - start);
        }
        return sent;
    }
    // Ticks until the next push goes out (at most `seconds`); its time since the start, or -1.
    double untilPush(double seconds) {
        for (int i = 0; i < int(seconds * 2); ++i) {
            clock.advance(0.5);
            const size_t before = relay.calls.size();
            page.tick();
            if (relay.calls.size() > before) return clock.now() - start;
        }
        return -1;
    }
    // Counts whole lines that are equal, not lines that contain the text.
    int loggedTimes(const QString& line) const { return int(logged.count(line)); }

    ManualClock clock;
    // Reads clock, so it must be declared after it.
    Instant start = clock.now();
    HeldTransport relay;
    std::shared_ptr<SecretStore> secrets;
    // Built from secrets and relay, so both must stay declared above it. Its callbacks hold the
    // rig's address, which is why a rig must not be copied or moved.
    groovra::LivePage page{test::contextWith(secrets, relay.transport())};
    QStringList logged;
    bool online = true;
};

// The suite's fixture; the class under test is groovra::LivePage in the bodies.
struct LivePage : ::testing::Test, PageRig {};

TEST_F(LivePage, TenTouchesInOneSecondMakeOnePushAfterTheDebounce) {
    for (int i = 0; i < 10; ++i) {
        page.touch();
        clock.advance(0.1);
        // Ticks at about 0.5 and 1.0 s, while touches are still coming in, must not send anything
        // yet.
        if (i % 5 == 4) page.tick();
    }
    ASSERT_TRUE(relay.calls.empty());
    // run() goes on from where the clock stands; the push time counts from the first touch.
    std::vector<double> sent = run(5);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_GE(sent[0], 2.0);
    // The last touch comes at 0.9 s. If a touch started the two seconds again, the push would go
    // out at 3.0 s, so this limit shows that the wait counts from the first one. The range leaves
    // room for one tick, because the tenths don't add up exactly.
    EXPECT_LE(sent[0], 2.5);

    const Net::Request& r = relay.last();
    EXPECT_EQ(r.method, QStringLiteral("POST"));
    EXPECT_EQ(r.url.toString(), QStringLiteral("https://relay.example/api/push"));
    EXPECT_EQ(r.header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    const QString bearer = r.header(QStringLiteral("Authorization")).value_or(QString());
    ASSERT_TRUE(bearer.startsWith(QStringLiteral("Bearer ")));
    // Seven characters for "Bearer " with its space, then the 43 of the secret.
    EXPECT_EQ(bearer.size(), 7 + 43);
    EXPECT_EQ(secrets->get(Relay::secretKey), bearer.mid(7));
    EXPECT_EQ(r.timeout, 60);
    // The page's own handle wins over one the snapshot might hold.
    EXPECT_EQ(relay.body(0), (json::Json{{"show", "Late"}, {"handle", "night-owl"}}));

    relay.answerLast(200);
    EXPECT_EQ(page.status(), QStringLiteral("Live page up to date."));
    // A push that has landed leaves nothing due, so the page stays quiet until the next touch.
    EXPECT_TRUE(run(20).empty());
}

TEST_F(LivePage, ATouchWhileSendingPushesAgainOnceTheAnswerIsIn) {
    page.touch();
    ASSERT_EQ(run(2).size(), 1u);
    clock.advance(0.2);
    page.touch();  // at 2.2 s
    // The second change is due at 4.2 s, but the first push is still unanswered, so ticks up to
    // 7.2 s send nothing.
    EXPECT_TRUE(run(5).empty()) << "one push at a time";
    relay.answerLast(200);
    const std::vector<double> sent = run(1);
    ASSERT_EQ(sent.size(), 1u);
    // The answer comes at 7.2 s and the change is long overdue, so the very next tick sends it,
    // without a new debounce.
    EXPECT_NEAR(sent[0], 7.7, 1e-6);
    // The same bearer on the next push.
    EXPECT_EQ(relay.calls[0]->request.header(QStringLiteral("Authorization")),
              relay.calls[1]->request.header(QStringLiteral("Authorization")));
}

TEST_F(LivePage, FailuresAreRetriedWithAGrowingPauseAndEachLineIsLoggedOnce) {
    // Status 0 stands for a request that got no answer. An error text in the body takes the place
    // of the status number in the line.
    const struct {
        int status;
        json::Json body;
        QString line;
    } cases[] = {
        {500, nullptr, QStringLiteral("Live page: error 500. Will try again.")},
        {401, nullptr, QStringLiteral("Live page: error 401. Will try again.")},
        {404, {{"error", "no such page"}}, QStringLiteral("Live page: no such page. Will try again.")},
        {0, nullptr, QStringLiteral("Live page: no connection. Will try again.")},
    };
    for (const auto& c : cases) {
        // A fresh rig for each case, so that pauses and logged lines don't carry over. The
        // fixture's own page stays unused here.
        PageRig t;
        t.page.touch();
        std::vector<double> sent{t.untilPush(2)};
        for (int i = 0; i < 7; ++i) {
            t.relay.answerLast(c.status, c.body);
            EXPECT_EQ(t.page.status(), c.line);
            // 130 s is longer than the longest pause, so a -1 here would mean that the retry never
            // came.
            sent.push_back(t.untilPush(130));
        }
        std::vector<double> gaps;
        // Rounded to milliseconds, so that sums of floating-point times can be compared exactly.
        for (size_t i = 1; i < sent.size(); ++i) gaps.push_back(std::round((sent[i] - sent[i - 1]) * 1000) / 1000);
        // The pause doubles from 10 s and stops at 120: after 80 it would be 160. Answers come at
        // the moment of the push, so a gap is the pause itself.
        EXPECT_EQ(gaps, (std::vector<double>{10, 20, 40, 80, 120, 120, 120})) << c.status;
        // Seven equal failures give one line, because a line is logged only when it differs from
        // the one before.
        EXPECT_EQ(t.loggedTimes(c.line), 1);

        // A success resets the pause.
        t.relay.answerLast(200);
        t.page.touch();
        const double again = t.untilPush(3);
        t.relay.answerLast(c.status, c.body);
        EXPECT_NEAR(t.untilPush(15) - again, 10, 1e-6);
        EXPECT_EQ(t.loggedTimes(QStringLiteral("Live page up to date.")), 1);
        // The success in between changed the status, so the same failure counts as news and is
        // logged a second time.
        EXPECT_EQ(t.loggedTimes(c.line), 2);
    }
}

TEST_F(LivePage, RefusalsAreNotRetriedButTheNextChangePushesAgain) {
    // These four end the push for good, unlike 401 and 404 in the test above, which are tried
    // again.
    for (const int status : {400, 403, 410, 413}) {
        PageRig t;
        t.page.touch();
        ASSERT_EQ(t.run(2).size(), 1u);
        if (status == 403)
            t.relay.answerLast(status, {{"error", "handle taken"}});
        else
            t.relay.answerLast(status);
        EXPECT_EQ(t.page.status(), status == 403 ? QStringLiteral("Live page: handle taken")
                                                 : QStringLiteral("Live page: error %1").arg(status));
        // 300 s is well over the longest retry pause, so a planned retry would have shown up.
        EXPECT_TRUE(t.run(300).empty()) << status;
        t.page.touch();
        EXPECT_EQ(t.run(3).size(), 1u) << status;
    }
}

TEST_F(LivePage, OfflineHoldsThePushUntilTheNetworkIsBack) {
    online = false;
    page.touch();
    EXPECT_TRUE(run(30).empty());
    online = true;
    // A single tick is enough: the change has been due since 2 s, and being offline adds neither a
    // debounce nor a retry pause.
    const std::vector<double> sent = run(0.5);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NEAR(sent[0], 30.5, 1e-6);
}

TEST_F(LivePage, APushHeldOfflineSaysSoOnceAndTheNextLandingPushClearsIt) {
    const QString offline = QStringLiteral("Live page: no connection. Will try again.");
    const QString upToDate = QStringLiteral("Live page up to date.");
    page.touch();
    ASSERT_EQ(run(2.5).size(), 1u);
    relay.answerLast(200);

    online = false;
    page.touch();
    EXPECT_TRUE(run(30).empty());
    EXPECT_EQ(page.status(), offline);
    // A further change while the push is held must not log the offline line again.
    page.touch();
    EXPECT_TRUE(run(60).empty());

    online = true;
    ASSERT_EQ(run(0.5).size(), 1u);
    relay.answerLast(200);
    EXPECT_EQ(page.status(), upToDate);
    // One line when publishing stops and one when it goes on, however long it was held.
    EXPECT_EQ(logged, (QStringList{upToDate, offline, upToDate}));
}

TEST_F(LivePage, ChangesWhileNotReadyAreDropped) {
    page.settings.enabled = false;
    page.touch();
    EXPECT_TRUE(run(5).empty());

    page.settings.enabled = true;
    page.touch();
    run(1);
    // The change falls due during the next second, with the page switched off. It is dropped then
    // and not kept, unlike a change held while offline, so switching on again sends nothing by
    // itself.
    page.settings.enabled = false;  // switched off while due
    run(1);
    page.settings.enabled = true;
    EXPECT_TRUE(run(10).empty());
    page.touch();  // the settings change touches the page
    EXPECT_EQ(run(2.5).size(), 1u);
}

TEST_F(LivePage, AnUnparsableRelayAddressFailsLikeNoConnection) {
    // The space makes the host invalid. The request still goes to the transport, but with the
    // address that can't be reached, so no separate path is needed for a bad setting.
    page.settings.relayURL = QStringLiteral("https://bad host/");
    page.touch();
    ASSERT_EQ(run(2).size(), 1u);
    EXPECT_EQ(relay.last().url, Net::unreachableAddress());
}

TEST_F(LivePage, ASecretThatCannotBeStoredStaysTheSameForTheRun) {
    PageRig t(std::make_shared<ForgetfulSecrets>());
    // These names hide the fixture's members, so the lines below work on the rig with the
    // forgetful store.
    auto& page = t.page;
    auto& relay = t.relay;
    auto& logged = t.logged;
    for (int i = 0; i < 3; ++i) {
        page.touch();
        t.run(2.5);
        // Without an answer the next push would be held back, and only one call would be recorded.
        relay.answerLast(200);
    }
    ASSERT_EQ(relay.calls.size(), 3u);
    const auto bearer = relay.calls[0]->request.header(QStringLiteral("Authorization"));
    for (const auto& c : relay.calls) EXPECT_EQ(c->request.header(QStringLiteral("Authorization")), bearer);
    // Storing is tried again each time, and the secret never reaches the log.
    EXPECT_EQ(static_cast<ForgetfulSecrets&>(*t.secrets).writes, 3);
    for (const QString& line : logged) EXPECT_FALSE(line.contains(bearer->mid(7)));
}

TEST_F(LivePage, AShortStoredSecretIsReplacedAndKept) {
    auto store = std::make_shared<MemorySecrets>();
    // Nine characters, against the 43 of a secret made by the frame.
    store->set(Relay::secretKey, QStringLiteral("too-short"));
    RelayFrame frame(test::contextWith(store, {}));
    const QString made = frame.secret();
    EXPECT_EQ(made.size(), 43);
    EXPECT_EQ(store->get(Relay::secretKey), made);
    // A second frame over the same store gives the same secret, so it is read from the store and
    // not made anew.
    EXPECT_EQ(RelayFrame(test::contextWith(store, {})).secret(), made);
}

// --- The page body --------------------------------------------------------------------------

// A running set in a temporary folder.
struct SetRig {
    SetRig() { setlog.start(clock.now(), QStringLiteral("test")); }
    QTemporaryDir dir;
    ManualClock clock{Instant::fromSecs(1'740'862'800.0)};
    // Needs dir and clock, so both must stay declared above it. The constructor body then starts
    // the set at the clock's time.
    SetLog setlog{dir.path(), clock};
    AppSettings settings;
};

TEST_F(LivePage, SendsTheLast400TracksWithTheSetsTimeForm) {
    SetRig r;
    SetLog& setlog = r.setlog;
    AppSettings& settings = r.settings;
    QList<std::pair<Track, double>> rows;
    // Track i starts at 10 + i seconds, so A50, the first of the last 400, starts at 60 s.
    for (int i = 0; i < 450; ++i) rows.append({Track(QStringLiteral("A%1").arg(i), QStringLiteral("T")), 10.0 + i});
    Track wrong(QStringLiteral("Wrong"), QStringLiteral("One"));
    wrong.flagged = true;
    rows.append({wrong, 3730});
    setlog.insertAll(rows);

    const json::Json body = groovra::LivePage::snapshotOf(settings, setlog);
    const json::Json& tracks = body.at("tracks");
    ASSERT_EQ(tracks.size(), 400u);
    // Flagged tracks are dropped before the list is cut to 400. Cutting the 451 rows first would
    // make A51 the front one.
    EXPECT_EQ(tracks.front().at("artist"), "A50");
    EXPECT_EQ(tracks.back().at("artist"), "A449");
    // The flagged track past the hour is not sent, yet every time takes the hours form.
    EXPECT_EQ(tracks.front().at("time"), "0:01:00");
    EXPECT_EQ(tracks.front().at("offset"), 60);
    EXPECT_EQ(body.at("started"), "2025-03-01T21:00:00.000Z");
    EXPECT_EQ(body.at("live"), true);
    EXPECT_EQ(body.at("dj"), "WITH YOUR NAME");
    EXPECT_FALSE(body.contains("support"));
}

TEST_F(LivePage, OnlyHttpsAddressesReachThePage) {
    SetRig r;
    SetLog& setlog = r.setlog;
    AppSettings& settings = r.settings;
    settings.chat.supportLink = QStringLiteral("http://support.example");
    // The capital letter shows that blocked words are sent in lower case.
    settings.live.blockedWords = QStringLiteral("Bob");
    settings.b2b.enabled = true;
    settings.b2b.dj2 = QStringLiteral("Ana");
    Track t(QStringLiteral("Björk"), QStringLiteral("Jóga & Co"));
    t.art = QStringLiteral("http://covers.example/a.jpg");
    t.offset = 65.9;
    setlog.insertAll({{t, 65.9}});
    json::Json body = groovra::LivePage::snapshotOf(settings, setlog);
    // An address without https leaves out the whole support key, while a cover address without it
    // keeps its key with an empty value.
    EXPECT_FALSE(body.contains("support"));
    EXPECT_EQ(body.at("blocked"), json::Json::array({"bob"}));
    EXPECT_EQ(body.at("dj"), "DJ 1 b2b Ana");
    EXPECT_EQ(body.at("tracks")[0].at("art"), "");
    // The offset is cut to whole seconds: 65.9 becomes 65, where rounding would give 66.
    EXPECT_EQ(body.at("tracks")[0].at("offset"), 65);

    settings.chat.supportLink = QStringLiteral("https://support.example");
    body = groovra::LivePage::snapshotOf(settings, setlog);
    EXPECT_EQ(body.at("support"), "https://support.example");
}

TEST_F(LivePage, Links) {
    // The search text as it must stand in an address: letters with marks stay, a space becomes %20
    // and the ampersand %26. A bare ampersand would end the q parameter early.
    const QString q = QStringLiteral("Bj\u00f6rk%20J\u00f3ga%20%26%20Co");
    // The market link is built from the release number alone, so the words after 1234 fall away. A
    // master page has no market link, and a Discogs address without https is replaced by a search.
    // An Apple address that is empty or lacks https gives no key.
    const struct {
        QString discogs, apple;
        json::Json links;
    } cases[] = {
        {QStringLiteral("https://www.discogs.com/release/1234-Artist-Title"), QStringLiteral("https://music.apple.com/x"),
         {{"bandcamp", "https://bandcamp.com/search?q=" + q.toStdString()},
          {"discogs", "https://www.discogs.com/release/1234-Artist-Title"},
          {"discogs_market", "https://www.discogs.com/sell/release/1234"},
          {"apple", "https://music.apple.com/x"}}},
        {QStringLiteral("https://www.discogs.com/master/55"), QStringLiteral("http://music.apple.com/x"),
         {{"bandcamp", "https://bandcamp.com/search?q=" + q.toStdString()},
          {"discogs", "https://www.discogs.com/master/55"}}},
        {QStringLiteral("http://www.discogs.com/release/77"), QString(),
         {{"bandcamp", "https://bandcamp.com/search?q=" + q.toStdString()},
          {"discogs", "https://www.discogs.com/search/?q=" + q.toStdString() + "&type=release"}}},
    };
    for (const auto& c : cases) {
        Track t(QStringLiteral("Bj\u00f6rk"), QStringLiteral("J\u00f3ga & Co"));
        t.discogsURL = c.discogs;
        t.appleMusicURL = c.apple;
        EXPECT_EQ(groovra::LivePage::links(t), c.links) << c.discogs.toStdString();
    }
    // Marks stay with their letters; a combining accent is kept, an emoji is encoded.
    EXPECT_EQ(Relay::encode(QStringLiteral("e\u0301 \U0001F600~")), QStringLiteral("e\u0301%20%F0%9F%98%80~"));
}

}  // namespace
}  // namespace groovra::publish_tests
