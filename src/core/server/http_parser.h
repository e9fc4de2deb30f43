#pragma once

#include "server/http_request.h"

#include <QByteArray>
#include <QString>

namespace groovra {

// Reads one request from the bytes of a connection as they arrive. The header section is
// parsed once; later calls only wait for the body.
class HTTPParser {
public:
    enum class Status {
        needMore,   // keep reading
        complete,   // request() holds the request; the buffer was emptied
        close,      // not a request we can answer: close without a word
        tooLarge,   // the announced body is above maxBodyBytes: answer 413
        badLength,  // a negative Content-Length: answer 400
    };
    static constexpr qsizetype maxHeaderBytes = 65536;
    static constexpr qint64 maxBodyBytes = 1048576;

    // `buf` holds everything received and not consumed; bytes behind the body are dropped.
    Status parse(QByteArray& buf);
    HTTPRequest takeRequest() { return std::move(req); }

private:
    Status parseHead(const QByteArray& buf, qsizetype end);

    HTTPRequest req;
    qsizetype scanned = 0;    // how far the search for the blank line has looked
    qsizetype bodyStart = -1; // set once the header section is parsed
    qint64 bodyLength = 0;
};

namespace http {

// Path and query of a request target ("/a%20b?x=1&y"). A target that does not parse (a bad
// percent escape, no leading "/" or "?") gives "/" and no query.
void parseTarget(const QString& target, QString& path, std::map<QString, QString>& query);

// The text form of a peer address names this machine: 127.x, ::1 (also scoped), an
// IPv4-mapped 127.x, or "localhost".
bool loopbackPeer(const QString& address);

// A Host header (host, optional port) that names this machine: localhost, 127.x or [::1].
bool loopbackHost(const QString& hostHeader);

// Whether a WebSocket upgrade that the role hook granted may go ahead. An Origin must name
// this machine or the very host the request was sent to (the phone's own page); the
// key-less "overlay" role needs a loopback request and a loopback or absent Origin.
bool upgradePermitted(const HTTPRequest& request, const QString& role);

// The request asks for a WebSocket upgrade.
bool wantsUpgrade(const HTTPRequest& request);

}  // namespace http
}  // namespace groovra
