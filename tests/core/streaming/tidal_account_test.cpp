/*
 * Checks TidalAccount with a clock moved by hand and HTTP answers scripted by route: browser
 * sign-in, token refresh, track look-ups and playlist creation. Fixture owns the scheduler, the
 * secret store, the transport and the account. A test that starts signed in calls store() before
 * make(), then scripts answers with on(), awaits a task and compares its result with the requests
 * recorded. Where the state between two steps matters, a test launches the task and turns the
 * event loop itself instead of using await().
 */
#include "streaming/tidal_account.h"

#include "fake_transport.h"
#include "held_transport.h"
#include "launch.h"
#include "net/pkce.h"
#include "test_support.h"

#include <QUrlQuery>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <type_traits>

using namespace groovra;

namespace {

const QString kClient = QStringLiteral("FAKECLIENT000016");
const QString kRedirect = QStringLiteral("http://localhost:8788/auth/tidal");
// Full addresses, since make() leaves the ServiceEndpoints at their defaults. Routes are matched
// on the whole address, so a changed default shows up as an unanswered request.
const QString kToken = QStringLiteral("https://auth.tidal.com/v1/oauth2/token");
const QString kAPI = QStringLiteral("https://openapi.tidal.com/v2");
const QString kRefused = QStringLiteral("TIDAL signed Groovra out. Connect again.");

// With no body given, the JSON null stands for an empty one, as an error answer without content
// would have.
Net::Response reply(int status, const json::Json& body = nullptr) {
    return Net::Response(status, body.is_null() ? QByteArray() : json::dumpCompact(body));
}

// The refresh token differs from the refresh-0 that store() writes, so a test can tell a stored
// token from a newly granted one.
json::Json tokenAnswer(const char* access = "access-1") {
    return {{"access_token", access}, {"refresh_token", "refresh-1"}, {"expires_in", 3600}};
}

// The username ends up as the token's login and the country as its extra, which later fills
// countryCode in look-ups.
json::Json me(const char* username = "dj", const char* country = "DE") {
    return {{"data", {{"id", "u1"}, {"type", "users"}, {"attributes", {{"username", username}, {"country", country}}}}}};
}

// Artists are given by id, not by name: a track just refers to them, and hits() has to find the
// names among the artist() entries in "included".
json::Json tidalTrack(const char* id, const char* title, std::vector<const char*> artists, const char* version = nullptr) {
    json::Json refs = json::Json::array();
    for (const char* a : artists) refs.push_back({{"id", a}, {"type", "artists"}});
    json::Json t = {{"id", id}, {"type", "tracks"}, {"attributes", {{"title", title}}},
                    {"relationships", {{"artists", {{"data", refs}}}}}};
    // A null version leaves the attribute out, while an empty text is written as one. Both must
    // give a bare title.
    if (version) t["attributes"]["version"] = version;
    return t;
}

json::Json artist(const char* id, const char* name) {
    return {{"id", id}, {"type", "artists"}, {"attributes", {{"name", name}}}};
}

// A missing or unreadable body becomes JSON null, so a comparison with the expected body fails
// instead of throwing.
json::Json body(const Net::Request& r) { return json::parse(r.body.value_or(QByteArray())).value_or(nullptr); }

std::map<QString, QString> form(const Net::Request& r) {
    std::map<QString, QString> out;
    for (const auto& [k, v] : QUrlQuery(QString::fromUtf8(r.body.value_or(QByteArray()))).queryItems(QUrl::FullyDecoded))
        out[k] = v;
    return out;
}

// Holds one account and what it talks to. Members are destroyed in reverse order, so the account
// goes before the scheduler, clock and transport it was given.
struct Fixture {
    // Time stands still until a test advances it, so expiry times can be compared exactly.
    ManualScheduler scheduler{Instant::fromSecs(1'800'000'000.0)};
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
    test::FakeTransport net;
    // Answers by "METHOD address without query"; a queue answers in turn and keeps its last.
    std::map<QString, std::deque<Net::Response>> routes;
    std::unique_ptr<TidalAccount> tidal;
    QStringList logs, serviceLogs;
    int changes = 0;

    Fixture() {
        // A route nobody scripted, or one given an empty queue, answers like a refused connection.
        // A forgotten on() thus shows up as "no connection" in the result.
        net.handler = [this](const Net::Request& r) {
            auto it = routes.find(route(r));
            if (it == routes.end() || it->second.empty()) return Net::Response::failed(Net::Failure::refused);
            Net::Response answer = it->second.front();
            // Keeps the last answer for repeated calls: {429, 200} gives 429 once and 200 from
            // then on.
            if (it->second.size() > 1) it->second.pop_front();
            return answer;
        };
    }
    // The one key used both to pick an answer and to find sent requests. It drops the query but
    // keeps the percent-encoding, so an id with an encoded slash can't be taken for two path
    // segments.
    static QString route(const Net::Request& r) {
        return r.method + u' ' + r.url.toString(QUrl::RemoveQuery | QUrl::FullyEncoded);
    }

    // Builds the account on the fake transport, or on the one passed in. A second call replaces
    // the account, and references from the first call dangle after it. The client ID and the
    // callbacks are set after construction, so nothing the constructor does is logged or counted.
    TidalAccount& make(Net::Transport transport = {}) {
        ServiceContext c(secrets);
        c.transport = transport ? std::move(transport) : net.transport();
        c.scheduler = &scheduler;
        c.clock = &scheduler.clock();
        c.endpoints = ServiceEndpoints();
        // Two logs are kept apart: this one gets lines from the shared service layer, such as the
        // retry after a 429, and `logs` gets the account's own, such as "TIDAL: signed in".
        c.log = [this](const QString& line) { serviceLogs << line; };
        tidal = std::make_unique<TidalAccount>(c);
        tidal->clientID = kClient;
        tidal->log = [this](const QString& line) { logs << line; };
        tidal->onChange = [this] { ++changes; };
        return *tidal;
    }
    // A stored sign-in with `left` seconds to live (none: never runs out).
    void store(std::optional<double> left = std::nullopt, const QString& refresh = QStringLiteral("refresh-0"),
               const QString& country = QStringLiteral("DE")) {
        OAuthToken t;
        t.access = QStringLiteral("access-0");
        t.refresh = refresh;
        // A negative `left` gives a token that has already run out: -50 puts its end 50 seconds
        // before now.
        if (left) t.expires = scheduler.clock().now() + *left;
        t.userID = QStringLiteral("u1");
        t.login = QStringLiteral("dj");
        // The catalogue country is kept in the token's general-purpose field.
        t.extra = country;
        t.save(*secrets, QStringLiteral("tidal"));
    }
    void on(const QString& route, std::deque<Net::Response> answers) { routes[route] = std::move(answers); }

    std::vector<Net::Request> sent(const QString& route) const {
        std::vector<Net::Request> out;
        for (const auto& r : net.requests)
            if (Fixture::route(r) == route) out.push_back(r);
        return out;
    }

    // Turns the event loop until the task is done and gives its value. It can't finish a task that
    // waits for the manual clock, as nothing here advances it; such a test has to launch the task
    // itself.
    template <typename T>
    T await(QCoro::Task<T> task) {
        auto out = test::launch(std::move(task));
        // EXPECT and not ASSERT, because gtest's fatal checks can stand only in functions that
        // return void.
        EXPECT_TRUE(test::runUntil([&] { return out->done; }));
        // The message is evaluated just when the check fails, which is when there is an error to
        // read.
        EXPECT_FALSE(out->error) << out->error->message().toStdString();
        return test::given(out->value);
    }
    Result<MadePlaylist> create(QStringList ids) {
        return await(tidal->create(QStringLiteral("Set"), QStringLiteral("d"), std::move(ids)));
    }

    // Starts a browser sign-in and gives its state.
    QString begin() {
        const auto url = tidal->connect(kRedirect);
        EXPECT_TRUE(url);
        // If connect() gave no address, the failure is recorded above and the state comes back
        // empty.
        return QUrlQuery(QUrl(url.valueOr(QString()))).queryItemValue(QStringLiteral("state"));
    }
    // Runs a whole sign-in with the given answers. The routes replace those of an earlier call, so
    // one fixture can sign in several times.
    bool signIn(std::deque<Net::Response> token, std::deque<Net::Response> user) {
        on("POST " + kToken, std::move(token));
        on("GET " + kAPI + "/users/me", std::move(user));
        // begin() is evaluated as an argument, so the sign-in is already pending when finish() is
        // called with its state.
        return await(tidal->finish(QStringLiteral("code-1"), begin(), kRedirect));
    }
};

}  // namespace

TEST(TidalSignIn, TheAddressListsItsKeysSortedAndTheExchangeCarriesTheVerifier) {
    Fixture f;
    TidalAccount& tidal = f.make();
    const auto url = tidal.connect(kRedirect);
    ASSERT_TRUE(url);
    const QUrl address(*url);
    EXPECT_EQ(address.toString(QUrl::RemoveQuery), "https://login.tidal.com/authorize");
    const QUrlQuery query(address);
    QStringList keys;
    for (const auto& item : query.queryItems()) keys << item.first;
    EXPECT_EQ(keys, QStringList({"client_id", "code_challenge", "code_challenge_method", "redirect_uri", "response_type",
                                 "scope", "state"}));
    EXPECT_EQ(query.queryItemValue("client_id"), kClient);
    EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), kRedirect);
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), "user.read playlists.read playlists.write");
    EXPECT_EQ(query.queryItemValue("response_type"), "code");
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");

    f.on("POST " + kToken, {reply(200, tokenAnswer())});
    f.on("GET " + kAPI + "/users/me", {reply(200, me())});
    ASSERT_TRUE(f.await(tidal.finish("code-1", query.queryItemValue("state"), kRedirect)));
    const auto exchange = f.sent("POST " + kToken);
    ASSERT_EQ(exchange.size(), 1u);
    const auto fields = form(exchange[0]);
    EXPECT_EQ(fields.at("grant_type"), "authorization_code");
    EXPECT_EQ(fields.at("client_id"), kClient);
    EXPECT_EQ(fields.at("code"), "code-1");
    EXPECT_EQ(fields.at("redirect_uri"), kRedirect);
    // The address carries only the hash of the verifier, and the verifier itself first appears in
    // the exchange. Hashing it again shows that both belong to the same sign-in.
    EXPECT_EQ(PKCE::challenge(fields.at("code_verifier")), query.queryItemValue("code_challenge"));
    // The five fields read above are the whole form; a client secret or any other extra would fail
    // here.
    EXPECT_EQ(fields.size(), 5u);

    const auto lookup = f.sent("GET " + kAPI + "/users/me");
    ASSERT_EQ(lookup.size(), 1u);
    // The look-up already uses the token just granted.
    EXPECT_EQ(lookup[0].header("Authorization"), "Bearer access-1");
    EXPECT_EQ(lookup[0].header("Accept"), "application/vnd.api+json");
    // A GET without a body declares no content type.
    EXPECT_FALSE(lookup[0].header("Content-Type"));
    EXPECT_EQ(lookup[0].timeout, 60);

    // The stored sign-in carries the user and the catalogue country.
    const auto stored = OAuthToken::load(*f.secrets, "tidal");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->access, "access-1");
    EXPECT_EQ(stored->refresh, "refresh-1");
    // expires_in counts from the moment of the answer, and the clock hasn't moved since.
    EXPECT_EQ(stored->expires, f.scheduler.clock().now() + 3600);
    EXPECT_EQ(stored->userID, "u1");
    EXPECT_EQ(stored->login, "dj");
    EXPECT_EQ(stored->extra, "DE");
    EXPECT_EQ(f.logs, QStringList{"TIDAL: signed in"});
}

TEST(TidalSignIn, StatusFollowsEverySignIn) {
    Fixture f;
    TidalAccount& tidal = f.make();
    EXPECT_EQ(tidal.statusText(), "Not connected.");
    EXPECT_FALSE(tidal.connected());

    ASSERT_TRUE(f.signIn({reply(200, tokenAnswer())}, {reply(200, me())}));
    EXPECT_EQ(tidal.statusText(), "Connected as dj.");
    EXPECT_TRUE(tidal.connected());
    // The start, the exchange and the user look-up together tell one change.
    EXPECT_EQ(f.changes, 1);

    // A user look-up that fails still signs in, without a name.
    ASSERT_TRUE(f.signIn({reply(200, tokenAnswer("access-2"))}, {reply(500)}));
    // The name comes from this sign-in's own look-up. The "dj" of the sign-in before isn't carried
    // over.
    EXPECT_EQ(tidal.statusText(), "Connected.");
    EXPECT_EQ(tidal.token()->extra, "");

    // A failed sign-in shows its note over the older token, which stays.
    struct Case {
        const char* name;
        Net::Response answer;
        const char* note;
    };
    // The bracket gives the HTTP status, or "no connection" when there was no answer. An answer
    // without an access token is a failure even with status 200, so its note reads "error 200".
    const Case cases[] = {
        {"no connection", Net::Response::failed(Net::Failure::refused), "TIDAL sign-in didn't finish (no connection)."},
        {"refused", reply(400, {{"error", "invalid_grant"}}), "TIDAL sign-in didn't finish (error 400)."},
        {"no access token", reply(200, {{"refresh_token", "r"}}), "TIDAL sign-in didn't finish (error 200)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(f.signIn({c.answer}, {reply(200, me())}));
        EXPECT_EQ(tidal.statusText(), c.note);
        EXPECT_TRUE(tidal.connected());
        // access-2 came with the last sign-in that worked. A failed attempt must not cost the user
        // a connection that still holds.
        EXPECT_EQ(tidal.token()->access, "access-2");
    }
    // One line for each of the two completed sign-ins; the three failed ones add none to this log.
    EXPECT_EQ(f.logs.size(), 2);
    // The next start clears the note.
    f.begin();
    EXPECT_EQ(tidal.statusText(), "Connected.");
}

TEST(TidalSignIn, OnlyThePendingStateCompletesAndOnlyOnce) {
    Fixture f;
    TidalAccount& tidal = f.make();
    f.on("POST " + kToken, {reply(200, tokenAnswer())});
    f.on("GET " + kAPI + "/users/me", {reply(200, me())});
    EXPECT_FALSE(f.await(tidal.finish("code-1", "never-started", kRedirect)));
    const QString first = f.begin();
    // Starting again replaces the pending state, so the first address is worthless from here on.
    const QString latest = f.begin();
    EXPECT_FALSE(f.await(tidal.finish("code-1", first, kRedirect)));
    // Both refusals so far were decided by comparing states, before the code could go out to the
    // token address.
    EXPECT_TRUE(f.net.requests.empty());

    EXPECT_TRUE(f.await(tidal.finish("code-1", latest, kRedirect)));
    // A state is spent by its first use. An unchanged count shows that the repeated finish()
    // didn't send the code a second time.
    const size_t sent = f.net.requests.size();
    EXPECT_FALSE(f.await(tidal.finish("code-1", latest, kRedirect)));
    EXPECT_EQ(f.net.requests.size(), sent);

    // A sign-out forgets the pending sign-in too.
    const QString pending = f.begin();
    tidal.disconnect();
    EXPECT_FALSE(f.await(tidal.finish("code-1", pending, kRedirect)));
    // Neither the sign-out nor the refused finish() sent a request.
    EXPECT_EQ(f.net.requests.size(), sent);
    EXPECT_FALSE(tidal.connected());
    EXPECT_FALSE(f.secrets->get("tidal"));
    EXPECT_EQ(tidal.statusText(), "Not connected.");
    // Its change is told at the next turn.
    const int before = f.changes;
    f.scheduler.runDue();
    EXPECT_EQ(f.changes, before + 1);
}

TEST(TidalSignIn, ABuildWithoutAClientIDGivesNoAddress) {
    Fixture f;
    TidalAccount& tidal = f.make();
    // make() fills in a client ID, so it has to be emptied afterwards.
    tidal.clientID.clear();
    EXPECT_FALSE(tidal.connect(kRedirect));
    EXPECT_EQ(tidal.statusText(), "TIDAL sign-in isn't set up in this build.");
    // The refused connect() leaves its change to the scheduler, so it must run before the count is
    // read.
    f.scheduler.runDue();
    EXPECT_EQ(f.changes, 1);
    EXPECT_TRUE(f.net.requests.empty());
}

TEST(TidalToken, RefreshesOnlyWhenLittleLifeIsLeft) {
    struct Case {
        const char* name;
        std::optional<double> left;
        QString refresh;
        std::deque<Net::Response> answers;
        const char* used;  // the access token the look-up carries; none: nothing sent
        bool refreshed;
        bool stillSignedIn;
    };
    // The limit lies somewhere between 100 and 200 seconds left. A 400 or 401 is a verdict on the
    // refresh token and ends the sign-in, so the look-up isn't sent. A 503 says nothing about the
    // token, so the old one, with 100 seconds to live, is used on. Without a refresh token there
    // is nothing to ask with, and even an expired token is tried.
    const Case cases[] = {
        {"200 s left: as it is", 200, "refresh-0", {}, "access-0", false, true},
        {"100 s left: refreshed", 100, "refresh-0", {reply(200, tokenAnswer("access-9"))}, "access-9", true, true},
        {"expired without a refresh token: used on", -50, "", {}, "access-0", false, true},
        {"refresh without an answer: the old one", 100, "refresh-0", {reply(503)}, "access-0", true, true},
        {"refresh refused", 100, "refresh-0", {reply(401, {{"error", "invalid_grant"}})}, nullptr, true, false},
        {"refresh refused with 400", 100, "refresh-0", {reply(400)}, nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.store(c.left, c.refresh);
        TidalAccount& tidal = f.make();
        // Where no refresh is expected the queue is empty. A refresh sent by mistake would be
        // answered as refused, and the count below would catch it.
        f.on("POST " + kToken, c.answers);
        f.on("GET " + kAPI + "/tracks", {reply(200, {{"data", json::Json::array()}})});
        (void)f.await(tidal.byISRC("ISRC1"));
        const auto refreshes = f.sent("POST " + kToken);
        ASSERT_EQ(refreshes.size(), c.refreshed ? 1u : 0u);
        if (c.refreshed) {
            // Comparing the whole form also shows that no client secret is sent.
            EXPECT_EQ(form(refreshes[0]), (std::map<QString, QString>{{"grant_type", "refresh_token"},
                                                                      {"refresh_token", "refresh-0"},
                                                                      {"client_id", kClient}}));
        }
        const auto lookups = f.sent("GET " + kAPI + "/tracks");
        ASSERT_EQ(lookups.size(), c.used ? 1u : 0u);
        if (c.used) {
            EXPECT_EQ(lookups[0].header("Authorization"), QStringLiteral("Bearer ") + c.used);
        }
        EXPECT_EQ(tidal.connected(), c.stillSignedIn);
        // A refused refresh removes the stored token too, so a restart doesn't bring the dead
        // sign-in back.
        EXPECT_EQ(f.secrets->get("tidal").has_value(), c.stillSignedIn);
        EXPECT_EQ(tidal.statusText(), c.stillSignedIn ? "Connected as dj." : kRefused);
        // A null `used` makes an empty QString, which simply doesn't match.
        if (QString(c.used) == "access-9") {
            // The new token must reach the store and not just memory, or the next start would
            // begin with the old one.
            EXPECT_EQ(OAuthToken::load(*f.secrets, "tidal")->access, "access-9");
        }
    }
}

// Without sharing, the second call would send refresh-0 a second time. Where a service replaces
// the refresh token on use, that could end the sign-in.
TEST(TidalToken, TwoCallsNearExpiryShareOneRefresh) {
    Fixture f;
    f.store(60);
    // Holds each request until the test answers it, which keeps both look-ups waiting at the
    // refresh.
    test::HeldTransport held;
    TidalAccount& tidal = f.make(held.transport());
    auto one = test::launch(tidal.byISRC("A"));
    auto two = test::launch(tidal.byISRC("B"));
    test::drainEvents();
    // Both tasks have run as far as they can, and there is one request: the second call waits for
    // the first one's refresh.
    ASSERT_EQ(held.calls.size(), 1u);
    EXPECT_EQ(held.last().url.toString(), kToken);
    held.answerLast(200, tokenAnswer("access-9"));
    test::drainEvents();
    ASSERT_EQ(held.calls.size(), 3u);
    // Call 0 was the refresh; calls 1 and 2 are the two look-ups, both carrying the token it
    // brought.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(held.calls[i]->request.header("Authorization"), "Bearer access-9");
        held.answer(i, 200, {{"data", json::Json::array()}});
    }
    ASSERT_TRUE(test::runUntil([&] { return one->done && two->done; }));
}

TEST(TidalCatalogue, HitsComeFromTracksWithTheirIncludedArtists) {
    // Each part sets a rule. Of two tracks with one id the first wins, so "Copy" is gone; of two
    // artists with one id the last wins, so a1 reads "First Renamed". Artist a9 isn't included and
    // is left out of the names. A version goes in brackets after the title unless it is empty.
    // Track 3 stands only in "included" and still becomes a hit, after those from "data".
    const json::Json answer = {
        {"data", json::Json::array({tidalTrack("1", "Song", {"a1", "a2"}, "Extended Mix"), tidalTrack("1", "Copy", {"a1"}),
                                    tidalTrack("2", "Other", {"a9", "a2"}, "")})},
        {"included", json::Json::array({artist("a1", "First"), artist("a2", "Second"), artist("a3", "Unused"),
                                        tidalTrack("3", "Included", {"a1"}), artist("a1", "First Renamed")})}};
    const std::vector<StreamHit> hits = TidalAccount::hits(answer);
    EXPECT_EQ(hits, (std::vector<StreamHit>{{"1", "First Renamed, Second", "Song (Extended Mix)"},
                                            {"2", "Second", "Other"},
                                            {"3", "First Renamed", "Included"}}));

    // Members of the wrong type count as missing.
    struct Case {
        const char* name;
        json::Json answer;
        std::vector<StreamHit> expected;
    };
    // Only the id decides whether a track is kept: the numeric id 7 drops it, while the wrongly
    // typed title, version and artists of track 2 just leave empty texts. A single object in
    // "data" isn't read as a list of one.
    const Case cases[] = {
        {"not an object", json::Json::array({1}), {}},
        {"data an object", {{"data", tidalTrack("1", "T", {})}}, {}},
        {"included not an array", {{"data", json::Json::array({tidalTrack("1", "T", {"a"})})}, {"included", "x"}},
         {{"1", "", "T"}}},
        {"odd members skipped",
         {{"data", json::Json::array({1, {{"id", 7}, {"type", "tracks"}}, {{"id", "2"}, {"type", "tracks"},
                                                                         {"attributes", {{"title", 5}, {"version", 3}}},
                                                                         {"relationships", {{"artists", {{"data", "x"}}}}}}})},
          {"included", json::Json::array({"x", {{"id", "a"}, {"type", "artists"}, {"attributes", {{"name", 1}}}}})}},
         {{"2", "", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TidalAccount::hits(c.answer), c.expected);
    }
}

TEST(TidalCatalogue, SearchKeepsTheOrderOfItsRelationship) {
    Fixture f;
    f.store();
    TidalAccount& tidal = f.make();
    // Two entries lead to no hit: the numeric id, and "gone", which has no track in the answer.
    // The entry for b has no type and still counts, so the order is c, a, b.
    const json::Json refs = json::Json::array(
        {{{"id", "c"}, {"type", "tracks"}}, {{"id", 5}}, {{"id", "a"}, {"type", "tracks"}}, {{"id", "gone"}}, {{"id", "b"}}});
    // The tracks are included as a, b, c, unlike the relationship, so the two orders can be told
    // apart.
    const json::Json answer = {
        {"data", json::Json::array({{{"id", "q"}, {"type", "searchResults"}, {"relationships", {{"tracks", {{"data", refs}}}}}}})},
        {"included", json::Json::array({tidalTrack("a", "A", {"x"}), tidalTrack("b", "B", {"x"}), tidalTrack("c", "C", {"x"}), artist("x", "X")})}};
    struct Case {
        const char* name;
        json::Json answer;
        QStringList ids;
    };
    json::Json asObject = answer;
    asObject["data"] = answer["data"][0];
    // With an empty relationship the tracks found are kept in the order they were read, rather
    // than dropped.
    json::Json noOrder = answer;
    noOrder["data"][0]["relationships"]["tracks"]["data"] = json::Json::array();
    const Case cases[] = {
        {"data an array", answer, {"c", "a", "b"}},
        {"data an object", asObject, {"c", "a", "b"}},
        {"empty relationship: reading order", noOrder, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the answer of the round before; one account serves all the cases.
        f.on("GET " + kAPI + "/searchResults", {reply(200, c.answer)});
        QStringList ids;
        const LookupResult found = f.await(tidal.search("X", "Y"));
        for (const StreamHit& hit : found.valueOr({})) ids << hit.id;
        EXPECT_EQ(ids, c.ids);
    }
    // The body still lists tracks, but a 404 means nothing was found: a successful look-up with no
    // hits, and no error.
    f.on("GET " + kAPI + "/searchResults", {reply(404, answer)});
    EXPECT_TRUE(f.await(tidal.search("X", "Y")).value().empty());
}

TEST(TidalCatalogue, AddressesCarryEncodedTextsAndTheCountry) {
    struct Case {
        const char* name;
        QString country;
        QString isrc, artist, title;
        QString isrcQuery, searchQuery;
    };
    // Artist and title are joined with a space to 601 characters and cut at 250, so the title
    // drops out whole. The cut comes before the encoding.
    const QString longText(300, u'a');
    // Unlike the Spotify search, the text isn't folded: Björk keeps its accent as UTF-8 bytes. An
    // "&" inside an ISRC or the stored country must be encoded, or it would start a new parameter.
    const Case cases[] = {
        {"usual", "GB", "GBAYE0601498", "Daft Punk", "One More Time",
         "filter%5Bisrc%5D=GBAYE0601498&countryCode=GB&include=artists",
         "filter%5Bquery%5D=Daft%20Punk%20One%20More%20Time&countryCode=GB&include=tracks,tracks.artists"},
        {"no country: US", "", "X&y=1", "Björk", "Jóga",
         "filter%5Bisrc%5D=X%26y%3D1&countryCode=US&include=artists",
         "filter%5Bquery%5D=Bj%C3%B6rk%20J%C3%B3ga&countryCode=US&include=tracks,tracks.artists"},
        {"a hostile country stays one value", "US&x=1", "I", longText, longText,
         "filter%5Bisrc%5D=I&countryCode=US%26x%3D1&include=artists",
         "filter%5Bquery%5D=" + QString(250, u'a') + "&countryCode=US%26x%3D1&include=tracks,tracks.artists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.store(std::nullopt, "refresh-0", c.country);
        TidalAccount& tidal = f.make();
        (void)f.await(tidal.byISRC(c.isrc));
        (void)f.await(tidal.search(c.artist, c.title));
        // The stored token has no expiry, so no refresh comes before the two look-ups.
        ASSERT_EQ(f.net.requests.size(), 2u);
        EXPECT_EQ(f.net.requests[0].url.toString(QUrl::RemoveQuery), kAPI + "/tracks");
        EXPECT_EQ(f.net.requests[0].url.query(QUrl::FullyEncoded), c.isrcQuery);
        EXPECT_EQ(f.net.requests[1].url.toString(QUrl::RemoveQuery), kAPI + "/searchResults");
        EXPECT_EQ(f.net.requests[1].url.query(QUrl::FullyEncoded), c.searchQuery);
    }
}

TEST(TidalCatalogue, AnAddressThatDoesNotParseCannotBeReached) {
    Fixture f;
    // The space in the path keeps the address from parsing. request() doesn't throw; it gives a
    // request for a fixed unreachable address, with its headers still set.
    const Net::Request r = f.make().request("GET", "/tracks/a b", std::nullopt, "x");
    EXPECT_EQ(r.url, Net::unreachableAddress());
    EXPECT_EQ(r.header("Accept"), "application/vnd.api+json");
}

TEST(TidalCatalogue, SignedOutItAsksForASignInAndSendsNothing) {
    Fixture f;
    TidalAccount& tidal = f.make();
    EXPECT_EQ(f.await(tidal.ready()).error(), "Connect TIDAL in Settings, on the Sets tab, then press the button again.");
    // A look-up signed out fails as a refused sign-in would.
    EXPECT_EQ(f.await(tidal.byISRC("X")).error(), "TIDAL refused the sign-in. Connect TIDAL again in Settings, on the Sets tab, then press the button again.");
    EXPECT_FALSE(f.await(tidal.search("A", "B")).ok());
    // The account makes up this 401 itself, as the empty request list below shows. Callers can
    // then treat a missing sign-in like a refused one.
    EXPECT_EQ(f.await(tidal.call("GET", "/x")).status, 401);
    EXPECT_TRUE(f.net.requests.empty());
    f.store();
    // This make() destroys the account that `tidal` refers to, so the reference must not be used
    // after it.
    EXPECT_EQ(f.await(f.make().ready()), Done());
}

TEST(TidalCatalogue, A429IsTriedOnceMoreTwoSecondsLater) {
    struct Case {
        const char* name;
        std::deque<Net::Response> answers;
        size_t hits;
        size_t sends;
    };
    const json::Json found = {{"data", json::Json::array({tidalTrack("1", "T", {})})}};
    // The third answer of the second case would succeed, so a second retry would show up as a hit
    // and a third request.
    const Case cases[] = {
        {"429 then 200", {reply(429), reply(200, found)}, 1, 2},
        {"429 twice: a failure", {reply(429), reply(429), reply(200, found)}, 0, 2},
        {"500: no retry", {reply(500), reply(200, found)}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.store();
        TidalAccount& tidal = f.make();
        f.on("GET " + kAPI + "/tracks", c.answers);
        // Launched rather than awaited, because the retry waits for the manual clock, which has to
        // be moved here while the task hangs.
        auto out = test::launch(tidal.byISRC("X"));
        test::drainEvents();
        ASSERT_EQ(f.net.requests.size(), 1u);
        // The delay is 2.0 seconds: at 1.9 nothing may have been sent, and the remaining 0.1 sets
        // the retry off.
        f.scheduler.advance(1.9);
        test::drainEvents();
        EXPECT_EQ(f.net.requests.size(), 1u);
        f.scheduler.advance(0.1);
        ASSERT_TRUE(test::runUntil([&] { return out->done; }));
        // Here only the answers that found the track are not a failure to reach TIDAL.
        EXPECT_EQ(out->value->valueOr({}).size(), c.hits);
        // A failed look-up must differ from an empty one, or a busy service would read as "track
        // not found".
        EXPECT_EQ(out->value->ok(), c.hits > 0) << out->value->error().toStdString();
        EXPECT_EQ(f.net.requests.size(), c.sends);
        if (c.sends == 2) {
            // The retry is the same request again, headers and token included.
            EXPECT_EQ(f.net.requests[1], f.net.requests[0]);
            EXPECT_EQ(f.serviceLogs, QStringList{"TIDAL answered 429; trying again in 2.0 s."});
        }
    }
}

TEST(TidalPlaylists, MakesAnUnlistedPlaylistAndAddsTracksInFifties) {
    Fixture f;
    f.store();
    TidalAccount& tidal = f.make();
    f.on("POST " + kAPI + "/playlists", {reply(201, {{"data", {{"id", "pl-1"}, {"type", "playlists"}}}})});
    f.on("POST " + kAPI + "/playlists/pl-1/relationships/items", {reply(201)});
    QStringList ids;
    // 120 ids make batches of 50, 50 and 20.
    for (int i = 0; i < 120; ++i) ids << QString::number(i);
    // Both texts are over their limits and must arrive cut, the name to 250 characters and the
    // description to 500.
    const QString name = QString(300, u'n'), description = QString(600, u'd');
    EXPECT_EQ(f.await(tidal.create(name, description, ids)),
              Result<MadePlaylist>(MadePlaylist::whole(QStringLiteral("https://tidal.com/playlist/pl-1"))));

    const auto made = f.sent("POST " + kAPI + "/playlists");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].header("Content-Type"), "application/vnd.api+json");
    EXPECT_EQ(made[0].header("Accept"), "application/vnd.api+json");
    EXPECT_EQ(made[0].header("Authorization"), "Bearer access-0");
    EXPECT_EQ(body(made[0]), (json::Json{{"data",
                                          {{"type", "playlists"},
                                           {"attributes",
                                            {{"name", std::string(250, 'n')},
                                             {"description", std::string(500, 'd')},
                                             {"accessType", "UNLISTED"}}}}}}));
    const auto batches = f.sent("POST " + kAPI + "/playlists/pl-1/relationships/items");
    ASSERT_EQ(batches.size(), 3u);
    std::vector<size_t> sizes;
    QStringList all;
    for (const auto& b : batches) {
        const json::Json j = body(b);
        // Every batch has to carry this setting, as each is a request of its own.
        EXPECT_EQ(j["meta"], (json::Json{{"onDuplicates", "ADD"}}));
        sizes.push_back(j["data"].size());
        for (const auto& item : j["data"]) {
            EXPECT_EQ(item["type"], "tracks");
            all << json::str(item["id"].get<std::string>());
        }
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{50, 50, 20}));
    // Joined together, the batches give back the input, so nothing is lost, doubled or reordered
    // where one ends and the next begins.
    EXPECT_EQ(all, ids);

    // No ids: the playlist alone.
    f.net.requests.clear();
    EXPECT_TRUE(f.await(tidal.create("Set", "d", {})));
    EXPECT_EQ(f.net.requests.size(), 1u);
}

TEST(TidalPlaylists, TheLinkIsTheSharingLinkOrThePublicAddress) {
    const auto withLinks = [](json::Json links, const char* id = "pl-1") {
        return json::Json{{"data", {{"id", id}, {"type", "playlists"}, {"attributes", {{"externalLinks", links}}}}}};
    };
    const json::Json sharing = {{"href", "https://tidal.com/s/abc"}, {"meta", {{"type", "TIDAL_SHARING"}}}};
    const json::Json other = {{"href", "https://x.test/other"}, {"meta", {{"type", "TIDAL_USER_SHARING"}}}};
    struct Case {
        const char* name;
        json::Json answer;
        QString link;
    };
    // The first entry of type TIDAL_SHARING decides. If it has no href, the public address is
    // used, even though a complete sharing link follows. In the first case another type stands
    // before it, so position alone doesn't count. The fallback is built from the id with "/", "?"
    // and "=" encoded, which keeps it one path segment.
    const Case cases[] = {
        {"the sharing link", withLinks(json::Json::array({other, sharing})), "https://tidal.com/s/abc"},
        {"a sharing link without href", withLinks(json::Json::array({{{"meta", {{"type", "TIDAL_SHARING"}}}}, sharing})),
         "https://tidal.com/playlist/pl-1"},
        {"no sharing link", withLinks(json::Json::array({other})), "https://tidal.com/playlist/pl-1"},
        {"links not an array", withLinks("x"), "https://tidal.com/playlist/pl-1"},
        {"an id that would add to the address", withLinks(json::Json::array(), "p/1?x=2"),
         "https://tidal.com/playlist/p%2F1%3Fx%3D2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.store();
        TidalAccount& tidal = f.make();
        f.on("POST " + kAPI + "/playlists", {reply(200, c.answer)});
        // Written encoded, as route() keeps it. Both item routes are scripted, and the id in the
        // answer picks the one used.
        f.on("POST " + kAPI + "/playlists/p%2F1%3Fx%3D2/relationships/items", {reply(204)});
        f.on("POST " + kAPI + "/playlists/pl-1/relationships/items", {reply(204)});
        EXPECT_EQ(f.await(tidal.create("Set", "d", {"t1"})), Result<MadePlaylist>(MadePlaylist::whole(c.link)));
        // The creation and one batch: the link comes from the creation's answer, with no further
        // request for it.
        EXPECT_EQ(f.net.requests.size(), 2u);
    }
}

TEST(TidalPlaylists, FailuresSayWhichStepAndWhy) {
    struct Case {
        const char* name;
        bool signedIn;
        std::deque<Net::Response> create;
        std::deque<Net::Response> items;
        Result<MadePlaylist> outcome;
        size_t sends;
    };
    // An id is enough for the steps that follow; the type isn't needed.
    const Net::Response made = reply(201, {{"data", {{"id", "pl-1"}}}});
    const QString link = QStringLiteral("https://tidal.com/playlist/pl-1");
    // Before the playlist exists a failure is a plain error, and afterwards it is a partial result
    // with the link. The count covers confirmed batches: of 60 tracks the first 50 went through
    // before the 403, giving 3 requests. After a batch without an answer the rest aren't tried, so
    // the 201 waiting behind it stays unused and 2 requests went out. A numeric id counts as none.
    const Case cases[] = {
        {"creation answered 500", true, {reply(500)}, {}, fail("Making the playlist answered error 500."), 1},
        {"created without an id", true, {reply(201, {{"data", {{"id", 4}}}})}, {},
         fail("Making the playlist answered error 201."), 1},
        {"no connection", true, {Net::Response::failed(Net::Failure::refused)}, {}, fail("no connection."), 1},
        {"signed out", false, {made}, {}, fail("sign in again in Settings."), 0},
        // Once the playlist exists a failure says so, with the tracks TIDAL confirmed.
        {"second batch answered 403", true, {made}, {reply(201), reply(403)},
         MadePlaylist::partly(link, 50, "Adding tracks answered error 403."), 3},
        {"the first batch got no answer", true, {made}, {Net::Response::failed(Net::Failure::other), reply(201)},
         MadePlaylist::partly(link, 0, "no connection."), 2},
    };
    QStringList ids;
    // 60 ids are more than one batch of 50, so there is a second one to fail.
    for (int i = 0; i < 60; ++i) ids << QString::number(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The signed-out case skips this. Its creation would be answered with success, so the 0
        // requests expected show that the account stopped by itself.
        if (c.signedIn) f.store();
        f.make();
        f.on("POST " + kAPI + "/playlists", c.create);
        f.on("POST " + kAPI + "/playlists/pl-1/relationships/items", c.items);
        EXPECT_EQ(f.create(ids), c.outcome);
        EXPECT_EQ(f.net.requests.size(), c.sends);
    }
}
