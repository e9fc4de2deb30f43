/*
 * Checks how the access token is renewed around chat posts. A send first looks at the time left;
 * within the last two minutes it trades the refresh token for a new access token, then posts with
 * whatever token is current. A refused refresh ends the sign-in, while one that merely fails
 * leaves the old token in use. Sends that arrive during a refresh wait for it instead of starting
 * their own.
 */
#include "twitch_fixture.h"

#include <gtest/gtest.h>

using namespace groovra;
using test::TwitchFixture;

TEST(TwitchToken, RefreshedOnTheFirstCallInItsLastTwoMinutes) {
    TwitchFixture f;
    f.signedIn(false, 3600);
    f.on("POST", "/oauth2/token", 200, {{"access_token", "access-1"}, {"expires_in", 3600}});
    // 121 seconds are left, so the first send goes out with the old token. One second later 120
    // are left, and that already counts as the last two minutes.
    f.scheduler.advance(3479);
    EXPECT_TRUE(f.await(f.account->send("one")));
    EXPECT_TRUE(f.sent("POST", "/oauth2/token").empty());
    f.scheduler.advance(1);
    EXPECT_TRUE(f.await(f.account->send("two")));
    const auto refreshes = f.sent("POST", "/oauth2/token");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(TwitchFixture::form(refreshes[0]),
              (std::map<QString, QString>{
                  {"client_id", "testclientid"}, {"grant_type", "refresh_token"}, {"refresh_token", "refresh-0"}}));
    const auto posts = f.sent("POST", "/helix/chat/messages");
    ASSERT_EQ(posts.size(), 2u);
    // The second post carries the new token, so the refresh was finished before the post went out.
    EXPECT_EQ(posts[1].header("Authorization"), "Bearer access-1");
    // The answer brought no refresh token: the old one stays, as do the user and the scopes.
    const auto stored = OAuthToken::load(*f.secrets, "twitch");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->refresh, "refresh-0");
    EXPECT_EQ(stored->login, "dj");
    EXPECT_EQ(stored->extra, "user:read:chat user:write:chat");
}

TEST(TwitchToken, ATokenWithoutRefreshIsUsedAsItIs) {
    TwitchFixture f;
    // 60 seconds is inside the two-minute window from the start, but with an empty refresh token
    // there is nothing to trade in.
    f.signedIn(false, 60, QString());
    f.scheduler.advance(600);  // run out
    EXPECT_TRUE(f.await(f.account->send("hi")));
    EXPECT_TRUE(f.sent("POST", "/oauth2/token").empty());
    EXPECT_EQ(f.sent("POST", "/helix/chat/messages").at(0).header("Authorization"), "Bearer access-0");
}

TEST(TwitchToken, ARefusedRefreshSignsOutAndAFailedOneKeepsTheToken) {
    struct Case {
        int status;
        bool signsOut;
    };
    // 400 and 401 are refusals. 500 and 0, which stands for no answer, say nothing about the
    // token, so it is kept.
    for (const Case c : {Case{401, true}, Case{400, true}, Case{500, false}, Case{0, false}}) {
        SCOPED_TRACE(c.status);
        TwitchFixture f;
        // 100 seconds left, so the send below has to try a refresh first.
        f.signedIn(false, 100);
        f.up();
        ASSERT_TRUE(f.account->connected());
        f.on("POST", "/oauth2/token", c.status, json::Json::object());
        const bool sent = f.await(f.account->send("hello"));
        // Sign-out leaves work on the scheduler; it has to run before the state is read.
        f.scheduler.runDue();
        EXPECT_EQ(f.account->signedIn(), !c.signsOut);
        if (c.signsOut) {
            EXPECT_FALSE(sent);
            EXPECT_TRUE(f.sent("POST", "/helix/chat/messages").empty());
            EXPECT_EQ(f.account->statusText(), "Twitch signed Groovra out. Connect again.");
            EXPECT_FALSE(OAuthToken::load(*f.secrets, "twitch"));
            EXPECT_EQ(f.sockets.back()->closeCode, 1001);
            EXPECT_FALSE(f.account->connected());
            EXPECT_TRUE(f.account->running());
            f.scheduler.advance(120);
            EXPECT_EQ(f.sockets.size(), 1u);  // nothing reopens without a token
        } else {
            // The old token still has time left, so the message goes out with it despite the
            // failed refresh.
            EXPECT_TRUE(sent);
            EXPECT_EQ(f.sent("POST", "/helix/chat/messages").at(0).header("Authorization"), "Bearer access-0");
            EXPECT_TRUE(f.account->connected());
        }
    }
}

TEST(TwitchToken, CallsThatMeetNearExpiryShareOneRefresh) {
    TwitchFixture f;
    f.signedIn(false, 100);
    f.holdRequests = true;
    std::vector<std::shared_ptr<test::Outcome<bool>>> outcomes;
    // Launched without waiting, so all five sends are under way while the single refresh is held.
    for (int i = 0; i < 5; ++i) outcomes.push_back(test::launch(f.account->send(QString::number(i))));
    ASSERT_EQ(f.held.calls.size(), 1u);
    EXPECT_EQ(f.held.calls[0]->request.url.path(), "/oauth2/token");
    f.held.answerLast(200, {{"access_token", "access-1"}, {"expires_in", 3600}});
    // One answer releases all five: the refresh at index 0 plus five posts makes 6 calls.
    ASSERT_EQ(f.held.calls.size(), 6u);
    for (size_t i = 1; i < 6; ++i) {
        EXPECT_EQ(f.held.calls[i]->request.header("Authorization"), "Bearer access-1");
        f.held.answer(i, 200, json::Json::object());
    }
    // done is tested first, so a send that never finished fails here as well as one that gave
    // false.
    for (const auto& o : outcomes) EXPECT_TRUE(o->done && o->value.value_or(false));
}
