/*
 * Tests the web server over real sockets: plain requests, the port search, WebSocket upgrades and
 * frames, and the limits that keep slow, silent or greedy clients from blocking others. The
 * fixture's hooks record what reaches them, requests in one list and accepted WebSocket clients in
 * another, and the tests compare those lists with what the client sockets receive. The hooks run
 * on the test's own thread, so tests wait by turning the event loop instead of sleeping, except
 * where a blocking socket is the point. Tests that use the shared hooks must call startServer
 * first, as the request and upgrade helpers connect to the port it stores.
 */
#include "server/web_server.h"
#include "ws_peer.h"
#include "support/error.h"

#include <QTcpServer>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace groovra;
using test::clientFrame;
using test::RawClient;

namespace {

class WebServerTest : public ::testing::Test {
protected:
    // The limits go in through the constructor, so a test has to settle them before calling this.
    // The hooks are in place before the server starts listening.
    void startServer(WebServer::Limits limits = {}) {
        server = std::make_unique<WebServer>(limits);
        server->route = [this](const HTTPRequest& r, WebServer::Reply reply) {
            // Records only what gets as far as the route. A request the server answers by itself,
            // such as an oversize one, leaves no entry, and tests rely on that.
            seen.push_back(r);
            if (r.path == u"/hang") return;  // never answered
            if (r.path == u"/later") {
                // The thread takes its own copy of reply, because the hook has returned by the
                // time it is called. Calling it twice checks that the second answer is dropped.
                std::thread([reply] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    reply(HTTPResponse::text("first"));
                    reply(HTTPResponse::text("second"));
                }).detach();
                return;
            }
            reply(HTTPResponse::text("hello " + r.path));
        };
        server->wsRole = [](const HTTPRequest& r) -> std::optional<QString> {
            // When k is present it alone decides, so a wrong key is refused even from loopback and
            // does not fall back to the overlay role.
            if (r.query.count("k")) return r.query.at("k") == u"key" ? std::optional<QString>("control") : std::nullopt;
            if (r.loopback) return QStringLiteral("overlay");
            return std::nullopt;
        };
        server->onOpen = [this](const std::shared_ptr<WSClient>& c) { opened.push_back(c); };
        port = server->start(test::somePort());
        ASSERT_NE(port, 0);
    }

    // Collects bytes until the server closes, so the result is the complete answer with its head.
    // The default host keeps the request counted as loopback.
    QByteArray get(const QByteArray& target, const QByteArray& host = "localhost") {
        RawClient c(port);
        c.send("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        EXPECT_TRUE(c.waitClosed(5000));
        return c.received;
    }

    // An upgraded client, with its onOpen seen.
    std::unique_ptr<RawClient> wsClient(const QByteArray& target = "/") {
        auto c = std::make_unique<RawClient>(port);
        // The count is taken before the upgrade because the 101 can reach the client before onOpen
        // has run here. Once it has grown, opened.back() is the server's side of the client being
        // returned.
        const size_t before = opened.size();
        EXPECT_EQ(c->upgrade(target), "HTTP/1.1 101 Switching Protocols");
        EXPECT_TRUE(test::runUntil([&] { return opened.size() > before; }));
        return c;
    }

    std::unique_ptr<WebServer> server;
    quint16 port = 0;
    std::vector<HTTPRequest> seen;
    std::vector<std::shared_ptr<WSClient>> opened;
};

TEST_F(WebServerTest, AnswersOneRequestThroughTheRouteAndCloses) {
    startServer();
    // Compared with the bytes the response class produces, so status line, headers and body must
    // all match. The route gets the decoded path without the query.
    EXPECT_EQ(get("/over%20lay?k=1", "localhost:" + QByteArray::number(port)), HTTPResponse::text("hello /over lay").bytes());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].query.at("k"), "1");
    EXPECT_TRUE(seen[0].loopback);
    // Only the ending is compared, since a socket that serves both IPv4 and IPv6 may report the
    // address in its mapped form, with a prefix.
    EXPECT_TRUE(seen[0].peer.endsWith(u"127.0.0.1")) << seen[0].peer.toStdString();

    // The same machine reached under a foreign name is not trusted as loopback.
    get("/", "evil.example:" + QByteArray::number(port));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[1].loopback);
    EXPECT_EQ(server->connectionCount(), 0);
}

TEST_F(WebServerTest, RepliesLaterFromAnyThreadOnceAndTimesOutWhenNeverAnswered) {
    WebServer::Limits limits;
    // At 0.3 seconds the 50 ms answer of /later arrives in time, while /hang runs into the limit
    // and is answered with a 500 by the server itself.
    limits.replySeconds = 0.3;
    startServer(limits);
    EXPECT_EQ(get("/later"), HTTPResponse::text("first").bytes());
    EXPECT_EQ(get("/hang"), HTTPResponse::text("Timed out", 500).bytes());

    // Taking the route away from a running server must give a 404 and not a call to an empty
    // function.
    server->route = nullptr;
    EXPECT_EQ(get("/anything"), HTTPResponse::text("Not found", 404).bytes());
}

TEST_F(WebServerTest, PortSearchSkipsTakenPortsAndReportsTheRealOne) {
    // Built by hand instead of with startServer, because the wanted port has to be occupied first.
    server = std::make_unique<WebServer>();
    const quint16 wanted = test::somePort();
    QTcpServer squatter;
    // Listens on the IPv4 loopback address alone. That must be enough for the server to treat the
    // port as taken.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, wanted));

    port = server->start(wanted);
    EXPECT_GT(port, wanted);
    EXPECT_LT(port, wanted + WebServer::portSpan);
    EXPECT_EQ(server->port(), port);
    // Hooks may be set after the start, as long as no request has come in yet.
    server->route = [](const HTTPRequest&, WebServer::Reply reply) { reply(HTTPResponse::text("up")); };
    server->wsRole = [](const HTTPRequest&) { return std::optional<QString>("overlay"); };
    EXPECT_TRUE(get("/").endsWith("up"));

    // Asking for the port in use changes nothing: an open client stays connected.
    RawClient client(port);
    ASSERT_EQ(client.upgrade(), "HTTP/1.1 101 Switching Protocols");
    EXPECT_EQ(server->start(port), port);
    // Gives a wrongly sent close time to arrive; without this the check below could pass too
    // early.
    test::drainEvents();
    EXPECT_TRUE(client.isOpen());

    // Moving to another port closes the old listener and its clients.
    const quint16 other = test::somePort();
    const quint16 moved = server->start(other);
    EXPECT_GE(moved, other);  // another program may have taken it since
    EXPECT_TRUE(client.waitClosed());
    // Connecting to the old port must lead nowhere now, which shows that the listener is gone and
    // not just its clients.
    RawClient stale(port);
    EXPECT_TRUE(stale.waitClosed());
    // get() connects to this field, so it has to follow the move.
    port = moved;
    EXPECT_TRUE(get("/").endsWith("up"));

    server->stop();
    EXPECT_EQ(server->port(), 0);
}

TEST_F(WebServerTest, PortSearchEndsAt65535) {
    server = std::make_unique<WebServer>();
    std::vector<std::unique_ptr<QTcpServer>> squatters;
    // The counter is an int on purpose: a quint16 would wrap from 65535 to 0 and the loop would
    // not end.
    for (int p = 65530; p <= 65535; ++p) {
        squatters.push_back(std::make_unique<QTcpServer>());
        squatters.back()->listen(QHostAddress::LocalHost, quint16(p));  // a failure means it is taken anyway
    }
    // With the last six ports taken, the search has to stop at 65535 and throw, not wrap round to
    // low numbers. The port still reads 0 afterwards.
    try {
        server->start(65530);
        ADD_FAILURE() << "started on " << server->port();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "No free port found");
    }
    EXPECT_EQ(server->port(), 0);

    squatters.back().reset();  // 65535 free again
    // 65534 is still taken, so the search moves up one step and lands on the very last port.
    EXPECT_EQ(server->start(65534), 65535);
}

TEST_F(WebServerTest, DefaultPortForZeroOrBelow) {
    server = std::make_unique<WebServer>();
    // Only a range is checked, since the default port may be in use on the machine running the
    // test.
    const quint16 p = server->start(-1);
    EXPECT_GE(p, WebServer::defaultPort);
    EXPECT_LT(p, WebServer::defaultPort + WebServer::portSpan);
    server->stop();
}

TEST_F(WebServerTest, UpgradeNeedsARoleAndATrustedOrigin) {
    startServer();
    const QByteArray here = "127.0.0.1:" + QByteArray::number(port);
    struct Case {
        const char* name;
        QByteArray target, host, headers;
        const char* role;  // nullptr: refused
    };
    // A role alone is not enough: the foreign page comes from loopback with a good Host but fails
    // on its Origin. The phone is not local, yet passes because it has the key and its Origin
    // names the same address as its Host. The wrong key is refused although the caller is local.
    const std::vector<Case> cases = {
        {"OBS on this machine", "/", here, {}, "overlay"},
        {"any path", "/whatever?x=1", "localhost", "Origin: http://localhost:8787\r\n", "overlay"},
        {"a rebound name", "/", "groovra.evil.example", {}, nullptr},
        {"a foreign page in the DJ's browser", "/", here, "Origin: https://evil.example\r\n", nullptr},
        {"the key from the phone's page", "/?k=key", "192.168.1.20:8787", "Origin: http://192.168.1.20:8787\r\n", "control"},
        {"a wrong key", "/?k=nope", here, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port);
        const size_t before = opened.size();
        const QByteArray status = client.upgrade(c.target, c.headers, c.host);
        if (c.role) {
            EXPECT_EQ(status, "HTTP/1.1 101 Switching Protocols");
            ASSERT_TRUE(test::runUntil([&] { return opened.size() > before; }));
            EXPECT_EQ(opened.back()->role, c.role);
            EXPECT_TRUE(client.isOpen());
        } else {
            EXPECT_EQ(status, "HTTP/1.1 401 Unauthorized");
            EXPECT_TRUE(client.waitClosed());
            // upgrade() has already taken the head out of received, so only the body of the
            // refusal is left.
            EXPECT_EQ(client.received, "Unauthorized");
            EXPECT_EQ(opened.size(), before);
        }
    }
}

TEST_F(WebServerTest, HandshakeAnswerIsExact) {
    startServer();
    RawClient c(port);
    // Leaves out the version header and writes "WebSocket" in mixed case; the server is expected
    // to accept both.
    c.send("GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: WebSocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    ASSERT_TRUE(c.waitForText("\r\n\r\n"));
    // Equality, not a prefix match, shows that nothing is sent after the handshake unasked.
    EXPECT_EQ(c.received, ws::handshake("dGhlIHNhbXBsZSBub25jZQ=="));
}

TEST_F(WebServerTest, ClientFramesPingTextSplitAndClose) {
    startServer();
    auto c = wsClient();
    ws::Frame f;

    const QByteArray payload(200, 'p');  // the 126 length form, masked
    // A pong must carry the ping's payload back unchanged, here one long enough to need the
    // extended length field.
    c->send(clientFrame(ws::ping, payload));
    ASSERT_TRUE(c->nextFrame(f));
    EXPECT_EQ(f.opcode, ws::pong);
    EXPECT_EQ(f.payload, payload);

    // Two frames in one chunk, the first a bare text frame that has no effect.
    c->send(clientFrame(ws::text, "ignored", false) + clientFrame(ws::ping, "b"));
    ASSERT_TRUE(c->nextFrame(f));
    EXPECT_EQ(f.opcode, ws::pong);
    EXPECT_EQ(f.payload, "b");

    // A frame in three pieces is handled once complete.
    const QByteArray split = clientFrame(ws::ping, "split");
    // The masked frame is 11 bytes: 2 of header, 4 of mask and 5 of payload. The cuts after 1 and
    // 6 bytes split the header in two and then separate the mask from the payload, so the server
    // has to keep partial input at both places.
    c->send(split.left(1));
    test::drainEvents();
    c->send(split.mid(1, 5));
    test::drainEvents();
    EXPECT_TRUE(c->received.isEmpty());
    c->send(split.mid(6));
    ASSERT_TRUE(c->nextFrame(f));
    EXPECT_EQ(f.payload, "split");

    // Text reaches a hook when one is set, on this thread.
    QString heard;
    // Set on the server's side of the connection, which is the last entry because this test opened
    // a single client.
    opened.back()->setOnText([&](const QString& t) { heard = t; });
    c->send(clientFrame(ws::text, "héllo"));
    EXPECT_TRUE(test::runUntil([&] { return heard == u"héllo"; }));

    // A close frame ends the connection without a close frame back.
    c->send(clientFrame(ws::close, QByteArray("\x03\xe8", 2)));
    EXPECT_TRUE(c->waitClosed());
    EXPECT_TRUE(c->received.isEmpty());
    EXPECT_FALSE(opened.back()->isOpen());
    EXPECT_EQ(server->connectionCount(), 0);
}

TEST_F(WebServerTest, OversizeFrameClosesTheClientBeforeItsPayload) {
    startServer();
    auto c = wsClient();
    // The bytes are a masked text header with the 64-bit length form, where 0x1e8480 is 2,000,000.
    // Neither mask nor payload follows, so the close can only come from the announced length.
    c->send(QByteArray("\x81\xff\x00\x00\x00\x00\x00\x1e\x84\x80", 10));  // announces 2,000,000 bytes
    EXPECT_TRUE(c->waitClosed());
    EXPECT_FALSE(opened.back()->isOpen());
}

TEST_F(WebServerTest, BroadcastsByRoleKeepAliveAndDirectSends) {
    WebServer::Limits limits;
    limits.pingSeconds = 0.2;
    startServer(limits);
    auto overlay = wsClient("/");
    auto control = wsClient("/?k=key");
    // Taken right after the control client joined, so the last entry is that one.
    const auto controlClient = opened.back();

    server->broadcast(json::Json{{"type", "state"}}, QStringLiteral("control"));
    // NaN has no JSON form. The message has to be dropped without disturbing the ones after it.
    server->broadcast(json::Json{{"type", "bad"}, {"v", std::nan("")}});  // cannot be written: not sent
    server->broadcast(json::Json{{"type", "show"}});
    const QString big = QString(70000, u'x');
    server->broadcast(big);

    // Reads up to n text frames and skips the pings that arrive in between every 0.2 seconds. It
    // gives up when no further frame comes, so a missing message shows as a shorter list.
    auto texts = [](RawClient& c, int n) {
        QList<QByteArray> got;
        ws::Frame f;
        while (got.size() < n && c.nextFrame(f)) {
            if (f.opcode == ws::text) got << f.payload;
        }
        return got;
    };
    // The control client gets the message for its role as well as the two for everyone, in the
    // order they were sent. The overlay's list begins with "show".
    EXPECT_EQ(texts(*control, 3), (QList<QByteArray>{R"({"type":"state"})", R"({"type":"show"})", big.toUtf8()}));
    EXPECT_EQ(texts(*overlay, 2), (QList<QByteArray>{R"({"type":"show"})", big.toUtf8()}));

    // The keep-alive ping reaches every client.
    for (RawClient* c : {overlay.get(), control.get()}) {
        ws::Frame f;
        // The text frames have been read by now, so the next thing to arrive is a ping.
        ASSERT_TRUE(c->nextFrame(f));
        EXPECT_EQ(f.opcode, ws::ping);
    }

    // A direct send reaches that client alone; once it is gone, sending does nothing.
    controlClient->send("just you");
    EXPECT_EQ(texts(*control, 1), QList<QByteArray>{"just you"});
    // Drops the connection without a close frame, so the server has to notice the loss by itself
    // before isOpen() turns false.
    control->sock->abort();
    ASSERT_TRUE(test::runUntil([&] { return !controlClient->isOpen(); }));
    controlClient->send("nobody");
    EXPECT_EQ(server->connectionCount(), 1);
}

// A blocking socket that stops reading after the handshake, with a small receive buffer.
int stalledClient(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The buffer size is set before connecting, so it already limits how much the server may send
    // ahead on this connection.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    // The answer to this is left unread, so even the handshake stays in the small buffer.
    const QByteArray up = "GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nSec-WebSocket-Key: x\r\n\r\n";
    if (::send(fd, up.constData(), size_t(up.size()), 0) != up.size()) return -1;
    return fd;
}

TEST_F(WebServerTest, StalledClientIsClosedAndOthersKeepReceiving) {
    WebServer::Limits limits;
    limits.maxQueuedBytes = 256 * 1024;
    startServer(limits);
    const int fd = stalledClient(port);
    ASSERT_GE(fd, 0);
    // Waits for the stalled client to be accepted before the healthy one connects; otherwise
    // opened.back() could be the wrong one.
    ASSERT_TRUE(test::runUntil([&] { return opened.size() == 1; }));
    const auto stalled = opened.back();
    auto healthy = wsClient();

    // Each message is twice the queue limit, yet the healthy client must survive them. What counts
    // is that it keeps reading, not the size of a single message.
    const QString message(512 * 1024, u'm');
    int sent = 0;
    // Several rounds may be needed, as the system's socket buffers take in data before the
    // server's own queue grows. The cap of 200 ends the loop if the client is not closed.
    for (; sent < 200 && stalled->isOpen(); ++sent) {
        server->broadcast(message);
        // Lets the healthy client catch up before the next message, so it does not build up a
        // queue of its own.
        test::runUntil([&] { return healthy->received.size() >= 512 * 1024; }, 2000);
        healthy->received.clear();
    }
    EXPECT_FALSE(stalled->isOpen()) << "after " << sent << " messages";
    EXPECT_TRUE(healthy->isOpen());
    ::close(fd);
}

TEST_F(WebServerTest, TooLargeAnswerReachesAClientStillSendingItsBody) {
    startServer();
    // A plain blocking client that reads only after it has sent a good part of its body: had
    // the server closed at once, the body still arriving would reset the connection and
    // take the answer with it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const QByteArray head = "POST /upload HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5000000\r\n\r\n";
    // MSG_NOSIGNAL turns a write to a closed connection into an error code. Without it the signal
    // would end the whole test program.
    ASSERT_EQ(::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL), head.size());
    const QByteArray chunk(64 * 1024, 'b');
    int sendError = 0;
    // Sends at most 48 pieces of 64 KiB, 3,145,728 bytes, so the announced 5,000,000 are not
    // reached and the answer has to come before the body is complete. The event loop does not turn
    // meanwhile, so the server must read and answer while this thread is blocked.
    for (int i = 0; i < 48 && !sendError; ++i) {
        if (::send(fd, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL) < 0) sendError = errno;
        if (i % 8 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(sendError, 0) << "sending the body failed: " << std::strerror(sendError);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QByteArray answer;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, size_t(n));
    // Saved at once, because closing the socket may change errno.
    const int error = n < 0 ? errno : 0;
    ::close(fd);
    EXPECT_EQ(answer, HTTPResponse::text("Too large", 413).bytes());
    // A final 0 means the server ended the connection in an orderly way; a reset would give -1
    // even if the answer had arrived.
    EXPECT_EQ(n, 0) << "the answer ended in " << std::strerror(error) << ", not a clean end";
    // The request was turned down on its announced length, so the route was not asked.
    EXPECT_TRUE(seen.empty());

    RawClient negative(port);
    negative.send("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n");
    EXPECT_TRUE(negative.waitClosed());
    EXPECT_EQ(negative.received, HTTPResponse::text("Bad request", 400).bytes());
}

TEST_F(WebServerTest, HostileClientsDoNotLockOthersOut) {
    WebServer::Limits limits;
    limits.requestSeconds = 1.0;
    startServer(limits);

    // 200 idle sockets, then slow headers, an oversize body and a header section that never ends.
    std::vector<std::unique_ptr<RawClient>> idle;
    // More sockets than the 128 connections the test allows below, so the server has to drop some
    // just to let the later ones in.
    for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<RawClient>(port));
    test::runUntil([&] {
        // Either state will do: a socket may already have been dropped to make room for a later
        // one.
        return std::all_of(idle.begin(), idle.end(), [](auto& c) {
            const auto state = c->sock->state();
            return state == QAbstractSocket::ConnectedState || state == QAbstractSocket::UnconnectedState;
        });
    });
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 5; ++i) slow.push_back(std::make_unique<RawClient>(port));
    RawClient oversize(port);
    // The announced length alone is enough for a refusal; only 100,000 bytes of body are really
    // sent.
    oversize.send("POST / HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n" + QByteArray(100000, 'x'));
    RawClient endless(port);
    endless.send("GET / HTTP/1.1\r\nX: " + QByteArray(70000, 'a'));
    for (int round = 0; round < 3; ++round) {
        for (auto& c : slow) c->send("G");
        // The condition stays false, so this simply turns the event loop for 100 ms.
        test::runUntil([] { return false; }, 100);
    }
    EXPECT_LE(server->connectionCount(), 128);

    // While they are all still there, a normal request is answered; the oldest idle sockets
    // made room.
    EXPECT_EQ(get("/normal"), HTTPResponse::text("hello /normal").bytes());
    EXPECT_TRUE(endless.waitClosed());
    // A head that does not end is cut off without an answer, unlike the oversize body, which is
    // told why.
    EXPECT_TRUE(endless.received.isEmpty());
    EXPECT_TRUE(oversize.waitForText("Too large"));
    EXPECT_FALSE(idle.front()->isOpen());
    // About 300 ms have passed, less than the one second a request is given, so these must still
    // be connected.
    for (auto& c : slow) EXPECT_TRUE(c->isOpen());

    // Bytes trickling in do not buy time: the slow and the idle ones are cut off when it is up.
    for (int round = 0; round < 5; ++round) {
        for (auto& c : slow) c->send("E");
        test::runUntil([] { return false; }, 100);
    }
    EXPECT_TRUE(test::runUntil([&] { return server->connectionCount() == 0; }, 5000));
    for (auto& c : slow) {
        EXPECT_TRUE(c->waitClosed());
        EXPECT_TRUE(c->received.isEmpty());
    }
    EXPECT_EQ(get("/after"), HTTPResponse::text("hello /after").bytes());
    // Only /normal and /after got to the route; the unfinished and refused requests did not.
    ASSERT_EQ(seen.size(), 2u);
}

TEST_F(WebServerTest, ACrowdOfClientsLocksNobodyOutAndSilentClientsAreDropped) {
    WebServer::Limits limits;
    limits.maxOverlayClients = 4;
    limits.maxControlClients = 2;
    // Pings go out every 0.2 seconds, but a client may stay silent for 2. The first part of the
    // test is meant to fit into that time, so that the closes seen there come from the lack of
    // room and not from the missing pongs.
    limits.pingSeconds = 0.2;
    limits.pongSeconds = 2;
    startServer(limits);

    // More overlay clients than their room: the oldest silent ones make way.
    std::vector<std::unique_ptr<RawClient>> crowd;
    // Six clients for four places: numbers 0 and 1 have to go, and 2 to 5 stay.
    for (int i = 0; i < 6; ++i) crowd.push_back(wsClient("/"));
    EXPECT_TRUE(crowd[0]->waitClosed());
    EXPECT_TRUE(crowd[1]->waitClosed());
    for (int i = 2; i < 6; ++i) EXPECT_TRUE(crowd[size_t(i)]->isOpen()) << i;

    // Plain requests and control clients have rooms of their own.
    EXPECT_EQ(get("/page"), HTTPResponse::text("hello /page").bytes());
    // The third control client pushes out the first, as there is room for two. The overlays must
    // not lose a place to them.
    auto control1 = wsClient("/?k=key");
    auto control2 = wsClient("/?k=key");
    auto control3 = wsClient("/?k=key");
    EXPECT_TRUE(control1->waitClosed());
    EXPECT_TRUE(control2->isOpen() && control3->isOpen());
    for (int i = 2; i < 6; ++i) EXPECT_TRUE(crowd[size_t(i)]->isOpen()) << i;

    // One overlay answers its pings; a new one then takes the place of a silent one, not its.
    auto answer = [](RawClient& c) {
        ws::Frame f;
        while (c.nextFrame(f, 50))
            if (f.opcode == ws::ping) c.send(test::clientFrame(ws::pong, f.payload));
    };
    test::runUntil([&] {
        answer(*crowd[2]);
        return false;
    }, 500);
    // Number 2 is now the oldest overlay but has answered its pings, so the place has to come from
    // number 3, the oldest silent one.
    auto late = wsClient("/");
    EXPECT_TRUE(crowd[3]->waitClosed());
    EXPECT_TRUE(crowd[2]->isOpen());

    // Silent clients are closed once a ping has gone unanswered for pongSeconds.
    EXPECT_TRUE(test::runUntil([&] {
        // Answering inside the condition keeps these two alive while the silent ones run out of
        // time. A separate wait would let them time out as well.
        answer(*crowd[2]);
        answer(*control3);
        return !crowd[4]->isOpen() && !crowd[5]->isOpen() && !late->isOpen() && !control2->isOpen();
    }, 5000));
    EXPECT_TRUE(crowd[2]->isOpen());
    EXPECT_TRUE(control3->isOpen());
}

}  // namespace
