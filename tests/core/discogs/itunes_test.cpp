/*
 * Runs the iTunes lookup against a loopback server and checks what it makes of good, odd and
 * absent answers. Lookup builds a fresh context for each run, waits for the result and requires
 * that no error comes out, because each failure here has to appear as a pair of empty texts. The
 * timeout test uses real time, so it takes about five seconds.
 */
#include "discogs/itunes.h"

#include "fake_web_service.h"
#include "launch.h"
#include "model/brand.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::FakeWebService;
using Reply = FakeWebService::Reply;

struct Lookup {
    FakeWebService web;

    ArtAndAlbum run(const QString& artist, const QString& title, int timeoutMs = 5000) {
        ServiceContext c(std::make_shared<MemorySecrets>());
        c.endpoints = web.endpoints({ServiceEndpoints::itunes});
        auto out = test::launch(ITunes::lookupWith(c, artist, title));
        EXPECT_TRUE(test::runUntil([&] { return out->done; }, timeoutMs));
        EXPECT_FALSE(out->error);
        // Empty texts are a valid result, so a lookup that never finished has to yield something
        // else, or it would pass as a correct failure.
        return out->value.value_or(ArtAndAlbum{"not", "done"});
    }
};

TEST(ITunesLookup, Answers) {
    struct Case {
        const char* name;
        Reply reply;
        ArtAndAlbum expected;
    };
    // The picture decides: without a textual artworkUrl100 the album is dropped too, while a
    // missing or numeric album only leaves its own text empty. The HTTP status is not looked at,
    // so a 503 with usable results counts. Each "100x100bb" becomes "600x600bb", wherever it
    // stands in the address.
    const Case cases[] = {
        {"the first song's picture, enlarged, and album",
         Reply::json(200, R"({"resultCount":2,"results":[
             {"artworkUrl100":"https://is1.example/a/100x100bb.jpg","collectionName":"LP"},
             {"artworkUrl100":"https://is1.example/b/100x100bb.jpg","collectionName":"Other"}]})"),
         {"https://is1.example/a/600x600bb.jpg", "LP"}},
        {"every occurrence replaced",
         Reply::json(200, R"({"results":[{"artworkUrl100":"https://x.example/100x100bb/100x100bb.png"}]})"),
         {"https://x.example/600x600bb/600x600bb.png", ""}},
        {"an address without the pattern stays",
         Reply::json(200, R"({"results":[{"artworkUrl100":"https://x.example/art.jpg","collectionName":7}]})"),
         {"https://x.example/art.jpg", ""}},
        {"no picture: no album either",
         Reply::json(200, R"({"results":[{"collectionName":"LP"}]})"), {}},
        {"a picture that is not text", Reply::json(200, R"({"results":[{"artworkUrl100":1,"collectionName":"LP"}]})"), {}},
        {"an empty list", Reply::json(200, R"({"resultCount":0,"results":[]})"), {}},
        {"results that are not objects", Reply::json(200, R"({"results":["x"]})"), {}},
        {"results not a list", Reply::json(200, R"({"results":{"artworkUrl100":"x"}})"), {}},
        {"not JSON", Reply(200, "<html>busy</html>"), {}},
        {"an error status with results is used",
         Reply::json(503, R"({"results":[{"artworkUrl100":"https://x.example/100x100bb.jpg","collectionName":"LP"}]})"),
         {"https://x.example/600x600bb.jpg", "LP"}},
    };
    for (const Case& c : cases) {
        Lookup l;
        l.web.on("GET", "/search", std::vector<Reply>{c.reply});
        EXPECT_EQ(l.run(QStringLiteral("A"), QStringLiteral("B")), c.expected) << c.name;
    }
}

TEST(ITunesLookup, RequestCarriesTheTermAndOnlyTheUserAgent) {
    Lookup l;
    l.web.on("GET", "/search", std::vector<Reply>{Reply::json(200, R"({"results":[]})")});
    l.run(QString(), QStringLiteral("Ü & +"));
    ASSERT_EQ(l.web.requests.size(), 1u);
    const auto& sent = l.web.requests[0];
    // An empty artist still leaves the joining space at the front.
    EXPECT_EQ(sent.path, "/search?term=%20%C3%9C%20%26%20%2B&entity=song&limit=1");
    EXPECT_EQ(sent.header("User-Agent"), QString::fromLatin1(Brand::userAgent));
    // The lookup needs no account, so neither credentials nor cookies may go along.
    EXPECT_FALSE(sent.header("Authorization"));
    EXPECT_FALSE(sent.header("Cookie"));
}

TEST(ITunesLookup, NoAnswerGivesEmptyTexts) {
    {
        Lookup l;
        Reply silent(200);
        // The server takes the request but sends no reply, which leaves the lookup's own timeout
        // as the only way out.
        silent.silent = true;
        l.web.on("GET", "/search", std::vector<Reply>{silent});
        QElapsedTimer t;
        t.start();
        // The wait of 6000 ms must outlast the lookup's limit of about 5 s; with the default of
        // 5000 ms the two would race.
        EXPECT_EQ(l.run(QStringLiteral("A"), QStringLiteral("B"), 6000), ArtAndAlbum{});
        // The lower bound shows that the lookup did not give up early, the upper one that it ended
        // by its own limit and not by the test's.
        EXPECT_GE(t.elapsed(), 4900);
        EXPECT_LT(t.elapsed(), 5500);
    }
    {
        ServiceContext c(std::make_shared<MemorySecrets>());
        c.endpoints = ServiceEndpoints().withTestEntries(
            {{ServiceEndpoints::itunes, QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort())}});
        auto out = test::launch(ITunes::lookupWith(c, QStringLiteral("A"), QStringLiteral("B")));
        ASSERT_TRUE(test::runUntil([&] { return out->done; }));
        EXPECT_EQ(out->value, ArtAndAlbum{});
    }
}

}  // namespace
}  // namespace groovra
