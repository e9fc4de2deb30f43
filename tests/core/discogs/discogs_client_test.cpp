/*
 * Drives DiscogsClient against a loopback server and a clock that moves only when told to, so
 * waits of 1.1 s and 30 s are checked exactly and without real delay. A search is launched, its
 * request reaches the handler set up by Fixture, which notes time and query and picks the reply,
 * and the client then finishes or sleeps on the scheduler. Tests of timing must first wait for
 * that sleep and then advance the clock; the others let Fixture::search do both. The token check
 * goes to another path and is not counted by asked().
 */
#include "discogs/discogs_client.h"

#include "fake_web_service.h"
#include "launch.h"
#include "model/brand.h"
#include "net/api_client.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::FakeWebService;
using Reply = FakeWebService::Reply;

const QString kSearch = QStringLiteral("/database/search");

QByteArray results(const QByteArray& hits) { return "{\"results\":[" + hits + "]}"; }
// The two hits differ in title so that a result tells which query gave it: by default "One" comes
// from the artist and track query and "Two" from the free-text fallback.
const QByteArray kOneHit = R"({"id":1,"title":"A - One","uri":"/release/1"})";
const QByteArray kOtherHit = R"({"id":2,"title":"A - Two","uri":"/release/2"})";

// The client pointed at a loopback Discogs, on a manual scheduler. The fake notes the
// manual clock's reading when each request arrives.
struct Fixture {
    FakeWebService web;
    // The context handed to the client points at this scheduler and its clock, so it is declared
    // before the client and destroyed after it.
    ManualScheduler scheduler;
    std::unique_ptr<DiscogsClient> client;
    std::vector<double> arrivals;
    std::vector<QString> queries;
    // Answers to the first query (artist and track) and to the fallback (q).
    std::vector<Reply> byTrack{Reply::json(200, results(kOneHit))};
    std::vector<Reply> freeText{Reply::json(200, results(kOtherHit))};

    explicit Fixture(const QString& token = QStringLiteral("tok")) {
        ServiceContext c(std::make_shared<MemorySecrets>());
        c.scheduler = &scheduler;
        c.clock = &scheduler.clock();
        c.endpoints = web.endpoints({ServiceEndpoints::discogsAPI});
        client = std::make_unique<DiscogsClient>(c);
        client->token = token;
        // The handler captures this, so a Fixture has to stay where it was built. A test may still
        // change byTrack, freeText or the token afterwards, since the scripts are read anew for
        // each request.
        web.on("GET", kSearch, [this](const FakeWebService::Request& r) {
            arrivals.push_back(scheduler.clock().monoNow().secs);
            // Takes what follows the first question mark, still percent-encoded, so the tests can
            // compare the encoding itself.
            queries.push_back(r.path.section(u'?', 1));
            std::vector<Reply>& script = r.form().count(QStringLiteral("q")) ? freeText : byTrack;
            const Reply next = script.front();
            // The last reply is never removed and so answers every later request: a script of one
            // 429 keeps answering 429. A script must hold at least one reply, because front() on
            // an empty vector is undefined.
            if (script.size() > 1) script.erase(script.begin());
            return next;
        });
    }

    int asked() const { return int(arrivals.size()); }

    // Runs a search to its end, letting the manual clock run whenever the client sleeps.
    std::vector<Release> search(const QString& artist, const QString& title, int limit = 8) {
        // Each pass moves the clock 0.1 s, and only while something sleeps, so a 1.1 s pause takes
        // about eleven passes. A search that ends without a value comes back as an empty list.
        auto out = test::launch(client->search(artist, title, limit));
        EXPECT_TRUE(test::runUntil([&] {
            if (!out->done && scheduler.pending() > 0) scheduler.advance(0.1);
            return out->done;
        }));
        return out->value.value_or(std::vector<Release>{});
    }
    // Waits for `n` requests to have arrived and for the client to be asleep or done.
    bool waitAsked(int n) {
        // Seeing the request arrive is not enough. If the clock were advanced before the client
        // had read the answer and gone to sleep, the sleep would start from the later time and the
        // exact waits checked below would no longer fit.
        return web.waitFor("GET", kSearch, n) && test::runUntil([&] { return scheduler.pending() > 0; }, 2000);
    }
};

TEST(DiscogsClient, HitMapping) {
    const QString site = QStringLiteral("https://site.example");
    struct Case {
        const char* name;
        const char* hit;
        Release expected;
    };
    // Fields not set here keep their defaults, so comparing whole releases also proves that
    // nothing else was filled in.
    const auto rel = [](std::int64_t id, const char* artist, const char* title) {
        Release r;
        r.id = id;
        r.artist = artist;
        r.title = title;
        return r;
    };
    Release full = rel(7, "Artist", "Title");
    full.label = "First";
    full.year = "1998";
    full.country = "UK";
    full.catno = "CAT 1";
    // At most the first two formats are joined, so "33 RPM" is dropped from the three in the hit.
    // Of several labels only the first is kept.
    full.format = "Vinyl, 12\"";
    full.thumb = "https://img.example/t.jpg";
    full.cover = "https://img.example/c.jpg";
    full.url = "https://site.example/release/7-x";
    // The hit has a usable thumb, yet both pictures are expected empty: a spacer.gif as cover
    // discards the thumb too.
    Release spacer = rel(0, "", "T");
    spacer.url = "http://other.example/r";
    Release oneFormat = rel(0, "", "");
    oneFormat.format = "CD";
    Release yearText = rel(0, "", "");
    yearText.year = "199?";
    // An id counts only as a whole JSON number, so "7" and 7.5 both give 0. A list with one
    // element of the wrong type is dropped whole: ["LP",2] gives no format at all, not "LP".
    const Case cases[] = {
        {"every field",
         R"({"id":7,"title":"Artist - Title","label":["First","Second"],"year":1998,"country":"UK","catno":"CAT 1",
             "format":["Vinyl","12\"","33 RPM"],"thumb":"https://img.example/t.jpg",
             "cover_image":"https://img.example/c.jpg","uri":"/release/7-x"})",
         full},
        {"split at the first separator", R"({"title":"A - B - C"})", rel(0, "A", "B - C")},
        {"no separator", R"({"title":"A-B -C"})", rel(0, "", "A-B -C")},
        {"spacer cover clears both pictures; an http link stays",
         R"({"title":"T","thumb":"https://img.example/t.jpg","cover_image":"https://img.example/spacer.gif",
             "uri":"http://other.example/r"})",
         spacer},
        {"one format; a string id", R"({"id":"7","format":["CD"]})", oneFormat},
        {"year as text", R"({"year":"199?"})", yearText},
        {"wrong types read as empty",
         R"({"id":7.5,"title":5,"label":"L","year":null,"country":1,"format":"Vinyl","uri":3,"thumb":[]})",
         rel(0, "", "")},
        {"a label list with a number", R"({"label":[1,"L"],"format":["LP",2]})", rel(0, "", "")},
    };
    for (const Case& c : cases) {
        const auto hit = json::parse(c.hit);
        ASSERT_TRUE(hit) << c.name;
        EXPECT_EQ(DiscogsClient::releaseFromHit(*hit, site), c.expected) << c.name;
    }
}

TEST(DiscogsClient, FirstQueryHitsOnceThenTheCacheAnswersAnyCaseAndLimit) {
    Fixture f;
    // The first hit is repeated at the end; all three must come back, as the client does not
    // remove duplicates.
    f.byTrack = {Reply::json(200, results(kOneHit + "," + kOtherHit + "," + kOneHit))};
    const auto first = f.search(QStringLiteral("Ünder & Co"), QStringLiteral("AC/DC + 100%"), 8);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].title, "One");
    // The link leads to the public site even though the requests go to the loopback address.
    EXPECT_EQ(first[0].url, "https://www.discogs.com/release/1");
    ASSERT_EQ(f.asked(), 1);
    // Sorted names; values percent-encoded so that neither "&" nor "+" can change the query.
    EXPECT_EQ(f.queries[0], "artist=%C3%9Cnder%20%26%20Co&per_page=8&track=AC%2FDC%20%2B%20100%25&type=release");

    // Another letter case or limit: the stored list, cut to the limit, without a request.
    const auto again = f.search(QStringLiteral("ünder & CO"), QStringLiteral("ac/dc + 100%"), 2);
    // The stored list has three entries, so a limit of 2 must give its first two in the same
    // order.
    EXPECT_EQ(again, std::vector<Release>(first.begin(), first.begin() + 2));
    EXPECT_EQ(f.search(QStringLiteral("ÜNDER & co"), QStringLiteral("AC/DC + 100%"), 8), first);
    EXPECT_EQ(f.asked(), 1);
}

TEST(DiscogsClient, EmptyFirstAnswerFallsBackAtLeastSpacingLater) {
    Fixture f;
    f.byTrack = {Reply::json(200, results(""))};
    // Launched directly because Fixture::search would run the clock by itself, and this test needs
    // to stop just short of the 1.1 s.
    auto out = test::launch(f.client->search(QStringLiteral("A"), QStringLiteral("B c"), 3));
    ASSERT_TRUE(f.waitAsked(1));
    f.scheduler.advance(1.09);
    // Gives a request sent too early the chance to arrive; without it the count below could pass
    // merely because nothing had been processed yet.
    test::drainEvents();
    EXPECT_EQ(f.asked(), 1);
    f.scheduler.advance(0.01);
    ASSERT_TRUE(test::runUntil([&] { return out->done; }));
    ASSERT_EQ(f.asked(), 2);
    // 1.09 and 0.01 are added as doubles, so the sum may miss 1.1 by a rounding error; the 1e-9
    // allows for that.
    EXPECT_GE(f.arrivals[1] - f.arrivals[0], 1.1 - 1e-9);
    // The fallback joins artist and title with one space, "A" and "B c" giving "A B c", and keeps
    // the caller's limit of 3.
    EXPECT_EQ(f.queries[1], "per_page=3&q=A%20B%20c&type=release");
    ASSERT_EQ(out->value->size(), 1u);
    EXPECT_EQ(out->value->at(0).title, "Two");

    // A fallback that answered is kept, even an empty one.
    f.byTrack = {Reply::json(200, results(""))};
    f.freeText = {Reply::json(200, results(""))};
    EXPECT_TRUE(f.search(QStringLiteral("X"), QStringLiteral("Y")).empty());
    // Two requests from the first search and two from this one make 4. The same pair in lower case
    // then adds none, which shows that the empty list was stored.
    EXPECT_EQ(f.asked(), 4);
    EXPECT_TRUE(f.search(QStringLiteral("x"), QStringLiteral("y")).empty());
    EXPECT_EQ(f.asked(), 4);
}

// The clock moves while the first query is at the fake: the fallback counts its 1.1 s from
// the answer, so Discogs never sees the two closer than that however long the first took.
TEST(DiscogsClient, ASlowAnswerPushesTheNextTurnPastIt) {
    Fixture f;
    // Replaces the Fixture's handler for this path, so it has to keep arrivals and queries itself
    // for asked() and waitAsked() to work.
    f.web.on("GET", kSearch, [&f](const FakeWebService::Request& r) {
        f.arrivals.push_back(f.scheduler.clock().monoNow().secs);
        f.queries.push_back(r.path.section(u'?', 1));
        if (f.arrivals.size() > 1) return Reply::json(200, results(kOtherHit));
        // Half a second passes while the request is under way, so request and answer carry
        // different times: 0 and 0.5 s from the start.
        f.scheduler.manualClock().advance(0.5);
        return Reply::json(200, results(""));
    });
    auto out = test::launch(f.client->search(QStringLiteral("A"), QStringLiteral("B"), 8));
    ASSERT_TRUE(f.waitAsked(1));
    f.scheduler.advance(1.09);
    test::drainEvents();
    EXPECT_EQ(f.asked(), 1);
    f.scheduler.advance(0.01);
    ASSERT_TRUE(test::runUntil([&] { return out->done; }));
    ASSERT_EQ(f.asked(), 2);
    // The gap between arrivals is 0.5 s for the answer plus 1.1 s of spacing, so 1.6 s. Spacing
    // counted from the request would give only 1.1 s and fail here.
    EXPECT_GE(f.arrivals[1] - f.arrivals[0], 1.6 - 1e-9);
}

TEST(DiscogsClient, AfterA429LaterTurnsWaitThirtySeconds) {
    Fixture f;
    f.byTrack = {Reply::json(429, "{}")};
    // The 429 counts as a failed first query, so the same search goes on to its fallback, and that
    // is the turn which has to wait out the pause.
    auto out = test::launch(f.client->search(QStringLiteral("A"), QStringLiteral("B"), 8));
    ASSERT_TRUE(f.waitAsked(1));
    f.scheduler.advance(29.9);
    test::drainEvents();
    EXPECT_EQ(f.asked(), 1);
    f.scheduler.advance(0.1);
    ASSERT_TRUE(test::runUntil([&] { return out->done; }));
    ASSERT_EQ(f.asked(), 2);
    EXPECT_GE(f.arrivals[1] - f.arrivals[0], 30 - 1e-9);
    // The one hit comes from freeText: the search recovers after the pause and does not report the
    // 429 to its caller.
    EXPECT_EQ(out->value->size(), 1u);

    // The pause never shortens the spacing: the next search still waits its 1.1 s.
    f.byTrack = {Reply::json(200, results(kOneHit))};
    EXPECT_EQ(f.search(QStringLiteral("C"), QStringLiteral("D")).size(), 1u);
    EXPECT_GE(f.arrivals[2] - f.arrivals[1], 1.1 - 1e-9);
}

TEST(DiscogsClient, SearchesKeepTheOrderTheyTookTheirTurns) {
    Fixture f;
    // All three are launched before any clock movement, so the second and third have to queue
    // behind the first. Each gets a hit from its first query and so needs just one turn.
    auto a = test::launch(f.client->search(QStringLiteral("A"), QStringLiteral("1"), 8));
    auto b = test::launch(f.client->search(QStringLiteral("B"), QStringLiteral("2"), 8));
    auto c = test::launch(f.client->search(QStringLiteral("C"), QStringLiteral("3"), 8));
    ASSERT_TRUE(f.waitAsked(1));
    // One turn is released per pass: the second search goes out 1.1 s after the first, the third
    // 1.1 s after that. The check at 1.09 s shows that a turn is neither early nor shared.
    for (int n = 1; n < 3; ++n) {
        f.scheduler.advance(1.09);
        test::drainEvents();
        EXPECT_EQ(f.asked(), n);
        f.scheduler.advance(0.01);
        ASSERT_TRUE(f.web.waitFor("GET", kSearch, n + 1));
    }
    ASSERT_TRUE(test::runUntil([&] { return a->done && b->done && c->done; }));
    ASSERT_EQ(f.asked(), 3);
    EXPECT_TRUE(f.queries[0].startsWith("artist=A&"));
    EXPECT_TRUE(f.queries[1].startsWith("artist=B&"));
    EXPECT_TRUE(f.queries[2].startsWith("artist=C&"));
}

TEST(DiscogsClient, FailedPairsAreAskedAgain) {
    struct Case {
        const char* name;
        Reply first;
        Reply fallback;
        bool kept;  // the second identical search makes no request
    };
    // The status is 200, but a results list holding a number cannot be read as hits, so it counts
    // as a failure and not as an empty answer.
    Reply unreadable = Reply::json(200, "{\"results\":[1]}");
    // Valid JSON, but longer than the 4 MiB the client takes: no answer.
    const Reply tooLong = Reply::json(200, results("") + QByteArray(4 * 1024 * 1024, ' '));
    // When both queries bring no hits, the fallback decides whether the pair is stored. A fallback
    // that answered with an empty list is kept even if the first query failed; one that failed
    // leaves the pair open for the next search.
    const Case cases[] = {
        {"both fail", Reply::json(500, "{}"), Reply::json(404, "{}"), false},
        {"empty, then the fallback fails", Reply::json(200, results("")), unreadable, false},
        {"empty, then an answer over the cap", Reply::json(200, results("")), tooLong, false},
        {"a failure, then an empty fallback", unreadable, Reply::json(200, results("")), true},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.byTrack = {c.first};
        f.freeText = {c.fallback};
        EXPECT_TRUE(f.search(QStringLiteral("A"), QStringLiteral("B")).empty()) << c.name;
        EXPECT_EQ(f.asked(), 2) << c.name;
        f.search(QStringLiteral("A"), QStringLiteral("B"));
        // The first search always costs two requests here. A stored pair leaves the count at 2,
        // otherwise both queries run again and make it 4.
        EXPECT_EQ(f.asked(), c.kept ? 2 : 4) << c.name;
    }
}

TEST(DiscogsClient, TokenDecidesWhatIsSent) {
    struct Case {
        const char* name;
        QString token;
        bool configured;
        QString authorization;
    };
    const Case cases[] = {
        {"blanks only", QStringLiteral("   "), false, {}},
        {"a control character inside", QStringLiteral("to\x01k"), false, {}},
        {"blanks and a line break around", QStringLiteral(" \ttok123 \r\n"), true, QStringLiteral("Discogs token=tok123")},
    };
    for (const Case& c : cases) {
        Fixture f(c.token);
        EXPECT_EQ(f.client->configured(), c.configured) << c.name;
        // A token that is blank or has a control character inside gives an empty list without a
        // request; the good one gets the default hit.
        EXPECT_EQ(f.search(QStringLiteral("A"), QStringLiteral("B")).empty(), !c.configured) << c.name;
        // Stops the test if the count is off, because requests.back() below needs at least one
        // request.
        ASSERT_EQ(f.asked(), c.configured ? 1 : 0) << c.name;
        if (!c.configured) continue;
        const auto& sent = f.web.requests.back();
        EXPECT_EQ(sent.header("Authorization"), c.authorization) << c.name;
        EXPECT_EQ(sent.header("User-Agent"), QString::fromLatin1(Brand::userAgent)) << c.name;
        // Pins the text itself, since comparing the header with the constant would still pass if
        // the constant changed.
        EXPECT_EQ(QString::fromLatin1(Brand::userAgent), "Groovra/1.0.0 +https://groovra.app");
    }
}

TEST(DiscogsClient, VerifyAnswers) {
    struct Case {
        const char* name;
        Reply reply;
        std::optional<QString> user;
        QString sentence;
        int status;
    };
    // Only a 200 whose username is text counts as accepted. A 200 with an unreadable body or a
    // numeric name is an error that still carries status 200, and 401 alone has its own sentence.
    const Case cases[] = {
        {"accepted", Reply::json(200, R"({"id":1,"username":"digger"})"), QStringLiteral("digger"), {}, 200},
        {"refused", Reply::json(401, R"({"message":"You must authenticate."})"), std::nullopt,
         QStringLiteral("Discogs didn't accept that token."), 401},
        {"server error", Reply::json(500, "{}"), std::nullopt, QStringLiteral("Discogs answered with error 500."), 500},
        {"rate limited", Reply::json(429, "{}"), std::nullopt, QStringLiteral("Discogs answered with error 429."), 429},
        {"unreadable", Reply::json(200, "<html>"), std::nullopt, QStringLiteral("Discogs answered with error 200."), 200},
        {"no user name", Reply::json(200, R"({"username":5})"), std::nullopt,
         QStringLiteral("Discogs answered with error 200."), 200},
    };
    for (const Case& c : cases) {
        Fixture f(QStringLiteral(" secret-tok "));
        f.web.on("GET", "/oauth/identity", std::vector<Reply>{c.reply});
        auto out = test::launch(f.client->verify());
        ASSERT_TRUE(test::runUntil([&] { return out->done; })) << c.name;
        EXPECT_EQ(out->value, c.user) << c.name;
        EXPECT_EQ(f.web.requests.back().header("Authorization"), "Discogs token=secret-tok") << c.name;
        if (c.user) continue;
        const auto error = out->errorAs<ApiError>();
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->message(), c.sentence) << c.name;
        EXPECT_EQ(error->status(), c.status) << c.name;
    }
}

TEST(DiscogsClient, VerifyTakesNoTurnAndSendsABlankToken) {
    Fixture f(QStringLiteral("  "));
    f.web.on("GET", "/oauth/identity", std::vector<Reply>{Reply::json(401, "{}")});
    // A search's 429 pause lies ahead; the check goes out at once all the same.
    f.client->token = QStringLiteral("tok");
    f.byTrack = {Reply::json(429, "{}")};
    auto pending = test::launch(f.client->search(QStringLiteral("A"), QStringLiteral("B"), 8));
    ASSERT_TRUE(f.waitAsked(1));
    f.client->token = QStringLiteral("  ");
    auto out = test::launch(f.client->verify());
    // Nothing advances the scheduler here, so a check that waited for a turn would never finish
    // and the test would fail.
    ASSERT_TRUE(test::runUntil([&] { return out->done; }));
    // Unlike a search, the check sends a token that trims to nothing and leaves the verdict to the
    // server's 401.
    EXPECT_EQ(f.web.requests.back().header("Authorization"), "Discogs token=");
    EXPECT_EQ(out->error->message(), "Discogs didn't accept that token.");
    EXPECT_FALSE(pending->done);
    // Lets the sleeping search run to its end before the Fixture it depends on is destroyed.
    f.scheduler.advance(30);
    ASSERT_TRUE(test::runUntil([&] { return pending->done; }));
}

TEST(DiscogsClient, VerifyWithoutAnAnswerShowsTheConnectionsText) {
    ServiceContext c(std::make_shared<MemorySecrets>());
    c.endpoints = ServiceEndpoints().withTestEntries(
        {{ServiceEndpoints::discogsAPI, QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort())}});
    DiscogsClient client(c);
    client.token = QStringLiteral("secret-tok");
    auto out = test::launch(client.verify());
    ASSERT_TRUE(test::runUntil([&] { return out->done; }));
    const auto error = out->errorAs<ApiError>();
    ASSERT_TRUE(error);
    // Status 0 marks an error without any HTTP answer, as opposed to the statuses in
    // VerifyAnswers. The text then comes from the connection, and it must not carry the token.
    EXPECT_EQ(error->status(), 0);
    EXPECT_EQ(error->message(), "Connection refused");
    EXPECT_FALSE(error->message().contains("secret"));
}

}  // namespace
}  // namespace groovra
