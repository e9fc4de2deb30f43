#pragma once

#include "server/web_server.h"
#include "server/ws_framing.h"
#include "test_support.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace groovra::test {

// A client frame: masked like a browser's, or bare, in whichever length form fits.
inline QByteArray clientFrame(quint8 opcode, const QByteArray& payload, bool masked = true,
                              QByteArray mask = QByteArrayLiteral("\x12\x34\x56\x78")) {
    QByteArray f = ws::frame(opcode, payload);  // the server's form: FIN, no mask
    if (!masked) return f;
    const qsizetype header = f.size() - payload.size();
    f[1] = char(f[1] | 0x80);
    QByteArray out = f.left(header) + mask;
    for (qsizetype i = 0; i < payload.size(); ++i) out.append(char(payload[i] ^ mask[i & 3]));
    return out;
}

// A raw TCP client on the test thread. Its waits run the event loop, so the server's hooks
// (which run on this thread) keep working.
class RawClient {
public:
    explicit RawClient(quint16 port, const QHostAddress& host = QHostAddress(QHostAddress::LocalHost)) {
        sock = std::make_unique<QTcpSocket>();
        QObject::connect(sock.get(), &QTcpSocket::readyRead, [this] { received += sock->readAll(); });
        sock->connectToHost(host, port);
    }
    bool connected(int ms = 3000) {
        return runUntil([&] { return sock->state() == QAbstractSocket::ConnectedState; }, ms);
    }
    void send(const QByteArray& bytes) {
        if (sock->state() == QAbstractSocket::UnconnectedState) return;  // closed by the server
        if (sock->state() != QAbstractSocket::ConnectedState) connected();
        sock->write(bytes);
        sock->flush();
    }
    bool waitFor(qsizetype bytes, int ms = 3000) {
        return runUntil([&] { return received.size() >= bytes; }, ms);
    }
    bool waitForText(const QByteArray& text, int ms = 3000) {
        return runUntil([&] { return received.contains(text); }, ms);
    }
    // Closed by the server (or reset).
    bool waitClosed(int ms = 3000) {
        return runUntil([&] { return sock->state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    bool isOpen() const { return sock->state() == QAbstractSocket::ConnectedState; }

    // Sends an upgrade and waits for the answer's head; returns the status line.
    QByteArray upgrade(const QByteArray& target = "/", const QByteArray& extraHeaders = {},
                       const QByteArray& host = "127.0.0.1") {
        send("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" + extraHeaders + "\r\n");
        if (!waitForText("\r\n\r\n")) return {};
        const qsizetype end = received.indexOf("\r\n\r\n") + 4;
        const QByteArray head = received.left(end);
        received.remove(0, end);
        return head.left(head.indexOf("\r\n"));
    }

    // Reads the next complete server frame from what was received.
    bool nextFrame(ws::Frame& frame, int ms = 3000) {
        bool got = false;
        runUntil([&] {
            qsizetype pos = 0;
            if (ws::readFrame(received, pos, frame) != ws::ReadStatus::frame) return false;
            received.remove(0, pos);
            got = true;
            return true;
        }, ms);
        return got;
    }

    QByteArray received;
    std::unique_ptr<QTcpSocket> sock;
};

// A port that was free a moment ago, for servers that must not collide with others.
inline quint16 somePort() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 p = probe.serverPort();
        probe.close();
        // Room above it for the port search.
        if (p > 1024 && p < 65000 && WebServer::portFree(p)) return p;
    }
    return 0;
}

}  // namespace groovra::test
