/*
 * Checks the traffic between Twitch and the chat engine: chat coming in, posts and title changes
 * going out. Incoming cases push a frame through the fixture's socket and read what arrived in
 * messages. Outgoing ones script an HTTP answer with on(), run the call to its end with await()
 * and read the recorded requests back with sent(). Table cases build a new TwitchFixture each, so
 * tokens, logs and requests don't carry over. signedIn() has to come first, since without a token
 * nothing goes out.
 */
#include "twitch_fixture.h"

#include <gtest/gtest.h>

using namespace groovra;
using test::TwitchFixture;

namespace {

QString repeated(const QString& piece, int n) {
    QString out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

}  // namespace

TEST(TwitchMessages, ChatReachesTheEngineExceptTheStreamersOwnPosts) {
    struct Case {
        const char* name;
        json::Json event;
        // Sender and text as the engine gets them; nullopt means the event must be swallowed.
        std::optional<std::pair<QString, QString>> reaches;
    };
    // The signed-in user is 42, and the id decides what is an own post, not the name. "Now
    // playing" from 42 is swallowed while "!id" from 42 passes, so streamers can use commands in
    // their own chat. An event without a sender id can't match 42 and passes.
    const Case cases[] = {
        {"viewer", {{"chatter_user_id", "7"}, {"chatter_user_name", "Viewer"}, {"chatter_user_login", "viewer"},
                    {"message", {{"text", "hello"}}}}, std::pair<QString, QString>{"Viewer", "hello"}},
        {"no display name", {{"chatter_user_id", "7"}, {"chatter_user_login", "viewer"}, {"message", {{"text", "hi"}}}},
         std::pair<QString, QString>{"viewer", "hi"}},
        {"own post", {{"chatter_user_id", "42"}, {"chatter_user_name", "DJ"}, {"message", {{"text", "Now playing"}}}},
         std::nullopt},
        {"own command", {{"chatter_user_id", "42"}, {"chatter_user_name", "DJ"}, {"message", {{"text", "!id"}}}},
         std::pair<QString, QString>{"DJ", "!id"}},
        {"no sender id", {{"chatter_user_name", "Someone"}, {"message", {{"text", "hey"}}}},
         std::pair<QString, QString>{"Someone", "hey"}},
        {"empty text", {{"chatter_user_id", "7"}, {"chatter_user_name", "Viewer"}, {"message", {{"text", ""}}}},
         std::nullopt},
        {"no message object", {{"chatter_user_id", "7"}, {"chatter_user_name", "Viewer"}, {"message", "hello"}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwitchFixture f;
        f.signedIn();
        f.up();
        f.sockets[0]->text(test::chat(c.event));
        // Comparing the whole list also catches a message delivered twice.
        if (c.reaches)
            EXPECT_EQ(f.messages, (std::vector<std::pair<QString, QString>>{*c.reaches}));
        else
            EXPECT_TRUE(f.messages.empty());
    }
}

// The family is one character but 8 UTF-16 units: three surrogate pairs and two joiners. A cut at
// 500 units would keep 62 families and 4 units of the next, ending inside a surrogate pair. The
// limits are 500 characters for a message and 140 for a title.
TEST(TwitchMessages, PostsAreCutAtUserPerceivedCharacters) {
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // one character
    TwitchFixture f;
    // true grants the title scope, without which setTitle() sends nothing.
    f.signedIn(true);
    EXPECT_TRUE(f.await(f.account->send(repeated(family, 600))));
    EXPECT_TRUE(f.await(f.account->setTitle(repeated(family, 141))));
    const auto posts = f.sent("POST", "/helix/chat/messages");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(TwitchFixture::body(posts[0]),
              (json::Json{{"broadcaster_id", "42"}, {"sender_id", "42"}, {"message", json::utf8(repeated(family, 500))}}));
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
    const auto titles = f.sent("PATCH", "/helix/channels");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].url.toString(), "http://127.0.0.1:9102/helix/channels?broadcaster_id=42");
    EXPECT_EQ(TwitchFixture::body(titles[0]), (json::Json{{"title", json::utf8(repeated(family, 140))}}));
}

// The result says whether the engine is done with the message, not whether viewers saw it. A
// dropped post therefore gives true plus a log line, and false leaves the message open for another
// try.
TEST(TwitchMessages, SendResults) {
    const QString mayBeInChat = QStringLiteral("Twitch: no answer to a chat message; it may be in chat, so it is not posted again.");
    struct Case {
        const char* name;
        Net::Response answer;
        bool result;
        std::vector<QString> logs;
        // Taken from 429 and 503 answers only among these cases: " 12 " is trimmed to 12, either
        // spelling of the header name works, and the same header on a 400 is ignored.
        std::optional<double> retryAfter = std::nullopt;  // handed to the chat engine
    };
    const Case cases[] = {
        {"sent", Net::Response(200, R"({"data":[{"is_sent":true}]})"), true, {}},
        {"empty body", Net::Response(200), true, {}},
        {"dropped", Net::Response(200, R"({"data":[{"is_sent":false,"drop_reason":{"message":"Too fast"}}]})"), true,
         {"Twitch dropped a chat message: Too fast"}},
        {"dropped, no reason", Net::Response(200, R"({"data":[{"is_sent":false}]})"), true,
         {"Twitch dropped a chat message: no reason given"}},
        {"204", Net::Response(204), false, {}},
        {"429", Net::Response(429), false, {}},
        {"429 with Retry-After", Net::Response(429, {}, {{"retry-after", " 12 "}}), false, {}, 12},
        {"503 with Retry-After", Net::Response(503, {}, {{"Retry-After", "3"}}), false, {}, 3},
        {"400 with Retry-After", Net::Response(400, {}, {{"Retry-After", "3"}}), false, {}},
        // Nothing went out: the engine may post it again.
        {"connection refused", Net::Response::failed(Net::Failure::refused), false, {}},
        // It went out and no answer came: it may be in chat, and a second post could double it.
        {"no answer after it went out", Net::Response::failed(Net::Failure::other), true, {mayBeInChat}},
        {"timed out", Net::Response::failed(Net::Failure::timedOut), true, {mayBeInChat}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwitchFixture f;
        f.signedIn();
        f.on("POST", "/helix/chat/messages", {c.answer});
        EXPECT_EQ(f.await(f.account->send("hello")), c.result);
        EXPECT_EQ(f.account->retryAfter(), c.retryAfter);
        EXPECT_EQ(f.logs, c.logs);
        EXPECT_EQ(f.sent("POST", "/helix/chat/messages").size(), 1u);  // never sent twice
    }

    TwitchFixture out;  // signed out: nothing goes out
    EXPECT_FALSE(out.await(out.account->send("hello")));
    EXPECT_FALSE(out.await(out.account->setTitle("A set")));
    // The whole request list is empty, so no token refresh or user lookup was tried either.
    EXPECT_TRUE(out.http.requests.empty());
}

TEST(TwitchMessages, TitleResultsAndPermission) {
    // Here 204 is a success, unlike for a chat post, where it gives false.
    for (const auto& [status, result] : std::vector<std::pair<int, bool>>{{204, true}, {200, true}, {400, false}, {500, false}}) {
        SCOPED_TRACE(status);
        TwitchFixture f;
        f.signedIn(true);
        f.on("PATCH", "/helix/channels", {Net::Response(status)});
        EXPECT_EQ(f.await(f.account->setTitle("A set")), result);
        EXPECT_EQ(f.sent("PATCH", "/helix/channels").size(), 1u);
    }

    TwitchFixture f;  // signed in without the title scope: turning it on later does not help
    f.signedIn(false);
    f.account->wantTitle = true;
    // Permission follows the scopes granted at sign-in; wantTitle only affects what the next
    // sign-in asks for.
    EXPECT_FALSE(f.account->hasTitlePermission());
    EXPECT_FALSE(f.await(f.account->setTitle("A set")));
    EXPECT_TRUE(f.http.requests.empty());
}
