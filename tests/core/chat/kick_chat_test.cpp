/*
 * Tests the Kick chat account from sign-in to posting and reading, with no network and a manual
 * clock. The fixture scripts an answer for each route and records every request, log line, change
 * and message, so tests can check both what went out and what the account made of the reply. Token
 * exchange, refresh and inbox reads go through a relay that must be https, while channel and chat
 * calls go straight to Kick. Tests that need a stored sign-in save it before they make the
 * account.
 */
#include "chat/kick_chat_account.h"

#include "fake_transport.h"
#include "held_transport.h"
#include "launch.h"
#include "net/pkce.h"
#include "test_support.h"

#include <QUrlQuery>
#include <deque>
#include <gtest/gtest.h>
#include <map>

using namespace groovra;

namespace {

const QString kRelay = QStringLiteral("https://relay.test");
const QString kRedirect = QStringLiteral("http://localhost:8788/auth/kick");
// Must begin with the relay address above, since the account builds this one from its relay
// setting and the routes match on the full text.
const QString kTokenURL = QStringLiteral("https://relay.test/api/kick/token");
const QString kAPI = QStringLiteral("https://api.kick.com/public/v1");

Net::Response reply(int status, const json::Json& body = nullptr) {
    // A null body is sent as no bytes at all rather than as the JSON word "null".
    return Net::Response(status, body.is_null() ? QByteArray() : json::dumpCompact(body));
}

json::Json tokenAnswer(const char* access = "access-1") {
    return {{"access_token", access}, {"refresh_token", "refresh-1"}, {"expires_in", 3600}};
}

json::Json channelAnswer() { return {{"data", json::Json::array({{{"broadcaster_user_id", 42}, {"slug", "fakeslug"}}})}}; }

// Everything one test needs: clock, secret store, scripted network and the account, with its
// callbacks collected in lists. A test sets its routes, calls the account, then looks at the
// requests and the state left behind.
struct Fixture {
    ManualScheduler scheduler;
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
    test::FakeTransport net;
    // Answers by "METHOD path"; a queue answers in turn and keeps its last answer.
    std::map<QString, std::deque<Net::Response>> routes;
    // Declared after the scheduler and the network, so it is destroyed before them; the account's
    // context points to the scheduler.
    std::unique_ptr<KickChatAccount> kick;
    QStringList logs;
    int changes = 0;
    std::vector<std::pair<QString, QString>> messages;

    Fixture() {
        net.handler = [this](const Net::Request& r) {
            // The query is left out of the key, so one route answers an inbox read whatever its
            // cursor. Tests that care about the query look at the recorded request.
            auto it = routes.find(r.method + u' ' + r.url.toString(QUrl::RemoveQuery));
            // A route without an answer behaves like a refused connection, so a test can drop the
            // network by leaving a route out.
            if (it == routes.end() || it->second.empty()) return Net::Response::failed(Net::Failure::refused);
            Net::Response answer = it->second.front();
            // The last answer stays and repeats, so one entry is enough for a route that is called
            // many times.
            if (it->second.size() > 1) it->second.pop_front();
            return answer;
        };
    }

    ServiceContext context(Net::Transport transport = {}) {
        ServiceContext c(secrets);
        // With another transport in place, requests bypass the fixture's network, and its list of
        // requests stays empty.
        c.transport = transport ? std::move(transport) : net.transport();
        c.scheduler = &scheduler;
        c.clock = &scheduler.clock();
        c.endpoints = ServiceEndpoints();
        return c;
    }
    KickChatAccount& make(Net::Transport transport = {}) {
        // A second call replaces the account and sets its callbacks anew; references to the
        // earlier one are then invalid.
        kick = std::make_unique<KickChatAccount>(context(std::move(transport)));
        kick->clientID = QStringLiteral("01FAKECLIENT0000000000000A");
        kick->relay = kRelay;
        kick->log = [this](const QString& line) { logs << line; };
        kick->onChange = [this] { ++changes; };
        kick->onMessage = [this](const QString& user, const QString& text) { messages.emplace_back(user, text); };
        return *kick;
    }
    // A stored sign-in with `left` seconds to live (none: never runs out).
    void store(std::optional<double> left = std::nullopt, const QString& userID = QStringLiteral("42")) {
        OAuthToken t;
        t.access = QStringLiteral("access-0");
        t.refresh = QStringLiteral("refresh-0");
        // Counted from the manual clock's present time, so advancing the clock uses up the token's
        // life.
        if (left) t.expires = scheduler.clock().now() + *left;
        t.userID = userID;
        // Mixed case on purpose for the reader tests, where the channel's own messages arrive as
        // "fakeslug" and "FAKESLUG".
        t.login = QStringLiteral("FakeSlug");
        t.save(*secrets, QStringLiteral("kick"));
    }
    void on(const QString& route, std::deque<Net::Response> answers) { routes[route] = std::move(answers); }

    // Gives the requests of one route in the order they were sent, with their queries intact.
    std::vector<Net::Request> sent(const QString& route) const {
        std::vector<Net::Request> out;
        for (const auto& r : net.requests)
            if (r.method + u' ' + r.url.toString(QUrl::RemoveQuery) == route) out.push_back(r);
        return out;
    }

    // Starts the task and runs the loop until it is done. A task that does not finish fails the
    // expectation and yields a default value, so a bool then reads as false.
    template <typename T>
    T await(QCoro::Task<T> task) {
        auto out = test::launch(std::move(task));
        EXPECT_TRUE(test::runUntil([&] { return out->done; }));
        return out->value.value_or(T{});
    }

    // Starts a browser sign-in and gives its state.
    QString begin() {
        const auto url = kick->connect(kRedirect);
        EXPECT_TRUE(url);
        // The state is read from the address because a real sign-in brings it back through the
        // browser; without an address it is empty.
        return QUrlQuery(QUrl(url.valueOr(QString()))).queryItemValue(QStringLiteral("state"));
    }
};

// A missing or unreadable body becomes null, so a comparison fails instead of the test crashing.
json::Json body(const Net::Request& r) { return json::parse(r.body.value_or(QByteArray())).value_or(nullptr); }

}  // namespace

TEST(KickSignIn, TheBrowserAddressCarriesTheSevenKeysAndTheVerifiersChallenge) {
    Fixture f;
    KickChatAccount& kick = f.make();
    const auto url = kick.connect(kRedirect);
    ASSERT_TRUE(url);
    const QUrl address(*url);
    EXPECT_EQ(address.toString(QUrl::RemoveQuery), "https://id.kick.com/oauth/authorize");
    const QUrlQuery query(address);
    QStringList keys;
    for (const auto& item : query.queryItems()) keys << item.first;
    // Compares the whole list, so an added, missing or moved key fails.
    EXPECT_EQ(keys, QStringList({"client_id", "code_challenge", "code_challenge_method", "redirect_uri", "response_type",
                                 "scope", "state"}));
    EXPECT_EQ(query.queryItemValue("client_id"), "01FAKECLIENT0000000000000A");
    // Fully decoded, since the colons and slashes of the address may be percent-encoded in the
    // query.
    EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), kRedirect);
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded),
              "user:read channel:read channel:write chat:write events:subscribe");
    EXPECT_EQ(query.queryItemValue("state").size(), 22);

    // The verifier that goes to the relay is the one the challenge was made from.
    f.on("POST " + kTokenURL, {reply(200, tokenAnswer())});
    f.on("GET " + kAPI + "/channels", {reply(200, channelAnswer())});
    EXPECT_TRUE(f.await(kick.finish("code-1", query.queryItemValue("state"), kRedirect)));
    const auto exchange = f.sent("POST " + kTokenURL);
    ASSERT_EQ(exchange.size(), 1u);
    const QString verifier = json::text(body(exchange[0]), "code_verifier");
    // PKCE allows verifiers of 43 to 128 characters.
    EXPECT_EQ(verifier.size(), 64);
    EXPECT_EQ(PKCE::challenge(verifier), query.queryItemValue("code_challenge"));
}

TEST(KickSignIn, NoAddressWithoutAClientIDOrAnHttpsRelay) {
    struct Case {
        const char* clientID;
        const char* relay;
        const char* note;
    };
    for (const Case& c : {Case{"01FAKE", "http://relay.test", "Kick sign-in needs the live page relay address in Settings."},
                          Case{"01FAKE", "", "Kick sign-in needs the live page relay address in Settings."},
                          Case{"", "https://relay.test", "Kick sign-in isn't set up in this build."}}) {
        Fixture f;
        KickChatAccount& kick = f.make();
        kick.clientID = c.clientID;
        kick.relay = c.relay;
        // A missing client ID or an unusable relay gives no address; the reason is found in the
        // status text.
        EXPECT_FALSE(kick.connect(kRedirect)) << c.relay;
        EXPECT_EQ(kick.statusText(), c.note);
        EXPECT_EQ(f.changes, 0);  // told at the next turn of the loop
        f.scheduler.runDue();
        EXPECT_EQ(f.changes, 1);
    }
}

TEST(KickSignIn, ASignInCompletesOnceWithItsNewestStateThroughAnHttpsRelay) {
    Fixture f;
    KickChatAccount& kick = f.make();
    f.on("POST " + kTokenURL, {reply(200, tokenAnswer())});
    f.on("GET " + kAPI + "/channels", {reply(200, channelAnswer())});

    const QString first = f.begin();
    // The second start replaces the first, whose state is refused from then on.
    const QString second = f.begin();
    EXPECT_FALSE(f.await(kick.finish("code-1", first, kRedirect)));
    // An empty state is refused as well, even with a sign-in under way.
    EXPECT_FALSE(f.await(kick.finish("code-1", "", kRedirect)));
    // A relay changed to http meanwhile never sees the code or the verifier.
    kick.relay = "http://relay.test";
    // The refusal comes before the state is used up, which is why the same state succeeds below
    // once the relay is https again.
    EXPECT_FALSE(f.await(kick.finish("code-1", second, kRedirect)));
    EXPECT_EQ(kick.statusText(), "Kick sign-in needs the live page relay address in Settings.");
    // None of the three failed attempts sent a request.
    EXPECT_TRUE(f.net.requests.empty());

    kick.relay = kRelay;
    EXPECT_TRUE(f.await(kick.finish("code-1", second, kRedirect)));
    ASSERT_EQ(f.net.requests.size(), 2u);
    const Net::Request& exchange = f.net.requests[0];
    EXPECT_EQ(exchange.url.toString(), kTokenURL);
    EXPECT_FALSE(exchange.header("Authorization"));
    EXPECT_EQ(exchange.header("Content-Type"), "application/json");
    // The verifier is random, so it is copied from the request itself. The comparison then checks
    // the other values and that no further key is sent.
    EXPECT_EQ(body(exchange), json::Json({{"code", "code-1"},
                                          {"code_verifier", json::text(body(exchange), "code_verifier").toStdString()},
                                          {"grant_type", "authorization_code"},
                                          {"redirect_uri", kRedirect.toStdString()}}));
    const Net::Request& lookup = f.net.requests[1];
    EXPECT_EQ(lookup.url.toString(), kAPI + "/channels");
    EXPECT_EQ(lookup.header("Authorization"), "Bearer access-1");

    ASSERT_TRUE(kick.token());
    EXPECT_EQ(kick.token()->userID, "42");
    EXPECT_EQ(kick.token()->login, "fakeslug");
    // The stored token must equal the one in memory, or a restart would bring back a different
    // sign-in.
    EXPECT_EQ(OAuthToken::load(*f.secrets, "kick"), kick.token());
    EXPECT_EQ(kick.statusText(), "Connected as fakeslug. Posting works. Chat commands are not being read yet.");
    EXPECT_EQ(f.logs, QStringList{"Kick: signed in as fakeslug"});

    // The same answer again sends nothing.
    EXPECT_FALSE(f.await(kick.finish("code-1", second, kRedirect)));
    EXPECT_EQ(f.net.requests.size(), 2u);

    // Disconnect forgets the sign-in under way too.
    const QString third = f.begin();
    kick.disconnect();
    EXPECT_FALSE(f.await(kick.finish("code-1", third, kRedirect)));
    EXPECT_EQ(f.net.requests.size(), 2u);
    EXPECT_FALSE(kick.connected());
    // Disconnecting deletes the stored sign-in as well as the one in memory.
    EXPECT_FALSE(f.secrets->get("kick"));
    EXPECT_EQ(kick.statusText(), "Not connected.");
    kick.relay.clear();
    // With nobody signed in, the status depends on the relay: a missing address is named first.
    EXPECT_EQ(kick.statusText(), "Needs the live page relay address first.");
}

TEST(KickSignIn, AFailedExchangeOrLookupLeavesANoteAndStoresNothing) {
    struct Case {
        Net::Response token;
        Net::Response channel;
        const char* note;
    };
    // Builds a channel answer around any JSON value, so wrong types can be tried as the ID.
    const auto channel = [](json::Json id) {
        return reply(200, {{"data", json::Json::array({{{"broadcaster_user_id", id}, {"slug", "s"}}})}});
    };
    const char* noChannel200 = "Kick signed in, but didn't say which channel is yours (error 200).";
    // The exchange counts as done only on status 200 with an access token, so a 201 with a good
    // token fails. The channel ID must be a whole JSON number: the text "42", 12.5 and 2^64 - 1,
    // which is past the signed 64-bit range, are all refused.
    const std::vector<Case> cases{
        {reply(201, tokenAnswer()), {}, "Kick sign-in didn't finish (error 201)."},
        {reply(200, {{"token", "x"}}), {}, "Kick sign-in didn't finish (error 200)."},
        {Net::Response::failed(Net::Failure::refused), {}, "Kick sign-in didn't finish (no connection to the relay)."},
        {reply(200, tokenAnswer()), channel("42"), noChannel200},
        {reply(200, tokenAnswer()), channel(12.5), noChannel200},
        {reply(200, tokenAnswer()), channel(18446744073709551615ull), noChannel200},
        {reply(200, tokenAnswer()), reply(200, {{"data", json::Json::array()}}), noChannel200},
        {reply(200, tokenAnswer()), reply(401, {{"message", "Unauthorized"}}),
         "Kick signed in, but didn't say which channel is yours (error 401)."},
    };
    for (const Case& c : cases) {
        Fixture f;
        KickChatAccount& kick = f.make();
        f.on("POST " + kTokenURL, {c.token});
        f.on("GET " + kAPI + "/channels", {c.channel});
        EXPECT_FALSE(f.await(kick.finish("code-1", f.begin(), kRedirect))) << c.note;
        EXPECT_EQ(kick.statusText(), c.note);
        // One failed sign-in reports one change, whichever of the two steps failed.
        EXPECT_EQ(f.changes, 1) << c.note;
        EXPECT_FALSE(kick.connected());
        // A token that was granted is dropped when the channel lookup fails, since posts need the
        // channel's ID.
        EXPECT_FALSE(f.secrets->get("kick"));
    }
}

TEST(KickToken, AChannelWithoutSlugIsNamedByItsIDWhichStaysExact) {
    Fixture f;
    KickChatAccount& kick = f.make();
    f.on("POST " + kTokenURL, {reply(200, tokenAnswer())});
    // 2^53 + 1: a double would make it ...992.
    f.on("GET " + kAPI + "/channels",
         {Net::Response(200, R"({"data":[{"broadcaster_user_id":9007199254740993}]})")});
    f.on("POST " + kAPI + "/chat", {reply(200)});
    ASSERT_TRUE(f.await(kick.finish("code-1", f.begin(), kRedirect)));
    // Without a slug the ID serves as the login name, with all its digits.
    EXPECT_EQ(kick.token()->login, "9007199254740993");
    EXPECT_TRUE(f.await(kick.send("hello")));
    const auto posts = f.sent("POST " + kAPI + "/chat");
    ASSERT_EQ(posts.size(), 1u);
    // Compared as text to show that the ID goes out as a bare number with its last digit intact.
    EXPECT_EQ(*posts[0].body, R"({"content":"hello","type":"user","broadcaster_user_id":9007199254740993})");
}

TEST(KickRefresh, DueWithin120SecondsAndOnlyThroughAnHttpsRelay) {
    Fixture f;
    f.store(3600);
    KickChatAccount& kick = f.make();
    // This answer names no refresh token, so the old one has to be carried over.
    f.on("POST " + kTokenURL, {reply(200, {{"access_token", "access-2"}, {"expires_in", 3600}})});
    f.on("POST " + kAPI + "/chat", {reply(200)});

    // Leaves 121 s of the 3600, one more than the limit, so the post goes out without a refresh.
    f.scheduler.advance(3479);
    EXPECT_TRUE(f.await(kick.send("a")));
    EXPECT_TRUE(f.sent("POST " + kTokenURL).empty());

    // Now exactly 120 s are left, which counts as due.
    f.scheduler.advance(1);
    kick.relay = "http://relay.test";
    // The refresh token must not travel over http. The access token still has 120 s, so the post
    // itself goes ahead.
    EXPECT_TRUE(f.await(kick.send("b")));  // the old token, without a refresh
    EXPECT_TRUE(f.sent("POST " + kTokenURL).empty());

    kick.relay = kRelay;
    EXPECT_TRUE(f.await(kick.send("c")));
    const auto refreshes = f.sent("POST " + kTokenURL);
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(body(refreshes[0]), json::Json({{"grant_type", "refresh_token"}, {"refresh_token", "refresh-0"}}));
    EXPECT_FALSE(refreshes[0].header("Authorization"));
    const auto posts = f.sent("POST " + kAPI + "/chat");
    ASSERT_EQ(posts.size(), 3u);
    // The second post used the old token and the third, sent after the refresh, the new one.
    EXPECT_EQ(posts[1].header("Authorization"), "Bearer access-0");
    EXPECT_EQ(posts[2].header("Authorization"), "Bearer access-2");
    const auto stored = OAuthToken::load(*f.secrets, "kick");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->access, "access-2");
    EXPECT_EQ(stored->refresh, "refresh-0");  // kept: the answer named none
    // The refresh answer holds no name, so the login comes from the earlier sign-in.
    EXPECT_EQ(stored->login, "FakeSlug");
}

TEST(KickRefresh, ARefusalSignsOutAServerErrorKeepsTheToken) {
    for (const int status : {401, 400, 500}) {
        Fixture f;
        // 60 s is inside the 120 s limit, so the first post has to refresh.
        f.store(60);
        KickChatAccount& kick = f.make();
        f.on("POST " + kTokenURL, {reply(status)});
        f.on("POST " + kAPI + "/chat", {reply(200)});
        // 400 and 401 mean the refresh token is no longer accepted, so the sign-in is deleted. A
        // 500 says nothing about the token, which is kept.
        const bool refused = status != 500;
        EXPECT_EQ(f.await(kick.send("a")), !refused) << status;
        EXPECT_EQ(kick.connected(), !refused);
        EXPECT_EQ(f.secrets->get("kick").has_value(), !refused);
        if (refused) {
            EXPECT_EQ(kick.statusText(), "Kick signed Groovra out. Connect again.");
            EXPECT_EQ(f.changes, 1);
            // After a refusal the post is given up before it reaches Kick.
            EXPECT_TRUE(f.sent("POST " + kAPI + "/chat").empty());
        } else {
            // The old token has 60 s left, so the post is still tried with it.
            EXPECT_EQ(f.sent("POST " + kAPI + "/chat").at(0).header("Authorization"), "Bearer access-0");
        }
    }
}

TEST(KickRefresh, ConcurrentPostsShareOneRefresh) {
    Fixture f;
    f.store(60);
    test::HeldTransport held;
    // This transport leaves every request open until the test answers it, which keeps the refresh
    // under way while more posts arrive.
    KickChatAccount& kick = f.make(held.transport());
    std::vector<std::shared_ptr<test::Outcome<bool>>> posts;
    for (int i = 0; i < 5; ++i) posts.push_back(test::launch(kick.send(QString::number(i))));
    // Five posts, one request: the first post started the refresh and the other four wait for its
    // result.
    ASSERT_EQ(held.calls.size(), 1u);
    EXPECT_EQ(held.last().url.toString(), kTokenURL);
    held.answerLast(200, tokenAnswer("access-2"));
    // The one answer releases all five posts: 1 refresh and 5 chat messages make 6 calls.
    ASSERT_EQ(held.calls.size(), 6u);
    // Call 0 is the refresh, so the posts begin at 1.
    for (size_t i = 1; i < 6; ++i) {
        EXPECT_EQ(held.calls[i]->request.header("Authorization"), "Bearer access-2");
        held.answer(i, 200, nullptr);
    }
    for (const auto& p : posts) EXPECT_TRUE(p->done && p->value.value_or(false));
}

namespace {

// A signed-in account whose reader runs on the manual scheduler.
struct ReaderFixture : Fixture {
    // Named without its query, so reads with different cursors count under one route.
    const QString inbox = "GET " + kRelay + "/api/kick/inbox";
    const QString subscription = "POST " + kAPI + "/events/subscriptions";

    KickChatAccount& started(int subscribeStatus = 201) {
        // The sign-in must be stored first, since the reader needs a token and a channel from the
        // moment it starts.
        store();
        KickChatAccount& k = make();
        on(subscription, {reply(subscribeStatus)});
        k.start();
        return k;
    }
    // Counts requests sent, including those that were answered with an error.
    size_t reads() const { return sent(inbox).size(); }
};

}  // namespace

TEST(KickReader, TheFirstBatchOnlyPrimesThenMessagesPassTheFilterInOrder) {
    ReaderFixture f;
    const json::Json old = {{"user", "viewer"}, {"text", "!id"}};
    // One answer for each read, 3 s apart. The first sets the cursor, the second delivers, the
    // next three must change nothing and the last moves the cursor on.
    f.on(f.inbox, {
                      reply(200, {{"last", "a+b/c"}, {"messages", json::Json::array({old, old})}}),
                      reply(200, {{"last", ""},
                                  {"messages", json::Json::array({
                                                   {{"user", "viewer"}, {"text", "!id"}},
                                                   {{"user", "fakeslug"}, {"text", "thanks all"}},
                                                   {{"user", "FAKESLUG"}, {"text", "!last"}},
                                                   {{"user", "viewer"}, {"text", ""}},
                                                   {{"user", "v2"}},
                                                   {{"user", "v2"}, {"text", "hi"}, {"badge", 3}},
                                               })}}),
                      reply(200, {{"last", "zzz"}}),
                      reply(200, {{"last", "zzz"}, {"messages", json::Json::array({"not an object"})}}),
                      reply(500, {{"last", "zzz"}, {"messages", json::Json::array()}}),
                      reply(200, {{"last", "next"}, {"messages", json::Json::array()}}),
                  });
    KickChatAccount& kick = f.started();
    ASSERT_EQ(f.sent(f.subscription).size(), 1u);
    EXPECT_EQ(body(f.sent(f.subscription)[0]),
              json::Json({{"events", json::Json::array({{{"name", "chat.message.sent"}, {"version", 1}}})},
                          {"method", "webhook"}}));
    // True as soon as the subscription is accepted, before the first read.
    EXPECT_TRUE(kick.stateJSON()["commands"].get<bool>());
    EXPECT_EQ(kick.statusText(), "Connected as FakeSlug.");

    // The reader pauses before its first read: nothing at 2.9 s, one request at 3 s.
    f.scheduler.advance(2.9);
    EXPECT_EQ(f.reads(), 0u);
    f.scheduler.advance(0.1);
    ASSERT_EQ(f.reads(), 1u);
    // Both messages were in the inbox before the reader arrived; answering an old "!id" now would
    // post a late reply.
    EXPECT_TRUE(f.messages.empty());
    EXPECT_EQ(kick.cursor(), "a+b/c");

    f.scheduler.advance(3);
    ASSERT_EQ(f.reads(), 2u);
    const Net::Request read = f.sent(f.inbox)[1];
    // The cursor is percent-encoded, since a bare plus sign in a query can be read as a space.
    EXPECT_EQ(read.url.query(QUrl::FullyEncoded), "broadcaster=42&after=a%2Bb%2Fc");
    EXPECT_EQ(read.header("Authorization"), "Bearer access-0");
    // Three of six pass. The channel's own "thanks all" is dropped but its own "!last" is kept,
    // and the name is compared without regard to case. A message with empty or missing text is
    // dropped; an unknown key such as "badge" does no harm.
    EXPECT_EQ(f.messages, (std::vector<std::pair<QString, QString>>{{"viewer", "!id"}, {"FAKESLUG", "!last"}, {"v2", "hi"}}));
    EXPECT_EQ(kick.cursor(), "a+b/c");  // an empty "last" keeps it

    f.scheduler.advance(9);  // no list, a malformed list, a server error: nothing moves
    EXPECT_EQ(f.reads(), 5u);
    // Each of these answers named "zzz". The cursor moves only with a good status and a usable
    // list, so no message is skipped because of a bad answer.
    EXPECT_EQ(kick.cursor(), "a+b/c");
    f.scheduler.advance(3);
    EXPECT_EQ(kick.cursor(), "next");
    // An empty list is valid: it moves the cursor and delivers nothing.
    EXPECT_EQ(f.messages.size(), 3u);
}

TEST(KickReader, StopEndsThePauseAtOnceAndAStartReadsAfresh) {
    ReaderFixture f;
    f.on(f.inbox, {reply(200, {{"last", "c1"}, {"messages", json::Json::array({{{"user", "v"}, {"text", "x"}}})}})});
    KickChatAccount& kick = f.started();
    f.scheduler.advance(3);
    EXPECT_EQ(f.reads(), 1u);
    // Halfway through the pause before the second read.
    f.scheduler.advance(1.5);
    kick.stop();
    EXPECT_FALSE(kick.running());
    // Stopping removes the waiting timer instead of letting it run out, so no read follows.
    EXPECT_EQ(f.scheduler.pending(), 0u);
    f.scheduler.advance(30);
    EXPECT_EQ(f.reads(), 1u);

    // A new start subscribes again and primes again: the cursor starts empty.
    kick.start();
    EXPECT_EQ(f.sent(f.subscription).size(), 2u);
    f.scheduler.advance(3);
    ASSERT_EQ(f.reads(), 2u);
    EXPECT_EQ(f.sent(f.inbox)[1].url.query(QUrl::FullyEncoded), "broadcaster=42&after=");
    // The same answer came twice, and each time it was the first read after a start, so its
    // message was held back twice.
    EXPECT_TRUE(f.messages.empty());

    // Signing out ends it too; running stays, so a sign-in would start it again.
    kick.disconnect();
    f.scheduler.advance(30);
    // The clock moved on by ten pauses without another read.
    EXPECT_EQ(f.reads(), 2u);
    // Running records that reading is wanted, while "commands" tells whether it works now; signing
    // out changes only the second.
    EXPECT_TRUE(kick.running());
    EXPECT_FALSE(kick.stateJSON()["commands"].get<bool>());
}

TEST(KickReader, ARefusedSubscriptionIsLoggedAndReadsAreSkipped) {
    for (const int status : {409, 0}) {
        ReaderFixture f;
        // Status 0 stands for no answer. It needs a detour, as the fixture's start always sets an
        // answer: start normally, stop, remove the route, then start again.
        KickChatAccount& kick = status ? f.started(status) : f.started();
        if (!status) {
            kick.stop();
            f.routes.erase(f.subscription);  // no answer at all
            kick.start();
        }
        EXPECT_EQ(f.logs.back(), "Kick: chat subscription answered " + QString::number(status));
        // In the second case the earlier start had been accepted, so this also shows that a new
        // start does not keep the old result.
        EXPECT_FALSE(kick.stateJSON()["commands"].get<bool>());
        EXPECT_EQ(kick.statusText(), "Connected as FakeSlug. Posting works. Chat commands are not being read yet.");
        // Time for ten reads, none of which is made, as the inbox is not read without a
        // subscription.
        f.scheduler.advance(30);
        EXPECT_EQ(f.reads(), 0u);
    }
}

TEST(KickReader, ReadsWaitForAnHttpsRelay) {
    ReaderFixture f;
    f.on(f.inbox, {reply(200, {{"last", "c1"}, {"messages", json::Json::array()}})});
    KickChatAccount& kick = f.started();
    // Changed after the start, so the relay must be checked before each read. Reads carry the
    // access token, which must not travel over http.
    kick.relay = "http://relay.test";
    f.scheduler.advance(30);
    EXPECT_EQ(f.reads(), 0u);
    kick.relay = kRelay;
    // The reader kept its rhythm while it skipped reads, so it resumes within one pause and needs
    // no new start.
    f.scheduler.advance(3);
    EXPECT_EQ(f.reads(), 1u);
}

TEST(KickPosting, SendAndTitleSucceedOnlyOnTheAnswersKickGivesForSuccess) {
    struct Case {
        Net::Response answer;
        bool sent;
        std::optional<double> retryAfter = std::nullopt;  // handed to the chat engine
    };
    // A 200 counts as sent unless "is_sent" is the boolean false. A missing value, other data or
    // the text "false" still counts, while a 201 does not, even with true.
    const std::vector<Case> sends{
        {reply(200, {{"data", {{"is_sent", false}}}}), false},
        {reply(200), true},
        {reply(200, {{"data", {{"is_sent", true}}}}), true},
        {reply(200, {{"data", "text"}}), true},
        {reply(200, {{"data", {{"is_sent", "false"}}}}), true},
        {reply(201, {{"data", {{"is_sent", true}}}}), false},
        {Net::Response(429, {}, {{"Retry-After", "20"}}), false, 20},
        {Net::Response(429, {}, {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}), false},
        // Nothing went out: the engine may post it again.
        {Net::Response::failed(Net::Failure::refused), false},
        // It went out and no answer came: it may be in chat, and a second post could double it.
        {Net::Response::failed(Net::Failure::other), true},
        {Net::Response::failed(Net::Failure::timedOut), true},
    };
    for (const Case& c : sends) {
        Fixture f;
        f.store();
        KickChatAccount& kick = f.make();
        f.on("POST " + kAPI + "/chat", {c.answer});
        // The result answers whether the message must be treated as posted, so a timeout gives
        // true and a refused connection false.
        EXPECT_EQ(f.await(kick.send(QString(600, u'x'))), c.sent) << c.answer.status << " " << c.answer.data.toStdString();
        // Set only from a wait given in seconds; the date form of the header gives none.
        EXPECT_EQ(kick.retryAfter(), c.retryAfter) << c.answer.status;
        const auto posts = f.sent("POST " + kAPI + "/chat");
        // The account sends one request and does not repeat it; trying again is left to the chat
        // engine.
        ASSERT_EQ(posts.size(), 1u);
        // 600 characters go in and the first 500 go out.
        EXPECT_EQ(json::text(body(posts[0]), "content"), QString(500, u'x'));
        EXPECT_EQ(posts[0].header("Authorization"), "Bearer access-0");
        if (c.answer.failure == Net::Failure::other || c.answer.failure == Net::Failure::timedOut) {
            EXPECT_TRUE(f.logs.contains("Kick: no answer to a chat message; it may be in chat, so it is not posted again."));
        }
    }
    // A title change succeeds on 204 or 200. As with chat messages, 201 is not accepted.
    for (const auto& [status, ok] : std::vector<std::pair<int, bool>>{{204, true}, {200, true}, {201, false}, {403, false}}) {
        Fixture f;
        f.store();
        KickChatAccount& kick = f.make();
        f.on("PATCH " + kAPI + "/channels", {reply(status)});
        // Cut by user-perceived characters: a flag is one of them.
        EXPECT_EQ(f.await(kick.setTitle(QString(139, u'y') + QStringLiteral("🇩🇪🇩🇪"))), ok) << status;
        EXPECT_EQ(json::text(body(f.sent("PATCH " + kAPI + "/channels").at(0)), "stream_title"),
                  QString(139, u'y') + QStringLiteral("🇩🇪"));
    }
}

TEST(KickPosting, NothingGoesOutWithoutATokenOrANumericChannel) {
    Fixture f;
    KickChatAccount& kick = f.make();
    // No sign-in is stored, so both calls fail without a request.
    EXPECT_FALSE(f.await(kick.send("a")));
    EXPECT_FALSE(f.await(kick.setTitle("t")));
    // The stored ID must be a whole number that fits 64 bits. The last one has 20 digits and is
    // larger than any 64-bit integer.
    for (const char* id : {"12a", "", "1.5", "99999999999999999999"}) {
        Fixture g;
        g.store(std::nullopt, id);
        KickChatAccount& other = g.make();
        EXPECT_FALSE(g.await(other.send("a"))) << id;
        // The ID is checked before anything is sent, so a bad one costs no request.
        EXPECT_TRUE(g.net.requests.empty());
    }
    EXPECT_TRUE(f.net.requests.empty());
}
