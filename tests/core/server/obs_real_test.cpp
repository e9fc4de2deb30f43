// OBSLink against a real OBS Studio (Debian's obs-studio, which carries obs-websocket).
// OBS runs on the test display in network and process namespaces of its own: at start it
// reaches for the internet (service lists), and here it must reach nothing but loopback;
// when the test ends, everything in the namespace ends with it. Fails when OBS, the
// display or the namespaces are missing.
#include "server/obs_link.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <iostream>

using namespace groovra;
using json::Json;

namespace {

// One test body runs twice. Without the environment flag it starts its own binary again under
// unshare and judges that child by exit code and output; with the flag set it writes a
// configuration, starts OBS and does the checks. There, Control asks OBS to start and stop
// recording, and what OBS reports comes back through OBSLink's callbacks. The steps share one OBS
// process and depend on their order: the late link needs the recording still running, and the last
// step ends OBS.
constexpr int obsPort = 4455;  // free: the namespace is new
// Set to "1" for the child only. Were it not passed on, the child would start yet another child
// instead of testing OBS.
const char* const innerFlag = "GROOVRA_OBS_NAMESPACE";

// Makes the parent directories first, since the configuration files lie several levels below an
// empty home. An existing file is replaced; a failed open or a short write gives false.
bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// A second obs-websocket client that plays the person at the OBS window.
class Control {
public:
    // Does the handshake by hand and must succeed before request() is used. The first message has
    // to be the server's hello, the second its op 2 reply; a refused password brings no such
    // reply, so the call gives false when the wait runs out.
    bool open(const QString& password) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            if (auto j = json::parse(text.toUtf8())) inbox.push_back(*j);
        });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(obsPort)));
        if (!test::runUntil([&] { return !inbox.empty(); }, 10000)) return false;
        // A server without a password sends no `authentication`. The empty object then has no
        // salt, and the client identifies itself without an answer to the challenge.
        const Json auth = inbox[0]["d"].value("authentication", Json::object());
        // Subscribing to no events keeps the inbox to handshake messages and answers, which the
        // count of exactly 2 below relies on.
        Json d = {{"rpcVersion", 1}, {"eventSubscriptions", 0}};
        if (auth.contains("salt"))
            d["authentication"] = OBSLink::authString(password, json::str(auth["salt"]), json::str(auth["challenge"])).toStdString();
        socket.sendTextMessage(QString::fromUtf8(json::dumpCompact(Json{{"op", 1}, {"d", d}})));
        return test::runUntil([&] { return inbox.size() == 2 && inbox[1]["op"] == 2; }, 10000);
    }
    // The answer's `d`; null when none came.
    Json request(const QString& type, const Json& data = Json::object()) {
        // The inbox is never emptied, so each request needs an id of its own ("control-1",
        // "control-2"); a repeated one would match an old answer.
        const std::string id = "control-" + std::to_string(++counter);
        const Json message = {{"op", 6}, {"d", {{"requestType", type.toStdString()}, {"requestId", id}, {"requestData", data}}}};
        socket.sendTextMessage(QString::fromUtf8(json::dumpCompact(message)));
        Json answer;
        test::runUntil([&] {
            for (const Json& m : inbox)
                if (m["op"] == 7 && m["d"].value("requestId", "") == id) answer = m["d"];
            return !answer.is_null();
        }, 15000);
        return answer;
    }

private:
    QWebSocket socket;
    std::vector<Json> inbox;
    int counter = 0;
};

// Gives the last 4000 bytes, or all of a shorter file, for use in failure messages. A file that
// can't be opened yields a fixed text, so the original failure is still reported.
QString tail(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "(no OBS output)";
    const QByteArray all = f.readAll();
    return QString::fromUtf8(all.right(4000));
}

// The outer run. It passes only if the child finished, exited with 0 and reported exactly one
// passed test.
void runInsideNamespaces() {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = test::childTestEnvironment();
    env.insert(innerFlag, "1");
    p.setProcessEnvironment(env);
    // A new PID namespace holds only for children, hence --fork; --kill-child ends that child when
    // unshare dies. Loopback starts out down in a new network namespace, so the shell raises it
    // before exec replaces the shell with this binary ($0) and its filter ($@).
    p.start("unshare", {"--net", "--pid", "--fork", "--kill-child", "--", "sh", "-c",
                        "ip link set lo up && exec \"$0\" \"$@\"", QCoreApplication::applicationFilePath(),
                        "--gtest_filter=OBSRealPeer.*"});
    ASSERT_TRUE(p.waitForStarted(10000)) << "cannot run unshare: " << p.errorString().toStdString();
    const bool finished = p.waitForFinished(280000);
    // Printed before the assertion, so a run that timed out still shows how far it got. Leaving
    // the function then destroys the QProcess, which kills unshare and with it the namespace.
    const QByteArray out = p.readAll();
    std::cout << out.toStdString();
    ASSERT_TRUE(finished) << "the OBS test did not finish";
    EXPECT_EQ(p.exitCode(), 0);
    // Exit code 0 is not enough: googletest also returns it when the filter matches no test.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test.")) << "the OBS test did not run inside its namespace";
}

}  // namespace

TEST(OBSRealPeer, LinksFollowsRecordingAndAddsOverlay) {
    if (qEnvironmentVariable(innerFlag) != "1") return runInsideNamespaces();

    const QString obs = QStandardPaths::findExecutable("obs");
    ASSERT_FALSE(obs.isEmpty()) << "obs-studio is not installed (scripts/install-deps.sh)";
    ASSERT_FALSE(qEnvironmentVariable("DISPLAY").isEmpty()) << "no X display: run under scripts/test-env.sh";

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // New on each run. The log searches below look for this text, so it must be nothing a log
    // would contain by chance.
    const QString password = "pw-" + QString::number(QRandomGenerator::system()->generate64(), 36);
    const QString config = home.filePath(".config/obs-studio");
    const QString recordings = home.filePath("recordings");
    QDir().mkpath(recordings);
    // Must be on disk before OBS starts. The first arg() fills %1 with the port, the second fills
    // the remaining %2 with the password. ProfileDir has to match the directory of the profile
    // written next.
    ASSERT_TRUE(writeFile(config + "/global.ini", QStringLiteral(R"([General]
FirstRun=true
EnableAutoUpdates=false
ConfirmOnExit=false

[Basic]
Profile=Groovra
ProfileDir=Groovra
SceneCollection=Groovra
SceneCollectionFile=Groovra

[OBSWebSocket]
ServerEnabled=true
ServerPort=%1
AuthRequired=true
ServerPassword=%2
AlertsEnabled=false
FirstLoad=false
)").arg(obsPort).arg(password).toUtf8()));
    // FilePath must be the `recordings` directory, as the test later looks there for the recorded
    // file.
    ASSERT_TRUE(writeFile(config + "/basic/profiles/Groovra/basic.ini", QStringLiteral(R"([General]
Name=Groovra

[Video]
BaseCX=640
BaseCY=360
OutputCX=320
OutputCY=180
FPSType=0
FPSCommon=30

[Output]
Mode=Simple

[SimpleOutput]
FilePath=%1
RecFormat=mkv
RecQuality=Stream
VBitrate=300
RecEncoder=x264
)").arg(recordings).toUtf8()));

    QProcess obsProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables point into the temporary home, so OBS reads the files written above and
    // leaves the user's own configuration alone.
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    obsProcess.setProcessEnvironment(env);
    obsProcess.setWorkingDirectory(home.path());
    const QString obsLog = home.filePath("obs-output.txt");
    obsProcess.setStandardOutputFile(obsLog);
    // Append matters: both streams share one file, and opening it again with the default mode
    // would truncate it.
    obsProcess.setStandardErrorFile(obsLog, QIODevice::Append);
    obsProcess.start(obs, {"--disable-shutdown-check", "--minimize-to-tray"});
    ASSERT_TRUE(obsProcess.waitForStarted(10000));
    // Ends OBS on every way out, including a failed ASSERT, which returns early. Declared after
    // `home` and `obsProcess`, it is destroyed before them, so OBS is stopped while its directory
    // still exists. OBS gets 15 seconds to quit before it is killed.
    struct Stop {
        QProcess& p;
        ~Stop() {
            p.terminate();
            if (!p.waitForFinished(15000)) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
    } stop{obsProcess};

    const bool listening = test::runUntil([&] {
        // A dead OBS also ends the wait, rather than using up the 90 seconds. `listening` is then
        // true although nothing listens, which is why the assertion below checks the state again.
        if (obsProcess.state() != QProcess::Running) return true;
        QTcpSocket probe;
        probe.connectToHost("127.0.0.1", obsPort);
        return probe.waitForConnected(200);
    }, 90000);
    ASSERT_TRUE(listening && obsProcess.state() == QProcess::Running)
        << "OBS's WebSocket server did not come up:\n" << tail(obsLog).toStdString();

    OBSSettings settings;
    settings.enabled = true;
    settings.host = "127.0.0.1";
    settings.port = obsPort;
    settings.password = password;
    settings.trigger = "record";

    // A wrong password: OBS refuses, and the log does not carry what was tried.
    {
        // A link of its own, gone at the end of the block, so it makes no further attempts during
        // the later steps. The first log line is taken as the sign that the attempt has come to
        // something.
        OBSLink wrong;
        QStringList lines;
        wrong.log = [&](const QString& l) { lines.append(l); };
        OBSSettings bad = settings;
        bad.password = "not-" + password;
        wrong.configure(bad);
        ASSERT_TRUE(test::runUntil([&] { return !lines.isEmpty(); }, 15000));
        EXPECT_FALSE(wrong.connected());
        EXPECT_FALSE(lines.join('\n').contains(bad.password)) << lines.join('\n').toStdString();
    }

    OBSLink link;
    QStringList statuses, stops, logLines;
    std::vector<std::pair<Instant, QString>> starts;
    link.onStatus = [&](const QString& s) { statuses.append(s); };
    link.onStart = [&](Instant t, const QString& r) { starts.push_back({t, r}); };
    link.onStop = [&](const QString& r) { stops.append(r); };
    link.setActive = [] { return false; };
    link.log = [&](const QString& l) { logLines.append(l); };
    link.configure(settings);
    ASSERT_TRUE(test::runUntil([&] { return link.connected(); }, 20000)) << statuses.join(" | ").toStdString();
    EXPECT_EQ(statuses, QStringList({"Looking for OBS", "Linked to OBS"}));

    Control control;
    ASSERT_TRUE(control.open(password));

    // Recording starts and stops in OBS; the link reports both.
    ASSERT_EQ(control.request("StartRecord")["requestStatus"]["result"], true);
    ASSERT_TRUE(test::runUntil([&] { return !starts.empty(); }, 30000)) << tail(obsLog).toStdString();
    EXPECT_EQ(starts[0].second, "OBS record started");
    EXPECT_LT(std::abs(starts[0].first - SystemClock::shared().now()), 30.0);

    // A link that comes up during the recording backdates the set by OBS's duration.
    test::runUntil([] { return false; }, 2000);
    {
        OBSLink late;
        std::vector<std::pair<Instant, QString>> lateStarts;
        late.onStart = [&](Instant t, const QString& r) { lateStarts.push_back({t, r}); };
        // This has to be false: a link that finds a set already running reports no start when it
        // comes up.
        late.setActive = [] { return false; };
        late.configure(settings);
        ASSERT_TRUE(test::runUntil([&] { return !lateStarts.empty(); }, 20000));
        // This reason comes from the answer to the status request, not from an event; the
        // recording began before this link existed.
        EXPECT_EQ(lateStarts[0].second, "OBS already recording");
        // The recording has run for at least the 2 seconds waited above, so `ago` should be near 2
        // or more. The limits of 0.5 and 60 leave room for a late first frame and a slow machine.
        const double ago = SystemClock::shared().now() - lateStarts[0].first;
        EXPECT_GT(ago, 0.5);  // OBS counts from its first frame out, a little after the event
        EXPECT_LT(ago, 60.0);
    }

    // A null answer turns into an empty object under operator[], so a missing reply fails this
    // comparison instead of crashing.
    ASSERT_EQ(control.request("StopRecord")["requestStatus"]["result"], true);
    ASSERT_TRUE(test::runUntil([&] { return !stops.isEmpty(); }, 30000));
    EXPECT_EQ(stops, QStringList({"OBS record stopped"}));
    EXPECT_FALSE(QDir(recordings).entryList(QDir::Files).isEmpty());

    // The overlay. Debian's OBS has no browser-source plugin (the browser engine it needs is
    // not packaged); then OBS's own refusal must reach the caller and nothing is added.
    const Json kinds = control.request("GetInputKindList")["responseData"].value("inputKinds", Json::array());
    // Taken from OBS's own list, so the test holds for builds with and without the plugin.
    const bool browser = std::find(kinds.begin(), kinds.end(), "browser_source") != kinds.end();
    std::vector<std::optional<QString>> results;
    link.addOverlay("http://127.0.0.1:8787/overlay", [&](const std::optional<QString>& e) { results.push_back(e); });
    ASSERT_TRUE(test::runUntil([&] { return !results.empty(); }, 30000));
    const QString scene = json::str(control.request("GetCurrentProgramScene")["responseData"].value("currentProgramSceneName", ""));
    // Asked only after addOverlay has reported, when the source is either in the scene or refused.
    const Json items = control.request("GetSceneItemList", {{"sceneName", scene.toStdString()}})["responseData"]["sceneItems"];
    bool present = false;
    for (const Json& item : items) present = present || item.value("sourceName", "") == "Groovra overlay";
    if (browser) {
        EXPECT_EQ(results[0], std::nullopt);
        EXPECT_TRUE(present) << items.dump();
        const Json input = control.request("GetInputSettings", {{"inputName", "Groovra overlay"}})["responseData"];
        EXPECT_EQ(input["inputKind"], "browser_source");
        EXPECT_EQ(input["inputSettings"]["url"], "http://127.0.0.1:8787/overlay");
    } else {
        // Must stop the test when empty, since the next line dereferences it.
        ASSERT_TRUE(results[0]);
        EXPECT_TRUE(results[0]->contains("input kind is not supported")) << results[0]->toStdString();
        EXPECT_FALSE(present);
    }
    // Lets a second call of the callback arrive, if there is one, before the count is checked.
    test::drainEvents();
    EXPECT_EQ(results.size(), 1u);
    EXPECT_TRUE(link.connected());

    // OBS quits: the link says so and keeps waiting for it.
    obsProcess.terminate();
    ASSERT_TRUE(test::runUntil([&] { return !link.connected(); }, 20000));
    EXPECT_EQ(statuses.last(), "OBS closed. Waiting for it to come back");
    // Checked last, so it covers the link's log from the first attempt through the drop.
    for (const QString& line : logLines) EXPECT_FALSE(line.contains(password)) << line.toStdString();
}
