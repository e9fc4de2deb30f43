/*
 * Tests Apple Music look-ups, playlist creation and the step-by-step check, with a fake music
 * framework passing the signed requests on to a loopback web service. Some tests go through
 * AppleMusicService, whose ready() settles authorization, developer token and storefront before
 * look-ups use them. Others call the AppleMusic functions directly: hits() reads an answer,
 * createPlaylist() throws its errors, and check() reports lines and a result code. Failures are
 * set on the fake platform when the framework itself should fail, and scripted on the web service
 * when the answer should be a bad one.
 */
#include "fake_music_platform.h"
#include "scripted_streaming.h"

#include "streaming/apple_music.h"
#include "streaming/apple_music_service.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::FakeMusicPlatform;
using test::FakeWebService;
using Reply = FakeWebService::Reply;
using Auth = MusicPlatform::Authorization;

// The "de" matches the country the fake platform reports unless a test changes it.
const QString kSongs = QStringLiteral("/v1/catalog/de/songs");
const QString kPlaylists = QStringLiteral("/v1/me/library/playlists");
// One complete song, shared by the parsing, look-up and check tests; their expected id 123, artist
// and title come from here.
const QByteArray kOneSong =
    R"({"data":[{"id":"123","attributes":{"artistName":"Artist","name":"Title","url":"https://music.example/s/123"}}]})";

// Returns the first value under the key, with percent escapes decoded. A missing key gives
// "(none)", so it can't be mistaken for a key that is present but empty.
QString queryValue(const FakeWebService::Request& r, const QString& key) {
    for (const auto& [name, value] : QUrlQuery(r.path.section(u'?', 1)).queryItems(QUrl::FullyDecoded))
        if (name == key) return value;
    return QStringLiteral("(none)");
}

// hits() reads two shapes of answer: songs directly under data, as the ISRC look-up gets them, and
// songs under results.songs.data, as the search does.
TEST(AppleMusic, HitsFromAnswers) {
    using Hit = AppleMusic::Hit;
    struct Case {
        const char* name;
        const char* answer;
        std::vector<Hit> expected;
    };
    // The first form counts only if data has entries and all of them are objects: with [1] the
    // reader moves on and finds song 9 in the search form. Within a song, a missing field or one
    // of the wrong type, such as artistName 7, becomes an empty text and the song stays in the
    // list.
    const Case cases[] = {
        {"songs under data", kOneSong.constData(), {{"123", "Artist", "Title", "https://music.example/s/123"}}},
        {"an empty data array gives way to the search form",
         R"({"data":[],"results":{"songs":{"data":[{"id":"9","attributes":{"artistName":"A","name":"B"}}]}}})",
         {{"9", "A", "B", ""}}},
        {"data that is not all objects gives way too",
         R"({"data":[1],"results":{"songs":{"data":[{"id":"9"}]}}})", {{"9", "", "", ""}}},
        {"an item without attributes or id is kept, empty",
         R"({"data":[{"id":"1"},{"attributes":{"artistName":7,"name":null}}]})", {{"1", "", "", ""}, {"", "", "", ""}}},
        {"neither form", R"({"results":{"songs":{}}})", {}},
        {"not an object", R"([{"id":"1"}])", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parse result is used unchecked, so a new case needs an answer that is valid JSON,
        // whatever its shape.
        EXPECT_EQ(AppleMusic::hits(*json::parse(c.answer)), c.expected);
    }
}

TEST(AppleMusic, LookUpsAskTheStorefrontOfTheFirstReady) {
    FakeWebService web;
    web.on("GET", kSongs, {Reply::json(200, kOneSong)});
    web.on("GET", "/v1/catalog/de/search",
           {Reply::json(200, R"({"results":{"songs":{"data":[{"id":"5","attributes":{"artistName":"A","name":"B"}}]}}})")});
    FakeMusicPlatform platform(web);
    AppleMusicService service(platform);

    // This first ready reads the country "de", and the look-ups below build their paths from it.
    EXPECT_EQ(test::finish(service.ready()), Done());
    platform.country = QStringLiteral("fr");  // read once: the later ready keeps "de"
    EXPECT_EQ(test::finish(service.ready()), Done());
    EXPECT_EQ(platform.tokenFetches, QList<bool>({true, true}));  // fetched anew every time

    // The space and the ampersand test the escaping. An unescaped & would cut the value short and
    // start a second query item, which is why the number of items is checked below as well.
    EXPECT_EQ(test::finish(service.byISRC(QStringLiteral("GB-X 1&2"))),
              LookupResult(std::vector<StreamHit>{{"123", "Artist", "Title"}}));
    EXPECT_EQ(test::finish(service.search(QStringLiteral("A"), QStringLiteral("B"))),
              LookupResult(std::vector<StreamHit>{{"5", "A", "B"}}));
    ASSERT_EQ(web.requests.size(), 2u);
    EXPECT_EQ(queryValue(web.requests[0], "filter[isrc]"), "GB-X 1&2");
    EXPECT_EQ(QUrlQuery(web.requests[0].path.section(u'?', 1)).queryItems().size(), 1);
    EXPECT_EQ(web.requests[1].pathOnly(), "/v1/catalog/de/search");
    // Artist and title travel as one search term, joined by a space.
    EXPECT_EQ(queryValue(web.requests[1], "term"), "A B");
    EXPECT_EQ(queryValue(web.requests[1], "types"), "songs");
    EXPECT_EQ(queryValue(web.requests[1], "limit"), "5");
    // The fake records a request before it turns the address towards the loopback service, so the
    // real API host can be checked here.
    for (const Net::Request& r : platform.sent) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.timeout, 60);
        EXPECT_EQ(r.url.host(), "api.music.apple.com");
    }

    // A failed request says nothing of the record: the look-up fails with the sentence.
    platform.failure = ServiceError(QStringLiteral("MusicPlatform"), 5, QStringLiteral("Offline."));
    const QString unreachable = QStringLiteral("Couldn't reach Apple Music. Check the internet connection and try again.");
    // Both look-ups turn the thrown error into a failed result. An empty list would claim that the
    // catalogue lacks the record, and the framework's own "Offline." is replaced by a sentence the
    // user can act on.
    EXPECT_EQ(test::finish(service.byISRC(QStringLiteral("GB1"))).error(), unreachable);
    EXPECT_EQ(test::finish(service.search(QStringLiteral("A"), QStringLiteral("B"))).error(), unreachable);
}

// A country that can't be read does not stop ready(): it logs the reason and goes on with "us".
TEST(AppleMusic, StorefrontFallsBackToUS) {
    FakeWebService web;
    web.on("GET", "/v1/catalog/us/songs", {Reply::json(200, R"({"data":[]})")});
    FakeMusicPlatform platform(web);
    // Without a country the fake throws error 4, "No storefront.", the text expected in the log
    // line.
    platform.country.reset();
    AppleMusicService service(platform);
    QStringList logs;
    service.log = [&logs](const QString& line) { logs << line; };
    EXPECT_EQ(test::finish(service.ready()), Done());
    // Why the storefront is the US one stays in the log.
    EXPECT_EQ(logs, QStringList{"Apple Music: couldn't read the storefront country, using \"us\": MusicPlatform 4: No storefront."});
    // The fallback sticks like a country that was read: "de" is available from now on, yet both
    // look-ups below still go to the US catalogue.
    platform.country = QStringLiteral("de");
    EXPECT_EQ(test::finish(service.ready()), Done());
    (void)test::finish(service.byISRC(QStringLiteral("A")));
    (void)test::finish(service.byISRC(QStringLiteral("B")));
    EXPECT_EQ(web.count("GET", "/v1/catalog/us/songs"), 2);
}

// ready() stops at the first thing missing. Access is asked for before the token, so a denial
// means that no token is fetched at all.
TEST(AppleMusic, ReadyNamesWhatIsMissing) {
    FakeWebService web;
    FakeMusicPlatform denied(web);
    denied.answer = Auth::denied;
    // The framework's own settings page does not exist here: the platform words say so.
    EXPECT_EQ(test::finish(AppleMusicService(denied).ready()).error(), "Apple Music isn't available on Linux.");
    EXPECT_TRUE(denied.tokenFetches.isEmpty());

    FakeMusicPlatform noToken(web);
    noToken.token.reset();
    // The framework's message goes into the brackets whole, with its own full stop, hence the two
    // stops in the sentence. The temporary service lives until the end of the full expression, so
    // it outlasts the task that finish() runs.
    EXPECT_EQ(test::finish(AppleMusicService(noToken).ready()).error(),
              "Apple Music didn't accept Groovra for playlists (The developer token could not be issued.).");
}

TEST(AppleMusic, CreatesLibraryPlaylists) {
    FakeWebService web;
    // The replies are used up in this order: the first by the service call, the other two by the
    // loop at the end. An added request in between would shift them.
    web.on("POST", kPlaylists,
           {Reply::json(201, R"({"data":[{"id":"p.1","type":"library-playlists"}]})"), Reply::json(201, R"({"data":[]})"),
            Reply(500, "<html>down</html>")});
    FakeMusicPlatform platform(web);
    AppleMusicService service(platform);

    // The service returns no link; only the ids it is given go in, in order.
    auto made = test::launch(service.create(QStringLiteral("Set"), QStringLiteral("Notes"), {"s2", "s1", "s2"}));
    ASSERT_TRUE(test::runUntil([&] { return made->done; }));
    EXPECT_FALSE(made->error);
    EXPECT_EQ(made->value, Result<MadePlaylist>(MadePlaylist::whole({})));
    ASSERT_EQ(web.requests.size(), 1u);
    EXPECT_EQ(web.requests[0].header("Content-Type"), "application/json");
    // Compared as parsed JSON, so key order and spacing don't matter while the order of the songs
    // does. The repeated s2 must stay: a set may play a track twice.
    EXPECT_EQ(*json::parse(web.requests[0].body),
              *json::parse(R"({"attributes":{"name":"Set","description":"Notes"},"relationships":{"tracks":{"data":[
                  {"id":"s2","type":"songs"},{"id":"s1","type":"songs"},{"id":"s2","type":"songs"}]}}})"));
    EXPECT_EQ(platform.sent[0].timeout, 60);

    // No songs: the attributes alone. No playlist id in the answer: an error naming the status.
    for (const int status : {201, 500}) {
        // The status has to follow the order of the replies left: 201 with an empty data array,
        // then 500 with HTML. Even a success status is an error when no playlist id comes with it.
        SCOPED_TRACE(status);
        auto out = test::launch(AppleMusic::createPlaylist(platform, QStringLiteral("N"), QStringLiteral("D"), {}));
        ASSERT_TRUE(test::runUntil([&] { return out->done; }));
        // Called directly, createPlaylist() throws a ServiceError that carries the status as its
        // code; the service's create() returns a failed result instead.
        const auto error = out->errorAs<ServiceError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), QStringLiteral("Apple Music answered %1 and no playlist id.").arg(status));
        EXPECT_EQ(error->description(),
                  QStringLiteral("AppleMusic %1: Apple Music answered %1 and no playlist id.").arg(status));
        // With no songs the relationships key is left out altogether, not sent with an empty list.
        EXPECT_EQ(*json::parse(web.requests.back().body), *json::parse(R"({"attributes":{"name":"N","description":"D"}})"));
    }
}

TEST(AppleMusic, CreationFailuresAreTheirSentences) {
    FakeWebService web;
    FakeMusicPlatform platform(web);
    AppleMusicService service(platform);
    struct Case {
        const char* name;
        ServiceError thrown;
        QString sentence;
    };
    // The first case is told apart by its debug name, the last argument: its own message is
    // dropped for the privacy notice. An error without that name keeps its message as the
    // sentence.
    const Case cases[] = {
        {"the privacy notice, found by its debug name",
         ServiceError(QStringLiteral("MusicPlatform"), 2, QStringLiteral("The request could not be made."),
                      QStringLiteral("privacyAcknowledgementRequired")),
         AppleMusicService::privacyNotice},
        {"any other error: its sentence", ServiceError(QStringLiteral("MusicPlatform"), 5, QStringLiteral("Offline.")),
         QStringLiteral("Offline.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The platform throws before anything is sent, so the web service needs no script here.
        platform.failure = c.thrown;
        EXPECT_EQ(test::finish(service.create(QStringLiteral("N"), QStringLiteral("D"), {"s1"})).error(), c.sentence);
    }
}

// check() walks through authorization, token, storefront, look-up and, if asked, a test playlist.
// It stops at the first step that fails, so a case expects the lines up to that point and the code
// belonging to it.
TEST(AppleMusic, CheckBranches) {
    struct Case {
        const char* name;
        std::function<void(FakeMusicPlatform&, FakeWebService&)> script;
        bool playlist;
        QStringList lines;
        // 0 means the run got through, 3 no developer token, 4 no authorization, 5 no song found
        // or a failed look-up, and 6 a playlist that was not made.
        int code;
    };
    const QString before = QStringLiteral("authorization before: notDetermined");
    const QString authorized = QStringLiteral("authorization: authorized");
    // Five is the length of the fake's token "t0k3n"; the report gives the length and not the
    // token itself.
    const QString token = QStringLiteral("developer token: issued, 5 characters");
    const QString found = QStringLiteral("catalog by ISRC GB1: Artist / Title (id 123)");
    const auto song = [](FakeMusicPlatform&, FakeWebService& w) { w.on("GET", kSongs, {Reply::json(200, kOneSong)}); };
    const Case cases[] = {
        {"access denied", [](FakeMusicPlatform& p, FakeWebService&) { p.current = p.answer = Auth::denied; }, false,
         {"authorization before: denied", "authorization: denied. Stopping."}, 4},
        {"a status the program does not know",
         [](FakeMusicPlatform& p, FakeWebService&) { p.current = p.answer = Auth::unknown; }, false,
         {"authorization before: unknown", "authorization: unknown. Stopping."}, 4},
        {"no developer token", [](FakeMusicPlatform& p, FakeWebService&) { p.token.reset(); }, false,
         {before, authorized,
          "developer token: FAILED MusicPlatform 3: The developer token could not be issued. (developerTokenRequestFailed)"},
         3},
        {"a known ISRC", song, false, {before, authorized, token, "storefront: de", found}, 0},
        {"no country: the US storefront",
         [](FakeMusicPlatform& p, FakeWebService& w) {
             p.country.reset();
             w.on("GET", "/v1/catalog/us/songs", {Reply::json(200, kOneSong)});
         },
         false, {before, authorized, token, "storefront: us", found}, 0},
        {"no result", [](FakeMusicPlatform&, FakeWebService& w) { w.on("GET", kSongs, {Reply::json(200, "{}")}); }, false,
         {before, authorized, token, "storefront: de", "catalog by ISRC GB1: no result"}, 5},
        {"the look-up fails",
         [](FakeMusicPlatform& p, FakeWebService&) {
             // The error's own code 7 appears only in the line; the run still ends with 5, the
             // code for the look-up step.
             p.failure = ServiceError(QStringLiteral("MusicPlatform"), 7, QStringLiteral("Offline."), QStringLiteral("networkError"));
         },
         false, {before, authorized, token, "storefront: de", "catalog by ISRC: FAILED MusicPlatform 7: Offline. (networkError)"},
         5},
        {"the test playlist made",
         [song](FakeMusicPlatform& p, FakeWebService& w) {
             // The playlist step puts the song just found into the playlist, so the look-up has to
             // be scripted as well.
             song(p, w);
             w.on("POST", kPlaylists, {Reply::json(201, R"({"data":[{"id":"p.9"}]})")});
         },
         true, {before, authorized, token, "storefront: de", found, "playlist: created, library id p.9"}, 0},
        {"the test playlist refused",
         [song](FakeMusicPlatform& p, FakeWebService& w) {
             song(p, w);
             w.on("POST", kPlaylists, {Reply::json(201, "{}")});
         },
         true,
         {before, authorized, token, "storefront: de", found,
          "playlist: FAILED AppleMusic 201: Apple Music answered 201 and no playlist id."},
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New fakes for each case, because the scripts change the platform's answers and those
        // would leak into the next case.
        FakeWebService web;
        FakeMusicPlatform platform(web);
        c.script(platform, web);
        QStringList lines;
        const int code = test::finish(AppleMusic::check(platform, QStringLiteral("GB1"), c.playlist,
                                                        [&lines](const QString& line) { lines << line; }));
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(code, c.code);
        if (c.playlist && c.code == 0) {
            ASSERT_FALSE(web.requests.empty());
            // The playlist request is the last one sent, and its only track is the id 123 from the
            // look-up before it.
            EXPECT_EQ(*json::parse(web.requests.back().body),
                      *json::parse(R"({"attributes":{"name":"Groovra test",
                          "description":"Made by Groovra to check Apple Music. Safe to delete."},
                          "relationships":{"tracks":{"data":[{"id":"123","type":"songs"}]}}})"));
        }
    }

    // This machine's framework: restricted, nothing sent, no prompt.
    QStringList lines;
    EXPECT_EQ(test::finish(AppleMusic::check(MusicPlatform::system(), QStringLiteral("GB1"), true,
                                             [&lines](const QString& line) { lines << line; })),
              4);
    EXPECT_EQ(lines, QStringList({"authorization before: restricted", "authorization: restricted. Stopping."}));
    EXPECT_FALSE(MusicPlatform::system().available());
}

}  // namespace
}  // namespace groovra
