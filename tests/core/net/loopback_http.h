/*
 * Accepts connections on a free loopback port, gathers a socket's bytes until a whole request is
 * there, records it, and lets the test's handler write the reply. Everything runs from Qt signals,
 * so requests are read while the test's event loop turns. Tests look at `heads` and `bodies`
 * afterwards to learn what reached the server.
 */
#pragma once

#include "test_support.h"

#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace groovra::test {

// A loopback HTTP/1.1 server that hands each complete request (head and body) to a
// handler, which writes whatever answer the test needs (or nothing). Over TLS it shows a
// certificate for 127.0.0.1 only, signed by the test authority in fixtures/.
class FakeHttp {
public:
    using Handler = std::function<void(QTcpSocket*, const QByteArray& head, const QByteArray& body)>;
    enum Security { plain, tls };

    explicit FakeHttp(Handler h, Security security = plain) : handler(std::move(h)), secure(security == tls) {
        if (secure) {
            auto ssl = std::make_unique<QSslServer>();
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(QSslCertificate(fixtureBytes("server.pem")));
            config.setPrivateKey(QSslKey(fixtureBytes("server.key"), QSsl::Rsa));
            config.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients need not show one
            ssl->setSslConfiguration(config);
            server = std::move(ssl);
        } else {
            server = std::make_unique<QTcpServer>();
        }
        // Port 0 lets the system pick a free port, so several servers can run side by side; url()
        // and port() report the one it chose.
        EXPECT_TRUE(server->listen(QHostAddress::LocalHost, 0));
        // Over TLS a connection is pending once its handshake is done.
        QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* s = server->nextPendingConnection()) {
                // One buffer per connection, kept alive by the lambda that captures it, so the
                // bytes of two sockets do not mix.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    buffer->append(s->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    // A request may arrive in pieces: keep what is there and wait for the next
                    // readyRead.
                    if (end < 0) return;
                    const QByteArray head = buffer->left(end);
                    qsizetype length = 0;
                    for (const QByteArray& line : head.split('\n'))
                        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
                    if (buffer->size() < end + 4 + length) return;
                    const QByteArray body = buffer->mid(end + 4, length);
                    // Removes just this request, so that a later one on the same connection starts
                    // at the front of the buffer. A head of 40 bytes with a length of 7 takes 40 +
                    // 4 + 7 = 51 bytes away.
                    buffer->remove(0, end + 4 + length);
                    // Recorded before the handler runs, so a request counts even when the handler
                    // drops the connection.
                    heads.push_back(head);
                    bodies.push_back(body);
                    handler(s, head, body);
                });
            }
        });
    }

    QString url(const QString& path = QStringLiteral("/"), const char* host = "127.0.0.1") const {
        return QStringLiteral("%1://%2:%3%4")
            .arg(secure ? "https" : "http", QLatin1String(host))
            .arg(server->serverPort())
            .arg(path);
    }
    int port() const { return server->serverPort(); }

    // `extra` holds whole header lines, each ending in \r\n, because the blank line that closes
    // the head follows it directly.
    static void answer(QTcpSocket* s, int status, const QByteArray& body, const QByteArray& extra = {}) {
        s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\n" + extra + "\r\n" + body);
    }

    // What came in, request by request.
    std::vector<QByteArray> heads;
    std::vector<QByteArray> bodies;

private:
    static QByteArray fixtureBytes(const char* name) {
        QFile file(dataPath(QStringLiteral("core/net/fixtures/") + QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        return file.readAll();
    }

    std::unique_ptr<QTcpServer> server;
    Handler handler;
    bool secure;
};

}  // namespace groovra::test
