// The Kick account with the real transport against Kick and the relay faked on loopback, over
// TLS verified against a test authority.
#include "chat/kick_chat_account.h"

#include "line_peer.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace groovra;

namespace {

// kick_peer.py: one JSON line per command.
struct Peer : test::LinePeer {
    // The base class starts the named script and carries the lines; this type adds only the path
    // and an ask() that takes a QString and sends it as UTF-8.
    Peer() : LinePeer(QStringLiteral("core/chat/kick_peer.py")) {}
    json::Json ask(const QString& command) { return LinePeer::ask(command.toUtf8()); }
};

}  // namespace

TEST(KickLoopback, SignsInThroughTheRelayAndReadsChatEveryThreeSecondsWithoutOverlap) {
    Peer peer;
    const json::Json hello = peer.next();
    ASSERT_TRUE(hello.is_object());
    const QString relay = json::text(hello, "relay"), kickBase = json::text(hello, "kick");

    QTemporaryDir home;
    qputenv("GROOVRA_HOME", home.path().toUtf8());
    // fromEnvironment() can see only what is set before it runs, so both variables go in ahead of
    // the endpoints and the transport.
    qputenv("GROOVRA_TEST_CA_FILE", json::text(hello, "ca").toUtf8());
    const ServiceEndpoints endpoints = ServiceEndpoints::fromEnvironment().withTestEntries(
        {{ServiceEndpoints::kickID, kickBase}, {ServiceEndpoints::kickAPI, kickBase}});
    ASSERT_TRUE(endpoints.notes().isEmpty()) << endpoints.notes().join(u'\n').toStdString();
    ServiceContext context(std::make_shared<MemorySecrets>());
    context.transport = Net::transport(endpoints);
    context.endpoints = endpoints;

    KickChatAccount kick(context);
    kick.clientID = json::text(hello, "client_id");
    kick.relay = relay;
    QStringList statuses;
    std::vector<std::pair<QString, QString>> messages;
    kick.onChange = [&] { statuses << kick.statusText(); };
    kick.onMessage = [&](const QString& user, const QString& text) { messages.emplace_back(user, text); };
    kick.start();

    // connect() and finish() get the same redirect, because OAuth ties the code to the redirect it
    // was asked for with.
    const QString redirect = QStringLiteral("http://localhost:8788/auth/kick");
    const auto address = kick.connect(redirect);
    ASSERT_TRUE(address);
    const json::Json allowed = peer.ask(QStringLiteral("authorize ") + QUrl(*address).query(QUrl::FullyEncoded));
    ASSERT_TRUE(allowed.contains("code")) << allowed.dump();
    const QUrl back(json::text(allowed, "redirect"));
    // Relies on the state being the second and last query item: "code=abc&state=xyz" gives
    // "state=xyz" after the first cut and "xyz" after the second.
    const QString state = back.query().section(u'&', 1).section(u'=', 1);
    bool finished = false, signedIn = false;
    // The lambda captures nothing, since its closure is gone once the call returns while the
    // coroutine may still be waiting. Strings are copied into the coroutine, and the references
    // point to locals of the test. The result is stored before done is raised, so a waiter never
    // sees it unset.
    [](KickChatAccount& k, QString code, QString state, QString redirect, bool& done, bool& ok) -> QCoro::Task<> {
        ok = co_await k.finish(code, state, redirect);
        done = true;
    }(kick, json::text(allowed, "code"), state, redirect, finished, signedIn);
    ASSERT_TRUE(test::runUntil([&] { return finished; }, 20000));
    ASSERT_TRUE(signedIn) << kick.statusText().toStdString();
    ASSERT_FALSE(statuses.isEmpty());
    // Read from the recorded list, because the subscription may already have replaced the current
    // text.
    EXPECT_EQ(statuses.first(), "Connected as fakeslug. Posting works. Chat commands are not being read yet.");
    ASSERT_TRUE(test::runUntil([&] { return kick.subscribed(); }, 20000));
    EXPECT_EQ(kick.statusText(), "Connected as fakeslug.");
    // This id is 2^53 + 1, which a double would round to 9007199254740992, so the check fails if
    // the id ever passes through floating point.
    EXPECT_EQ(kick.token()->userID, "9007199254740993");

    // Said before the first read: only primes the reader.
    peer.ask(QStringLiteral("say viewer !early"));
    // Waits for a logged read, so that !early falls to the priming read and !id can turn up only
    // in a later one.
    ASSERT_TRUE(test::runUntil([&] { return peer.ask(QStringLiteral("log"))["inbox"].size() >= 1; }, 10000));
    peer.ask(QStringLiteral("say viewer !id"));
    ASSERT_TRUE(test::runUntil([&] { return !messages.empty(); }, 10000));
    EXPECT_EQ(messages, (std::vector<std::pair<QString, QString>>{{"viewer", "!id"}}));

    bool posted = false;
    [](KickChatAccount& k, bool& done) -> QCoro::Task<> {
        // The title is tried only after the message was accepted, so posted becomes true only when
        // both succeed; otherwise the wait below times out.
        done = co_await k.send(QStringLiteral("Now playing: A / B")) && co_await k.setTitle(QStringLiteral("Live"));
    }(kick, posted);
    ASSERT_TRUE(test::runUntil([&] { return posted; }, 20000));

    // Thirty seconds of reading: one read at a time, each at least 3 s after the one before.
    test::runUntil([] { return false; }, 30000);
    kick.stop();
    const json::Json log = peer.ask(QStringLiteral("log"));
    const json::Json& inbox = log["inbox"];
    // Thirty seconds at one read per 3 s gives about ten, so nine leaves one to spare.
    ASSERT_GE(inbox.size(), 9u) << log.dump();
    for (size_t i = 1; i < inbox.size(); ++i) {
        // Each entry holds a read's start and end. Reads [0.0, 0.4] and [3.1, 3.5] pass both
        // checks: 3.1 is past 0.4, and the starts are 3.1 s apart.
        EXPECT_GE(inbox[i][0].get<double>(), inbox[i - 1][1].get<double>()) << "read " << i << " overlaps";
        EXPECT_GE(inbox[i][0].get<double>() - inbox[i - 1][0].get<double>(), 3.0) << "read " << i;
    }
    // The later reads must not deliver !id a second time, nor !early at all.
    EXPECT_EQ(messages.size(), 1u);
    ASSERT_EQ(log["posts"].size(), 1u);
    // Comparing the text also pins the order of the keys and the id as an unquoted number with all
    // its digits.
    EXPECT_EQ(log["posts"][0].dump(),
              R"({"content":"Now playing: A / B","type":"user","broadcaster_user_id":9007199254740993})");
    EXPECT_EQ(log["titles"], json::Json::array({"Live"}));
}
