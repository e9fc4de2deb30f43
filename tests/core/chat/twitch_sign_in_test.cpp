/*
 * Walks the device-code sign-in from the code request through the token polls to the user lookup,
 * with the ways it can end early. connect() asks for a code and shows it in the status, then polls
 * /oauth2/token until a grant, a refusal or the deadline. A grant leads on to /helix/users, and
 * the account is signed in only once that answer names a user. Time moves only when a test
 * advances the fixture's scheduler. The tests about overlapping steps set holdRequests and hand
 * out the answers themselves, in the order they need.
 */
#include "twitch_fixture.h"

#include <gtest/gtest.h>

using namespace groovra;
using test::TwitchFixture;

namespace {

// Shown when the deadline passes and also when a poll is refused, so the text alone doesn't tell
// the two apart.
const QString kTimedOut = QStringLiteral("The Twitch code wasn't used in time. Connect again for a new one.");

// The status stays 400 and the message decides: the default keeps the polling going, while one
// such as "access_denied" turns the same answer into a refusal.
Net::Response pendingAnswer(const char* message = "authorization_pending") {
    return Net::Response(400, json::dumpCompact({{"status", 400}, {"message", message}}));
}
// Carries neither a user nor scopes. The user comes from the lookup that follows, and the stored
// scopes are the ones the sign-in asked for.
Net::Response grantAnswer() {
    return Net::Response(200, json::dumpCompact({{"access_token", "access-1"},
                                                 {"refresh_token", "refresh-1"},
                                                 {"expires_in", 3600},
                                                 {"token_type", "bearer"}}));
}

}  // namespace

TEST(TwitchSignIn, PollsAtTheAnnouncedIntervalFromOneIntervalAfterTheCode) {
    struct Case {
        std::optional<double> interval;
        double every;
    };
    // No interval means 5 seconds, an interval of 1 is raised to 2, and 10 is kept as announced.
    for (const Case c : {Case{std::nullopt, 5}, Case{1, 2}, Case{10, 10}}) {
        SCOPED_TRACE(c.every);
        TwitchFixture f;
        f.on("POST", "/oauth2/device", 200, TwitchFixture::deviceAnswer(c.interval));
        f.on("POST", "/oauth2/token", {pendingAnswer()});
        (void)f.account->connect({});
        EXPECT_EQ(f.account->statusText(), "Go to twitch.tv/activate and enter ABCD-1234.");
        EXPECT_EQ(f.account->stateJSON()["url"], "https://www.twitch.tv/activate");
        EXPECT_EQ(f.account->stateJSON()["code"], "ABCD-1234");
        // Stopping 0.01 seconds short shows that no poll goes out together with the code or ahead
        // of time.
        f.scheduler.advance(c.every - 0.01);
        EXPECT_TRUE(f.sent("POST", "/oauth2/token").empty());
        f.scheduler.advance(0.01);
        EXPECT_EQ(f.sent("POST", "/oauth2/token").size(), 1u);
        f.scheduler.advance(c.every);
        EXPECT_EQ(f.sent("POST", "/oauth2/token").size(), 2u);
    }
}

TEST(TwitchSignIn, DeadlineIsTestedBeforeEachWait) {
    // Waits begin at 0, 7, ..., 595: the one begun at 595 still polls at 602, then none.
    TwitchFixture f;
    f.on("POST", "/oauth2/device", 200, TwitchFixture::deviceAnswer(7, 600));
    f.on("POST", "/oauth2/token", {pendingAnswer()});
    (void)f.account->connect({});
    // 601 is past the announced 600 seconds, yet the sign-in is still pending: 85 polls went out,
    // the last at 85 × 7 = 595, and the wait begun then is allowed to finish.
    f.scheduler.advance(601);
    EXPECT_EQ(f.sent("POST", "/oauth2/token").size(), 85u);
    EXPECT_TRUE(f.account->pending());
    // The poll at 602 is number 86. The deadline test after it finds the time used up, so the rest
    // of these 100 seconds brings no more polls.
    f.scheduler.advance(100);
    EXPECT_EQ(f.sent("POST", "/oauth2/token").size(), 86u);
    EXPECT_FALSE(f.account->pending());
    EXPECT_EQ(f.account->statusText(), kTimedOut);

    TwitchFixture lasting;  // without expires_in: half an hour
    lasting.on("POST", "/oauth2/device", 200, TwitchFixture::deviceAnswer(5, std::nullopt));
    lasting.on("POST", "/oauth2/token", {pendingAnswer()});
    (void)lasting.account->connect({});
    lasting.scheduler.advance(1799);
    EXPECT_TRUE(lasting.account->pending());
    lasting.scheduler.advance(10);
    // 1800 / 5 = 360, the last poll falling exactly on the deadline. No wait begins at 1800
    // itself, or there would be a 361st poll at 1805.
    EXPECT_EQ(lasting.sent("POST", "/oauth2/token").size(), 360u);
    EXPECT_FALSE(lasting.account->pending());
}

TEST(TwitchSignIn, PollAnswersKeepOrEndTheSignIn) {
    struct Case {
        const char* name;
        Net::Response answer;
        bool goesOn;
    };
    // Only a 400 with one of the two waiting messages, or no answer at all, keeps the sign-in
    // alive. The 403 case carries "authorization_pending" too and still ends it, so the status
    // counts as well as the message.
    const Case cases[] = {
        {"pending", pendingAnswer(), true},
        {"slow_down keeps the interval", pendingAnswer("slow_down"), true},
        {"no answer", Net::Response::failed(Net::Failure::refused), true},
        {"403", Net::Response(403, json::dumpCompact({{"message", "authorization_pending"}})), false},
        {"400 refused", pendingAnswer("access_denied"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwitchFixture f;
        f.on("POST", "/oauth2/token", {c.answer});
        (void)f.account->connect({});
        f.scheduler.advance(5);
        ASSERT_EQ(f.sent("POST", "/oauth2/token").size(), 1u);
        EXPECT_EQ(bool(f.account->pending()), c.goesOn);
        EXPECT_EQ(f.account->statusText(), c.goesOn ? "Go to twitch.tv/activate and enter ABCD-1234." : kTimedOut);
        // The second poll comes after another 5 seconds, even when the first was answered with
        // slow_down.
        f.scheduler.advance(5);
        EXPECT_EQ(f.sent("POST", "/oauth2/token").size(), c.goesOn ? 2u : 1u);
    }
}

TEST(TwitchSignIn, GrantNamesTheUserStoresTheTokenAndOpensChat) {
    TwitchFixture f;
    // Has to be set before connect(), because the scopes are asked for together with the code.
    f.account->wantTitle = true;
    f.on("POST", "/oauth2/token", {pendingAnswer(), pendingAnswer(), grantAnswer()});
    // Without a token this opens no socket, but it marks the account as running, so the grant can
    // open chat without another start().
    f.account->start();
    (void)f.account->connect({});
    // Polls fall at 5, 10 and 15 seconds; the third gets the grant, and the user lookup follows
    // within the same advance.
    f.scheduler.advance(15);

    // Still connecting, because the new socket has not had its welcome yet.
    EXPECT_EQ(f.account->statusText(), "Signed in as dj. Connecting to chat.");
    EXPECT_TRUE(f.account->hasTitlePermission());
    EXPECT_EQ(f.logs, std::vector<QString>{"Twitch: signed in as dj"});
    const auto stored = OAuthToken::load(*f.secrets, "twitch");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->access, "access-1");
    EXPECT_EQ(stored->refresh, "refresh-1");
    EXPECT_EQ(stored->userID, "42");
    // extra holds the scopes separated by spaces. The title scope is there because wantTitle was
    // on.
    EXPECT_EQ(stored->extra, "user:read:chat user:write:chat channel:manage:broadcast");
    ASSERT_EQ(f.sockets.size(), 1u);
    EXPECT_EQ(f.sockets[0]->address.toString(), "ws://127.0.0.1:9103/ws");

    // What went out, field by field.
    const auto device = f.sent("POST", "/oauth2/device");
    ASSERT_EQ(device.size(), 1u);
    EXPECT_EQ(device[0].url.toString(), "http://127.0.0.1:9101/oauth2/device");
    EXPECT_EQ(device[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(TwitchFixture::form(device[0]),
              (std::map<QString, QString>{{"client_id", "testclientid"},
                                          {"scopes", "user:read:chat user:write:chat channel:manage:broadcast"}}));
    const auto polls = f.sent("POST", "/oauth2/token");
    ASSERT_EQ(polls.size(), 3u);
    // Each field must match exactly, as the maps are compared whole: an extra field fails the test
    // just as a missing one does.
    EXPECT_EQ(TwitchFixture::form(polls[2]),
              (std::map<QString, QString>{{"client_id", "testclientid"},
                                          {"device_code", "device-1"},
                                          {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                          {"scopes", "user:read:chat user:write:chat channel:manage:broadcast"}}));
    const auto users = f.sent("GET", "/helix/users");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].header("Authorization"), "Bearer access-1");
    EXPECT_EQ(users[0].header("Client-Id"), "testclientid");
    EXPECT_FALSE(users[0].body);

    // A restart finds the sign-in.
    f.make();
    EXPECT_TRUE(f.account->signedIn());
    // The login comes back with the stored token, so the name is known after a restart.
    EXPECT_EQ(f.account->token()->login, "dj");
}

TEST(TwitchSignIn, UserLookupDecidesTheSignIn) {
    struct Case {
        const char* name;
        Net::Response users;
        std::optional<QString> login;  // none: not signed in
    };
    // The id is required and the login is not: with only the id 42, "42" is used as the login. A
    // login without an id is refused.
    const Case cases[] = {
        {"no id", Net::Response(200, json::dumpCompact({{"data", {{{"login", "dj"}}}}})), std::nullopt},
        {"empty list", Net::Response(200, R"({"data":[]})"), std::nullopt},
        {"401", Net::Response(401, "{}"), std::nullopt},
        {"no login: the id stands in", Net::Response(200, json::dumpCompact({{"data", {{{"id", "42"}}}}})), "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwitchFixture f;
        f.on("POST", "/oauth2/token", {grantAnswer()});
        f.on("GET", "/helix/users", {c.users});
        (void)f.account->connect({});
        f.scheduler.advance(5);
        EXPECT_FALSE(f.account->pending());
        if (c.login) {
            ASSERT_TRUE(f.account->signedIn());
            EXPECT_EQ(f.account->token()->login, *c.login);
        } else {
            EXPECT_FALSE(f.account->signedIn());
            // The grant had already brought a token. It must not stay in the store, or a restart
            // would find a sign-in with no user behind it.
            EXPECT_FALSE(OAuthToken::load(*f.secrets, "twitch"));
            EXPECT_EQ(f.account->statusText(), "Twitch didn't say which account signed in. Connect again.");
        }
    }
}

TEST(TwitchSignIn, DeviceRequestFailuresSayWhy) {
    struct Case {
        Net::Response answer;
        const char* status;
    };
    // A 200 that lacks part of what the sign-in needs counts as a failure too, and its status is
    // shown like any other: here only device_code is there, with no code for the user to enter.
    const Case cases[] = {
        {Net::Response::failed(Net::Failure::refused), "No connection to Twitch."},
        {Net::Response(500, "{}"), "Twitch didn't start the sign-in (error 500)."},
        {Net::Response(200, R"({"device_code":"d"})"), "Twitch didn't start the sign-in (error 200)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        TwitchFixture f;
        f.on("POST", "/oauth2/device", {c.answer});
        (void)f.account->connect({});
        // A minute is far longer than the 5-second default interval, so a poll started by mistake
        // would show up.
        f.scheduler.advance(60);
        EXPECT_EQ(f.account->statusText(), c.status);
        EXPECT_TRUE(f.sent("POST", "/oauth2/token").empty());
    }

    TwitchFixture unset;  // a build without a client id sends nothing
    unset.account->setClientID({});
    (void)unset.account->connect({});
    EXPECT_TRUE(unset.http.requests.empty());
    EXPECT_EQ(unset.account->statusText(), "Twitch sign-in isn't set up in this build.");
}

TEST(TwitchSignIn, AGrantAfterDisconnectNeverSignsBackIn) {
    TwitchFixture f;
    // Requests now wait in held.calls until the test answers them, which lets disconnect() fall
    // between a poll and its answer.
    f.holdRequests = true;
    (void)f.account->connect({});
    f.held.answerLast(200, TwitchFixture::deviceAnswer());
    f.scheduler.advance(5);
    ASSERT_EQ(f.held.calls.size(), 2u);  // the first poll is on its way

    f.account->disconnect();
    // Lets the work that disconnect() left on the scheduler run before the late grant arrives.
    f.scheduler.runDue();
    EXPECT_EQ(f.account->statusText(), "Not connected.");
    // A valid token for a sign-in that has been given up. Accepting it would send a user lookup as
    // the third call and undo the disconnect.
    f.held.answerLast(200, json::Json{{"access_token", "late"}});
    f.scheduler.advance(60);
    EXPECT_EQ(f.held.calls.size(), 2u);  // no lookup, no further poll
    EXPECT_FALSE(f.account->signedIn());
    EXPECT_EQ(f.account->statusText(), "Not connected.");
    // Compared whole: the keys stay when signed out, and the code and address of the abandoned
    // sign-in are cleared to empty strings.
    EXPECT_EQ(f.account->stateJSON(), (json::Json{{"connected", false},
                                                  {"signed_in", false},
                                                  {"status", "Not connected."},
                                                  {"login", ""},
                                                  {"code", ""},
                                                  {"url", ""}}));
}

TEST(TwitchSignIn, AReplacedSignInEndsWithoutWipingTheNewCode) {
    TwitchFixture f;
    f.holdRequests = true;
    (void)f.account->connect({});
    f.held.answerLast(200, TwitchFixture::deviceAnswer());
    f.scheduler.advance(5);  // the first sign-in's poll is on its way
    (void)f.account->connect({});
    json::Json second = TwitchFixture::deviceAnswer();
    // A different code, so the status shows which of the two sign-ins wrote it last.
    second["user_code"] = "WXYZ-9876";
    f.held.answerLast(200, second);
    // Call 0 is the first code request, 1 its poll and 2 the second code request. A 403 ends a
    // sign-in with the timed-out text, which must not be written over the code of the newer one.
    f.held.answer(1, 403, json::Json::object());  // the old poll ends in refusal
    EXPECT_EQ(f.account->statusText(), "Go to twitch.tv/activate and enter WXYZ-9876.");
}
