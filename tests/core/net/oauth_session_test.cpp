/*
 * Drives an OAuthSession through refresh, browser sign-in, device sign-in and revocation, and
 * checks what it sends, hands out and stores. OAuthRig supplies a local web service, a scripted
 * OAuth server on top of it, an in-memory secret store and a clock that moves when a test advances
 * it. Tests that need real requests in flight go through that service and run the event loop;
 * others swap in a FakeTransport, whose answers let a task finish without the loop. A test stores
 * a token first, then builds the session, acts, and compares the session's token with the stored
 * one.
 */
#include "net/oauth_session.h"

#include "fake_transport.h"
#include "fake_web_service.h"
#include "launch.h"
#include "net/pkce.h"
#include "scripted_oauth_server.h"
#include "test_support.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace groovra;
using test::FakeWebService;

namespace {

using Reply = FakeWebService::Reply;

Reply silent() {
    Reply r;
    r.silent = true;
    return r;
}

// Members are built in the order they are declared, so `web` has to stay above `oauth`, which is
// set up with it. The tests declare the rig before the session, which holds pointers into it and
// so has to be destroyed first.
struct OAuthRig {
    FakeWebService web;
    test::ScriptedOAuthServer oauth{web};
    ManualScheduler scheduler;
    // Shared with the session, so a test can look at the stored record directly and not just at
    // what the session reports.
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
    int refusals = 0;

    ServiceContext context() {
        ServiceContext c(secrets);
        // Waits and expiry times both follow the manual scheduler, so a test can cross minutes
        // without sleeping.
        c.scheduler = &scheduler;
        c.clock = &scheduler.clock();
        return c;
    }
    OAuthSession::Config config() {
        OAuthSession::Config c;
        c.slot = QStringLiteral("twitch");
        c.tokenURL = oauth.tokenURL();
        c.clientFields = [] { return OAuthSession::Fields{{"client_id", "groovra-test"}}; };
        c.authorizeURL = oauth.authorizeURL();
        c.authorizeFields = {{"client_id", "groovra-test"}, {"response_type", "code"}, {"scope", "user:read chat:write"}};
        c.deviceURL = oauth.deviceURL();
        c.deviceFields = {{"scopes", "user:read:chat"}};
        c.revokeURL = oauth.revokeURL();
        // Counts how often the session reports that the service turned its token down.
        c.onRefused = [this] { ++refusals; };
        return c;
    }
    // A stored token that has `left` seconds to live.
    void store(double left, const QString& refresh = QStringLiteral("refresh-0")) {
        OAuthToken t;
        t.access = QStringLiteral("access-0");
        t.refresh = refresh;
        t.expires = scheduler.clock().now() + left;
        t.userID = QStringLiteral("42");
        t.login = QStringLiteral("dj");
        t.save(*secrets, QStringLiteral("twitch"));
    }
    std::optional<OAuthToken> stored() { return OAuthToken::load(*secrets, QStringLiteral("twitch")); }

    // The outer optional tells whether the task finished. Where T is an optional itself, as for
    // validToken() and revoke(), the inner one is the task's own answer, hence the double
    // dereferences in the tests.
    template <typename T>
    std::optional<T> await(QCoro::Task<T> task) {
        auto out = test::launch(std::move(task));
        EXPECT_TRUE(test::runUntil([&] { return out->done; }));
        return out->value;
    }
};

}  // namespace

TEST(OAuthSession, ConcurrentCallersShareOneRefresh) {
    OAuthRig f;
    // 60 seconds is less than the 120-second margin, so the first call has to refresh.
    f.store(60);
    f.oauth.refreshReplies = {Reply::json(200, R"({"access_token":"fresh","expires_in":3600})")};
    f.oauth.refreshReplies.front().delay = 0.2;  // both callers ask while it is under way
    OAuthSession session(f.context(), f.config());

    auto first = test::launch(session.validToken());
    auto second = test::launch(session.validToken());
    ASSERT_TRUE(test::runUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(first->value, std::optional<QString>("fresh"));
    EXPECT_EQ(second->value, std::optional<QString>("fresh"));
    // One grant for two callers: a second one could present a refresh token that the service has
    // already replaced.
    ASSERT_EQ(f.oauth.grants.size(), 1u);
    EXPECT_EQ(f.oauth.grants[0].at("grant_type"), "refresh_token");
    EXPECT_EQ(f.oauth.grants[0].at("refresh_token"), "refresh-0");
    EXPECT_EQ(f.oauth.grants[0].at("client_id"), "groovra-test");

    // The answer brought no refresh token: the old one stays, the rest of the record too.
    const auto kept = f.stored();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->access, "fresh");
    EXPECT_EQ(kept->refresh, "refresh-0");
    EXPECT_EQ(kept->login, "dj");
    // Nobody advanced the clock meanwhile, so the new expiry is exactly now plus the 3600 seconds
    // of the answer.
    EXPECT_DOUBLE_EQ(kept->expires - f.scheduler.clock().now(), 3600);
    EXPECT_EQ(session.token(), kept);

    // Fresh now: the next call sends nothing.
    EXPECT_EQ(f.await(session.validToken()), std::optional<QString>("fresh"));
    EXPECT_EQ(f.oauth.grants.size(), 1u);
}

// A 400 or 401 from the token endpoint is taken as a refusal: the record is deleted and onRefused
// runs once. A dead connection, a timeout, a 503 or a 200 without a token says nothing about the
// grant, so the user stays signed in.
TEST(OAuthSession, ATransientFailureKeepsTheTokenARefusalRemovesIt) {
    struct Case {
        const char* name;
        std::optional<Reply> reply;  // none: the token endpoint refuses connections
        bool kept;
    };
    const Case cases[] = {
        {"connection refused", std::nullopt, true},
        {"timed out", silent(), true},
        {"server error", Reply::json(503, "{}"), true},
        {"200 without a token", Reply::json(200, R"({"error":"odd"})"), true},
        {"400 invalid_grant", Reply::json(400, R"({"error":"invalid_grant"})"), false},
        {"401", Reply::json(401, "{}"), false},
    };
    for (const Case& c : cases) {
        OAuthRig f;
        // Due for a refresh but still valid for 30 seconds, so the old token is worth handing out
        // when the refresh fails.
        f.store(30);
        OAuthSession::Config config = f.config();
        if (c.reply)
            f.oauth.refreshReplies = {*c.reply};
        else
            config.tokenURL = QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(test::closedPort()));
        ServiceContext context = f.context();
        context.transport = [](Net::Request r) {
            r.timeout = 0.3;  // the silent endpoint runs into it
            return Net::send(std::move(r));
        };
        OAuthSession session(context, config);

        const auto token = f.await(session.validToken());
        ASSERT_TRUE(token) << c.name;
        if (c.kept) {
            EXPECT_EQ(*token, std::optional<QString>("access-0")) << c.name;
            EXPECT_EQ(f.stored()->access, "access-0") << c.name;
            EXPECT_TRUE(session.token()) << c.name;
            EXPECT_EQ(f.refusals, 0) << c.name;
        } else {
            EXPECT_EQ(*token, std::nullopt) << c.name;
            EXPECT_FALSE(f.secrets->get("twitch")) << c.name;
            EXPECT_FALSE(session.token()) << c.name;
            EXPECT_EQ(f.refusals, 1) << c.name;
        }
    }
}

TEST(OAuthSession, RefreshesOnlyInsideTheMarginAndWithARefreshToken) {
    // The margin includes its edge: 121 seconds are left alone and 120 are refreshed. Without a
    // refresh token there is nothing to ask with, so even a token that ran out 10 seconds ago is
    // returned as it is.
    const std::tuple<const char*, double, QString, size_t> cases[] = {
        {"121 seconds left", 121, "refresh-0", 0},
        {"exactly 120 seconds left", 120, "refresh-0", 1},
        {"run out without a refresh token", -10, "", 0},
    };
    for (const auto& [name, left, refresh, requests] : cases) {
        test::FakeTransport fake;
        fake.answers = {Net::Response{200, R"({"access_token":"fresh"})"}};
        OAuthRig f;
        f.store(left, refresh);
        ServiceContext context = f.context();
        context.transport = fake.transport();
        OAuthSession session(context, f.config());
        const auto token = test::launch(session.validToken());
        // The fake transport answers on the spot, so the task is done without a turn of the event
        // loop.
        ASSERT_TRUE(token->done) << name;
        EXPECT_EQ(*token->value, std::optional<QString>(requests ? "fresh" : "access-0")) << name;
        EXPECT_EQ(fake.requests.size(), requests) << name;
        // Handing the token out leaves the session's own copy whole.
        EXPECT_EQ(session.token()->access, token->value->value_or("")) << name;
        EXPECT_EQ(*test::launch(session.validToken())->value, *token->value) << name;
    }
}

TEST(OAuthSession, ASignOutDuringARefreshStands) {
    OAuthRig f;
    f.store(10);
    f.oauth.refreshReplies = {Reply::json(200, R"({"access_token":"fresh"})")};
    f.oauth.refreshReplies.front().delay = 0.2;
    OAuthSession session(f.context(), f.config());
    auto pending = test::launch(session.validToken());
    // Waits until the request has reached the server. Its answer is held back for 0.2 s, so the
    // sign-out falls between the two.
    ASSERT_TRUE(f.web.waitFor("POST", "/token", 1));
    // Keeping no token is how an account signs out. The answer that arrives later must not bring
    // the record back, and the waiting caller gets no token either.
    session.keep(std::nullopt);
    ASSERT_TRUE(test::runUntil([&] { return pending->done; }));
    EXPECT_EQ(*pending->value, std::nullopt);
    EXPECT_FALSE(f.secrets->get("twitch"));
    EXPECT_FALSE(session.token());
}

TEST(OAuthSession, BrowserSignInWithPKCE) {
    OAuthRig f;
    OAuthSession session(f.context(), f.config());
    const QString redirect = QStringLiteral("http://127.0.0.1:8788/auth/spotify");
    const QUrl url = session.startBrowserSignIn(redirect);
    EXPECT_EQ(url.toString(QUrl::RemoveQuery), f.oauth.authorizeURL().toString());
    const QUrlQuery query(url);
    QStringList keys;
    for (const auto& item : query.queryItems()) keys << item.first;
    // client_id, response_type and scope come from the config; the other four are added by the
    // session for this sign-in. A lost config field or a stray extra would both show here.
    EXPECT_EQ(keys, QStringList({"client_id", "code_challenge", "code_challenge_method", "redirect_uri",
                                 "response_type", "scope", "state"}));
    EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirect);
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");
    const QString state = query.queryItemValue("state");
    EXPECT_EQ(state.size(), 22);
    // The scripted server needs the challenge from the address to judge the verifier that comes
    // with the code.
    f.oauth.challenge = query.queryItemValue("code_challenge");

    // A state that is not the pending one sends nothing.
    const auto wrong = f.await(session.finishBrowserSignIn(f.oauth.code, state + "x", redirect));
    EXPECT_TRUE(wrong->staleState);
    EXPECT_TRUE(f.web.requests.empty());

    const auto grant = f.await(session.finishBrowserSignIn(f.oauth.code, state, redirect));
    ASSERT_TRUE(grant && grant->token);
    EXPECT_EQ(grant->token->access, "access-1");
    EXPECT_EQ(grant->token->refresh, "refresh-1");
    EXPECT_DOUBLE_EQ(grant->token->expires - f.scheduler.clock().now(), 3600);
    ASSERT_EQ(f.oauth.grants.size(), 1u);
    EXPECT_EQ(f.oauth.grants[0].at("redirect_uri"), redirect);
    // PKCE allows a verifier of 43 to 128 characters.
    EXPECT_EQ(f.oauth.grants[0].at("code_verifier").size(), 64);
    EXPECT_FALSE(session.token());  // not kept until the account says so
    // Keeping the token puts it in the session and in the store at once.
    session.keep(grant->token);
    EXPECT_EQ(f.stored(), grant->token);

    // The same answer a second time: used once.
    const auto again = f.await(session.finishBrowserSignIn(f.oauth.code, state, redirect));
    EXPECT_TRUE(again->staleState);
    EXPECT_EQ(f.oauth.grants.size(), 1u);

    // A code the service refuses: its answer comes back for the account's note.
    f.oauth.challenge = "another";
    const QString second = QUrlQuery(session.startBrowserSignIn(redirect)).queryItemValue("state");
    const auto refused = f.await(session.finishBrowserSignIn(f.oauth.code, second, redirect));
    EXPECT_FALSE(refused->token);
    // Tells a refused code from a stale state: this time a request went out, and its answer is
    // there to be shown.
    EXPECT_FALSE(refused->staleState);
    EXPECT_EQ(refused->answer.status, 400);
    EXPECT_EQ(f.stored(), grant->token);  // the old sign-in stays
}

TEST(OAuthSession, DeviceSignInPollsAtItsIntervalAndSlowsDown) {
    OAuthRig f;
    // The session has to understand the reason under "error" as well as under "message". Once
    // these three replies are used up, the fourth poll gets the token.
    f.oauth.pollReplies = {Reply::json(400, R"({"error":"authorization_pending"})"),
                           Reply::json(400, R"({"status":400,"message":"slow_down"})"),
                           Reply::json(400, R"({"error":"authorization_pending"})")};
    OAuthSession session(f.context(), f.config());
    const auto start = f.await(session.startDeviceSignIn());
    ASSERT_TRUE(start && start->code);
    EXPECT_EQ(start->code->userCode, "ABCD-EFGH");
    EXPECT_EQ(start->code->interval, 5);
    EXPECT_DOUBLE_EQ(start->code->deadline - f.scheduler.clock().now(), 600);
    EXPECT_EQ(f.web.requests[0].form(),
              (std::map<QString, QString>{{"client_id", "groovra-test"}, {"scopes", "user:read:chat"}}));

    auto poll = test::launch(session.pollDeviceSignIn(*start->code, {{"scopes", "user:read:chat"}}));
    const auto polls = [&] { return f.web.count("POST", "/token"); };
    // Waits one interval (5 s), then 5 s, then 10 s after the slow_down, then 10 s.
    for (const auto& [step, expected] : std::vector<std::pair<double, int>>{{4.9, 0}, {0.1, 1}, {5, 2}, {5, 2}, {5, 3}, {10, 4}}) {
        // Advance just when the poll has put its next wait on the scheduler; otherwise the step
        // would pass before the wait began and the poll would come late.
        test::runUntil([&] { return f.scheduler.pending() == 1 || poll->done; });
        f.scheduler.advance(step);
        if (expected > polls()) {
            ASSERT_TRUE(f.web.waitFor("POST", "/token", expected));
        }
        // Lets a poll that came too early reach the server, so that the count below would catch
        // it.
        test::drainEvents();
        EXPECT_EQ(polls(), expected) << "after " << step;
    }
    ASSERT_TRUE(test::runUntil([&] { return poll->done; }));
    ASSERT_TRUE(poll->value->token);
    EXPECT_EQ(poll->value->token->access, "access-1");
    const auto& grant = f.oauth.grants.back();
    EXPECT_EQ(grant.at("grant_type"), "urn:ietf:params:oauth:grant-type:device_code");
    EXPECT_EQ(grant.at("device_code"), "device-1");
    // The fields given to pollDeviceSignIn travel with the grant.
    EXPECT_EQ(grant.at("scopes"), "user:read:chat");
}

TEST(OAuthSession, DeviceSignInEndsAtItsDeadlineOrWhenCancelled) {
    test::FakeTransport fake;
    fake.handler = [](const Net::Request&) { return Net::Response{400, R"({"error":"authorization_pending"})"}; };
    OAuthRig f;
    ServiceContext context = f.context();
    context.transport = fake.transport();
    OAuthSession session(context, f.config());
    OAuthSession::DeviceCode code{"dev", "USER", {}, 5, f.scheduler.clock().now() + 12};

    // Polls at 5, 10 and 15 s: the wait that began at 10 s, before the deadline, still polls.
    auto late = test::launch(session.pollDeviceSignIn(code));
    // One jump covers several intervals, because each poll is answered at once and schedules the
    // next wait while the clock is still moving.
    f.scheduler.advance(60);
    ASSERT_TRUE(late->done);
    EXPECT_FALSE(late->value->token);
    EXPECT_EQ(fake.requests.size(), 3u);

    // Cancelled while waiting: no further request.
    code.deadline = f.scheduler.clock().now() + 600;
    auto cancelled = test::launch(session.pollDeviceSignIn(code));
    f.scheduler.advance(5);
    EXPECT_EQ(fake.requests.size(), 4u);
    session.cancelDeviceSignIn();
    f.scheduler.advance(5);
    ASSERT_TRUE(cancelled->done);
    EXPECT_FALSE(cancelled->value->token);
    EXPECT_EQ(fake.requests.size(), 4u);

    // Another poll that runs into a refusal ends at once.
    fake.handler = [](const Net::Request&) { return Net::Response{403, R"({"message":"access_denied"})"}; };
    // The cancellation above ended that poll alone; the same session can start another one.
    auto denied = test::launch(session.pollDeviceSignIn(code));
    f.scheduler.advance(5);
    ASSERT_TRUE(denied->done);
    EXPECT_EQ(denied->value->answer.status, 403);
    // No wait is left behind that could wake up after the sign-in has ended.
    EXPECT_EQ(f.scheduler.pending(), 0u);
}

TEST(OAuthSession, RevokeSignsOutFirstThenTellsTheService) {
    OAuthRig f;
    // Far outside the refresh margin, so revoking is the one reason to contact the service.
    f.store(3000);
    OAuthSession session(f.context(), f.config());
    ASSERT_TRUE(session.token());
    const auto answer = f.await(session.revoke());
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->status, 200);
    EXPECT_FALSE(session.token());
    EXPECT_FALSE(f.secrets->get("twitch"));
    ASSERT_EQ(f.web.count("POST", "/revoke"), 1);
    // The request still names access-0 although session and store are empty by now, so the token
    // has to be taken out before the record is cleared.
    EXPECT_EQ(f.web.requests.back().form(),
              (std::map<QString, QString>{{"client_id", "groovra-test"}, {"token", "access-0"}}));
    // Signed out already: nothing to send.
    const auto nothing = f.await(session.revoke());
    ASSERT_TRUE(nothing);
    // An empty inner value means that no request was made, which differs from a revocation that
    // failed.
    EXPECT_EQ(*nothing, std::nullopt);
    EXPECT_EQ(f.web.count("POST", "/revoke"), 1);
}

TEST(OAuthSession, ATokenRequestOfItsOwn) {
    // An account whose exchanges go elsewhere as JSON (through a relay) builds its own.
    test::FakeTransport fake;
    fake.answers = {Net::Response{200, R"({"access_token":"a2","refresh_token":"r2","expires_in":100})"}};
    OAuthRig f;
    f.store(5, "r1");
    ServiceContext context = f.context();
    context.transport = fake.transport();
    // Neither a token address nor client fields are set: with `tokenRequest` in place the exchange
    // depends on that function alone.
    OAuthSession::Config config;
    config.slot = QStringLiteral("twitch");
    config.tokenRequest = [](const OAuthSession::Fields& grant) {
        // Starts as an object, so a grant without fields would be sent as {} and not as null.
        json::Json body = json::Json::object();
        for (const auto& [k, v] : grant) body[json::utf8(k)] = json::utf8(v);
        return Net::json("POST", "https://relay.example.test/api/kick/token", body);
    };
    OAuthSession session(context, config);
    EXPECT_EQ(*test::launch(session.validToken())->value, std::optional<QString>("a2"));
    ASSERT_EQ(fake.requests.size(), 1u);
    // The session passes just the grant's own fields; there is no client_id, since this config
    // names none.
    EXPECT_EQ(fake.requests[0].body, R"({"grant_type":"refresh_token","refresh_token":"r1"})");
    EXPECT_FALSE(fake.requests[0].header("Authorization"));
    // This answer did bring a new refresh token, so it replaces r1 in the store.
    EXPECT_EQ(f.stored()->refresh, "r2");
}
