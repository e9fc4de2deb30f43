// OBSLink against a loopback stand-in for OBS that speaks obs-websocket 5 on a real
// WebSocket; timers (retry, request time-out) run on a ManualScheduler.
#include "server/obs_link.h"
#include "fake_obs.h"
#include "test_support.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <deque>
#include <gtest/gtest.h>
#include <memory>

using namespace groovra;
using json::Json;

namespace {

// The rule computed by the openssl command line, apart from our code.
QString opensslAuth(const QString& password, const QString& salt, const QString& challenge) {
    QProcess p;
    p.start("sh", {"-c",
                   "s=$(printf '%s%s' \"$1\" \"$2\" | openssl dgst -sha256 -binary | openssl base64 -A) && "
                   "printf '%s%s' \"$s\" \"$3\" | openssl dgst -sha256 -binary | openssl base64 -A",
                   "sh", password, salt, challenge});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return "openssl failed: " + p.readAllStandardError();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

Json ok(Json data = Json::object()) {
    return {{"requestStatus", {{"result", true}, {"code", 100}}}, {"responseData", std::move(data)}};
}

struct Started {
    Instant t0;
    QString reason;
};

class OBSLinkTest : public ::testing::Test {
protected:
    OBSLinkTest() {
        link.onStatus = [this](const QString& s) { statuses.append(s); };
        link.onStart = [this](Instant t, const QString& r) {
            starts.push_back({t, r});
            setRunning = true;
        };
        link.onStop = [this](const QString& r) { stops.append(r); };
        link.setActive = [this] { return setRunning; };
        link.log = [this](const QString& line) { logLines.append(line); };
    }

    bool linkUp(const OBSSettings& s) {
        link.configure(s);
        return test::runUntil([&] { return link.connected(); });
    }
    Instant now() const { return scheduler.clock().now(); }

    FakeOBS obs;
    ManualScheduler scheduler;
    OBSLink link{scheduler};
    QStringList statuses, stops, logLines;
    std::vector<Started> starts;
    bool setRunning = false;
};

}  // namespace

TEST(OBSLinkAuth, MatchesOpensslComputation) {
    const struct {
        QString password, salt, challenge;
    } cases[] = {
        {"supersecretpassword", "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=", "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY="},
        {"pässwörd ✓ with spaces", "c2FsdA==", "Y2hhbGxlbmdl"},
        {"", "salt", "challenge"},
    };
    for (const auto& c : cases) {
        const QString ours = OBSLink::authString(c.password, c.salt, c.challenge);
        EXPECT_EQ(ours, opensslAuth(c.password, c.salt, c.challenge)) << c.password.toStdString();
        EXPECT_EQ(ours.size(), 44);  // Base64 of 32 bytes, padded, one line
    }
}

TEST(OBSLinkAddress, HostsAndPorts) {
    const struct {
        QString host;
        int port;
        QString url;  // empty: no valid address
    } cases[] = {
        {"localhost", 4455, "ws://localhost:4455"},
        {"::1", 4455, "ws://[::1]:4455"},
        {"[::1]", 4455, "ws://[::1]:4455"},
        {"127.0.0.1", 65535, "ws://127.0.0.1:65535"},
        {"127.0.0.1", 0, ""},
        {"127.0.0.1", 65536, ""},
        {"", 4455, ""},
        {"bad host", 4455, ""},
        {"localhost/path", 4455, ""},
        {"user@localhost", 4455, ""},
        {"localhost?x=1", 4455, ""},
    };
    for (const auto& c : cases) {
        const QUrl url = OBSLink::address(c.host, c.port);
        EXPECT_EQ(url.isValid() ? url.toString() : QString(), c.url) << c.host.toStdString() << ":" << c.port;
    }
}

TEST_F(OBSLinkTest, IdentifiesWithoutPasswordAndAsksBothStatuses) {
    ASSERT_TRUE(linkUp(obs.settings("either")));
    EXPECT_EQ(statuses, QStringList({"Looking for OBS", "Linked to OBS"}));
    const Json* identify = obs.identify();
    ASSERT_TRUE(identify);
    EXPECT_EQ((*identify)["d"], Json({{"rpcVersion", 1}, {"eventSubscriptions", 64}}));

    ASSERT_TRUE(test::runUntil([&] { return obs.last().received.size() == 3; }));
    const auto& sent = obs.last().received;
    EXPECT_EQ(sent[1]["d"]["requestType"], "GetStreamStatus");
    EXPECT_EQ(sent[2]["d"]["requestType"], "GetRecordStatus");
    const QRegularExpression uuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    for (int i : {1, 2}) {
        EXPECT_TRUE(uuid.match(json::str(sent[i]["d"]["requestId"])).hasMatch());
        EXPECT_EQ(sent[i]["d"]["requestData"], Json::object());
    }
    EXPECT_NE(sent[1]["d"]["requestId"], sent[2]["d"]["requestId"]);
}

TEST_F(OBSLinkTest, PasswordRightWrongAndMissing) {
    obs.password = "s3cret-pass";
    ASSERT_TRUE(linkUp(obs.settings("stream", "s3cret-pass")));
    EXPECT_EQ(json::str((*obs.identify())["d"]["authentication"]),
              opensslAuth("s3cret-pass", "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=",
                          "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY="));

    // A wrong password: OBS closes; the link keeps trying every 5 seconds and the password
    // never shows up in the log.
    statuses.clear();
    link.configure(obs.settings("stream", "wrong-pass-123"));
    ASSERT_TRUE(test::runUntil([&] { return obs.peers.size() == 2 && obs.peers[1].closed; }));
    EXPECT_EQ(obs.peers[1].closeCode, 4009);
    EXPECT_FALSE(link.connected());
    // The fake sees its end closed before the link hears of it; the retry exists only then.
    ASSERT_TRUE(test::runUntil([&] { return scheduler.pending() == 1; }));
    scheduler.advance(OBSLink::retrySeconds);
    ASSERT_TRUE(test::runUntil([&] { return obs.peers.size() == 3 && obs.peers[2].closed; }));
    EXPECT_EQ(statuses, QStringList({"Looking for OBS"}));
    ASSERT_FALSE(logLines.isEmpty());
    for (const QString& line : logLines) EXPECT_FALSE(line.contains("wrong-pass-123")) << line.toStdString();

    // No password at all: the status says so, and an authentication text is still sent.
    link.configure(obs.settings("stream", ""));
    ASSERT_TRUE(test::runUntil([&] { return obs.peers.size() == 4 && obs.peers[3].closed; }));
    EXPECT_EQ(statuses.last(), "OBS wants a password. Add it in Settings");
    EXPECT_TRUE((*obs.identify())["d"].contains("authentication"));
}

TEST_F(OBSLinkTest, AlreadyLiveStartsSetBackdated) {
    obs.replies["GetStreamStatus"] = ok({{"outputActive", true}, {"outputDuration", 90000}});
    obs.replies["GetRecordStatus"] = ok({{"outputActive", true}, {"outputDuration", 5000}});
    const Instant linkedAt = now();
    ASSERT_TRUE(linkUp(obs.settings("either")));
    ASSERT_TRUE(test::runUntil([&] { return obs.requests("GetRecordStatus").size() == 1 && !starts.empty(); }));
    test::drainEvents();
    // Both outputs live: the first answer starts the set, the second finds it running.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_DOUBLE_EQ(starts[0].t0.secs, linkedAt.secs - 90.0);
    EXPECT_EQ(starts[0].reason, "OBS already streaming");

    // With a set already running, linking starts nothing.
    starts.clear();
    link.configure(obs.settings("record"));
    ASSERT_TRUE(test::runUntil([&] { return link.connected() && obs.requests("GetRecordStatus").size() == 1; }));
    test::drainEvents();
    EXPECT_TRUE(starts.empty());
    EXPECT_TRUE(obs.requests("GetStreamStatus").empty());  // trigger "record" asks only for recording
}

TEST_F(OBSLinkTest, OutputEventsForTheFollowedKindOnly) {
    ASSERT_TRUE(linkUp(obs.settings("record")));
    scheduler.advance(30);
    obs.event("StreamStateChanged", "OBS_WEBSOCKET_OUTPUT_STARTED");        // not followed
    obs.event("RecordStateChanged", "OBS_WEBSOCKET_OUTPUT_STARTING");       // not a start
    obs.sendRaw("not json");
    obs.sendRaw("[5]");
    obs.sendRaw(R"({"op":"5","d":{"eventType":"RecordStateChanged","eventData":{"outputState":"OBS_WEBSOCKET_OUTPUT_STARTED"}}})");
    obs.last().socket->sendBinaryMessage(R"({"op":5})");
    obs.event("RecordStateChanged", "OBS_WEBSOCKET_OUTPUT_STARTED");
    ASSERT_TRUE(test::runUntil([&] { return !starts.empty(); }));
    obs.event("RecordStateChanged", "OBS_WEBSOCKET_OUTPUT_PAUSED");
    obs.event("StreamStateChanged", "OBS_WEBSOCKET_OUTPUT_STOPPED");
    obs.event("RecordStateChanged", "OBS_WEBSOCKET_OUTPUT_STOPPED");
    ASSERT_TRUE(test::runUntil([&] { return !stops.isEmpty(); }));
    test::drainEvents();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].reason, "OBS record started");
    EXPECT_EQ(starts[0].t0, now());
    EXPECT_EQ(stops, QStringList({"OBS record stopped"}));
    EXPECT_TRUE(link.connected());

    // "either": a stop of one output ends the set although the other is still live.
    link.configure(obs.settings("either"));
    ASSERT_TRUE(test::runUntil([&] { return link.connected(); }));
    obs.event("StreamStateChanged", "OBS_WEBSOCKET_OUTPUT_STARTED");
    obs.event("RecordStateChanged", "OBS_WEBSOCKET_OUTPUT_STARTED");
    obs.event("StreamStateChanged", "OBS_WEBSOCKET_OUTPUT_STOPPED");
    ASSERT_TRUE(test::runUntil([&] { return stops.size() == 2; }));
    EXPECT_EQ(starts.back().reason, "OBS record started");
    EXPECT_EQ(stops.last(), "OBS stream stopped");
}

TEST_F(OBSLinkTest, AddOverlayFillsInDefaultsAndPassesRefusals) {
    // No base size from OBS: the source gets 1920 by 1080, in the scene OBS names.
    obs.replies["GetVideoSettings"] = ok();
    obs.scenes = {{"Main", {}}};
    ASSERT_TRUE(linkUp(obs.settings()));
    std::vector<std::optional<QString>> results;
    auto done = [&](const std::optional<QString>& e) { results.push_back(e); };

    link.addOverlay("http://127.0.0.1:8787/overlay", done);
    ASSERT_TRUE(test::runUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(results[0], std::nullopt);
    ASSERT_EQ(obs.requests("CreateInput").size(), 1u);
    EXPECT_EQ(obs.requests("CreateInput")[0]["requestData"],
              Json::parse(R"({"sceneName":"Main","inputName":"Groovra overlay","inputKind":"browser_source",
                  "inputSettings":{"url":"http://127.0.0.1:8787/overlay","width":1920,"height":1080,
                  "restart_when_active":true},"sceneItemEnabled":true})"));
    ASSERT_EQ(obs.scenes["Main"].size(), 1u);
    EXPECT_EQ(obs.scenes["Main"][0]["sourceName"], "Groovra overlay");
    EXPECT_EQ(obs.scenes["Main"][0]["inputKind"], "browser_source");

    // OBS's size is passed on as given; OBS refusing a second source of that name reaches
    // the caller as OBS's comment. An answer to an unknown request changes nothing.
    obs.replies.erase("GetVideoSettings");
    obs.send({{"op", 7}, {"d", {{"requestId", "00000000-0000-0000-0000-000000000000"}, {"requestStatus", {{"result", true}}}}}});
    link.addOverlay("http://x/", done);
    ASSERT_TRUE(test::runUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1], "A source already exists by that input name.");
    const Json second = obs.requests("CreateInput").back()["requestData"];
    EXPECT_EQ(second["inputSettings"]["width"], 1280);
    EXPECT_EQ(second["inputSettings"]["height"], 720);
    EXPECT_EQ(obs.scenes["Main"].size(), 1u);

    // The newer field name wins; a refusal without a comment gets a sentence of ours.
    obs.replies["GetCurrentProgramScene"] = ok({{"sceneName", "Live"}, {"currentProgramSceneName", "Old"}});
    obs.replies["CreateInput"] = {{"requestStatus", {{"result", false}, {"code", 600}}}};
    link.addOverlay("http://x/", done);
    ASSERT_TRUE(test::runUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(results[2], "OBS refused the request.");
    EXPECT_EQ(obs.requests("CreateInput").back()["requestData"]["sceneName"], "Live");

    obs.replies["GetCurrentProgramScene"] = ok({{"sceneName", 7}});
    link.addOverlay("http://x/", done);
    ASSERT_TRUE(test::runUntil([&] { return results.size() == 4; }));
    EXPECT_EQ(results[3], "Couldn't read the current scene.");
    test::drainEvents();
    EXPECT_EQ(results.size(), 4u);
    EXPECT_TRUE(link.connected());
}

TEST_F(OBSLinkTest, AddOverlayCompletesOnceWhenTheLinkDropsOrOBSStaysSilent) {
    std::vector<std::optional<QString>> results;
    auto done = [&](const std::optional<QString>& e) { results.push_back(e); };
    link.addOverlay("http://x/", done);  // not linked
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], "OBS isn't linked.");

    // OBS goes away in the middle of the sequence.
    obs.replies["CreateInput"] = nullptr;
    ASSERT_TRUE(linkUp(obs.settings()));
    link.addOverlay("http://x/", done);
    ASSERT_TRUE(test::runUntil([&] { return obs.requests("CreateInput").size() == 1; }));
    obs.last().socket->close();
    ASSERT_TRUE(test::runUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1], "OBS isn't linked.");
    EXPECT_EQ(statuses.last(), "OBS closed. Waiting for it to come back");
    EXPECT_FALSE(link.connected());

    // Back after 5 seconds; this time OBS never answers.
    scheduler.advance(OBSLink::retrySeconds);
    ASSERT_TRUE(test::runUntil([&] { return link.connected(); }));
    link.addOverlay("http://x/", done);
    ASSERT_TRUE(test::runUntil([&] { return obs.requests("CreateInput").size() == 1; }));
    scheduler.advance(OBSLink::requestTimeoutSeconds - 0.5);
    test::drainEvents();
    EXPECT_EQ(results.size(), 2u);
    scheduler.advance(0.5);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2], "OBS isn't linked.");

    // A late answer, another drop and a closed link call nothing a second time.
    link.addOverlay("http://x/", done);
    ASSERT_TRUE(test::runUntil([&] { return obs.requests("CreateInput").size() == 2; }));
    obs.answer(obs.requests("CreateInput")[0], ok());
    link.disconnect();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[3], "OBS isn't linked.");
    scheduler.advance(60);
    test::drainEvents();
    EXPECT_EQ(results.size(), 4u);

    // So does a link destroyed with a request out.
    auto other = std::make_unique<OBSLink>(scheduler);
    other->configure(obs.settings());
    ASSERT_TRUE(test::runUntil([&] { return other->connected(); }));
    other->addOverlay("http://x/", done);
    ASSERT_TRUE(test::runUntil([&] { return obs.requests("CreateInput").size() == 1; }));
    other.reset();
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[4], "OBS isn't linked.");
}

TEST_F(OBSLinkTest, OnlyTheNewestConnectionCounts) {
    // Two configurations in a row: the first connection is closed as "going away", its
    // end is not counted as a drop and no retry is ever made for it.
    link.configure(obs.settings());
    // The first link must be up, or its end would be a cancelled attempt rather than a close.
    ASSERT_TRUE(test::runUntil([&] { return obs.peers.size() == 1 && link.connected(); }));
    link.configure(obs.settings());
    ASSERT_TRUE(test::runUntil([&] { return link.connected() && obs.peers.size() == 2 && obs.peers[0].closed; }));
    EXPECT_EQ(obs.peers[0].closeCode, 1001);
    test::drainEvents();
    scheduler.advance(3 * OBSLink::retrySeconds);
    test::drainEvents();
    EXPECT_EQ(obs.peers.size(), 2u);
    EXPECT_EQ(obs.linkedPeers(), 1u);
    EXPECT_TRUE(link.connected());
    EXPECT_EQ(statuses, QStringList({"Looking for OBS", "Linked to OBS", "Looking for OBS", "Linked to OBS"}));

    // A drop retries after exactly 5 seconds; disconnect cancels the waiting retry.
    obs.last().socket->close();
    ASSERT_TRUE(test::runUntil([&] { return !link.connected(); }));
    scheduler.advance(OBSLink::retrySeconds - 0.1);
    test::drainEvents();
    EXPECT_EQ(obs.peers.size(), 2u);
    scheduler.advance(0.1);
    ASSERT_TRUE(test::runUntil([&] { return link.connected() && obs.peers.size() == 3; }));
    link.disconnect();
    ASSERT_TRUE(test::runUntil([&] { return obs.peers[2].closed; }));
    scheduler.advance(60);
    test::drainEvents();
    EXPECT_EQ(obs.peers.size(), 3u);
    EXPECT_FALSE(link.connected());
}

TEST_F(OBSLinkTest, OffBadAddressAndNobodyListening) {
    OBSSettings s = obs.settings();
    s.enabled = false;
    link.configure(s);
    s.enabled = true;
    s.host = "bad host";
    link.configure(s);
    scheduler.advance(60);
    test::drainEvents();
    EXPECT_EQ(statuses, QStringList({"Off", "Looking for OBS", "Bad OBS address"}));
    EXPECT_TRUE(obs.peers.empty());

    // Nothing on the port: the link keeps looking, quietly, every 5 seconds.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    s.host = "127.0.0.1";
    s.port = probe.serverPort();
    probe.close();
    statuses.clear();
    link.configure(s);
    ASSERT_TRUE(test::runUntil([&] { return logLines.size() == 1; }));
    for (int i = 0; i < 3; ++i) {
        scheduler.advance(OBSLink::retrySeconds);
        test::runUntil([] { return false; }, 50);
    }
    EXPECT_EQ(statuses, QStringList({"Looking for OBS"}));
    EXPECT_EQ(logLines.size(), 1);
}
