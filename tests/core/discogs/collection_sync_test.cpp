/*
 * Runs whole syncs of LocalDiscogsCollection against a local fake of Discogs, with real requests
 * but a clock that the tests move themselves. The fixture's transport notes the time, path and
 * headers of each request, and run() drives the event loop and the manual scheduler until the sync
 * has ended. Results are read from the Outcome, from the collection object and straight from the
 * file. The tests cover paging, the spacing of requests, rate limits, error sentences and stopping
 * midway; those about failures seed a copy first and expect to find it unchanged.
 */
#include "collection_fixtures.h"
#include "discogs/collection_db.h"
#include "discogs/discogs_collection.h"
#include "fake_web_service.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace groovra {

using test::FakeWebService;
using Reply = FakeWebService::Reply;

namespace {

const QString kCollection = QStringLiteral("/users/dj/collection/folders/0/releases");
const QString kWants = QStringLiteral("/users/dj/wants");

// The smallest item that makes a row, with its id only inside basic_information.
json::Json item(std::int64_t id, const QString& artist) {
    return {{"basic_information",
             {{"id", id}, {"title", "Title"}, {"artists", json::Json::array({{{"name", artist.toStdString()}}})}}}};
}

// One page of a listing under `key`: ids first..last, with the pagination Discogs sends.
QByteArray page(const char* key, std::int64_t first, std::int64_t last, int pages, int items) {
    json::Json list = json::Json::array();
    for (std::int64_t id = first; id <= last; ++id) list.push_back(item(id, QStringLiteral("Artist %1").arg(id)));
    return json::dumpCompact({{"pagination", {{"pages", pages}, {"items", items}}}, {key, list}});
}

// The recorded path has no host, so a made-up one is put in front to let QUrl split off the query.
// A missing page number reads as 0.
int pageOf(const FakeWebService::Request& r) {
    return QUrlQuery(QUrl(QStringLiteral("http://x") + r.path)).queryItemValue(QStringLiteral("page")).toInt();
}

// Where a detached sync leaves its value or its exception. The coroutine writes through a pointer,
// so the Outcome must live until `done` is set. message() is empty without an error and "?" for an
// exception that is not an Error.
struct Outcome {
    bool done = false;
    std::int64_t value = -1;
    std::exception_ptr error;
    QString message() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const Error& e) {
            return e.message();
        } catch (...) {
            return QStringLiteral("?");
        }
        return {};
    }
};

// Member order matters: `copy` is built by make() in its initializer, which uses the fake service,
// the scheduler and the file path, so these stand above it. The transport refers back to the
// fixture and fills `sent` and `inFlight`.
class CollectionSync : public ::testing::Test {
protected:
    FakeWebService discogs;
    ManualScheduler scheduler;
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("collection.sqlite"));
    struct Sent {
        double at;  // manual seconds
        QString path;
        std::optional<QString> auth;
        std::optional<QString> agent;
    };
    std::vector<Sent> sent;
    int inFlight = 0;
    std::unique_ptr<LocalDiscogsCollection> copy = make();
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;

    std::unique_ptr<LocalDiscogsCollection> make() {
        ServiceContext c(std::make_shared<MemorySecrets>());
        c.scheduler = &scheduler;
        c.clock = &scheduler.clock();
        c.endpoints = discogs.endpoints({ServiceEndpoints::discogsAPI, ServiceEndpoints::discogsSite});
        c.transport = [this](Net::Request r) -> QCoro::Task<Net::Response> {
            sent.push_back({seconds(), r.url.toString(QUrl::FullyEncoded).section(u'/', 3).prepend(u'/'),
                            r.header(QStringLiteral("Authorization")), r.header(QStringLiteral("User-Agent"))});
            // run() holds the clock still while a request is on the wire, so a slow answer does
            // not count as waiting time.
            ++inFlight;
            Net::Response answer = co_await Net::send(std::move(r));
            --inFlight;
            co_return answer;
        };
        return std::make_unique<LocalDiscogsCollection>(file, c);
    }

    double seconds() const { return double(scheduler.clock().elapsedNanoseconds()) / 1e9; }

    // Starts a sync and drives it to its end. `midway` is called once, as soon as a request has
    // gone out, for tests that interfere with a running sync. The token has a blank and a line
    // break around it, which must not reach the header.
    Outcome run(const QString& name = QStringLiteral("dj"), bool wantlist = true,
                std::function<void()> midway = nullptr) {
        Outcome o;
        // The lambda captures nothing and takes the task and the pointer as parameters. Parameters
        // are kept in the coroutine frame, while captures would be gone with the lambda object at
        // the end of this statement.
        detached([](QCoro::Task<std::int64_t> t, Outcome* out) -> QCoro::Task<> {
            try {
                out->value = co_await std::move(t);
            } catch (...) {
                out->error = std::current_exception();
            }
            out->done = true;
        }(copy->sync(name, QStringLiteral(" tok\n"), wantlist,
                     [this](std::int64_t done, std::int64_t total) { reports.push_back({done, total}); }),
                 &o));
        // Real time, unlike the manual clock, so a sync that hangs ends the loop after 30 seconds.
        QElapsedTimer real;
        real.start();
        while (!o.done && real.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // std::exchange empties `midway` before the call, so it cannot run a second time.
            if (midway && !sent.empty()) std::exchange(midway, nullptr)();
            // Time moves only while the sync sleeps on the scheduler: processEvents returns at
            // once, and a slow store on the worker thread would otherwise age the copy by hours.
            if (inFlight == 0 && !o.done && scheduler.pending() > 0) scheduler.advance(0.5);
        }
        EXPECT_TRUE(o.done);
        return o;
    }

    // Seconds between neighbouring requests, one fewer than there are requests.
    std::vector<double> gaps() const {
        std::vector<double> out;
        for (size_t i = 1; i < sent.size(); ++i) out.push_back(sent[i].at - sent[i - 1].at);
        return out;
    }

    // A previous copy to compare against after a failure.
    void seed() {
        copy->database().store({test::row(900, "Kept", "Record", true, true)}, copy->database().epoch(),
                               Instant::fromSecs(1234.5));
    }
    // Checks the file as well as the object, and that the failed sync no longer counts as running.
    void expectSeedKept() {
        EXPECT_EQ(copy->count(), 1);
        EXPECT_EQ(copy->wantCount(), 1);
        ASSERT_TRUE(copy->stats().last);
        EXPECT_EQ(copy->stats().last->secs, 1234.5);
        EXPECT_EQ(test::scalar(file, "SELECT COUNT(*) FROM releases"), 1);
        EXPECT_FALSE(copy->isSyncing());
    }
};

}  // namespace

TEST_F(CollectionSync, PagesOwnedAndWantedOnce) {
    discogs.on(QStringLiteral("GET"), kCollection, [](const FakeWebService::Request& r) {
        const int p = pageOf(r);
        // Page p holds 100 ids up to a total of 250, so page 3 runs from 201 to 250.
        return Reply::json(200, page("releases", (p - 1) * 100 + 1, std::min(p * 100, 250), 3, 250));
    });
    // 30 wants, the first 10 of them owned; the item's own id stands in for a missing one.
    json::Json wants = json::Json::array();
    // Ids 241 to 250 are in both lists, which makes 250 + 30 - 10 = 270 different releases.
    for (int id = 241; id <= 270; ++id) wants.push_back({{"id", id}, {"basic_information", {{"title", "W"}}}});
    // An entry without a usable id makes no row but still counts in the progress total: 250 + 31 =
    // 281.
    wants.push_back({{"id", "bad"}});
    discogs.on(QStringLiteral("GET"), kWants,
               {Reply::json(200, json::dumpCompact({{"pagination", {{"pages", "1"}}}, {"wants", wants}}))});
    const Outcome o = run();
    ASSERT_FALSE(o.error) << qPrintable(o.message());
    EXPECT_EQ(o.value, 270);
    EXPECT_EQ(copy->count(), 250);
    EXPECT_EQ(copy->wantCount(), 30);
    EXPECT_EQ(test::scalar(file, "SELECT COUNT(*) FROM releases"), 270);
    EXPECT_EQ(test::scalar(file, "SELECT COUNT(*) FROM releases WHERE owned = 1 AND wanted = 1"), 10);
    // The index marks the 250 owned releases, including the ten that are also wanted.
    EXPECT_EQ(test::scalar(file, "SELECT COUNT(*) FROM fts WHERE tier = 'xown'"), 250);
    ASSERT_TRUE(copy->stats().last);
    EXPECT_FALSE(copy->needsSync(scheduler.clock().now()));
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].path, kCollection + QStringLiteral("?per_page=100&page=1"));
    EXPECT_EQ(sent[2].path, kCollection + QStringLiteral("?per_page=100&page=3"));
    EXPECT_EQ(sent[3].path, kWants + QStringLiteral("?per_page=100&page=1"));
    EXPECT_EQ(sent[0].auth, QStringLiteral("Discogs token=tok"));
    EXPECT_TRUE(sent[0].agent && sent[0].agent->startsWith(QStringLiteral("Groovra/")));
    for (double g : gaps()) EXPECT_GE(g, 1.1 - 1e-6);  // instants are doubles near 1.8e9 s
    // No items count for the wantlist: its list length stands in.
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected{{100, 250}, {200, 250}, {250, 250}, {281, 281}};
    EXPECT_EQ(reports, expected);
    // Release 245 came from both lists, and its wantlist item names no artist. The artist from the
    // collection must survive the merge for this search to find it.
    const std::vector<Release> found = copy->search(QStringLiteral("artist 245"), 8);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(copy->isWanted(245));
    EXPECT_EQ(found[0].url, discogs.base() + QStringLiteral("/release/245"));
}

TEST_F(CollectionSync, EmptyCollectionAndMissingPagination) {
    seed();
    // Without pagination the answer is taken as the only page. An empty collection is a valid
    // result, so it replaces the seeded copy and moves the last sync time.
    discogs.on(QStringLiteral("GET"), kCollection, {Reply::json(200, R"({"releases": []})")});
    const Outcome o = run(QStringLiteral("dj"), false);
    EXPECT_EQ(o.value, 0);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(copy->count(), 0);
    ASSERT_TRUE(copy->stats().last);
    EXPECT_GT(copy->stats().last->secs, 1234.5);
    EXPECT_LE(copy->stats().last->secs, scheduler.clock().now().secs);
}

TEST_F(CollectionSync, RetryAfterWaits) {
    struct Case {
        std::optional<QString> retryAfter;
        double gap;
    } cases[] = {
        {QStringLiteral("600"), 120},
        {QStringLiteral("-5"), 1.1},
        {QStringLiteral("Wed, 21 Oct 2015 07:28:00 GMT"), 30},
        {std::nullopt, 30},
        {QStringLiteral("2.5"), 2.5},
    };
    for (const Case& c : cases) {
        discogs.on(QStringLiteral("GET"), kCollection,
                   {Reply(429, {}, c.retryAfter ? Net::Headers{{QStringLiteral("Retry-After"), *c.retryAfter}} : Net::Headers{}),
                    Reply::json(200, page("releases", 1, 1, 1, 1))});
        sent.clear();
        const Outcome o = run(QStringLiteral("dj"), false);
        EXPECT_EQ(o.value, 1) << qPrintable(c.retryAfter.value_or("none")) << qPrintable(o.message());
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_NEAR(gaps()[0], c.gap, 1e-6) << qPrintable(c.retryAfter.value_or("none"));
        scheduler.advance(200);  // the next case starts with a free slot
    }
}

TEST_F(CollectionSync, FiveTooManyRequestsEndRateLimited) {
    seed();
    // This one reply answers all five attempts. After the fifth the sync gives up instead of
    // waiting again.
    discogs.on(QStringLiteral("GET"), kCollection, {Reply(429, {}, {{QStringLiteral("Retry-After"), QStringLiteral("1")}})});
    const Outcome o = run();
    EXPECT_EQ(o.message(), "Discogs is rate limiting requests. Try again in a minute.");
    EXPECT_EQ(sent.size(), 5u);
    expectSeedKept();
}

TEST_F(CollectionSync, LowBudgetPausesTheNextRequest) {
    // With 2 requests left the next one waits 10 seconds; with 3 the usual 1.1 applies, so the
    // line lies between them.
    for (const auto& [remaining, gap] : {std::pair{"2", 10.0}, std::pair{"3", 1.1}}) {
        discogs.on(QStringLiteral("GET"), kCollection, [remaining](const FakeWebService::Request& r) {
            // Each page carries one release whose id is the page number, so two pages give a value
            // of 2.
            return Reply::json(200, page("releases", pageOf(r), pageOf(r), 2, 2),
                               {{QStringLiteral("X-Discogs-Ratelimit-Remaining"), QString::fromLatin1(remaining)}});
        });
        sent.clear();
        const Outcome o = run(QStringLiteral("dj"), false);
        EXPECT_EQ(o.value, 2);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_GE(gaps()[0], gap - 1e-6) << remaining;
        // The upper bound leaves room for one clock step of half a second in run().
        EXPECT_LT(gaps()[0], gap + 0.6) << remaining;
        scheduler.advance(20);
    }
}

TEST_F(CollectionSync, FailuresKeepThePreviousCopy) {
    seed();
    struct Case {
        QString path;  // the request that fails
        Reply reply;
        QString sentence;
    } cases[] = {
        {kCollection, Reply(401), QStringLiteral("Discogs didn't accept that token.")},
        {kCollection, Reply(403),
         QStringLiteral("That collection is private. Use a token from the account that owns it, or make it public in "
                        "Discogs privacy settings.")},
        {kWants, Reply(403),
         QStringLiteral("That wantlist is private. Use a token from the account that owns it, or make it public in "
                        "Discogs privacy settings.")},
        {kCollection, Reply(404), QStringLiteral("Discogs has no user named dj.")},
        {kWants, Reply::json(500, R"({"message": "oops"})"), QStringLiteral("Discogs answered with error 500.")},
        {kCollection, Reply::json(200, "<html>"), QStringLiteral("Discogs sent an answer Groovra couldn't read.")},
        {kCollection, Reply::json(200, R"({"releases": [1, 2]})"),
         QStringLiteral("Discogs sent an answer Groovra couldn't read.")},
        {kCollection, Reply::json(200, R"({"wants": []})"), QStringLiteral("Discogs sent an answer Groovra couldn't read.")},
    };
    for (const Case& c : cases) {
        // Both lists get good answers first, then the failing one is replaced. When the wantlist
        // fails, the collection has already been fetched, so these cases show that nothing is
        // stored until both are complete.
        discogs.on(QStringLiteral("GET"), kCollection, {Reply::json(200, page("releases", 1, 3, 1, 3))});
        discogs.on(QStringLiteral("GET"), kWants, {Reply::json(200, page("wants", 4, 5, 1, 2))});
        discogs.on(QStringLiteral("GET"), c.path, {c.reply});
        const Outcome o = run();
        EXPECT_EQ(o.message(), c.sentence);
        expectSeedKept();
    }
}

TEST_F(CollectionSync, OfflineAndNamesAndBusy) {
    seed();
    // A name with a space and a slash is one escaped path segment; the sentence names it trimmed.
    const QString odd = QStringLiteral("/users/d%20j%2Fx/collection/folders/0/releases");
    discogs.on(QStringLiteral("GET"), odd, {Reply(404)});
    Outcome o = run(QStringLiteral("  d j/x \n"));
    EXPECT_EQ(o.message(), "Discogs has no user named d j/x.");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, odd + QStringLiteral("?per_page=100&page=1"));

    sent.clear();
    // A name that is blank after trimming is refused before any request goes out.
    o = run(QStringLiteral(" \t\n"));
    EXPECT_EQ(o.message(), "Enter your Discogs username.");
    EXPECT_TRUE(sent.empty());

    // Busy: a second call while the first one waits leaves the first alone.
    discogs.on(QStringLiteral("GET"), kCollection, {Reply::json(200, page("releases", 1, 1, 1, 1))});
    // Declared outside the callback because the second sync writes to it after the callback's own
    // frame may be gone.
    Outcome second;
    o = run(QStringLiteral("dj"), false, [&] {
        detached([](QCoro::Task<std::int64_t> t, Outcome* out) -> QCoro::Task<> {
            try {
                out->value = co_await std::move(t);
            } catch (...) {
                out->error = std::current_exception();
            }
            out->done = true;
        }(copy->sync(QStringLiteral("dj"), {}, false, {}), &second));
    });
    EXPECT_EQ(second.message(), "A collection sync is already running.");
    EXPECT_EQ(o.value, 1);

    // Nothing listening: offline, and the copy stays.
    discogs.on(QStringLiteral("GET"), kCollection, {Reply(200)});
    ServiceContext c(std::make_shared<MemorySecrets>());
    c.scheduler = &scheduler;
    c.clock = &scheduler.clock();
    // Points the API at a local port where nothing listens, so the connection is refused at once
    // instead of timing out.
    c.endpoints = ServiceEndpoints().withTestEntries(
        {{ServiceEndpoints::discogsAPI, QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort())}});
    copy = std::make_unique<LocalDiscogsCollection>(file, c);
    o = run();
    EXPECT_EQ(o.message(), "Can't reach Discogs. Check the internet connection.");
    // The one release is that of the sync just above, which had replaced the seeded copy.
    EXPECT_EQ(copy->count(), 1);
}

TEST_F(CollectionSync, ClearOrShutdownMidwayStoresNothing) {
    seed();
    discogs.on(QStringLiteral("GET"), kCollection, [](const FakeWebService::Request& r) {
        return Reply::json(200, page("releases", pageOf(r), pageOf(r), 3, 3));
    });
    // clear() comes after the first of three pages was requested. The sync must end as cancelled
    // and must not refill the emptied copy with what it fetched.
    Outcome o = run(QStringLiteral("dj"), false, [&] { copy->clear(); });
    EXPECT_EQ(o.message(), CancelledError().message());
    EXPECT_EQ(copy->count(), 0);
    EXPECT_FALSE(copy->stats().last);
    EXPECT_EQ(test::scalar(file, "SELECT COUNT(*) FROM releases"), 0);

    // Shutdown while the sync sleeps before its second page: it ends at once, stores nothing.
    seed();
    sent.clear();
    scheduler.advance(5);  // the first page goes out at once
    Outcome late;
    detached([](QCoro::Task<std::int64_t> t, Outcome* out) -> QCoro::Task<> {
        try {
            out->value = co_await std::move(t);
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    }(copy->sync(QStringLiteral("dj"), {}, false, {}), &late));
    // Nothing moves the clock here, so once the first answer is in, the sync stays asleep before
    // its second page.
    ASSERT_TRUE(test::runUntil([&] { return sent.size() == 1 && inFlight == 0; }));
    // Destroys the collection while its sync is still suspended. The waiting coroutine has to end
    // with a cancellation and must not touch the object again.
    copy.reset();
    // runDue() is called without moving the clock, so the sync can end only because it was woken,
    // not because its pause ran out. The count of 20 keeps a sync that never ends from hanging the
    // test.
    for (int i = 0; i < 20 && !late.done; ++i) {
        scheduler.runDue();
        test::drainEvents();
    }
    EXPECT_TRUE(late.done);
    EXPECT_EQ(late.message(), CancelledError().message());
    EXPECT_EQ(sent.size(), 1u);
    // The object is gone, so the file is read directly. The query returns the id itself, and 900
    // is the seeded release.
    EXPECT_EQ(test::scalar(file, "SELECT id FROM releases"), 900);
}

}  // namespace groovra
