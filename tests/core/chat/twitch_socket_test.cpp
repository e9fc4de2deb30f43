/*
 * Drives the chat socket through welcome, subscription, loss, silence, reconnect messages, stop
 * and sign-out. With a token, start() opens a socket; the session id in its welcome goes into a
 * subscription request, and the accepted answer makes the account connected. A lost socket is
 * closed and a new one planned on the scheduler after a growing delay. The fixture keeps the
 * sockets in the order they were opened, so their number shows a reconnection and closeCode shows
 * that an old one was let go.
 */
#include "twitch_fixture.h"

#include <gtest/gtest.h>

using namespace groovra;
using test::TwitchFixture;

namespace {

// Sent by user 7 rather than the signed-in 42, so it would reach the engine on a live socket. An
// own post would be swallowed anyway and prove nothing about late frames.
const json::Json kViewer = {{"chatter_user_id", "7"}, {"chatter_user_name", "Viewer"}, {"message", {{"text", "hello"}}}};

}  // namespace

TEST(TwitchSocket, LossesBackOffToAMinuteAndOnlyAnAcceptedSubscriptionResets) {
    TwitchFixture f;
    f.signedIn();
    f.account->start();
    // The delay doubles from 2 and is capped, so 64 becomes 60 and stays there. These sockets open
    // but get no welcome, which shows that opening alone does not reset the delay.
    for (const double delay : {2, 4, 8, 16, 32, 60, 60}) {
        SCOPED_TRACE(delay);
        const size_t opened = f.sockets.size();
        f.sockets.back()->lose();
        EXPECT_EQ(f.sockets[opened - 1]->closeCode, 1001);
        f.scheduler.advance(delay - 0.01);
        EXPECT_EQ(f.sockets.size(), opened);
        f.scheduler.advance(0.01);
        ASSERT_EQ(f.sockets.size(), opened + 1);
    }
    // The welcome leads to an accepted subscription, and that resets the delay.
    f.sockets.back()->text(test::welcome());
    EXPECT_TRUE(f.account->connected());
    f.sockets.back()->lose();
    f.scheduler.runDue();
    EXPECT_FALSE(f.account->connected());
    EXPECT_EQ(f.account->statusText(), "Signed in as dj. Connecting to chat.");
    const size_t opened = f.sockets.size();
    // 2 seconds are enough again, where the delay had stood at 60.
    f.scheduler.advance(2);
    EXPECT_EQ(f.sockets.size(), opened + 1);
}

TEST(TwitchSocket, SilenceDropsTheSocketAtTheFirstCheckPastTheLimit) {
    struct Case {
        const char* name;
        std::optional<json::Json> welcome;
        double dropsAt;
    };
    // The limit is the keepalive plus 10 seconds, tested every 5 seconds, and silence must exceed
    // it. With keepalive 10 the check at 20 finds exactly 20 and passes, so the drop comes at 25.
    // With 30 the check at 40 passes in the same way and the drop comes at 45.
    const Case cases[] = {
        {"before any welcome: 30 + 10", std::nullopt, 45},
        {"keepalive 10", test::welcome(10), 25},
        {"a welcome without keepalive: 30 again", test::welcome(std::nullopt), 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwitchFixture f;
        f.signedIn();
        f.account->start();
        if (c.welcome) f.sockets[0]->text(*c.welcome);
        f.scheduler.advance(c.dropsAt - 0.01);
        EXPECT_TRUE(f.sockets[0]->open);
        f.scheduler.advance(0.01);
        EXPECT_FALSE(f.sockets[0]->open);
        EXPECT_EQ(f.sockets[0]->closeCode, 1001);
    }

    TwitchFixture f;  // any frame, binary included, renews the socket
    f.signedIn();
    f.up(10);
    f.scheduler.advance(15);
    // Without this frame the socket would drop at 25. Counted from 15, the check at 35 finds
    // exactly 20 seconds of silence, so the drop moves to 40.
    f.sockets[0]->frame(std::nullopt);
    f.scheduler.advance(24.99);
    EXPECT_TRUE(f.sockets[0]->open);
    f.scheduler.advance(0.01);
    EXPECT_FALSE(f.sockets[0]->open);
}

TEST(TwitchSocket, SubscriptionAnswersSetTheConnection) {
    struct Case {
        Net::Response answer;
        bool connected;
        const char* status;
        std::vector<QString> logs;
    };
    // 409 counts as connected, like 202. When no answer came, the log shows status 0.
    const Case cases[] = {
        {Net::Response(202, "{}"), true, "Connected as dj.", {}},
        {Net::Response(409, "{}"), true, "Connected as dj.", {}},
        {Net::Response(403, "{}"), false, "Twitch didn't open chat (error 403).", {"Twitch: subscription failed, 403"}},
        {Net::Response::failed(Net::Failure::refused), false, "No connection to Twitch.",
         {"Twitch: subscription failed, 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        TwitchFixture f;
        f.signedIn();
        // Scripted before up(), because up() already sends the subscription.
        f.on("POST", "/helix/eventsub/subscriptions", {c.answer});
        f.up();
        EXPECT_EQ(f.account->connected(), c.connected);
        EXPECT_EQ(f.account->statusText(), c.status);
        EXPECT_EQ(f.logs, c.logs);
        const auto sent = f.sent("POST", "/helix/eventsub/subscriptions");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].url.toString(), "http://127.0.0.1:9102/helix/eventsub/subscriptions");
        EXPECT_EQ(sent[0].header("Client-Id"), "testclientid");
        EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-0");
        // The session id ties the subscription to the socket whose welcome brought it. Both ids
        // are 42, since the streamer reads their own channel.
        EXPECT_EQ(TwitchFixture::body(sent[0]),
                  (json::Json{{"type", "channel.chat.message"},
                              {"version", "1"},
                              {"condition", {{"broadcaster_user_id", "42"}, {"user_id", "42"}}},
                              {"transport", {{"method", "websocket"}, {"session_id", "session-1"}}}}));
    }

    TwitchFixture f;  // a welcome without a session id subscribes nothing
    f.signedIn();
    f.account->start();
    f.sockets[0]->text(test::welcome(10, nullptr));
    EXPECT_TRUE(f.sent("POST", "/helix/eventsub/subscriptions").empty());
}

TEST(TwitchSocket, LateFramesFailuresAndAnswersOfAnOldSocketChangeNothing) {
    TwitchFixture f;  // closed by stop()
    f.signedIn();
    // Keeps the subscription unanswered, so that stop() comes while it is still on its way.
    f.holdRequests = true;
    f.account->start();
    f.sockets[0]->text(test::welcome());
    ASSERT_EQ(f.held.calls.size(), 1u);
    f.account->stop();
    // An accepted subscription, but for a socket already closed: it must not make the account
    // connected.
    f.held.answerLast(202);
    f.sockets[0]->text(test::chat(kViewer));
    f.sockets[0]->lose();
    // Twice the longest retry delay, so a reconnection planned by the late loss would have opened
    // a second socket.
    f.scheduler.advance(120);
    EXPECT_FALSE(f.account->connected());
    EXPECT_EQ(f.account->statusText(), "Signed in as dj. Connecting to chat.");
    EXPECT_TRUE(f.messages.empty());
    EXPECT_EQ(f.sockets.size(), 1u);
    EXPECT_EQ(f.sockets[0]->closeCode, 1001);

    TwitchFixture r;  // replaced by a reconnect message
    r.signedIn();
    r.up();
    r.sockets[0]->text(test::reconnect("ws://127.0.0.1:9103/ws?second"));
    ASSERT_EQ(r.sockets.size(), 2u);
    EXPECT_EQ(r.sockets[1]->address.toString(), "ws://127.0.0.1:9103/ws?second");
    EXPECT_EQ(r.sockets[0]->closeCode, 1001);
    EXPECT_TRUE(r.account->connected());  // stays up while the new socket subscribes
    r.sockets[0]->text(test::chat(kViewer));
    r.sockets[0]->lose();
    // Well past the first retry delay of 2 seconds: losing the replaced socket plans nothing.
    r.scheduler.advance(10);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.sockets.size(), 2u);
    EXPECT_TRUE(r.sockets[1]->open);
    // The new socket has its own session, so it needs a subscription of its own, the second in
    // all.
    r.sockets[1]->text(test::welcome());
    EXPECT_EQ(r.sent("POST", "/helix/eventsub/subscriptions").size(), 2u);
    // After its loss the reconnection goes to the configured address again.
    r.sockets[1]->lose();
    r.scheduler.advance(2);
    ASSERT_EQ(r.sockets.size(), 3u);
    EXPECT_EQ(r.sockets[2]->address.toString(), "ws://127.0.0.1:9103/ws");
}

TEST(TwitchSocket, AReconnectElsewhereKeepsTheLiveSocket) {
    for (const char* url : {"ws://example.com/ws", "wss://127.0.0.1:9103/ws", "ws://127.0.0.1:bad/ws", "//127.0.0.1/ws"}) {
        SCOPED_TRACE(url);
        TwitchFixture f;
        f.signedIn();
        f.up();
        f.sockets[0]->text(test::reconnect(url));
        EXPECT_EQ(f.sockets.size(), 1u);
        EXPECT_TRUE(f.sockets[0]->open);
        EXPECT_TRUE(f.account->connected());
    }
}

// wss may go to a remote host, while ws is limited to the loopback addresses. https is refused
// even there, as it is not a socket scheme.
TEST(TwitchSocket, PlainSocketsOnlyToLoopback) {
    EXPECT_TRUE(twitchSocketAddressAllowed(QUrl("wss://eventsub.example/ws")));
    EXPECT_TRUE(twitchSocketAddressAllowed(QUrl("ws://127.0.0.1:9/ws")));
    EXPECT_TRUE(twitchSocketAddressAllowed(QUrl("ws://[::1]:9/ws")));
    EXPECT_FALSE(twitchSocketAddressAllowed(QUrl("ws://eventsub.example/ws")));
    EXPECT_FALSE(twitchSocketAddressAllowed(QUrl("https://127.0.0.1:9/ws")));

    TwitchFixture f;  // an address not to open fails like a socket that cannot connect
    f.signedIn();
    f.account->socketURL = QStringLiteral("ws://192.0.2.1/ws");
    f.account->start();
    // Attempts at 0, 2, 6, 14, 30 and 62 seconds all fail, which brings the delay to its cap of 60
    // without a socket being opened.
    f.scheduler.advance(100);
    EXPECT_TRUE(f.sockets.empty());
    EXPECT_EQ(f.account->retry(), 60);
}

TEST(TwitchSocket, StartStopAndSignOut) {
    TwitchFixture f;
    f.account->start();  // without a token: only the flag
    EXPECT_TRUE(f.account->running());
    EXPECT_TRUE(f.sockets.empty());
    f.signedIn();
    // The running flag is already set, yet this call must open the socket, because the earlier one
    // had no token to open it with.
    f.account->start();
    f.account->start();  // running already: no second socket
    EXPECT_EQ(f.sockets.size(), 1u);
    f.sockets[0]->lose();
    f.account->stop();  // the planned reconnection opens nothing
    // The loss had planned a new socket after 2 seconds; stop() has to cancel that.
    f.scheduler.advance(10);
    EXPECT_EQ(f.sockets.size(), 1u);

    f.account->start();
    f.sockets[1]->text(test::welcome());
    f.sockets[1]->text({{"metadata", {{"message_type", "revocation"}}}});
    EXPECT_EQ(f.account->statusText(), "Twitch stopped sending chat to Groovra. Connect again.");
    f.account->disconnect();
    f.scheduler.runDue();
    EXPECT_EQ(f.sockets[1]->closeCode, 1001);
    // Signing out closes the socket but leaves the account running, so a later sign-in can open
    // chat by itself.
    EXPECT_TRUE(f.account->running());
    EXPECT_EQ(f.account->statusText(), "Not connected.");
    EXPECT_FALSE(OAuthToken::load(*f.secrets, "twitch"));
}
