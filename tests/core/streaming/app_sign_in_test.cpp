/*
 * Drives sign-in, token refresh, retry and sign-out of the Spotify and YouTube services against
 * scripted web replies. A test that starts signed in stores a token in its fixture before it makes
 * the service; the others begin with an empty store. After the call under test, the result is
 * checked together with what the fixture recorded: requests, token grants, log lines, change
 * notices and the stored token. Token expiry and the wait before a retry run on the fixture's
 * scheduler, which a test moves by hand.
 */
#include "app_sign_in_fixture.h"

using namespace groovra;
using test::jsonReply;
using test::Reply;

namespace {

using SpotifyFixture = test::AppFixture<SpotifyService>;
using YouTubeFixture = test::AppFixture<YouTubeService>;

}  // namespace

TEST(AppSignIn, ASignInChecksItsStateOnceAndKeepsTheAccount) {
    SpotifyFixture f;
    SpotifyService& spotify = f.make();
    f.on("GET", "/me", {test::jsonReply(200, {{"id", "dj-42"}, {"display_name", "Night Owl"}})});

    // Nothing pending: refused without a word or a request.
    EXPECT_FALSE(f.await(spotify.finish(f.oauth.code, "made-up", f.redirect)));
    const QUrlQuery query = f.begin();
    const QString state = query.queryItemValue("state");
    EXPECT_EQ(state.size(), 22);
    // A wrong or empty state does not use up the pending sign-in: the right state still completes
    // it below. Both are turned down before the code is exchanged, so no request goes out and no
    // change is announced.
    EXPECT_FALSE(f.await(spotify.finish(f.oauth.code, "other-state", f.redirect)));
    EXPECT_FALSE(f.await(spotify.finish(f.oauth.code, "", f.redirect)));
    EXPECT_TRUE(f.web.requests.empty());
    EXPECT_EQ(spotify.statusText(), "Not connected.");
    EXPECT_EQ(f.changes, 0);

    EXPECT_TRUE(f.await(spotify.finish(f.oauth.code, state, f.redirect)));
    ASSERT_EQ(f.oauth.grants.size(), 1u);
    const auto& grant = f.oauth.grants[0];
    EXPECT_EQ(grant.at("grant_type"), "authorization_code");
    EXPECT_EQ(grant.at("redirect_uri"), f.redirect);
    // PKCE accepts verifiers of 43 to 128 characters; this pins the length at 64.
    EXPECT_EQ(grant.at("code_verifier").size(), 64);
    const auto me = f.to("GET", "/me");
    ASSERT_EQ(me.size(), 1u);
    // The account is asked for with the token just granted, so the exchange has to finish before
    // this request can be signed.
    EXPECT_EQ(me[0].header("Authorization"), "Bearer access-1");
    ASSERT_TRUE(spotify.token());
    EXPECT_EQ(spotify.token()->userID, "dj-42");
    EXPECT_EQ(spotify.token()->login, "Night Owl");
    // Compared after the id and name are known: the stored copy must hold those too, not only the
    // tokens from the exchange.
    EXPECT_EQ(f.stored(), spotify.token());
    EXPECT_EQ(spotify.statusText(), "Connected as Night Owl.");
    EXPECT_EQ(f.logs, QStringList{"Spotify: signed in"});
    // One notice covers the whole sign-in, although the token and the account come from two
    // separate requests.
    EXPECT_EQ(f.changes, 1);

    // The same callback again: refused, nothing sent.
    EXPECT_FALSE(f.await(spotify.finish(f.oauth.code, state, f.redirect)));
    EXPECT_EQ(f.oauth.grants.size(), 1u);
    // Neither the access token nor the authorization code may show up in a log line, so new log
    // texts must leave both out.
    for (const QString& line : f.logs + f.served) {
        EXPECT_FALSE(line.contains("access-1")) << line.toStdString();
        EXPECT_FALSE(line.contains(f.oauth.code)) << line.toStdString();
    }
}

// The exchange alone decides whether a sign-in finishes. A failed account answer only costs the
// name: the line falls back from the display name to the id, then to a bare "Connected."
TEST(AppSignIn, StatusLineAndExchangeNotes) {
    struct Case {
        const char* name;
        std::optional<Reply> token;  // none: the token endpoint's port is closed
        std::optional<Reply> me;
        bool finished;
        QString status;
    };
    // The note in brackets takes the most telling text there is: error_description before error,
    // and the status when the body gives neither. So error "x" with description "Bad code" shows
    // "Bad code", and an empty 503 shows "error 503".
    const Case cases[] = {
        {"an account without a name", std::nullopt, test::jsonReply(200, {{"id", "dj-42"}, {"display_name", nullptr}}), true,
         "Connected as dj-42."},
        {"a failed account answer", std::nullopt, Reply(500), true, "Connected."},
        {"a refused code", test::jsonReply(400, {{"error", "invalid_grant"}}), std::nullopt, false,
         "Spotify sign-in didn't finish (invalid_grant)."},
        {"a described refusal", test::jsonReply(400, {{"error", "x"}, {"error_description", "Bad code"}}), std::nullopt, false,
         "Spotify sign-in didn't finish (Bad code)."},
        {"a bare refusal", Reply(503), std::nullopt, false, "Spotify sign-in didn't finish (error 503)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpotifyFixture f;
        SpotifyService& spotify = f.make();
        // A case without a token reply leaves the fixture's own exchange answer in place, and the
        // sign-in goes through.
        if (c.token) f.web.on("POST", "/api/token", std::vector<Reply>{*c.token});
        if (c.me) f.on("GET", "/me", {*c.me});
        EXPECT_EQ(f.signIn(), c.finished);
        EXPECT_EQ(spotify.statusText(), c.status);
        EXPECT_EQ(spotify.connected(), c.finished);
        // A failed sign-in is announced as well, since it changes the status line.
        EXPECT_EQ(f.changes, 1);
    }

    // No connection at all.
    SpotifyFixture f;
    SpotifyService& spotify = f.make();
    // Nothing listens on this port, so the exchange ends without an HTTP status and the note has
    // to say "no connection" instead.
    spotify.accounts = QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort());
    EXPECT_FALSE(f.signIn());
    EXPECT_EQ(spotify.statusText(), "Spotify sign-in didn't finish (no connection).");
    // The next attempt clears the note.
    f.begin();
    EXPECT_EQ(spotify.statusText(), "Not connected.");
}

// The limit is inclusive: with 121 seconds left the stored token goes out as it is, with 120 it is
// refreshed first. A token without an expiry is not refreshed ahead of a call.
TEST(AppSignIn, RefreshesWithin120SecondsOfTheEnd) {
    struct Case {
        std::optional<double> left;
        QString refresh;
        bool refreshed;
    };
    const Case cases[] = {{121, "refresh-0", false}, {120, "refresh-0", true}, {-30, "refresh-0", true},
                          {std::nullopt, "refresh-0", false},
                          // Nothing to refresh with: the old token goes out, expired or not.
                          {-30, "", false}};
    for (const Case& c : cases) {
        // The token without an expiry is traced as -1. Both -30 cases trace alike; the one with an
        // empty refresh token is the one that expects no grant.
        SCOPED_TRACE(c.left.value_or(-1));
        SpotifyFixture f;
        f.store(c.left, c.refresh);
        SpotifyService& spotify = f.make();
        f.on("GET", "/search", {Reply(401)});
        EXPECT_EQ(f.await(spotify.search("A", "B")).error(), "Spotify refused the sign-in. Connect Spotify again in Settings, on the Sets tab, then press the button again.");
        EXPECT_EQ(f.oauth.grants.size(), c.refreshed ? 1u : 0u);
        const auto searches = f.to("GET", "/search");
        // A single search request shows that a 401 is reported at once, with no refresh and second
        // try behind it.
        ASSERT_EQ(searches.size(), 1u);
        EXPECT_EQ(searches[0].header("Authorization"), c.refreshed ? "Bearer access-1" : "Bearer access-0");
        if (c.refreshed) {
            EXPECT_EQ(f.oauth.grants[0].at("client_id"), "client-1");
        }
    }
}

// A 400 or 401 from the token endpoint ends the sign-in and removes the stored token. Other
// failures say nothing about the refresh token, so the old access token, here with 60 seconds
// left, is handed out and kept.
TEST(AppSignIn, ARefreshRefusedSignsOutOtherFailuresKeepTheToken) {
    struct Case {
        const char* name;
        Reply reply;
        std::optional<QString> access;  // what the call gets
        QString status;
    };
    const Case cases[] = {
        {"401", test::jsonReply(401, {{"error", "invalid_client"}}), std::nullopt, "YouTube signed Groovra out. Connect again."},
        {"400", test::jsonReply(400, {{"error", "invalid_grant"}}), std::nullopt, "YouTube signed Groovra out. Connect again."},
        {"500", Reply(500), QString("access-0"), "Connected as DJ One."},
        {"200 without a token", test::jsonReply(200, {{"token_type", "Bearer"}}), QString("access-0"), "Connected as DJ One."},
        {"200 without a refresh token", test::jsonReply(200, {{"access_token", "fresh"}, {"expires_in", 3600}}),
         QString("fresh"), "Connected as DJ One."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YouTubeFixture f;
        f.store(60);
        YouTubeService& youtube = f.make();
        f.oauth.refreshReplies = {c.reply};
        EXPECT_EQ(f.await(youtube.access()), c.access);
        EXPECT_EQ(youtube.statusText(), c.status);
        ASSERT_EQ(f.oauth.grants.size(), 1u);
        EXPECT_EQ(f.oauth.grants[0].at("client_secret"), "s3cret");
        const auto kept = f.stored();
        EXPECT_EQ(kept.has_value(), c.access.has_value());
        EXPECT_EQ(youtube.token(), kept);
        if (!kept) {
            EXPECT_EQ(f.changes, 1);
            continue;
        }
        // The answer "fresh" brings no refresh token of its own, so the old one must be carried
        // over; otherwise the next refresh would have nothing to send.
        EXPECT_EQ(kept->refresh, "refresh-0");
        const double left = kept->expires - f.scheduler.clock().now();
        // Nothing moves the clock in this test, so the time left is exactly the 3600 from
        // expires_in after a refresh, or the untouched 60 after a failed one.
        EXPECT_DOUBLE_EQ(left, *c.access == "fresh" ? 3600 : 60);
    }
}

TEST(AppSignIn, FiveCallsAtOnceShareOneRefresh) {
    SpotifyFixture f;
    f.store(30);
    SpotifyService& spotify = f.make();
    f.oauth.refreshReplies = {test::jsonReply(200, {{"access_token", "fresh"}, {"refresh_token", "refresh-2"}})};
    // Holds the refresh open while the calls pile up, so the later ones have to wait for the one
    // under way instead of starting their own.
    f.oauth.refreshReplies.front().delay = 0.2;
    f.on("GET", "/search", {test::jsonReply(200, json::Json::object())});
    std::vector<std::shared_ptr<test::Outcome<LookupResult>>> calls;
    // Launched without waiting in between; awaiting them one by one would leave no overlap to
    // test.
    for (int i = 0; i < 5; ++i) calls.push_back(test::launch(spotify.search("A", QString::number(i))));
    ASSERT_TRUE(test::runUntil([&] {
        for (const auto& c : calls)
            if (!c->done) return false;
        return true;
    }));
    EXPECT_EQ(f.oauth.grants.size(), 1u);
    const auto searches = f.to("GET", "/search");
    ASSERT_EQ(searches.size(), 5u);
    for (const auto& r : searches) EXPECT_EQ(r.header("Authorization"), "Bearer fresh");
    // The refresh token in the answer replaces the old one in the store.
    EXPECT_EQ(f.stored()->refresh, "refresh-2");
}

TEST(AppSignIn, A429IsSentOnceMoreTwoSecondsLaterWithTheSameToken) {
    SpotifyFixture f;
    // Chosen around the 120 second limit: 125 seconds are enough for the first try to go out
    // without a refresh, and after 1.9 + 5.1 seconds only 118 are left when the second goes.
    f.store(125);
    SpotifyService& spotify = f.make();
    // The 200 is there to be left over. Status 429 with n = 2 at the end proves that the second
    // answer is final and no third try is made.
    f.on("GET", "/x", {test::jsonReply(429, {{"n", 1}}), test::jsonReply(429, {{"n", 2}}), Reply(200)});
    auto out = test::launch(spotify.call("GET", spotify.api + "/x"));
    ASSERT_TRUE(test::runUntil([&] { return f.web.count("GET", "/v1/x") == 1; }));
    // The condition cannot hold, so this just turns the event loop for a while: the first 429 has
    // to be taken in before the clock moves, or the wait would not have begun.
    test::runUntil([] { return false; }, 50);
    f.scheduler.advance(1.9);
    test::runUntil([] { return false; }, 50);
    EXPECT_EQ(f.web.count("GET", "/v1/x"), 1);
    // The token would be due for a refresh by now; the second try does not refresh it.
    f.scheduler.advance(5.1);
    ASSERT_TRUE(test::runUntil([&] { return out->done; }));
    ASSERT_TRUE(out->value);
    EXPECT_EQ(out->value->status, 429);
    EXPECT_EQ(json::parse(out->value->data).value_or(nullptr), json::Json({{"n", 2}}));
    const auto tries = f.to("GET", "/x");
    ASSERT_EQ(tries.size(), 2u);
    EXPECT_EQ(tries[0].header("Authorization"), "Bearer access-0");
    EXPECT_EQ(tries[1].header("Authorization"), "Bearer access-0");
    EXPECT_TRUE(f.oauth.grants.empty());
    EXPECT_EQ(f.served, QStringList{"Spotify answered 429; trying again in 2.0 s."});
}

// The 401 is made up locally, so callers treat a missing sign-in like a refused one. Only ready()
// tells them apart: it says "Connect", not "Connect again".
TEST(AppSignIn, WithoutATokenACallIs401AndSendsNothing) {
    SpotifyFixture f;
    SpotifyService& spotify = f.make();
    const Net::Response answer = f.await(spotify.call("POST", spotify.api + "/x", json::Json::object()));
    EXPECT_EQ(answer.status, 401);
    EXPECT_TRUE(f.web.requests.empty());
    EXPECT_EQ(f.await(spotify.search("A", "B")).error(), "Spotify refused the sign-in. Connect Spotify again in Settings, on the Sets tab, then press the button again.");
    EXPECT_EQ(f.await(spotify.ready()).error(), "Connect Spotify in Settings, on the Sets tab, then press the button again.");
    EXPECT_EQ(f.error(spotify.create("Set", "", {"t1"})), "sign in again in Settings.");
    EXPECT_TRUE(f.web.requests.empty());
}

TEST(AppSignIn, FailTexts) {
    struct Case {
        int status;
        QByteArray body;
        QString text;
    };
    // Status 401 and 0 win over the body: the expired token message is not quoted. Otherwise the
    // message is used only when error is an object holding a text message; a plain string, the
    // number 42 or HTML falls back to the status.
    const Case cases[] = {
        {401, R"({"error":{"message":"The access token expired"}})", "sign in again in Settings."},
        {0, {}, "no connection."},
        {403, R"({"error":{"status":403,"message":"Not allowed"}})", "The playlist: Not allowed"},
        {403, {}, "The playlist answered error 403."},
        {400, R"({"error":"invalid_request"})", "The playlist answered error 400."},
        {500, R"({"error":{"message":42}})", "The playlist answered error 500."},
        {502, "<html>", "The playlist answered error 502."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppSignIn::failed("The playlist", c.status, c.body).sentence, c.text) << c.status;
    }
}

TEST(AppSignIn, DisconnectSignsOutAndForgetsTheSignInUnderWay) {
    SpotifyFixture f;
    f.store();
    SpotifyService& spotify = f.make();
    EXPECT_EQ(spotify.statusText(), "Connected as DJ One.");
    const QString state = f.begin().queryItemValue("state");
    spotify.disconnect();
    // The token is gone as soon as disconnect() returns; only the change notice waits for the
    // scheduler.
    EXPECT_FALSE(spotify.connected());
    EXPECT_FALSE(f.stored());
    EXPECT_EQ(spotify.statusText(), "Not connected.");
    EXPECT_EQ(f.changes, 0);  // told at the next turn of the loop
    f.scheduler.runDue();
    EXPECT_EQ(f.changes, 1);
    // The browser coming back afterwards completes nothing.
    EXPECT_FALSE(f.await(spotify.finish(f.oauth.code, state, f.redirect)));
    EXPECT_TRUE(f.web.requests.empty());
}
