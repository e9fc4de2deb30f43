/*
 * Tests how ApiClient builds addresses, sends requests, waits between retries and turns failures
 * into ApiError. The retry tests launch a request against a fake web service, wait until the
 * client has put a timer on the manual scheduler, and then advance that scheduler by hand, so they
 * do not sit through real waits. Others take the retry policy alone, or use a fake transport with
 * answers set in advance.
 */
#include "net/api_client.h"

#include "fake_transport.h"
#include "fake_web_service.h"
#include "launch.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace groovra;
using test::FakeWebService;

namespace {

using Reply = FakeWebService::Reply;

// A client of the "discogs-api" service pointed at the fake, on a manual scheduler.
struct Fixture {
    FakeWebService web;
    ManualScheduler scheduler;
    std::vector<QString> lines;

    // The context points into this Fixture through the scheduler, the clock and the this held by
    // the log, so the Fixture has to outlive the clients made from it and must stay where it is.
    ServiceContext context() {
        ServiceContext c(std::make_shared<MemorySecrets>());
        c.scheduler = &scheduler;
        c.clock = &scheduler.clock();
        c.endpoints = web.endpoints({ServiceEndpoints::discogsAPI});
        c.log = [this](const QString& line) { lines.push_back(line); };
        return c;
    }
    ApiClient client(ApiClient::Options options = {}) {
        if (options.label.isEmpty()) options.label = QStringLiteral("Discogs");
        return ApiClient(context(), ServiceEndpoints::discogsAPI, std::move(options));
    }
    // Runs the loop until the scheduler holds `n` timers (a back-off has begun).
    bool waitForTimers(size_t n) {
        return test::runUntil([&] { return scheduler.pending() >= n; });
    }
};

Net::Response withRetryAfter(int status, const QString& value) {
    Net::Response r;
    r.status = status;
    r.headers = {{QStringLiteral("retry-after"), value}};
    return r;
}

}  // namespace

TEST(ApiClient, HonoursRetryAfterOnTheScheduler) {
    Fixture f;
    f.web.on("GET", "/database/search",
             std::vector<Reply>{Reply::json(429, "{}", {{"Retry-After", "2.5"}}), Reply::json(200, R"({"results":[]})")});
    // The client is a temporary that is gone after this statement while its request still waits,
    // so the running request may not depend on the client object.
    auto out = test::launch(f.client().get("/database/search?q=x"));

    ASSERT_TRUE(f.web.waitFor("GET", "/database/search", 1));
    // The timer has to exist before time moves, or the advance would be spent before the back-off
    // began and the retry would come late.
    ASSERT_TRUE(f.waitForTimers(1));
    f.scheduler.advance(2.4);
    test::drainEvents();
    EXPECT_EQ(f.web.count("GET", "/database/search"), 1);  // still waiting out the 2.5 seconds
    f.scheduler.advance(0.1);
    ASSERT_TRUE(test::runUntil([&] { return out->done; }));
    ASSERT_TRUE(out->value) << out->error->message().toStdString();
    EXPECT_EQ(*out->value, (json::Json{{"results", json::Json::array()}}));
    EXPECT_EQ(f.web.count("GET", "/database/search"), 2);
    // The fake counts by path without the query, so this checks that the retry repeated the query
    // too.
    EXPECT_EQ(f.web.requests[1].path, "/database/search?q=x");
}

TEST(ApiClient, ServerErrorsBackOffAndTheLastFailureIsThrown) {
    Fixture f;
    f.web.on("POST", "/things", std::vector<Reply>{Reply::json(503, "{}")});
    ApiClient::Options options;
    options.retry.maxRetries = 2;  // waits of 1 and 2 seconds without a Retry-After
    auto out = test::launch(f.client(options).post("/things", json::Json{{"a", 1}}));

    ASSERT_TRUE(f.web.waitFor("POST", "/things", 1));
    ASSERT_TRUE(f.waitForTimers(1));
    f.scheduler.advance(1);
    ASSERT_TRUE(f.web.waitFor("POST", "/things", 2));
    // The first timer has fired by now, so a pending one is the second back-off. It lasts 1 × 2 =
    // 2 seconds, and 1.9 must not release it.
    ASSERT_TRUE(f.waitForTimers(1));
    f.scheduler.advance(1.9);
    test::drainEvents();
    EXPECT_EQ(f.web.count("POST", "/things"), 2);
    f.scheduler.advance(0.1);
    ASSERT_TRUE(test::runUntil([&] { return out->done; }));

    const auto error = out->errorAs<ApiError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 503);
    EXPECT_EQ(error->message(), "Discogs answered with error 503.");
    // One first try and two retries; the last 503 becomes the error instead of starting another
    // wait.
    EXPECT_EQ(f.web.count("POST", "/things"), 3);
    EXPECT_EQ(f.web.requests[2].body, R"({"a":1})");
    EXPECT_EQ(f.lines.size(), 2u);  // one line per retry
}

TEST(ApiClient, WaitsAreClampedAndOnlyDecimalSecondsCount) {
    RetryPolicy p;  // pause 1, growth 2, maxWait 120
    // Without a usable Retry-After the wait is pause times growth to the power of retry, counted
    // from 0: retry 2 gives 1 × 2 × 2 = 4, and retry 40 is cut to 120. A readable header wins over
    // that, so " 7 " at retry 3 gives 7, not 8. The value -5 is readable and becomes 0, while the
    // date and inf count as no header.
    const std::tuple<const char*, Net::Response, int, double> cases[] = {
        {"decimal seconds", withRetryAfter(429, "2.5"), 0, 2.5},
        {"spaces around", withRetryAfter(429, " 7 "), 3, 7},
        {"past the clamp", withRetryAfter(429, "600"), 0, 120},
        {"negative goes at once", withRetryAfter(429, "-5"), 0, 0},
        {"an HTTP date is not read", withRetryAfter(429, "Wed, 21 Oct 2026 07:28:00 GMT"), 0, 1},
        {"not finite", withRetryAfter(503, "inf"), 2, 4},
        {"no header, third retry", Net::Response{503, {}}, 2, 4},
        {"growth stops at the clamp", Net::Response{503, {}}, 40, 120},
    };
    for (const auto& [name, answer, retry, expected] : cases) EXPECT_DOUBLE_EQ(p.wait(answer, retry), expected) << name;

    RetryPolicy fixed;  // a client that waits its own way, whatever the service says
    fixed.honourRetryAfter = false;
    fixed.pause = 2;
    fixed.growth = 1;
    EXPECT_DOUBLE_EQ(fixed.wait(withRetryAfter(429, "30"), 0), 2);
    // Retries are for 429 and for 500 to 599; status 0, which means that no answer came, is not
    // among them.
    EXPECT_TRUE(p.retries(429) && p.retries(500) && p.retries(599));
    EXPECT_FALSE(p.retries(0) || p.retries(401) || p.retries(404) || p.retries(600));
    fixed.serverErrors = false;
    EXPECT_FALSE(fixed.retries(503));
}

TEST(ApiClient, BearerHeadersAndFailuresWithoutAnAnswer) {
    Fixture f;
    f.web.on("GET", "/me", std::vector<Reply>{Reply::json(200, R"({"id":7})")});
    ApiClient::Options options;
    options.headers = {{"User-Agent", "Groovra/test"}};
    std::optional<QString> bearer = QStringLiteral("tok-1");
    // Reads bearer by reference, so resetting the variable later signs out the client that already
    // exists; the variable has to outlive that client's requests.
    options.bearer = [&bearer]() -> QCoro::Task<std::optional<QString>> { co_return bearer; };
    ApiClient client = f.client(options);

    auto ok = test::launch(client.get("/me"));
    ASSERT_TRUE(test::runUntil([&] { return ok->done; }));
    ASSERT_TRUE(ok->value);
    EXPECT_EQ((*ok->value)["id"], 7);
    EXPECT_EQ(f.web.requests[0].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(f.web.requests[0].header("User-Agent"), "Groovra/test");

    // No token to send: a 401 without a request.
    bearer.reset();
    auto signedOut = test::launch(client.send(Net::json("GET", client.url("/me").toString())));
    ASSERT_TRUE(test::runUntil([&] { return signedOut->done; }));
    // send() hands back the 401 as an answer rather than throwing it, unlike get() with a failed
    // request.
    EXPECT_EQ(signedOut->value->status, 401);
    EXPECT_EQ(f.web.requests.size(), 1u);

    // No answer at all is not retried; its kind reaches the error.
    ServiceContext c = f.context();
    c.endpoints = ServiceEndpoints().withTestEntries(
        {{ServiceEndpoints::discogsAPI, QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort())}});
    ApiClient::Options labelled;
    labelled.label = QStringLiteral("Discogs");
    auto refused = test::launch(ApiClient(c, ServiceEndpoints::discogsAPI, labelled).get("/me"));
    ASSERT_TRUE(test::runUntil([&] { return refused->done; }));
    const auto error = refused->errorAs<ApiError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 0);
    EXPECT_EQ(error->failure(), Net::Failure::refused);
    EXPECT_EQ(error->message(), "No connection to Discogs.");
    EXPECT_EQ(f.scheduler.pending(), 0u);
}

TEST(ApiClient, AnswersThatAreNotJSONAndCustomSentences) {
    test::FakeTransport fake;
    ServiceContext c(std::make_shared<MemorySecrets>());
    c.transport = fake.transport();
    ApiClient::Options options;
    options.describe = [](const Net::Response& r) {
        return r.status == 401 ? QStringLiteral("sign in again in Settings.") : QStringLiteral("error %1").arg(r.status);
    };
    // With no retries allowed, the 429 below becomes an error at once, and its Retry-After can be
    // read from that error.
    options.retry.maxRetries = 0;
    ApiClient client(c, ServiceEndpoints::spotifyAPI, options);
    EXPECT_EQ(client.url("/v1/me"), QUrl("https://api.spotify.com/v1/me"));

    // Used up in this order, one for each get(). The outcomes are there as soon as launch()
    // returns, so no event loop is run here.
    fake.answers = {Net::Response{200, "not json"}, Net::Response{204, {}}, Net::Response{401, "{}"},
                    withRetryAfter(429, "9")};
    const auto broken = test::launch(client.get("/v1/me"));
    EXPECT_EQ(broken->errorAs<ApiError>()->status(), 200);  // an unreadable 200 is reported as such
    const auto empty = test::launch(client.get("/v1/me"));
    // A 204 without a body is a success and gives a null JSON value, not a parse error.
    EXPECT_EQ(empty->value, json::Json());
    const auto refused = test::launch(client.get("/v1/me"));
    EXPECT_EQ(refused->error->message(), "sign in again in Settings.");
    const auto limited = test::launch(client.get("/v1/me"));
    EXPECT_EQ(limited->errorAs<ApiError>()->retryAfter(), 9.0);
    EXPECT_EQ(fake.requests.size(), 4u);
}

TEST(ApiClient, AServiceWithoutABuiltInAddressUsesTheUsersAndTheSeam) {
    ServiceContext c(std::make_shared<MemorySecrets>());
    ApiClient::Options users;
    // This service has no address of its own, so the base in the options supplies it; without one
    // the client falls back to a fixed unreachable address.
    users.base = QStringLiteral("https://relay.example.test");
    ApiClient relay(c, ServiceEndpoints::relay, users);
    EXPECT_EQ(relay.url("/api/x?y=1"), QUrl("https://relay.example.test/api/x?y=1"));
    EXPECT_EQ(ApiClient(c, ServiceEndpoints::relay).url("/api/x"), Net::unreachableAddress());

    c.endpoints = ServiceEndpoints().withTestEntries({{ServiceEndpoints::relay, "http://127.0.0.1:4567"}});
    // The test entry wins even though users still carries a base, so a test pointed at a local
    // address does not reach the user's.
    EXPECT_EQ(ApiClient(c, ServiceEndpoints::relay, users).url("/api/x?y=1"),
              QUrl("http://127.0.0.1:4567/api/x?y=1"));
}
