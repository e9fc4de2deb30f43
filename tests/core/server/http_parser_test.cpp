/*
 * Feeds raw bytes to the request parser and compares the status and the request that come back,
 * then checks the JSON view of a body, the loopback and upgrade decisions, and the exact bytes of
 * responses. Table cases go through parseAll, which hands a new parser one whole buffer. The
 * byte-by-byte test holds its own parser and buffer, because both must live on between calls. A
 * request is taken only after parse has returned complete. No state is shared between tests, and
 * failure messages in the table loops name the row or its input.
 */
#include "server/http_parser.h"
#include "server/http_response.h"

#include <gtest/gtest.h>

using namespace groovra;
using Status = HTTPParser::Status;

namespace {

// Each call uses a new parser, so one case cannot affect the next. The request is written to out
// only on complete; with another status the caller's object stays as it was.
Status parseAll(const QByteArray& bytes, HTTPRequest* out = nullptr) {
    HTTPParser parser;
    // parse may change the buffer it is given, and the byte-by-byte test finds it empty
    // afterwards, so it works on a copy of the constant input.
    QByteArray buf = bytes;
    const Status s = parser.parse(buf);
    if (s == Status::complete && out) *out = parser.takeRequest();
    return s;
}

// The query is compared as a whole map, so an extra item fails the case. Headers are looked up one
// by one, so those a case does not list go unchecked.
struct RequestCase {
    const char* name;
    QByteArray raw;
    QString method, path;
    std::map<QString, QString> query;
    std::map<QString, QString> headers;  // those the case checks
    QByteArray body;
};

// Names are matched in their stored form: header names in lower case, with a blank before the
// colon kept as part of the name. Of a repeated query item the last value stays, so
// k=1&k=two%20words gives "two words". A target with a bad escape yields the path "/" and no query
// at all, not even the readable k=1.
TEST(HTTPParser, ReadsRequestLineHeadersAndQuery) {
    const std::vector<RequestCase> cases = {
        {"lower-case method and two blanks", "get  /overlay HTTP/1.1\r\nHost: x\r\n\r\n", "GET", "/overlay", {}, {{"host", "x"}}, {}},
        {"decoded path, bare item, repeated item",
         "GET /a%20b/c?flag&k=1&k=two%20words&e= HTTP/1.1\r\n\r\n", "GET", "/a b/c",
         {{"flag", ""}, {"k", "two words"}, {"e", ""}}, {}, {}},
        {"plus stays a plus", "GET /?q=a+b HTTP/1.1\r\n\r\n", "GET", "/", {{"q", "a+b"}}, {}, {}},
        {"query only", "GET ?k=1 HTTP/1.1\r\n\r\n", "GET", "", {{"k", "1"}}, {}, {}},
        {"fragment dropped", "GET /x?a=1#frag HTTP/1.1\r\n\r\n", "GET", "/x", {{"a", "1"}}, {}, {}},
        {"bad escape does not parse", "GET /a%zz?k=1 HTTP/1.1\r\n\r\n", "GET", "/", {}, {}, {}},
        {"no version", "DELETE /x\r\n\r\n", "DELETE", "/x", {}, {}, {}},
        {"header blanks, blank before colon, last repeat wins, no-colon line ignored",
         "GET / HTTP/1.1\r\nX-Key :  \t v1 \r\nx-groovra-key: a\r\nX-Groovra-Key: b\r\ngarbage\r\nEmpty:\r\n\r\n", "GET", "/", {},
         {{"x-key ", "v1"}, {"x-groovra-key", "b"}, {"empty", ""}}, {}},
        {"body of Content-Length, the rest dropped",
         "POST /api/action HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloEXTRA", "POST", "/api/action", {}, {}, "hello"},
        {"chunked without a length: empty body at once",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "POST", "/x", {}, {}, {}},
        {"unreadable length counts as none", "POST /x HTTP/1.1\r\nContent-Length: 12abc\r\n\r\nxyz", "POST", "/x", {}, {}, {}},
        {"invalid UTF-8 replaced", "GET /caf%C3%A9?n=%FF HTTP/1.1\r\n\r\n", "GET", "/café", {{"n", QString(QChar(0xFFFD))}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPRequest r;
        // A row that does not complete ends the whole test here, since the request would hold
        // nothing to compare; later rows are then not run.
        ASSERT_EQ(parseAll(c.raw, &r), Status::complete);
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.query, c.query);
        for (const auto& [k, v] : c.headers) EXPECT_EQ(r.header(k), v) << k.toStdString();
        EXPECT_EQ(r.body, c.body);
    }
}

TEST(HTTPParser, RequestArrivingByteByByteCompletesOnItsLastByte) {
    // The body is 11 bytes long, which is what Content-Length states. Another length would move
    // the byte on which the request completes.
    const QByteArray raw = "POST /api/manual?k=z HTTP/1.1\r\nHost: localhost\r\nContent-Length: 11\r\n\r\n{\"a\":\"bcd\"}";
    HTTPParser parser;
    QByteArray buf;
    // The buffer is never cleared here: each byte is added to whatever parse left in it, as with
    // data arriving from a socket.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        buf.append(raw[i]);
        const Status s = parser.parse(buf);
        if (i + 1 < raw.size()) {
            // This also covers the blank line that ends the headers: at that byte the body is
            // still to come, so the answer must stay needMore.
            ASSERT_EQ(s, Status::needMore) << "at byte " << i;
        } else {
            ASSERT_EQ(s, Status::complete);
        }
    }
    const HTTPRequest r = parser.takeRequest();
    EXPECT_EQ(r.path, "/api/manual");
    EXPECT_EQ(r.query.at("k"), "z");
    EXPECT_EQ(r.json()["a"], "bcd");
    // The parser has taken the bytes of the request out of the caller's buffer, body included.
    EXPECT_TRUE(buf.isEmpty());
}

// The declared length is judged as soon as the headers are in, so an oversized request is refused
// before its body arrives. The body limit is 1048576 bytes (1024 * 1024), and the header section
// has a limit of its own.
TEST(HTTPParser, BoundsWhatOneRequestMayHold) {
    const QByteArray head = "POST /x HTTP/1.1\r\nContent-Length: ";
    struct Case {
        const char* name;
        QByteArray raw;
        Status status;
    };
    // A negative length gives badLength, unlike the unreadable "12abc" of the earlier table, which
    // counts as no length. The two 70,000-byte rows differ in the blank line: without one the
    // parser must stop waiting for it, and with one the section is still too long.
    const std::vector<Case> cases = {
        {"one byte above the limit, before its body", head + "1048577\r\n\r\n", Status::tooLarge},
        {"a length that overflows", head + "99999999999999999999999\r\n\r\n", Status::tooLarge},
        {"negative length", head + "-5\r\n\r\n", Status::badLength},
        {"exactly the limit waits for its body", head + "1048576\r\n\r\n", Status::needMore},
        {"70,000 bytes without a blank line", "GET /" + QByteArray(70000, 'a'), Status::close},
        {"header section longer than the limit", "GET / HTTP/1.1\r\nX: " + QByteArray(70000, 'a') + "\r\n\r\n", Status::close},
        {"one-word request line", "GET\r\nHost: x\r\n\r\n", Status::close},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseAll(c.raw), c.status);
    }

    // The largest body allowed is read whole.
    HTTPRequest r;
    ASSERT_EQ(parseAll(head + "1048576\r\n\r\n" + QByteArray(1048576, 'b'), &r), Status::complete);
    EXPECT_EQ(r.body.size(), 1048576);
}

// An empty body, malformed text and valid JSON of another kind all give an empty object, so a
// caller can look up keys without first checking the type.
TEST(HTTPRequest, JsonIsAlwaysAnObject) {
    const std::vector<std::pair<QByteArray, json::Json>> cases = {
        {R"({"a":1,"b":[true]})", json::Json{{"a", 1}, {"b", {true}}}},
        {"", json::Json::object()},
        {"[1,2]", json::Json::object()},
        {"not json", json::Json::object()},
        {"\"text\"", json::Json::object()},
    };
    for (const auto& [body, expected] : cases) {
        HTTPRequest r;
        r.body = body;
        EXPECT_EQ(r.json(), expected) << body.toStdString();
    }
}

TEST(HTTPAccess, LoopbackPeersAndHosts) {
    for (const char* peer : {"127.0.0.1", "127.9.9.9", "::1", "::1%lo", "::FFFF:127.0.0.1", "localhost"})
        EXPECT_TRUE(http::loopbackPeer(peer)) << peer;
    for (const char* peer : {"192.168.1.20", "::ffff:192.168.1.20", "10.0.0.127", "fe80::1", ""})
        EXPECT_FALSE(http::loopbackPeer(peer)) << peer;

    // The port, the letter case and one trailing dot are set aside before the name is compared.
    for (const char* host : {"localhost", "LOCALHOST:8787", "localhost.:80", "127.0.0.1", "127.1.2.3:8788", "[::1]", "[::1]:8787"})
        EXPECT_TRUE(http::loopbackHost(host)) << host;
    // The whole name has to match, so a loopback name or address used as the start or end of a
    // longer name fails. An IPv6 address needs its brackets here, though the peer check takes ::1
    // bare, and a port has to be a number.
    for (const char* host : {"", "evil.example", "127.0.0.1.evil.example", "localhost.evil.example:8787", "192.168.1.20:8787",
                             "::1", "[::1", "localhost:notaport", "sub.localhost"})
        EXPECT_FALSE(http::loopbackHost(host)) << host;
}

TEST(HTTPAccess, UpgradeNeedsALoopbackOrSameOrigin) {
    struct Case {
        const char* name;
        bool loopback;
        QString host, origin;  // origin "-" means none
        QString role;
        bool permitted;
    };
    const std::vector<Case> cases = {
        {"OBS on this machine", true, "localhost:8787", "-", "overlay", true},
        {"overlay page in a local browser", true, "127.0.0.1:8787", "http://localhost:8787", "overlay", true},
        {"another site in the DJ's browser", true, "localhost:8787", "https://evil.example", "overlay", false},
        {"another site even with the key", true, "localhost:8787", "https://evil.example", "control", false},
        {"a rebound name", false, "evil.example:8787", "http://evil.example:8787", "overlay", false},
        {"a sandboxed page", true, "localhost:8787", "null", "overlay", false},
        {"overlay from the LAN", false, "192.168.1.20:8787", "-", "overlay", false},
        {"the phone's own page", false, "192.168.1.20:8787", "http://192.168.1.20:8787", "control", true},
        {"same host, other port", false, "192.168.1.20:8787", "http://192.168.1.20:9000", "control", false},
        {"default port spelt out", false, "phone.lan", "http://phone.lan:80", "control", true},
        {"control without an origin", false, "192.168.1.20:8787", "-", "control", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPRequest r;
        r.loopback = c.loopback;
        r.headers["host"] = c.host;
        // For "-" the header is left out entirely, which is not the same as the text "null", a
        // real value that browsers send for sandboxed pages.
        if (c.origin != u"-") r.headers["origin"] = c.origin;
        EXPECT_EQ(http::upgradePermitted(r, c.role), c.permitted);
    }
}

TEST(HTTPResponse, WireBytes) {
    EXPECT_EQ(HTTPResponse::text("Not found", 404).bytes(),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\nNot found");
    EXPECT_EQ(HTTPResponse::json(json::Json{{"ok", true}}).bytes(),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\n{\"ok\":true}");
    // Content-Length counts bytes, not characters: "é" is one character but two bytes in UTF-8.
    const HTTPResponse found{302, "text/html", "é", {}};
    EXPECT_TRUE(found.bytes().startsWith(
        "HTTP/1.1 302 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n"));
    EXPECT_TRUE(HTTPResponse::text("x", 413).bytes().startsWith("HTTP/1.1 413 Payload Too Large\r\n"));
    // Extra headers follow the standard ones; one that would break the header section is left out.
    HTTPResponse extra = HTTPResponse::text("x");
    // The line break inside the second value would start a Set-Cookie header of its own. The entry
    // is dropped whole, not cut at the break.
    extra.headers = {{"Referrer-Policy", "no-referrer"}, {"X-Bad", "a\r\nSet-Cookie: b"}};
    EXPECT_EQ(extra.bytes(),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 1\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\nReferrer-Policy: no-referrer\r\n\r\nx");

    // JSON has no form for NaN, so the body becomes an empty object while the status asked for is
    // kept.
    const HTTPResponse bad = HTTPResponse::json(json::Json{{"v", std::nan("")}}, 400);
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "{}");
}

}  // namespace
