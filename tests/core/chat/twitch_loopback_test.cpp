// The Twitch account with the real network client and QWebSocket against the fake Twitch of
// the end-to-end scripts, on loopback.
#include "chat/twitch_account.h"
#include "model/secret_store.h"
#include "test_support.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace groovra;

namespace {

// Runs the fake as a child process and talks to it in lines of JSON: commands go to its standard
// input, and its ports, then each dump, come back on its standard output.
class FakeTwitch {
public:
    FakeTwitch() {
        process.start(QStringLiteral("/usr/bin/python3"), {test::dataPath("e2e/lib/twitch_fake.py")});
        const json::Json ports = next();
        // If the script does not start or prints no ports in time, next() gives null and http
        // stays 0, which the test checks before it calls endpoints(), where ws.at(0) would throw.
        if (ports.is_object() && ports.contains("http")) {
            http = ports["http"].get<int>();
            ws = ports["ws"].get<std::vector<int>>();
        }
    }
    ~FakeTwitch() {
        // Closing the channel ends the script's input, and it has five seconds to leave by itself.
        // After a kill the process is waited for again, so that the QProcess is not destroyed
        // while it still runs.
        process.closeWriteChannel();
        if (!process.waitForFinished(5000)) process.kill(), process.waitForFinished();
    }

    void command(const json::Json& c) { process.write(json::dumpCompact(c) + '\n'); }
    json::Json dump() {
        // Only a dump is followed by reading a line, so the other commands must print nothing: a
        // stray line would be taken for the dump.
        command({{"dump", true}});
        return next();
    }
    ServiceEndpoints endpoints() const {
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(http);
        // The chat socket starts on the first port of ws; the second comes into play with the
        // reconnect.
        return ServiceEndpoints().withTestEntries({{"twitch-id", base},
                                                   {"twitch-api", base},
                                                   {"twitch-site", base},
                                                   {"twitch-eventsub", QStringLiteral("ws://127.0.0.1:%1").arg(ws.at(0))}});
    }
    // The recorded requests to a path.
    static std::vector<json::Json> to(const json::Json& dump, const std::string& method, const std::string& path) {
        std::vector<json::Json> out;
        for (const auto& r : dump["requests"])
            if (r["method"] == method && r["path"].get<std::string>().rfind(path, 0) == 0) out.push_back(r);
        return out;
    }

    int http = 0;
    std::vector<int> ws;

private:
    json::Json next() {
        // The event loop keeps running while it waits, which the process and the account both
        // need. After ten seconds without a line, the read is empty and the result is null.
        test::runUntil([&] { return process.canReadLine(); }, 10000);
        return json::parse(process.readLine()).value_or(nullptr);
    }
    QProcess process;
};

}  // namespace

TEST(TwitchLoopback, SignsInReadsChatAndFollowsAReconnect) {
    // Declared before the account, so the script is still running when the account is destroyed.
    FakeTwitch fake;
    ASSERT_GT(fake.http, 0) << "the fake Twitch did not start";
    ServiceContext context(std::make_shared<MemorySecrets>());
    context.endpoints = fake.endpoints();
    context.transport = Net::transport(context.endpoints);
    TwitchAccount account(context);
    account.setClientID(QStringLiteral("fakeclientid"));
    std::vector<std::pair<QString, QString>> messages;
    account.onMessage = [&](const QString& user, const QString& text) { messages.emplace_back(user, text); };

    account.start();
    (void)account.connect({});
    // The code to enter is there only after the device request has been answered, so the status
    // text is checked after this wait.
    ASSERT_TRUE(test::runUntil([&] { return account.pending().has_value(); }, 10000));
    EXPECT_TRUE(account.statusText().endsWith(QStringLiteral(" and enter ABCD-1234.")));
    ASSERT_TRUE(test::runUntil([&] { return account.connected(); }, 20000)) << qPrintable(account.statusText());
    EXPECT_EQ(account.statusText(), "Connected as fakeuser.");

    fake.command({{"notify", "!ID please"}});
    ASSERT_TRUE(test::runUntil([&] { return !messages.empty(); }));
    // Name and text must arrive with their capitals unchanged.
    EXPECT_EQ(messages[0], (std::pair<QString, QString>{"Viewer", "!ID please"}));

    fake.command({{"reconnect", 1}});
    // Kept outside the lambda so that the checks below use the very snapshot that met the
    // condition.
    json::Json dump;
    ASSERT_TRUE(test::runUntil(
        [&] {
            // Each try asks for a new dump. The move is complete when the second socket has its
            // own subscription and the first was closed with 1001, the WebSocket code for going
            // away; the count is tested before the sockets are indexed.
            dump = fake.dump();
            return FakeTwitch::to(dump, "POST", "/helix/eventsub/subscriptions").size() == 2 &&
                   dump["sockets"].size() == 2 && dump["sockets"][0]["closed"] == 1001;
        },
        10000));
    EXPECT_EQ(dump["sockets"][1]["port"], fake.ws.at(1));
    EXPECT_TRUE(account.connected());

    // What went out, as the fake saw it.
    const auto device = FakeTwitch::to(dump, "POST", "/oauth2/device");
    ASSERT_EQ(device.size(), 1u);
    EXPECT_EQ(device[0]["form"], (json::Json{{"client_id", "fakeclientid"}, {"scopes", "user:read:chat user:write:chat"}}));
    const auto polls = FakeTwitch::to(dump, "POST", "/oauth2/token");
    // The third poll brings the token, so exactly three also shows that polling stops after
    // sign-in.
    ASSERT_EQ(polls.size(), 3u);
    EXPECT_EQ(polls[2]["form"], (json::Json{{"client_id", "fakeclientid"},
                                            {"device_code", "device-code-1"},
                                            {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                            {"scopes", "user:read:chat user:write:chat"}}));
    const auto users = FakeTwitch::to(dump, "GET", "/helix/users");
    // One lookup for both sockets: the reconnect does not ask for the user again.
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]["headers"].value("authorization", ""), "Bearer fake-access-1");
    EXPECT_EQ(users[0]["headers"].value("client-id", ""), "fakeclientid");
    const auto subscriptions = FakeTwitch::to(dump, "POST", "/helix/eventsub/subscriptions");
    ASSERT_EQ(subscriptions.size(), 2u);
    // The second subscription must name the new socket's session. Both ids are the same because
    // the account reads its own channel as itself.
    EXPECT_EQ(subscriptions[1]["json"],
              (json::Json{{"type", "channel.chat.message"},
                          {"version", "1"},
                          {"condition", {{"broadcaster_user_id", "1001"}, {"user_id", "1001"}}},
                          {"transport", {{"method", "websocket"}, {"session_id", "session-2"}}}}));
    EXPECT_EQ(subscriptions[1]["headers"].value("content-type", ""), "application/json");

    account.stop();
    // The close reaches the fake some time after stop() returns, so fresh dumps are taken until it
    // shows.
    EXPECT_TRUE(test::runUntil([&] { return fake.dump()["sockets"][1]["closed"] == 1001; }));
}
