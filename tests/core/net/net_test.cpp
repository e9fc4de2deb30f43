/*
 * Checks how Net builds requests and what comes back when they are sent to loopback servers. The
 * building tests look at the Request value alone; the sending tests start one or two FakeHttp
 * servers, pass a request through sendAndWait and compare the Response with what the server
 * recorded. Client and server share the test's thread, so both make progress just while the event
 * loop runs. Many tests are tables of cases that run in order against the same servers, which is
 * why counts taken after a loop cover the whole table.
 */
#include "loopback_http.h"
#include "net/net.h"
#include "support/async.h"
#include "test_support.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace groovra;

namespace {

using test::FakeHttp;

// Sends through the default transport and runs the loop until the answer, for at most `ms`.
std::optional<Net::Response> sendAndWait(Net::Request request, int ms = 5000) {
    // Shared with the coroutine, which may still be waiting when the time is up: a late answer
    // then lands in memory that is still alive, not in a dead stack frame.
    auto result = std::make_shared<std::optional<Net::Response>>();
    // Everything the coroutine needs is passed as a parameter, because parameters are moved into
    // its frame. Captures would belong to the temporary lambda, which is gone at the end of this
    // statement while the coroutine may still be suspended.
    detached([](Net::Transport send, Net::Request r, std::shared_ptr<std::optional<Net::Response>> out) -> QCoro::Task<> {
        *out = co_await send(std::move(r));
    }(Net::transport(), std::move(request), result));
    test::runUntil([&] { return result->has_value(); }, ms);
    // Empty when `ms` ran out first, so callers assert on it before they look inside. A request
    // that failed does have a value, with status 0 and its failure set.
    return *result;
}

// What an answer says, leaving its headers aside.
std::pair<int, QByteArray> said(const Net::Response& r) { return {r.status, r.data}; }
// Without `data` this stands for an empty body. In the case tables below `{}` gives the same kind
// of pair with status 0, which is what a request without an answer reports.
std::pair<int, QByteArray> said(int status, const QByteArray& data = {}) { return {status, data}; }

// Compares whole lines without regard to case, value included. Splitting at \n leaves a \r at the
// end of each line, which trimmed() takes off.
bool headHas(const QByteArray& head, const QByteArray& line) {
    for (const QByteArray& l : head.split('\n'))
        if (l.trimmed().toLower() == line.toLower()) return true;
    return false;
}

}  // namespace

// The fields come in a std::map, so "a" precedes "b" whatever order the test lists them in.
// Escapes are per UTF-8 byte: é gives the two escapes %C3%A9 and € the three %E2%82%AC. A space
// becomes %20, not the + that form encoding often uses, and an empty value keeps its "code=".
TEST(NetEncode, SortsByKeyAndKeepsOnlyUnreservedCharacters) {
    const std::pair<std::map<QString, QString>, QString> cases[] = {
        {{{"b", "x y"}, {"a", "1&2"}}, "a=1%262&b=x%20y"},
        {{{"v", "-._~AZaz09"}}, "v=-._~AZaz09"},
        {{{"v", QString::fromUtf8("+/=?# é€")}}, "v=%2B%2F%3D%3F%23%20%C3%A9%E2%82%AC"},
        {{{"redirect_uri", "http://127.0.0.1:8788/auth/x"}, {"code", ""}},
         "code=&redirect_uri=http%3A%2F%2F127.0.0.1%3A8788%2Fauth%2Fx"},
        {{}, ""},
    };
    for (const auto& [fields, expected] : cases) EXPECT_EQ(Net::encode(fields), expected);
    // query() escapes a single piece of text by the same rules, the slash included, so its result
    // cannot add a path segment or a parameter.
    EXPECT_EQ(Net::query(QString::fromUtf8("a b/ü~")), "a%20b%2F%C3%BC~");
}

TEST(NetBuild, JsonRequests) {
    // The caller spells the header in lower case on purpose: the default Content-Type has to be
    // recognised as the same header and give way to it.
    auto r = Net::json("POST", "https://api.example.test/v1/x?y=1", json::Json{{"n", 1}, {"s", "é"}}, "tok",
                       {{"content-type", "application/vnd+json"}, {"Client-Id", "abc"}});
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, QUrl("https://api.example.test/v1/x?y=1"));
    EXPECT_EQ(r.body, QByteArray("{\"n\":1,\"s\":\"é\"}"));
    EXPECT_EQ(r.header("Content-Type"), "application/vnd+json");  // the caller's entry wins, once
    // header() gives back one value and would hide a duplicate, so the entries are counted too.
    EXPECT_EQ(std::count_if(r.headers.begin(), r.headers.end(),
                            [](const auto& h) { return h.first.toLower() == "content-type"; }),
              1);
    EXPECT_EQ(r.header("authorization"), "Bearer tok");
    EXPECT_EQ(r.header("Client-Id"), "abc");
    EXPECT_EQ(r.timeout, 60);
    EXPECT_EQ(r.idleTimeout, 12);

    auto plain = Net::json("GET", "http://127.0.0.1:1/");
    EXPECT_FALSE(plain.body);
    EXPECT_TRUE(plain.headers.empty());  // no body: no Content-Type; empty bearer: no Authorization

    // A body that JSON cannot carry goes out as no body, still typed.
    auto nan = Net::json("POST", "http://127.0.0.1:1/", json::Json{{"x", std::nan("")}});
    EXPECT_FALSE(nan.body);
    EXPECT_EQ(nan.header("Content-Type"), "application/json");

    for (const char* bad : {"", "not an address", "http://exa mple.com/"})
        EXPECT_EQ(Net::json("GET", bad).url, Net::unreachableAddress()) << bad;
}

TEST(NetBuild, FormRequestAndObj) {
    auto f = Net::form("https://id.example.test/token", {{"grant_type", "refresh_token"}, {"refresh_token", "a+b/c"}});
    EXPECT_EQ(f.method, "POST");
    EXPECT_EQ(f.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(f.body, QByteArray("grant_type=refresh_token&refresh_token=a%2Bb%2Fc"));

    // Callers can index the result without checking it first: text that is not JSON, and JSON that
    // is not an object, both give an empty object.
    EXPECT_EQ(Net::obj(R"({"a":1,"b":[true]})")["b"][0], true);
    for (const char* notObject : {"[1,2]", "\"text\"", "not json", ""})
        EXPECT_EQ(Net::obj(notObject), json::Json::object()) << notObject;
}

// This answer decides whether a redirect may leave the origin, so a wrong "false" would leak a
// secret. Client-Id and Accept are harmless, while a custom key header, a cookie and a
// user:password in the address count as much as a bearer. The form has none of these, yet it
// counts because of what it posts.
TEST(NetBuild, WhatCountsAsCredentials) {
    const std::pair<Net::Request, bool> cases[] = {
        {Net::json("GET", "http://h.test/"), false},
        {Net::json("GET", "http://h.test/", std::nullopt, "", {{"Client-Id", "x"}, {"Accept", "*/*"}}), false},
        {Net::json("GET", "http://h.test/", std::nullopt, "bearer"), true},
        {Net::json("GET", "http://h.test/", std::nullopt, "", {{"X-Groovra-Key", "k"}}), true},
        {Net::json("GET", "http://h.test/", std::nullopt, "", {{"Cookie", "a=b"}}), true},
        {Net::json("GET", "http://user:pw@h.test/"), true},
        {Net::form("http://h.test/token", {{"client_secret", "s"}}), true},
    };
    for (const auto& [request, expected] : cases) EXPECT_EQ(request.carriesCredentials(), expected) << request.url.toString().toStdString();
}

TEST(NetSend, AnswersCarryStatusAndWholeBody) {
    FakeHttp server([](QTcpSocket* s, const QByteArray& head, const QByteArray& body) {
        // The space after the path ends the match, so "/things2" would fall through to the 404.
        if (head.startsWith("POST /things "))
            FakeHttp::answer(s, 200, "{\"echo\":" + body + "}");
        else
            FakeHttp::answer(s, 404, "no such thing");
    });

    auto ok = sendAndWait(Net::json("POST", server.url("/things"), json::Json{{"a", 1}}, "t0k", {{"X-Extra", "1"}}));
    ASSERT_TRUE(ok);
    EXPECT_EQ(said(*ok), said(200, "{\"echo\":{\"a\":1}}"));
    EXPECT_EQ(ok->failure, Net::Failure::none);
    // {"echo": is 8 bytes, {"a":1} is 7 and the closing brace 1, which makes 16.
    EXPECT_EQ(ok->header("content-length"), "16");  // the answer's headers come along
    EXPECT_TRUE(ok->ok());
    EXPECT_FALSE(ok->redirected);
    ASSERT_EQ(server.heads.size(), 1u);
    EXPECT_TRUE(headHas(server.heads[0], "Authorization: Bearer t0k"));
    EXPECT_TRUE(headHas(server.heads[0], "Content-Type: application/json"));
    EXPECT_TRUE(headHas(server.heads[0], "X-Extra: 1"));

    auto missing = sendAndWait(Net::json("GET", server.url("/nope")));
    ASSERT_TRUE(missing);
    EXPECT_EQ(said(*missing), said(404, "no such thing"));
    // A 404 is still an answer: status and body arrive, and just ok() says no.
    EXPECT_FALSE(missing->ok());
}

TEST(NetSend, NoAnswerIsStatusZeroWithoutData) {
    FakeHttp live([](QTcpSocket* s, const QByteArray&, const QByteArray&) { FakeHttp::answer(s, 200, "hello"); });
    int closedPort = 0;
    {
        // The system hands out a free port and the end of this scope closes it again, so nothing
        // listens there and a connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    Net::Request injected = Net::json("GET", live.url());
    // Written out as it is, this value would reach the server as two header lines. The request has
    // to be turned down as a whole, before a connection is made.
    injected.setHeader("X-Note", "a\r\nX-Evil: 1");

    struct Case {
        const char* name;
        Net::Request request;
        Net::Failure failure;
    };
    const Case cases[] = {
        {"closed port", Net::json("GET", QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), Net::Failure::refused},
        {"unparsable address", Net::json("GET", "not an address"), Net::Failure::notSent},
        {"not http", Net::json("GET", "file:///etc/hostname"), Net::Failure::notSent},
        {"line break in a header", injected, Net::Failure::notSent},
    };
    for (const auto& c : cases) {
        auto r = sendAndWait(c.request);
        ASSERT_TRUE(r) << c.name;
        // Compares the complete response, so a stray header or a piece of data beside the failure
        // would show.
        EXPECT_EQ(*r, Net::Response::failed(c.failure)) << c.name;
    }
    // The request with the line break was addressed to this server, so an empty list proves that
    // it was not sent.
    EXPECT_TRUE(live.heads.empty());
}

TEST(NetSend, IdleAndOverallTimeOuts) {
    // Answers the head at once, then one body byte every 50 ms: 20 bytes in about a second.
    FakeHttp trickle([](QTcpSocket* s, const QByteArray& head, const QByteArray&) {
        if (head.startsWith("GET /stall ")) return;  // never answers
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n");
        // A child of the socket, so the timer cannot outlive the connection it writes to.
        auto* timer = new QTimer(s);
        auto sent = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, s, [s, timer, sent] {
            s->write("x");
            if (++*sent == 20) timer->stop();
        });
        timer->start(50);
    });

    struct Case {
        const char* name;
        const char* path;
        double idle;
        double overall;
        std::pair<int, QByteArray> expected;
        Net::Failure failure;
    };
    // The second row takes about 1 s in all, twice its idle limit of 0.5 s, and still succeeds
    // because the gaps are 50 ms. In the third row the overall limit of 0.4 s ends the transfer
    // after about 8 of 20 bytes; what had arrived is thrown away, so the data is empty.
    const Case cases[] = {
        {"silent server hits the idle limit", "/stall", 0.3, 30, {}, Net::Failure::timedOut},
        {"steady data keeps resetting the idle limit", "/slow", 0.5, 30, {200, QByteArray(20, 'x')}, Net::Failure::none},
        {"steady data still meets the overall limit", "/slow", 0.5, 0.4, {}, Net::Failure::timedOut},
    };
    for (const auto& c : cases) {
        Net::Request r = Net::json("GET", trickle.url(c.path));
        r.idleTimeout = c.idle;
        r.timeout = c.overall;
        // Well inside the 30-second limits, so only the limit under test can end the wait.
        auto answer = sendAndWait(r, 8000);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(said(*answer), c.expected) << c.name;
        EXPECT_EQ(answer->failure, c.failure) << c.name;
    }
}

TEST(NetSend, CredentialsNeverFollowARedirectToAnotherOrigin) {
    FakeHttp other([](QTcpSocket* s, const QByteArray&, const QByteArray&) { FakeHttp::answer(s, 200, "landed"); });
    FakeHttp origin([&](QTcpSocket* s, const QByteArray& head, const QByteArray&) {
        if (head.startsWith("GET /away "))
            FakeHttp::answer(s, 302, "", "Location: " + other.url("/there").toUtf8() + "\r\n");
        else if (head.startsWith("GET /near "))
            FakeHttp::answer(s, 302, "", "Location: /here\r\n");
        else
            FakeHttp::answer(s, 200, "home");
    });

    // Without credentials the redirect is followed to the other port.
    auto plain = sendAndWait(Net::json("GET", origin.url("/away")));
    ASSERT_TRUE(plain);
    EXPECT_EQ(said(*plain), said(200, "landed"));
    EXPECT_TRUE(plain->redirected);
    ASSERT_EQ(other.heads.size(), 1u);
    // Forget the hop that was allowed, or the check for an untouched server below would fail.
    other.heads.clear();

    // With a bearer the other port is never contacted.
    auto withBearer = sendAndWait(Net::json("GET", origin.url("/away"), std::nullopt, "s3cret"));
    ASSERT_TRUE(withBearer);
    // The redirect itself comes back as the answer, with no failure set, so the caller can see
    // that it was not followed.
    EXPECT_EQ(withBearer->status, 302);
    EXPECT_FALSE(withBearer->redirected);  // the refused hop was not followed
    EXPECT_TRUE(withBearer->data.isEmpty());
    EXPECT_TRUE(other.heads.empty());

    // Within the same origin the bearer goes along.
    origin.heads.clear();
    auto near = sendAndWait(Net::json("GET", origin.url("/near"), std::nullopt, "s3cret"));
    ASSERT_TRUE(near);
    EXPECT_EQ(said(*near), said(200, "home"));
    EXPECT_TRUE(near->redirected);
    // One request for /near and one for /here: the second is the one that has to carry the bearer.
    ASSERT_EQ(origin.heads.size(), 2u);
    EXPECT_TRUE(origin.heads[1].startsWith("GET /here "));
    EXPECT_TRUE(headHas(origin.heads[1], "Authorization: Bearer s3cret"));
}

TEST(NetSend, BodyLimitAndRedirectHosts) {
    FakeHttp other([](QTcpSocket* s, const QByteArray&, const QByteArray&) { FakeHttp::answer(s, 200, "landed"); });
    FakeHttp server([&](QTcpSocket* s, const QByteArray& head, const QByteArray&) {
        if (head.startsWith("GET /ten "))
            FakeHttp::answer(s, 200, QByteArray(10, 'x'));
        else if (head.startsWith("GET /unannounced ")) {  // no length: the limit is met while it streams
            // Closing after the write still sends the queued bytes first, and the close is what
            // tells the client that the body is complete.
            s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(4096, 'y'));
            s->disconnectFromHost();
        } else if (head.startsWith("GET /to-name "))
            FakeHttp::answer(s, 302, "", "Location: http://localhost:" + QByteArray::number(other.port()) + "/\r\n");
        else if (head.startsWith("GET /to-address "))
            FakeHttp::answer(s, 302, "", "Location: " + other.url("/").toUtf8() + "\r\n");
    });
    struct Case {
        const char* name;
        const char* path;
        qint64 maxBytes;
        QStringList hosts;
        std::pair<int, QByteArray> expected;
        Net::Failure failure = Net::Failure::none;
    };
    const Case cases[] = {
        {"at the limit", "/ten", 10, {}, {200, QByteArray(10, 'x')}},
        {"announced past the limit", "/ten", 9, {}, {}, Net::Failure::tooLarge},
        {"streamed past the limit", "/unannounced", 100, {}, {}, Net::Failure::tooLarge},
        {"no limit", "/unannounced", 0, {}, {200, QByteArray(4096, 'y')}},
        {"redirect to a listed host", "/to-address", 0, {"127.0.0.1"}, {200, "landed"}},
        {"redirect to another host", "/to-name", 0, {"127.0.0.1"}, {302, {}}},
    };
    for (const auto& c : cases) {
        Net::Request r = Net::json("GET", server.url(c.path));
        r.maxBytes = c.maxBytes;
        r.redirectHosts = c.hosts;
        auto answer = sendAndWait(r);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(said(*answer), c.expected) << c.name;
        EXPECT_EQ(answer->failure, c.failure) << c.name;
    }
    EXPECT_EQ(other.heads.size(), 1u);  // only the listed host was reached
}

TEST(NetSend, NothingGoesOutOffTheMainThread) {
    FakeHttp server([](QTcpSocket* s, const QByteArray&, const QByteArray&) { FakeHttp::answer(s, 200, "hi"); });
    std::optional<Net::Response> answer;
    std::thread worker([&] {
        // The worker has no event loop to resume a suspended coroutine, so the refusal has to be
        // there by the time this call returns.
        [](Net::Request r, std::optional<Net::Response>* out) -> QCoro::Task<> {
            *out = co_await Net::send(std::move(r));
        }(Net::json("GET", server.url()), &answer);
    });
    // After the join the main thread can read `answer` without a race.
    worker.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Net::Response::failed(Net::Failure::offMainThread));
    // Gives a request that slipped out the chance to reach the server before the list is checked.
    test::drainEvents();
    EXPECT_TRUE(server.heads.empty());
}

// Qt's HTTP layer sends a request again when the connection closes before the answer: a
// playlist that gets its tracks twice, a chat line said twice.
TEST(NetSend, AChangeGoesOutOnceWhenTheConnectionDropsBeforeTheAnswer) {
    // FakeHttp records a request before it calls this handler, so the length of `heads` is the
    // number of times the request was sent.
    FakeHttp dropping([](QTcpSocket* s, const QByteArray&, const QByteArray&) { s->disconnectFromHost(); });
    for (const char* method : {"POST", "PATCH"}) {
        dropping.heads.clear();
        auto r = sendAndWait(Net::json(method, dropping.url("/items"), json::Json{{"tracks", {1, 2, 3}}}, "t0k"));
        ASSERT_TRUE(r) << method;
        EXPECT_EQ(*r, Net::Response::failed(Net::Failure::other)) << method;
        // A repeat could arrive just after the answer, so let the loop deliver it before counting.
        test::drainEvents();
        EXPECT_EQ(dropping.heads.size(), 1u) << method;
    }
    // A fetch may be tried again.
    dropping.heads.clear();
    auto get = sendAndWait(Net::json("GET", dropping.url("/items")));
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 0);
    // The number of tries is left open; the check just asks that the fetch was sent.
    EXPECT_GE(dropping.heads.size(), 1u);
}

TEST(NetSend, AChangeReadsEveryFramingAndFollowsRedirectsByTheSameRules) {
    FakeHttp other([](QTcpSocket* s, const QByteArray&, const QByteArray&) { FakeHttp::answer(s, 200, "landed"); });
    FakeHttp server([&](QTcpSocket* s, const QByteArray& head, const QByteArray& body) {
        // The second word of the request line: "POST /length HTTP/1.1" gives "/length". The method
        // is left out, so a redirected GET finds its path as well.
        const QByteArray path = head.split(' ').value(1);
        if (path == "/length")
            FakeHttp::answer(s, 201, "by length");
        else if (path == "/chunked")
            s->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nby \r\n7;ext=1\r\nchunks!\r\n0\r\nX-Sum: 1\r\n\r\n");
        else if (path == "/close") {
            // With neither a length nor chunks, the body lasts until the server closes.
            s->write("HTTP/1.1 200 OK\r\n\r\nuntil the close");
            s->disconnectFromHost();
        } else if (path == "/continue") {
            s->write("HTTP/1.1 100 Continue\r\n\r\n");
            FakeHttp::answer(s, 200, "after 100");
        } else if (path == "/see-other")
            FakeHttp::answer(s, 303, "moved", "Location: /result\r\n");
        else if (path == "/temporary")
            FakeHttp::answer(s, 307, "", "Location: /again\r\n");
        else if (path == "/again")
            FakeHttp::answer(s, 200, "again: " + body);
        else if (path == "/away")
            FakeHttp::answer(s, 302, "", "Location: " + other.url("/there").toUtf8() + "\r\n");
        else if (path == "/big")
            FakeHttp::answer(s, 200, QByteArray(100, 'x'));
        else if (path == "/result")
            FakeHttp::answer(s, 200, head.contains("Content-") ? "with a body" : "result");
        // anything else: no answer
    });
    struct Case {
        const char* name;
        const char* path;
        // Without a value the POST has no body and nothing that counts as a credential, which is
        // why the same /away is followed in one row and not in the other.
        std::optional<json::Json> body;
        std::pair<int, QByteArray> expected;
        Net::Failure failure = Net::Failure::none;
        bool redirected = false;
        qint64 maxBytes = 0;
    };
    const json::Json body{{"n", 1}};
    const Case cases[] = {
        {"Content-Length", "/length", body, {201, "by length"}},
        {"chunked", "/chunked", body, {200, "by chunks!"}},
        {"until the close", "/close", body, {200, "until the close"}},
        {"after an interim answer", "/continue", body, {200, "after 100"}},
        {"303 fetches the result without the body", "/see-other", body, {200, "result"}, {}, true},
        {"307 repeats the request with its body", "/temporary", body, {200, "again: {\"n\":1}"}, {}, true},
        {"no credentials: another origin is followed", "/away", std::nullopt, {200, "landed"}, {}, true},
        {"a body never goes to another origin", "/away", body, {302, {}}},
        {"past maxBytes", "/big", body, {}, Net::Failure::tooLarge, false, 10},
        {"no answer in time", "/silent", body, {}, Net::Failure::timedOut},
    };
    for (const auto& c : cases) {
        Net::Request r = Net::json("POST", server.url(c.path), c.body);
        r.maxBytes = c.maxBytes;
        // Short, so that the /silent row ends quickly; the other paths answer at once.
        r.idleTimeout = 0.3;
        auto answer = sendAndWait(r);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(said(*answer), c.expected) << c.name;
        EXPECT_EQ(answer->failure, c.failure) << c.name;
        EXPECT_EQ(answer->redirected, c.redirected) << c.name;
    }
    EXPECT_EQ(other.heads.size(), 1u);  // only the request without a body went there
    ASSERT_FALSE(server.heads.empty());
    // Sent once, uncompressed, on a connection of its own.
    EXPECT_TRUE(headHas(server.heads[0], "Connection: close"));
    // This is the request of the first row, whose body {"n":1} is 7 bytes long.
    EXPECT_TRUE(headHas(server.heads[0], "Content-Length: 7"));
    EXPECT_FALSE(server.heads[0].toLower().contains("accept-encoding"));
}
