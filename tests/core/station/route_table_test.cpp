/*
 * Checks how a RouteTable picks a handler by method and path, applies the row's access rule, and
 * turns failures into answers. Requests are built by hand and passed to dispatch together with a
 * flag saying whether the key was right, so no server is needed. Answers collects the replies, and
 * the table's log callback fills a list of lines.
 */
#include "station/route_table.h"
#include "support/error.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

// Replies are kept in a list so that a second reply to one request would show. The callback holds
// this, so the object has to outlive the request and stay in place.
struct Answers {
    std::vector<HTTPResponse> got;
    RouteTable::Reply reply() {
        return [this](HTTPResponse r) { got.push_back(std::move(r)); };
    }
};

HTTPRequest routeRequest(const QString& method, const QString& path, bool loopback = false) {
    HTTPRequest r;
    r.method = method;
    r.path = path;
    r.loopback = loopback;
    return r;
}

// The exception is thrown inside a coroutine, so it reaches the table through the task and not as
// a throw out of the handler.
QCoro::Task<HTTPResponse> failingLater() {
    co_await QCoro::Task<>([]() -> QCoro::Task<> { co_return; }());
    throw Error(QStringLiteral("the relay went away"));
}

TEST(RouteTable, OneGateAndNoFailureVanishes) {
    QStringList lines;
    RouteTable table(QStringLiteral("Locked."), [&](const QString& l) { lines << l; });
    const auto ok = [](const HTTPRequest&, RouteTable::Reply reply) { reply(HTTPResponse::text(QStringLiteral("ok"))); };
    table.add({RouteTable::get, QStringLiteral("/overlay"), false, RouteTable::Access::loopbackOrKey, ok});
    table.add({RouteTable::get, QStringLiteral("/logo"), false, RouteTable::Access::loopbackOrKey, ok, QStringLiteral("Not found")});
    table.add({RouteTable::get, QStringLiteral("/auth/x"), false, RouteTable::Access::open, ok});
    // The true makes the path a prefix, which is how /api/do/pause finds this row; the rows with
    // false match their whole path.
    table.add({RouteTable::get | RouteTable::post, QStringLiteral("/api/do/"), true, RouteTable::Access::key, ok});
    table.add({RouteTable::get, QStringLiteral("/boom"), false, RouteTable::Access::key,
               [](const HTTPRequest&, RouteTable::Reply) { throw Error(QStringLiteral("bad state")); }});
    RouteTable* t = &table;
    table.add({RouteTable::post, QStringLiteral("/later"), false, RouteTable::Access::key,
               [t](const HTTPRequest& r, RouteTable::Reply reply) { t->later(r, failingLater(), std::move(reply)); }});

    struct Case {
        const char* method;
        const char* path;
        bool loopback;
        bool key;
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"GET", "/overlay", true, false, 200, "ok"},
        {"GET", "/overlay", false, false, 401, "Unauthorized"},
        {"GET", "/overlay", false, true, 200, "ok"},
        {"GET", "/logo", false, false, 401, "Not found"},
        {"GET", "/auth/x", false, false, 200, "ok"},
        {"POST", "/overlay", true, false, 401, "Locked."},  // no row: the key's answer
        {"POST", "/overlay", true, true, 404, "Not found"},
        {"GET", "/api/do/pause", true, false, 401, "Locked."},  // this machine needs the key too
        {"POST", "/api/do/pause", false, true, 200, "ok"},
        {"PUT", "/api/do/pause", false, true, 404, "Not found"},
        {"GET", "/nowhere", false, false, 401, "Locked."},
        {"GET", "/boom", false, true, 500, "Server error"},
    };
    for (const Case& c : cases) {
        Answers a;
        table.dispatch(routeRequest(c.method, c.path, c.loopback), c.key, a.reply());
        // One reply exactly, even for the handler that throws before replying. The test stops
        // otherwise, as got[0] is read next.
        ASSERT_EQ(a.got.size(), 1u) << c.method << ' ' << c.path;
        EXPECT_EQ(a.got[0].status, c.status) << c.method << ' ' << c.path;
        EXPECT_EQ(a.got[0].body, QByteArray(c.body)) << c.method << ' ' << c.path;
    }
    // Refusals and unknown paths log nothing. The reason for the failure goes to the log, while
    // the caller sees just Server error.
    EXPECT_EQ(lines, QStringList{"Route GET /boom failed: bad state"});

    Answers a;
    table.dispatch(routeRequest("POST", "/later"), true, a.reply());
    ASSERT_TRUE(test::runUntil([&] { return !a.got.empty(); }));
    EXPECT_EQ(a.got[0].status, 500);
    EXPECT_EQ(lines.last(), "Route POST /later failed: the relay went away");
}

}  // namespace
}  // namespace groovra
