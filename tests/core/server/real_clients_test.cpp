/*
 * Drives the web server with real outside programs, curl and a Python WebSocket peer, to check
 * that it agrees with clients that share none of its code. The fixture starts a server on a free
 * port with a route that echoes the parsed request as JSON and a role hook that decides who may
 * upgrade. Each test launches a process, keeps the event loop turning until it ends so the hooks
 * can run meanwhile, then compares its exit code and output. Accepted WebSocket clients are
 * collected in a list, so a test can look at the server's side of a connection as well as the
 * peer's.
 */
#include "server/web_server.h"
#include "ws_peer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace groovra;

namespace {

// Runs a program to its end while the event loop keeps turning (the hooks run on this thread).
struct Finished {
    // Stays -1 when the program could not start, crashed or had to be killed, so a test that
    // expects 0 fails in those cases too.
    int exitCode = -1;
    QByteArray out, err;
};

// When p is given, the caller has already started it, so program and args are ignored and out
// holds just what the caller has not read yet. Otherwise a local process is started here and ends
// with the call.
Finished run(const QString& program, const QStringList& args, QProcess* p = nullptr, int ms = 20000) {
    QProcess own;
    QProcess& proc = p ? *p : own;
    if (!p) proc.start(program, args);
    Finished r;
    if (!proc.waitForStarted(5000)) return r;
    test::runUntil([&] { return proc.state() == QProcess::NotRunning; }, ms);
    // A killed process does not count as a normal exit, so a timeout is reported as -1. Waiting
    // afterwards lets the remaining output be read.
    if (proc.state() != QProcess::NotRunning) proc.kill(), proc.waitForFinished();
    r.exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    r.out = proc.readAllStandardOutput();
    r.err = proc.readAllStandardError();
    return r;
}

class RealClients : public ::testing::Test {
protected:
    void SetUp() override {
        // Echoes what it was given, so the client's view shows the parse.
        server.route = [](const HTTPRequest& r, WebServer::Reply reply) {
            json::Json query = json::Json::object();
            for (const auto& [k, v] : r.query) query[json::utf8(k)] = json::utf8(v);
            reply(HTTPResponse::json({{"method", json::utf8(r.method)},
                                      {"path", json::utf8(r.path)},
                                      {"query", query},
                                      {"key", json::utf8(r.header("x-groovra-key"))},
                                      {"loopback", r.loopback},
                                      {"body", json::utf8(QString::fromUtf8(r.body))}},
                                     r.method == u"POST" ? 201 : 200));
        };
        // The key is looked at first, so a caller with the right one becomes "control" even on
        // this machine. Without it a loopback caller is an "overlay", and others get no role,
        // which refuses the upgrade.
        server.wsRole = [](const HTTPRequest& r) -> std::optional<QString> {
            if (r.query.count("k") && r.query.at("k") == u"key") return QStringLiteral("control");
            if (r.loopback) return QStringLiteral("overlay");
            return std::nullopt;
        };
        // Holding the shared pointers lets a test ask isOpen() after the connection has ended.
        server.onOpen = [this](const std::shared_ptr<WSClient>& c) { opened.push_back(c); };
        port = server.start(test::somePort());
        base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    }

    // Puts "--max-time 10" in front of the given arguments. Ten seconds is below the 20 that run()
    // allows, so a stuck transfer ends with curl's own error text instead of a kill.
    Finished curl(QStringList args) {
        args.prepend(QStringLiteral("--max-time"));
        args.insert(1, QStringLiteral("10"));
        return run(QStringLiteral("curl"), args);
    }

    WebServer server;
    quint16 port = 0;
    QString base;
    std::vector<std::shared_ptr<WSClient>> opened;
};

TEST_F(RealClients, CurlRequestsAndAnswers) {
    // One request covers several parsing rules: %20 decodes to a space, the second k replaces the
    // first, a bare flag becomes an empty string, and the blanks around the header value are
    // trimmed.
    const Finished get = curl({"-sS", "-i", "-H", "X-Groovra-Key:  secret ", base + "/a%20b?k=1&k=2&flag"});
    ASSERT_EQ(get.exitCode, 0) << get.err.toStdString();
    const qsizetype split = get.out.indexOf("\r\n\r\n");
    ASSERT_GT(split, 0);
    const QByteArray head = get.out.left(split);
    const auto body = json::parse(get.out.mid(split + 4));
    ASSERT_TRUE(body);
    // The head is compared as a whole, so an added, missing or reordered header fails.
    // Content-Length must equal what follows the blank line: total size minus split minus its four
    // bytes.
    EXPECT_EQ(head, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                        QByteArray::number(get.out.size() - split - 4) + "\r\nCache-Control: no-store\r\nConnection: close");
    EXPECT_EQ((*body)["path"], "/a b");
    EXPECT_EQ((*body)["query"], (json::Json{{"flag", ""}, {"k", "2"}}));
    EXPECT_EQ((*body)["key"], "secret");
    EXPECT_EQ((*body)["loopback"], true);

    // The method is sent in lower case, yet the route has to see "POST" to choose 201. The -w
    // option adds a newline and the status after the body, so splitting at newlines gives exactly
    // two parts.
    const Finished post = curl({"-sS", "-w", "\n%{http_code}", "-X", "post", "--data-binary", R"({"x":1})", base + "/api/action"});
    ASSERT_EQ(post.exitCode, 0) << post.err.toStdString();
    const QList<QByteArray> lines = post.out.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], "201");
    EXPECT_EQ((*json::parse(lines[0]))["method"], "POST");
    EXPECT_EQ((*json::parse(lines[0]))["body"], R"({"x":1})");

    // Through "localhost" on the IPv6 loopback too, when the system has one.
    const Finished six = curl({"-sS", "-g", QStringLiteral("http://[::1]:%1/six").arg(port)});
    // A failing curl is taken to mean there is no IPv6 loopback here, and the check is skipped.
    if (six.exitCode == 0) {
        EXPECT_EQ((*json::parse(six.out))["loopback"], true);
    }
}

TEST_F(RealClients, CurlSeesTooLargeWhileUploading) {
    QTemporaryDir dir;
    QFile big(dir.filePath("big"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(2 * 1024 * 1024, 'z'));
    big.close();
    // No "Expect: 100-continue": curl sends the body at once and the answer comes mid-upload.
    const Finished r = curl({"-sS", "-i", "-H", "Expect:", "--data-binary", "@" + big.fileName(), base + "/upload"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("HTTP/1.1 413 Payload Too Large\r\n")) << r.out.left(200).toStdString();
    EXPECT_TRUE(r.out.endsWith("\r\n\r\nToo large"));
}

TEST_F(RealClients, PythonWebSocketClientConnectsReceivesPingsAndCloses) {
    QProcess peer;
    QByteArray out;
    // Output is gathered as it arrives because the test has to see "open" while the peer is still
    // running. What is left at the end comes from run() and is appended below.
    QObject::connect(&peer, &QProcess::readyReadStandardOutput, [&] { out += peer.readAllStandardOutput(); });
    peer.start(QStringLiteral("/usr/bin/python3"),
               {test::dataPath("core/server/ws_peer.py"), QStringLiteral("ws://127.0.0.1:%1/overlay").arg(port), "3"});
    // Both sides must be ready: the peer has printed its line and onOpen has run here. A broadcast
    // sent earlier could miss the client.
    ASSERT_TRUE(test::runUntil([&] { return out.contains("open\n") && opened.size() == 1; }, 10000))
        << out.toStdString() << peer.readAllStandardError().toStdString();
    EXPECT_EQ(opened[0]->role, "overlay");

    server.broadcast(json::Json{{"type", "state"}}, QStringLiteral("control"));  // not for an overlay
    server.broadcast(json::Json{{"type", "show"}, {"artist", "Ünïcode"}});
    // The three messages cover the three WebSocket length forms: 36 bytes fit the short one, 224
    // need the 16-bit one and 70026 the 64-bit one. The peer reports 34 for the first because it
    // counts characters, and Ü and ï take two bytes each.
    server.broadcast(json::Json{{"type", "config"}, {"pad", std::string(70000, 'x')}});
    server.broadcast(json::Json{{"type", "hide"}, {"pad", std::string(200, 'y')}});
    const Finished r = run(QString(), QStringList(), &peer);
    out += r.out;
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(out.toStdString(),
              "open\n"
              "msg 34 show\n"
              "msg 70026 config\n"
              "msg 224 hide\n"
              "pong\n"
              "closed\n");
    EXPECT_TRUE(test::runUntil([&] { return server.connectionCount() == 0; }));
    EXPECT_FALSE(opened[0]->isOpen());
}

TEST_F(RealClients, PythonWebSocketClientFromAForeignPageIsRefused) {
    // The role hook would grant "overlay" to this loopback caller, so the 401 has to come from the
    // check of the foreign origin.
    const Finished r = run(QStringLiteral("/usr/bin/python3"),
                      {test::dataPath("core/server/ws_peer.py"), QStringLiteral("ws://127.0.0.1:%1/").arg(port), "0",
                       "https://evil.example"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "refused 401\n");
    EXPECT_TRUE(opened.empty());
}

}  // namespace
