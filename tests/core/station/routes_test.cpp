/*
 * Sends requests through Station::handle and checks what comes back: who may reach which path, the
 * pages and images served, and the JSON answers of the control API. A Caller describes where a
 * request comes from and which key it carries, request() turns that into an HTTPRequest, and
 * call() runs the event loop until the reply is there. Fakes in the Harness stand in for the
 * Discogs search and the record collection and note what they were asked.
 */
#include "station_harness.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Harness;

// The pages of these tests; set before the first request reads the web folder.
const bool webFolderSet = [] {
    // The bool exists to run this lambda while the globals are initialised. Set inside one test,
    // the variable would depend on the order in which tests run.
    qputenv("GROOVRA_WEB_DIR", test::dataPath("core/station/web").toUtf8());
    return true;
}();

const QString kKey = QStringLiteral("k3yk3yk3yk3y");
const QString kLocked = QStringLiteral("Unauthorized. Open the link or scan the code shown in Groovra.");

// An unset optional means the key was not sent; an empty string means it was sent without content.
// The two are treated differently, so request() must not fold them together.
struct Caller {
    const char* name;
    bool loopback;
    std::optional<QString> queryKey;
    std::optional<QString> headerKey;
};

HTTPRequest request(const QString& method, const QString& path, const Caller& who, const QByteArray& body = {}) {
    HTTPRequest r;
    r.method = method;
    r.path = path;
    r.loopback = who.loopback;
    if (who.queryKey) r.query["k"] = *who.queryKey;
    if (who.headerKey) r.headers["x-groovra-key"] = *who.headerKey;
    r.body = body;
    return r;
}

// The reply may come later from the event loop, so the call waits up to 3000 milliseconds. Status
// 599 marks a missing answer, which then fails as a plain mismatch instead of reading an empty
// optional.
HTTPResponse call(Station& s, const HTTPRequest& r) {
    std::optional<HTTPResponse> got;
    s.handle(r, [&got](HTTPResponse response) { got = std::move(response); });
    test::runUntil([&] { return got.has_value(); }, 3000);
    return got.value_or(HTTPResponse::text("no answer", 599));
}

const Caller thisMachine{"this machine", true, {}, {}};
const Caller lan{"LAN peer", false, {}, {}};
const Caller lanQueryKey{"LAN, key in query", false, kKey, {}};
const Caller lanHeaderKey{"LAN, key in header", false, {}, kKey};
const Caller machineHeaderKey{"this machine, key in header", true, {}, kKey};
// QString() fills the optional with an empty key, unlike {}, so a k parameter is sent. It takes
// precedence over the header, and the right key there is not looked at.
const Caller emptyQueryHidesHeader{"empty k hides the header", false, QString(), kKey};
// Differs from the real key in the case of its last letter alone, so a comparison that ignores
// case would let it in.
const Caller wrongKey{"LAN, wrong key", false, QStringLiteral("k3yk3yk3yk3Y"), {}};

TEST(ControlRoutes, AccessMatrix) {
    Harness h;
    struct Case {
        QString method;
        QString path;
        const Caller* who;
        int status;
        QString text;  // checked for refusals
    };
    const QString unauthorized = "Unauthorized";
    const QString notFound = "Not found";
    // Three kinds of refusal appear: a bare Unauthorized, Not found with status 401 for the logo
    // and the QR code, and the long sentence where the key itself is required. A permitted caller
    // gets 404 when there is no image to serve. A known path with the wrong method is refused like
    // an unknown one: 401 without the key, 404 with it. POST /api/action with the key answers 400
    // because it got past the gate with an empty body.
    const Case cases[] = {
        {"GET", "/overlay", &thisMachine, 200, {}},
        {"GET", "/overlay", &lan, 401, unauthorized},
        {"GET", "/overlay", &lanQueryKey, 200, {}},
        {"GET", "/overlay", &lanHeaderKey, 200, {}},
        {"GET", "/overlay", &emptyQueryHidesHeader, 401, unauthorized},
        {"GET", "/overlay", &wrongKey, 401, unauthorized},
        {"GET", "/api/config", &thisMachine, 200, {}},
        {"GET", "/api/config", &lan, 401, unauthorized},
        {"GET", "/fonts/a.woff2", &thisMachine, 200, {}},
        {"GET", "/fonts/a.woff2", &lan, 401, unauthorized},
        {"GET", "/preview-bg", &lan, 401, unauthorized},
        {"GET", "/preview-bg", &thisMachine, 404, notFound},
        {"GET", "/logo-image", &lan, 401, notFound},
        {"GET", "/logo-image", &thisMachine, 404, notFound},
        {"GET", "/qr.png", &lan, 401, notFound},
        {"GET", "/qr.png", &lanQueryKey, 404, notFound},
        {"GET", "/", &thisMachine, 401, kLocked},
        {"GET", "/", &lanHeaderKey, 200, {}},
        {"GET", "/", &lanQueryKey, 200, {}},
        {"GET", "/", &machineHeaderKey, 200, {}},
        {"GET", "/", &emptyQueryHidesHeader, 401, kLocked},
        {"GET", "/api/state", &thisMachine, 401, kLocked},
        {"GET", "/api/state", &lanQueryKey, 200, {}},
        {"GET", "/api/chapters", &lan, 401, kLocked},
        {"POST", "/api/action", &thisMachine, 401, kLocked},
        {"POST", "/api/action", &lanHeaderKey, 400, {}},
        {"POST", "/overlay", &thisMachine, 401, kLocked},
        {"POST", "/overlay", &lanHeaderKey, 404, notFound},
        {"PUT", "/api/do/pause", &lanHeaderKey, 404, notFound},
        {"GET", "/api/sets/", &lanHeaderKey, 404, notFound},
        {"GET", "/nowhere", &lan, 401, kLocked},
    };
    for (const Case& c : cases) {
        // The cases share one Harness, so a request that changed the station would be felt by
        // those after it.
        const HTTPResponse r = call(*h, request(c.method, c.path, *c.who));
        const std::string what = (c.method + " " + c.path + ", ").toStdString() + c.who->name;
        EXPECT_EQ(r.status, c.status) << what;
        if (!c.text.isEmpty()) {
            EXPECT_EQ(QString::fromUtf8(r.body), c.text) << what;
            EXPECT_EQ(r.type, "text/plain; charset=utf-8") << what;
        }
    }
    EXPECT_TRUE(h->listening());  // the PUT ran nothing
}

TEST(ControlRoutes, AnEmptyControlKeyRefusesEveryKey) {
    Harness h;
    h.change([](AppSettings& s) { s.token.clear(); });
    // Stops the test if clearing did not stick. With a key still in place the refusals below would
    // come from a mismatch and say nothing about the empty one.
    ASSERT_TRUE(h->settings().token.isEmpty());
    const Caller emptyKey{"empty key", false, QString(), QString()};
    EXPECT_EQ(call(*h, request("GET", "/api/state", emptyKey)).status, 401);
    EXPECT_EQ(call(*h, request("GET", "/overlay", emptyKey)).status, 401);
    // This machine needs no key for the overlay, so an empty control key does not shut it out.
    EXPECT_EQ(call(*h, request("GET", "/overlay", thisMachine)).status, 200);
}

TEST(ControlRoutes, CommandsByPath) {
    Harness h;
    HTTPResponse r = call(*h, request("GET", "/api/do/pause", lanHeaderKey));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"ok\":true}");
    EXPECT_FALSE(h->listening());
    // Command names are case-sensitive: Pause is unknown although pause has just worked.
    r = call(*h, request("POST", "/api/do/Pause", lanHeaderKey));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "{\"ok\":false,\"error\":\"Unknown action\"}");
    // The station is still paused here, so a set can be started while it is not listening.
    EXPECT_EQ(call(*h, request("POST", "/api/do/set_start", lanHeaderKey)).status, 200);
    EXPECT_TRUE(h->setActive());
}

TEST(ControlRoutes, ThePagesAndTheirFiles) {
    Harness h([](AppSettings& s) { s.theme = "dark"; });
    HTTPResponse r = call(*h, request("GET", "/", machineHeaderKey));
    EXPECT_EQ(r.type, "text/html; charset=utf-8");
    EXPECT_EQ(QString::fromUtf8(r.body),
              "<html data-theme=\"dark\"><style>:root{--ink:#111}</style><header><svg id=\"logo\"></svg></header>"
              "<main data-theme=\"dark\"></main></html>\n");
    // The key may be part of the page's address as k. With this policy the browser does not pass
    // that address on when a link is followed or a resource is loaded.
    EXPECT_EQ(r.headers, (std::vector<std::pair<QString, QString>>{{"Referrer-Policy", "no-referrer"}}));

    // Only the three themes reach the page.
    h.change([](AppSettings& s) { s.theme = "\"><script>alert(1)</script>"; });
    r = call(*h, request("GET", "/", machineHeaderKey));
    EXPECT_TRUE(r.body.startsWith("<html data-theme=\"system\">"));
    EXPECT_FALSE(r.body.contains("<script>"));

    r = call(*h, request("GET", "/overlay", thisMachine));
    EXPECT_EQ(r.body, "<p>overlay</p>\n");
    EXPECT_EQ(r.type, "text/html; charset=utf-8");

    struct Font {
        QString path;
        int status;
        QString type;
    };
    // For /fonts/../secret.txt the name looked up is secret.txt, which is not among the fonts. A
    // lone .. and an empty name are not files, and a backslash does not act as a separator that
    // leads out of the folder. The null character is added with QChar(0); a lookup that cut the
    // name there would wrongly find a.woff2.
    const Font fonts[] = {
        {"/fonts/a.woff2", 200, "font/woff2"},
        {"/fonts/b.ttf", 200, "font/ttf"},
        {"/fonts/sub/dir/a.woff2", 200, "font/woff2"},  // only the last component counts
        {"/fonts/../secret.txt", 404, {}},
        {"/fonts/..", 404, {}},
        {"/fonts/", 404, {}},
        {"/fonts/..\\secret.txt", 404, {}},
        {QStringLiteral("/fonts/a.woff2") + QChar(0) + "x", 404, {}},
        {"/fonts/missing.woff2", 404, {}},
    };
    for (const Font& f : fonts) {
        r = call(*h, request("GET", f.path, thisMachine));
        EXPECT_EQ(r.status, f.status) << f.path.toStdString();
        if (f.status == 200) {
            EXPECT_EQ(r.type, f.type) << f.path.toStdString();
        }
        EXPECT_FALSE(r.body.contains("secret")) << f.path.toStdString();
    }
}

TEST(ControlRoutes, LogosAndThePreviewBackground) {
    Harness h([](AppSettings& s) {
        s.look.logoFile = "logo.jpg";
        s.b2b.logo2File = "logo-dj2.svg";
    });
    // The file closes when f goes out of scope, so the bytes are on disk before a request reads
    // them. A failed ASSERT leaves this lambda, not the test.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(h.support() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("logo.jpg", "JPEG");
    write("logo-dj2.svg", "<svg/>");
    write("preview-bg", "PNG");
    HTTPResponse r = call(*h, request("GET", "/logo-image", thisMachine));
    EXPECT_EQ(r.type, "image/jpeg");
    EXPECT_EQ(r.body, "JPEG");
    HTTPRequest dj3 = request("GET", "/logo-image", thisMachine);
    // There is no third logo, so dj 3 gets the first one; dj 2 has its own file.
    dj3.query["dj"] = "3";
    EXPECT_EQ(call(*h, dj3).body, "JPEG");
    HTTPRequest dj2 = request("GET", "/logo-image", lanQueryKey);
    dj2.query["dj"] = "2";
    r = call(*h, dj2);
    EXPECT_EQ(r.type, "image/svg+xml");
    EXPECT_EQ(r.body, "<svg/>");
    r = call(*h, request("GET", "/preview-bg", thisMachine));
    EXPECT_EQ(r.body, "PNG");
    EXPECT_EQ(r.type, "image/*");
}

TEST(ControlRoutes, LivePageQRCode) {
    Harness h([](AppSettings& s) {
        s.live.enabled = true;
        s.live.handle = "nightowl";
        // The spaces and the closing slash are deliberate: an address typed like this still has to
        // yield a code.
        s.live.relayURL = " https://relay.example/ ";
    });
    const HTTPResponse r = call(*h, request("GET", "/qr.png", thisMachine));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.type, "image/png");
    EXPECT_TRUE(r.body.startsWith("\x89PNG"));
}

// A body that is not JSON becomes null, which equals none of the expected objects.
json::Json bodyOf(const HTTPResponse& r) { return json::parse(r.body).value_or(json::Json()); }

TEST(ControlRoutes, SearchAndManualEntry) {
    Harness h;
    Release found;
    found.id = 7;
    found.title = "Found";
    h.discogs->results = {found};

    // A title of blanks counts as missing, and the search service is not called for it.
    HTTPResponse r = call(*h, request("POST", "/api/search", lanHeaderKey, R"({"artist":"A","title":"  \t "})"));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(bodyOf(r), (json::Json{{"ok", false}, {"error", "Need artist and title"}}));
    EXPECT_EQ(h.discogs->calls, 0);

    // The artist is trimmed before the search. The results are passed on even though configured is
    // false.
    r = call(*h, request("POST", "/api/search", lanHeaderKey, R"({"artist":" A ","title":"T"})"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(h.discogs->lastQuery, "A|T");
    EXPECT_EQ(h.discogs->lastLimit, 8);
    EXPECT_EQ(bodyOf(r), (json::Json{{"ok", true}, {"configured", false}, {"results", {found.json()}}}));

    r = call(*h, request("POST", "/api/manual", lanHeaderKey, R"({"artist":"Typed","title":7})"));
    EXPECT_EQ(r.status, 400);
    // The release id and both names in lower case make up the key. The refused request above left
    // no row, so the count is one, and a fix number given as text does not keep the track from
    // being added.
    r = call(*h, request("POST", "/api/manual", lanHeaderKey,
                         R"({"artist":" Typed ","title":"In","release":{"id":7,"title":"Found"},"fix":"2"})"));
    EXPECT_EQ(r.status, 200);
    ASSERT_EQ(h->tracks().size(), 1);
    EXPECT_EQ(h->tracks()[0].artist, "Typed");
    EXPECT_EQ(h->tracks()[0].key, "discogs:7|typed|in");
}

// A typed artist or title longer than its field is refused with a sentence, and nothing of
// it is stored, shown or logged.
TEST(ControlRoutes, TypedTracksAreHeldToTheirFieldsLength) {
    Harness h;
    const json::Json tooLong = {{"ok", false}, {"error", "Artist and title can have at most 300 characters each."}};
    const auto body = [](json::Json j) { return QByteArray::fromStdString(j.dump()); };
    // 300 characters are the most that fit and 301 the first to be refused. Each text repeats a
    // letter of its own, so a search of the log for bbb or ccc can tell the refused texts from the
    // accepted one.
    const std::string fits(300, 'a'), over(301, 'b'), huge(900'000, 'c');

    HTTPResponse r = call(*h, request("POST", "/api/manual", lanHeaderKey, body({{"artist", fits}, {"title", fits}})));
    EXPECT_EQ(r.status, 200);
    ASSERT_EQ(h->tracks().size(), 1);
    const Track row = h->tracks()[0];

    struct Case {
        const char* path;
        json::Json request;
    };
    // The rest of each request is valid: row 0 exists and 0:00 is a time within the set. That
    // leaves the length as the reason for the refusal.
    const Case cases[] = {
        {"/api/manual", {{"artist", huge}, {"title", "T"}}},
        {"/api/manual", {{"artist", "A"}, {"title", over}}},
        {"/api/action", {{"action", "edit"}, {"i", 0}, {"artist", "A"}, {"title", over}}},
        {"/api/action", {{"action", "review_edit"}, {"i", 0}, {"artist", huge}, {"title", "T"}}},
        {"/api/action", {{"action", "review_add"}, {"artist", over}, {"title", "T"}, {"time", "0:00"}}},
    };
    for (const Case& c : cases) {
        r = call(*h, request("POST", c.path, lanHeaderKey, body(c.request)));
        // The request is cut to 80 characters, as a failing case would otherwise print 900,000.
        EXPECT_EQ(r.status, 400) << c.request.dump(-1).substr(0, 80);
        EXPECT_EQ(bodyOf(r), tooLong) << c.request.dump(-1).substr(0, 80);
    }
    ASSERT_EQ(h->tracks().size(), 1);
    EXPECT_EQ(h->tracks()[0], row);
    EXPECT_FALSE(h.logText().contains("bbb") || h.logText().contains("ccc"));
}

TEST(ControlRoutes, CollectionRoutes) {
    Harness h([](AppSettings& s) { s.collection.enabled = true; });
    Release owned;
    owned.id = 11;
    h.collection->owned = {owned};
    h.collection->wanted = {11};
    HTTPResponse r = call(*h, request("POST", "/api/collection/search", lanHeaderKey, R"({"q":"abc"})"));
    // The release is both owned and wanted, so its entry carries the extra wanted mark.
    json::Json expected = owned.json();
    expected["wanted"] = true;
    EXPECT_EQ(bodyOf(r), (json::Json{{"ok", true}, {"results", {expected}}}));

    // The id is text here and is not converted: the fake's askedRelease is 0, and becomes 5 when
    // the id is sent as a number.
    r = call(*h, request("POST", "/api/collection/tracks", lanHeaderKey, R"({"id":"5"})"));
    EXPECT_EQ(h.collection->askedRelease, 0);
    EXPECT_EQ(bodyOf(r), (json::Json{{"ok", true}, {"tracks", {{{"position", "A1"}, {"title", "Side"}, {"artist", "Someone"}}}}}));
    call(*h, request("POST", "/api/collection/tracks", lanHeaderKey, R"({"id":5})"));
    EXPECT_EQ(h.collection->askedRelease, 5);
}

TEST(ControlRoutes, SignInCallbacks) {
    Harness h;
    // A callback from another machine is answered as if the path did not exist, even with a code.
    HTTPRequest lanCallback = request("GET", "/auth/spotify", lan);
    lanCallback.query["code"] = "abc";
    HTTPResponse r = call(*h, lanCallback);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "Not found");

    // Without a code the sign-in counts as cancelled, which is still a normal page with status
    // 200.
    r = call(*h, request("GET", "/auth/kick", thisMachine));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.type, "text/html; charset=utf-8");
    EXPECT_EQ(QString::fromUtf8(r.body),
              "<!doctype html><meta charset=utf-8><title>Groovra</title><body style=\"font:16px -apple-system,"
              "sans-serif;margin:15vh auto;max-width:28em;text-align:center\"><p>Sign-in was cancelled.</p>"
              "<p>You can close this tab.</p>");

    // A code arrives here although no sign-in was started in this test, so it cannot be completed.
    HTTPRequest tidal = request("GET", "/auth/tidal", thisMachine);
    tidal.query["code"] = "abc";
    r = call(*h, tidal);
    EXPECT_TRUE(r.body.contains("<p>TIDAL sign-in didn't finish. Try again from Groovra.</p>"));
}

TEST(ControlRoutes, ActionsRefuseWhatTheyCannotDo) {
    Harness h;
    struct Case {
        QByteArray body;
        const Caller* who;
        int status;
        json::Json answer;
    };
    // The order matters: set_toggle comes last because it opens a set, and the merge before it
    // runs without one and removes nothing. kick_connect is refused for a caller on the network
    // despite the right key. tidal_connect comes from this machine, passes that check and fails on
    // the port instead.
    const Case cases[] = {
        {R"({})", &lanHeaderKey, 400, {{"ok", false}, {"error", "Unknown action"}}},
        {R"({"action":"nonsense"})", &lanHeaderKey, 400, {{"ok", false}, {"error", "Unknown action"}}},
        {R"({"action":"kick_connect"})", &lanHeaderKey, 400,
         {{"ok", false}, {"error", "Start the sign-in on the computer that runs Groovra."}}},
        {R"({"action":"tidal_connect"})", &machineHeaderKey, 400,
         {{"ok", false}, {"error", "Sign-in needs Groovra on port 8788. It is on 0."}}},
        {R"({"action":"review_add","artist":"A","title":"B","time":"soon"})", &lanHeaderKey, 400,
         {{"ok", false}, {"error", "Time must look like 12:04 or 1:02:33"}}},
        {R"({"action":"review_merge"})", &lanHeaderKey, 200, {{"ok", true}, {"removed", 0}}},
        {R"({"action":"set_toggle"})", &lanHeaderKey, 200, {{"ok", true}}},
    };
    for (const Case& c : cases) {
        const HTTPResponse r = call(*h, request("POST", "/api/action", *c.who, c.body));
        EXPECT_EQ(r.status, c.status) << c.body.toStdString();
        EXPECT_EQ(bodyOf(r), c.answer) << c.body.toStdString();
    }
    EXPECT_TRUE(h->setActive());
}

TEST(ControlRoutes, ReviewTimes) {
    struct Case {
        QString text;
        std::optional<double> seconds;
    };
    // Empty parts are dropped, not read as zero: 1::30 is 1:30 and gives 90, where a zero in the
    // middle would give 3630. A lone colon leaves no part at all. Fractions are allowed, so 1.5:30
    // is 90 + 30 = 120.
    const Case cases[] = {{"90", 90},         {"12:04", 724},  {"1:02:33", 3753}, {" 4 : 05 ", 245},
                          {"1.5:30", 120},    {"1::30", 90},   {"1:2:3:4", {}},   {"a:10", {}},
                          {"", {}},           {":", {}}};
    for (const Case& c : cases) EXPECT_EQ(SetReview::seconds(c.text), c.seconds) << c.text.toStdString();
}

}  // namespace
}  // namespace groovra
