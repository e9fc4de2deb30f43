// The Station's server wiring on real sockets: port choice, server.json, WebSocket roles,
// the access rules as the network presents them, and key resets.
#include "station_harness.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Harness;
using test::RawClient;

// Sends one GET and returns the whole answer, head included, relying on the server to close the
// connection afterwards. Each line in extra must bring its own CRLF, because the blank line that
// ends the head follows directly.
QByteArray getRaw(quint16 port, const QByteArray& target, const QByteArray& host, const QByteArray& extra = {}) {
    RawClient c(port);
    c.send("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n");
    c.waitClosed();
    return c.received;
}

TEST(StationServer, ATakenPortMovesUpWithANote) {
    QTcpServer blocker;
    quint16 wanted = 0;
    // Looks for a port that can be occupied while the next one up is free, so that the server has
    // exactly one step to move. portFree is asked first, so the blocker only starts listening on a
    // port that will be used, and it keeps it until the test ends.
    for (int i = 0; i < 20 && !wanted; ++i) {
        const quint16 p = test::somePort();
        if (WebServer::portFree(quint16(p + 1)) && blocker.listen(QHostAddress::Any, p)) wanted = p;
    }
    ASSERT_NE(wanted, 0);
    Harness h([&](AppSettings& s) { s.port = wanted; });
    h->startServer();
    EXPECT_EQ(h->port(), wanted + 1);
    EXPECT_EQ(h->portNote(), QString("Port %1 is in use, so Groovra is on %2.").arg(wanted).arg(wanted + 1));
    QFile file(h.support() + "/server.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file must name the port really in use, not the one in the settings, and match to the
    // byte, including the space and the final newline.
    EXPECT_EQ(file.readAll(), QByteArray("{\"port\": ") + QByteArray::number(wanted + 1) + "}\n");
    EXPECT_TRUE(h.logText().contains(h->portNote()));
    EXPECT_EQ(h->overlayURL(), QString("http://localhost:%1/overlay").arg(wanted + 1));
    EXPECT_EQ(h->localControlURL(), QString("http://localhost:%1/?k=k3yk3yk3yk3y").arg(wanted + 1));
    // The host part depends on the machine's network address, so only the port and key are
    // compared.
    EXPECT_TRUE(h->phoneURL().endsWith(QString(":%1/?k=k3yk3yk3yk3y").arg(wanted + 1)));
}

TEST(StationServer, APortBeyondTheRangeAsksForTheLastOne) {
    // A settings file's port is held to the Phone tab's range as it loads; the server still
    // holds a port set beyond it in memory to the ports there are.
    const bool free = WebServer::portFree(65535);
    Harness h;
    h.change([](AppSettings& s) { s.port = 70000; });
    h->startServer();
    // Whether 65535 was free had to be found out before the server started, since the server
    // itself takes it. A port of 70000 is held to 65535, and as there is none above it to move to,
    // a taken one means no server at all: port 0 and an error note.
    if (free) {
        EXPECT_EQ(h->port(), 65535);
        EXPECT_EQ(h->portNote(), "");
    } else {
        EXPECT_EQ(h->port(), 0);
        EXPECT_EQ(h->portNote(), "Couldn't start the web server: No free port found");
    }
}

TEST(StationServer, AccessAsTheNetworkPresentsIt) {
    Harness h(test::freePort);
    h->startServer();
    const quint16 port = h->port();
    EXPECT_TRUE(getRaw(port, "/overlay", "127.0.0.1").startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(getRaw(port, "/overlay", "localhost:" + QByteArray::number(port)).startsWith("HTTP/1.1 200"));
    // A request that names another host is not this machine's, even over loopback.
    const QByteArray foreign = getRaw(port, "/overlay", "groovra.example");
    EXPECT_TRUE(foreign.startsWith("HTTP/1.1 401"));
    EXPECT_TRUE(foreign.endsWith("\r\n\r\nUnauthorized"));
    // A valid key makes up for the foreign host name, whether it comes in the query or, as in the
    // next request, in a header.
    EXPECT_TRUE(getRaw(port, "/overlay?k=k3yk3yk3yk3y", "groovra.example").startsWith("HTTP/1.1 200"));
    const QByteArray page = getRaw(port, "/", "groovra.example", "x-groovra-key: k3yk3yk3yk3y\r\n");
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(page.contains("\r\nReferrer-Policy: no-referrer\r\n"));
    // Loopback alone opens the overlay page but not the control page at "/", which needs the key
    // and answers with a longer hint.
    EXPECT_TRUE(getRaw(port, "/", "127.0.0.1").endsWith("Unauthorized. Open the link or scan the code shown in Groovra."));
}

TEST(StationServer, WebSocketRoles) {
    Harness h(test::freePort);
    h->startServer();
    const quint16 port = h->port();

    test::Listener control(port, "/?k=k3yk3yk3yk3y");
    ASSERT_TRUE(control.status.startsWith("HTTP/1.1 101"));
    // A control client is sent the full state on joining, so a page can draw itself without
    // waiting for something to change.
    auto states = control.ofType("state");
    ASSERT_EQ(states.size(), 1u);  // at once, before any broadcast
    EXPECT_EQ(states[0].value("app", ""), "Groovra");
    EXPECT_TRUE(states[0].contains("tracks"));

    RawClient headerKey(port);
    EXPECT_TRUE(headerKey.upgrade("/", "x-groovra-key: k3yk3yk3yk3y\r\n").startsWith("HTTP/1.1 101"));

    // The same path without a key is accepted from loopback, but as an overlay: it is greeted with
    // "config" and gets no "state".
    test::Listener overlay(port, "/");
    ASSERT_TRUE(overlay.status.startsWith("HTTP/1.1 101"));
    overlay.poll();
    // A new overlay is greeted with the configuration only while no card is on screen.
    ASSERT_EQ(overlay.messages.size(), 1u);
    EXPECT_EQ(overlay.messages[0].value("type", ""), "config");
    h->test();
    EXPECT_EQ(overlay.ofType("show").size(), 1u);

    // The connection comes over loopback, but the Host header names another machine, so without
    // the key there is no role for it. The same upgrade with the key goes through.
    RawClient stranger(port);
    EXPECT_TRUE(stranger.upgrade("/", {}, "groovra.example").startsWith("HTTP/1.1 401"));
    RawClient strangerWithKey(port);
    EXPECT_TRUE(strangerWithKey.upgrade("/?k=k3yk3yk3yk3y", {}, "groovra.example").startsWith("HTTP/1.1 101"));
}

TEST(StationServer, ANewKeyLocksOutOpenControlPages) {
    Harness h(test::freePort);
    h->startServer();
    const quint16 port = h->port();
    test::Listener control(port, "/?k=k3yk3yk3yk3y");
    test::Listener overlay(port, "/");
    ASSERT_TRUE(control.status.startsWith("HTTP/1.1 101"));
    ASSERT_TRUE(overlay.status.startsWith("HTTP/1.1 101"));

    // The new key has to land in both the settings in memory and the secret store; otherwise the
    // two would disagree after a restart.
    h->resetToken();
    const QString key = h->settings().token;
    EXPECT_NE(key, "k3yk3yk3yk3y");
    EXPECT_EQ(h.secrets->get("control-token"), key);
    // The control client joined with the old key and is cut off. The overlay was let in for being
    // local, not for a key, so it stays connected.
    EXPECT_TRUE(control.client.waitClosed());
    EXPECT_TRUE(overlay.client.isOpen());

    // The old key fails even from this machine, which shows that the API needs the current key and
    // that loopback does not replace it.
    EXPECT_TRUE(getRaw(port, "/api/state?k=k3yk3yk3yk3y", "127.0.0.1").startsWith("HTTP/1.1 401"));
    EXPECT_TRUE(getRaw(port, "/api/state?k=" + key.toUtf8(), "127.0.0.1").startsWith("HTTP/1.1 200"));
    test::Listener again(port, "/?k=" + key.toUtf8());
    EXPECT_TRUE(again.status.startsWith("HTTP/1.1 101"));
}

}  // namespace
}  // namespace groovra
