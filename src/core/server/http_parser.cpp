/*
 * Reads an HTTP request from a buffer that grows between calls, and judges hosts and WebSocket
 * upgrades. parse() looks for the end of the head, has parseHead() fill the request and the body
 * length, then waits until the body is complete. bodyStart and scanned are positions in the buffer
 * kept between calls, so the caller may append to it but not remove bytes from the front. The
 * functions in http work on finished values: parseTarget() serves parseHead(), and the loopback
 * checks serve upgradePermitted().
 */
#include "server/http_parser.h"

#include "support/text.h"

#include <QHostAddress>
#include <QUrl>
#include <optional>

namespace groovra {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strict percent-decoding: a "%" must be followed by two hex digits.
std::optional<QString> percentDecode(const QByteArray& in) {
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '%') {
            out.append(c);
            continue;
        }
        // Both digits must lie inside the input, so a trailing "%4" is refused.
        if (i + 2 >= in.size()) return std::nullopt;
        const int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.append(char(hi * 16 + lo));
        i += 2;
    }
    // Converted once all bytes are gathered, since one character may span several escapes:
    // "%C3%A9" is a single "é".
    return QString::fromUtf8(out);
}

// Host and port of a Host header; the port is -1 when not given. Nothing when malformed.
std::optional<std::pair<QString, int>> splitHost(const QString& header) {
    const QString h = header.trimmed().toLower();
    if (h.isEmpty()) return std::nullopt;
    QString host, rest;
    // Brackets keep an IPv6 address apart from its port: "[::1]:8080" splits into "::1" and
    // ":8080".
    if (h.startsWith(QLatin1Char('['))) {
        const qsizetype close = h.indexOf(QLatin1Char(']'));
        if (close < 0) return std::nullopt;
        host = h.mid(1, close - 1);
        rest = h.mid(close + 1);
    } else {
        const qsizetype colon = h.indexOf(QLatin1Char(':'));
        host = colon < 0 ? h : h.left(colon);
        rest = colon < 0 ? QString() : h.mid(colon);
    }
    int port = -1;
    if (!rest.isEmpty()) {
        bool ok = false;
        // Text after the bracket without a colon leaves `ok` false and is refused, as is a colon
        // with no number.
        port = rest.startsWith(QLatin1Char(':')) ? rest.mid(1).toInt(&ok) : 0;
        if (!ok || port < 0 || port > 65535) return std::nullopt;
    }
    if (host.isEmpty()) return std::nullopt;
    return std::pair{host, port};
}

// A bare host name or address literal that names this machine.
bool loopbackName(const QString& host) {
    const QString h = host.toLower();
    if (h == u"localhost" || h == u"localhost.") return true;
    QHostAddress address;
    // Names are not resolved: apart from localhost, anything that isn't an address literal is
    // refused.
    if (!address.setAddress(h)) return false;
    return address.isLoopback() || http::loopbackPeer(address.toString());
}

}  // namespace

HTTPParser::Status HTTPParser::parse(QByteArray& buf) {
    if (bodyStart < 0) {
        // Steps back 3 bytes because the 4-byte terminator may be split between two reads, with
        // "\r\n\r" ending one and "\n" starting the next.
        const qsizetype end = buf.indexOf("\r\n\r\n", std::max<qsizetype>(0, scanned - 3));
        if (end < 0) {
            scanned = buf.size();
            return buf.size() > maxHeaderBytes ? Status::close : Status::needMore;
        }
        if (end > maxHeaderBytes) return Status::close;
        // From parseHead(), needMore means the head is fine and the body comes next; other results
        // end the request.
        if (const Status s = parseHead(buf, end); s != Status::needMore) return s;
        bodyStart = end + 4;
    }
    if (buf.size() - bodyStart < bodyLength) return Status::needMore;
    req.body = buf.mid(bodyStart, qsizetype(bodyLength));
    // Drops the whole buffer, including any bytes after the body.
    buf.clear();
    return Status::complete;
}

HTTPParser::Status HTTPParser::parseHead(const QByteArray& buf, qsizetype end) {
    const QStringList lines = QString::fromUtf8(buf.constData(), end).split(QStringLiteral("\r\n"));
    const QStringList words = lines.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2) return Status::close;
    req.method = words[0].toUpper();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        // Stored in lower case, as the lookups in this code ask for lower-case names.
        req.headers[lines[i].left(colon).toLower()] = text::trimHorizontal(lines[i].mid(colon + 1));
    }
    http::parseTarget(words[1], req.path, req.query);

    // A length that is not a number counts as none; one that overflows is simply too large.
    bodyLength = 0;
    const QString length = req.header(QStringLiteral("content-length"));
    qsizetype i = 0;
    bool negative = false;
    if (i < length.size() && (length[i] == u'+' || length[i] == u'-')) negative = length[i++] == u'-';
    const qsizetype digitsFrom = i;
    qint64 value = 0;
    bool overflow = false;
    for (; i < length.size() && length[i].isDigit() && length[i].unicode() < 128; ++i) {
        value = value * 10 + (length[i].unicode() - '0');
        // Pinned just above the limit, so further digits can't make the value grow until it
        // overflows; the flag remembers that it was too large.
        if (value > maxBodyBytes) overflow = true, value = maxBodyBytes + 1;
    }
    // The digits must reach the end of the text: "12abc" leaves the length at 0. "-0" passes as 0,
    // while "-5" is a bad length.
    if (i == length.size() && i > digitsFrom) {
        if (negative && value > 0) return Status::badLength;
        if (overflow || value > maxBodyBytes) return Status::tooLarge;
        bodyLength = value;
    }
    return Status::needMore;
}

namespace http {

void parseTarget(const QString& target, QString& path, std::map<QString, QString>& query) {
    // The fallback is set first and the real values last, so a return in between leaves "/" and no
    // query, not a half-decoded mixture.
    path = QStringLiteral("/");
    query.clear();
    QByteArray t = target.toUtf8();
    if (const qsizetype hash = t.indexOf('#'); hash >= 0) t.truncate(hash);
    if (!t.startsWith('/') && !t.startsWith('?')) return;
    const qsizetype mark = t.indexOf('?');
    const std::optional<QString> decodedPath = percentDecode(mark < 0 ? t : t.left(mark));
    if (!decodedPath) return;
    std::map<QString, QString> items;
    if (mark >= 0) {
        // Split before decoding, so an escaped "&" stays in its value: "a=1%262" gives "1&2". A
        // repeated name keeps its last value.
        for (const QByteArray& item : t.mid(mark + 1).split('&')) {
            if (item.isEmpty()) continue;
            const qsizetype eq = item.indexOf('=');
            const auto name = percentDecode(eq < 0 ? item : item.left(eq));
            const auto value = eq < 0 ? std::optional<QString>(QString()) : percentDecode(item.mid(eq + 1));
            if (!name || !value) return;
            items[*name] = *value;
        }
    }
    path = *decodedPath;
    query = std::move(items);
}

// Expects the text of an address, including zoned and IPv4-mapped forms. loopbackName() parses its
// input first, because a host name beginning with "127." would match here too.
bool loopbackPeer(const QString& address) {
    const QString a = address.toLower();
    return a.startsWith(u"127.") || a == u"::1" || a.startsWith(u"::1%") || a.startsWith(u"::ffff:127.") ||
           a == u"localhost";
}

bool loopbackHost(const QString& hostHeader) {
    const auto hp = splitHost(hostHeader);
    return hp && loopbackName(hp->first);
}

bool upgradePermitted(const HTTPRequest& request, const QString& role) {
    // Stays true when the request has no Origin header.
    bool originLoopback = true;
    if (request.headers.count(QStringLiteral("origin"))) {
        const QUrl origin(request.header(QStringLiteral("origin")));
        const QString host = origin.host().toLower();
        if (!origin.isValid() || host.isEmpty()) return false;
        originLoopback = loopbackName(host);
        if (!originLoopback) {
            const auto target = splitHost(request.header(QStringLiteral("host")));
            const int originPort = origin.port(origin.scheme() == u"https" ? 443 : 80);
            if (!target || target->first != host || (target->second < 0 ? 80 : target->second) != originPort)
                return false;
        }
    }
    // The overlay role needs both a local connection and a local origin, so a matching remote
    // origin is not enough for it.
    if (role == u"overlay") return request.loopback && originLoopback;
    return true;
}

bool wantsUpgrade(const HTTPRequest& request) {
    return request.header(QStringLiteral("upgrade")).toLower() == u"websocket" &&
           request.headers.count(QStringLiteral("sec-websocket-key"));
}

}  // namespace http
}  // namespace groovra
