// Spotify and YouTube inside a started Station, with the real network client and web server,
// against the fake of the end-to-end scripts (tests/e2e/lib/oauth_fake.py) on loopback. The
// browser is curl: it opens the sign-in address and follows the fake's redirect back.
#include "launch.h"
#include "net/pkce.h"
#include "station_harness.h"
#include "streaming/spotify_service.h"
#include "streaming/youtube_service.h"

#include <QProcess>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace groovra {
namespace {

// Runs the fake server as a child process and talks to it in lines of JSON over its standard
// streams. It greets once, with its base address and a Google secret, and then answers each dump
// request with one line. A request must therefore be paired with one read, or later answers come
// out of step.
class OAuthFake {
public:
    OAuthFake() {
        // A failed start isn't reported here: next() gives up after its limit and returns null,
        // which makes running() false. The tests check that right after building Served.
        process.start(QStringLiteral("/usr/bin/python3"), {test::dataPath(QStringLiteral("e2e/lib/oauth_fake.py"))});
        hello = next();
    }
    ~OAuthFake() {
        // Closing the input gives the script an end of input to leave on. One still running after
        // 5 seconds is killed and waited for, so the child doesn't outlive this object.
        process.closeWriteChannel();
        if (!process.waitForFinished(5000)) process.kill(), process.waitForFinished();
    }
    bool running() const { return hello.is_object() && hello.contains("base"); }
    ServiceEndpoints endpoints() const {
        // The five services share one base, so recorded requests are told apart by method and
        // path, not by host.
        const QString base = json::text(hello, "base");
        return ServiceEndpoints().withTestEntries({{ServiceEndpoints::spotifyAccounts, base},
                                                   {ServiceEndpoints::spotifyAPI, base},
                                                   {ServiceEndpoints::googleAccounts, base},
                                                   {ServiceEndpoints::googleOAuth, base},
                                                   {ServiceEndpoints::youtubeAPI, base}});
    }
    json::Json dump() {
        process.write("{\"dump\": true}\n");
        return next();
    }
    // The recorded requests to a path (the query aside).
    static std::vector<json::Json> to(const json::Json& dump, const std::string& method, const std::string& path) {
        std::vector<json::Json> out;
        for (const auto& r : dump["requests"]) {
            const std::string target = r["path"].get<std::string>();
            // A target of /token?a=1 is cut to /token. With no question mark find gives npos, and
            // substr keeps the whole target.
            if (r["method"] == method && target.substr(0, target.find('?')) == path) out.push_back(r);
        }
        return out;
    }

    json::Json hello;

private:
    json::Json next() {
        // Waiting for a full line keeps half a message from being parsed. A timeout with no
        // output, or a line that isn't JSON, ends as null.
        test::runUntil([&] { return process.canReadLine(); }, 10000);
        return json::parse(process.readLine()).value_or(nullptr);
    }
    QProcess process;
};

// curl's view of an address: the body, or with `redirect` the address it is sent on to.
QString curl(const QString& address, bool redirect = false) {
    QProcess p;
    QStringList args{"-sS", "--max-time", "20"};
    // curl is not told to follow redirects, so here it stops at the first answer, drops the body
    // and prints where it would go next.
    if (redirect) args << "-o" << "/dev/null" << "-w" << "%{redirect_url}";
    p.start(QStringLiteral("curl"), args << address);
    // A missing curl gives an empty string, which the callers' text checks then reject.
    if (!p.waitForStarted(5000)) return {};
    // The event loop turns meanwhile: the Station answers on this thread.
    test::runUntil([&] { return p.state() == QProcess::NotRunning; }, 30000);
    // The wait of 30 seconds is longer than curl's own limit of 20, so curl normally ends by
    // itself and this is the last resort.
    if (p.state() != QProcess::NotRunning) p.kill(), p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A started Station whose Spotify or YouTube slot holds the real service, pointed at the fake.
template <class Service>
struct Served {
    explicit Served(const std::function<void(AppSettings&)>& prepare)
        : h(
              [&](AppSettings& s) {
                  // The port goes into the settings before the station is built. prepare comes
                  // last, so a test's own settings win over these.
                  test::freePort(s);
                  s.exportsOn = true;
                  prepare(s);
              },
              [this](StationServices& s) {
                  // The service gets a secret store of its own. Its transport is made from the
                  // endpoints, so those have to be filled in first.
                  ServiceContext context(std::make_shared<MemorySecrets>());
                  context.endpoints = fake.endpoints();
                  context.transport = Net::transport(context.endpoints);
                  auto made = std::make_unique<Service>(context);
                  // Taken before the move empties made; from then on the station's services own
                  // the object.
                  service = made.get();
                  if constexpr (std::is_same_v<Service, SpotifyService>)
                      s.spotify = std::move(made);
                  else
                      s.youtube = std::move(made);
              }) {
        h->start();
        h->startSet(std::nullopt, QStringLiteral("manual"));
        // One track the fake can find and one it can't, which gives the reports below one match
        // and one miss.
        Track one(QStringLiteral("Daft Punk"), QStringLiteral("One More Time"));
        one.offset = 10;
        one.isrc = QStringLiteral("GBDUW0000053");
        Track two(QStringLiteral("Nobody"), QStringLiteral("Nothing Here"));
        two.offset = 200;
        h->setlog().insertAll({{one, one.offset}, {two, two.offset}});
    }

    // Signs in as the browser would; the page the Station shows at the end.
    QString signIn(const QString& name) {
        // Signing in takes two fetches: the first goes to the fake and yields the callback
        // address, the second delivers that to the station, whose page is returned. The address
        // and the query are kept in members so that tests can compare the challenge and replay the
        // callback.
        redirect = h->services().signIns.redirectAddress(name, h->port());
        const auto address = service->connect(redirect);
        EXPECT_TRUE(address) << service->statusText().toStdString();
        authorize = QUrlQuery(QUrl(address.valueOr(QString())));
        // If connect() failed the address is empty and the run still goes on, since EXPECT_TRUE
        // doesn't stop it; the callback check then fails too.
        callback = curl(address.valueOr(QString()), true);
        EXPECT_TRUE(callback.startsWith(redirect + "?code=")) << callback.toStdString();
        return curl(callback);
    }

    // Member order matters: the lambdas given to h run while it is being built and use both fake
    // and service. Declared before h, the fake is already started and the pointer set there isn't
    // reset to null afterwards. On destruction h goes first, while the server is still there.
    OAuthFake fake;
    Service* service = nullptr;
    test::Harness h;
    QString redirect;
    QUrlQuery authorize;
    QString callback;
};

// Skips rows whose pick is absent, not a string or empty, so create() gets only real ids. One
// match and one miss give a list of one.
QStringList idsOf(const json::Json& report) {
    QStringList ids;
    for (const auto& row : report["rows"])
        if (row.contains("pick") && row["pick"].is_string() && !row["pick"].get<std::string>().empty())
            ids << json::text(row, "pick");
    return ids;
}

TEST(SpotifyLoopback, SignsInThroughTheBrowserThenReportsAndMakesAPlaylist) {
    // The ID goes in with blanks around it and must reach the token request without them.
    Served<SpotifyService> s([](AppSettings& a) { a.playlistApps.spotifyClientID = QStringLiteral(" fake-spotify-app "); });
    ASSERT_TRUE(s.fake.running()) << "the fake did not start";
    EXPECT_TRUE(s.signIn("spotify").contains("Groovra is connected to Spotify."));
    EXPECT_EQ(s.redirect, QStringLiteral("http://127.0.0.1:%1/auth/spotify").arg(s.h->port()));
    EXPECT_EQ(s.service->statusText(), "Connected as Fake User.");

    json::Json dump = s.fake.dump();
    auto tokens = OAuthFake::to(dump, "POST", "/api/token");
    ASSERT_EQ(tokens.size(), 1u);
    const json::Json& form = tokens[0]["form"];
    // Ties the two halves of PKCE together: hashing the verifier sent with the code must give the
    // challenge sent at the start, so both have to come from the same sign-in.
    EXPECT_EQ(PKCE::challenge(json::text(form, "code_verifier")), s.authorize.queryItemValue("code_challenge"));
    EXPECT_EQ(json::text(form, "client_id"), "fake-spotify-app");
    EXPECT_EQ(json::text(form, "redirect_uri"), s.redirect);

    // The same callback again: refused, and no second exchange.
    EXPECT_TRUE(curl(s.callback).contains("Spotify sign-in didn't finish. Try again from Groovra."));
    EXPECT_EQ(OAuthFake::to(s.fake.dump(), "POST", "/api/token").size(), 1u);
    EXPECT_EQ(s.service->statusText(), "Connected as Fake User.");

    const json::Json report = test::finish(s.h->services().playlists->report(QStringLiteral("spotify")));
    ASSERT_EQ(report["ok"], true) << report.dump();
    EXPECT_EQ(report["service"], "Spotify");
    EXPECT_EQ(report["matched"], 1);
    EXPECT_EQ(report["missing"], 1);
    const QStringList ids = idsOf(report);
    EXPECT_EQ(ids, QStringList{"trk-1"});

    // The ids come straight from the report, so this also checks that the two steps fit together.
    const ExportResult made = test::finish(s.h->services().playlists->create(QStringLiteral("spotify"), ids));
    EXPECT_TRUE(made.ok) << made.done.toStdString();
    dump = s.fake.dump();
    ASSERT_EQ(dump["playlists"].size(), 1u);
    // This refers into dump, so dump must not be replaced while playlist is in use.
    const json::Json& playlist = dump["playlists"][0];
    EXPECT_EQ(made.link, "https://open.spotify.test/playlist/" + json::text(playlist, "id"));
    EXPECT_EQ(playlist["items"], json::Json::array({"spotify:track:trk-1"}));
    EXPECT_EQ(playlist["body"]["public"], false);
    // The check after this one shows that the sign-in was logged, so this one can't pass merely
    // because the log is empty.
    EXPECT_FALSE(s.h.logText().contains("access-")) << s.h.logText().toStdString();
    EXPECT_TRUE(s.h.logText().contains("Spotify: signed in"));
}

TEST(YouTubeLoopback, SignsInWithBothClientFieldsThenReportsAndMakesAPlaylist) {
    Served<YouTubeService> s([](AppSettings& a) { a.playlistApps.googleClientID = QStringLiteral("fake-google-app"); });
    ASSERT_TRUE(s.fake.running()) << "the fake did not start";
    // The client ID alone is not enough for this service; it counts as configured once the secret
    // is in as well.
    EXPECT_FALSE(s.service->configured());
    // The secret comes from the fake's greeting so that both sides agree. Its padding must be gone
    // by the time of the token request.
    s.h->accounts().setClientSecret("youtube", " " + json::text(s.fake.hello, "google_secret") + "\t");
    EXPECT_TRUE(s.service->configured());
    EXPECT_TRUE(s.signIn("youtube").contains("Groovra is connected to YouTube."));
    EXPECT_EQ(s.service->statusText(), "Connected as Fake Channel.");

    const auto tokens = OAuthFake::to(s.fake.dump(), "POST", "/token");
    ASSERT_EQ(tokens.size(), 1u);
    const json::Json& form = tokens[0]["form"];
    EXPECT_EQ(PKCE::challenge(json::text(form, "code_verifier")), s.authorize.queryItemValue("code_challenge"));
    EXPECT_EQ(json::text(form, "client_id"), "fake-google-app");
    EXPECT_EQ(json::text(form, "client_secret"), json::text(s.fake.hello, "google_secret"));

    EXPECT_TRUE(curl(s.callback).contains("YouTube sign-in didn't finish. Try again from Groovra."));
    EXPECT_EQ(OAuthFake::to(s.fake.dump(), "POST", "/token").size(), 1u);

    // Playlists go by the name ytplaylist here, while the sign-in and the account use youtube.
    const json::Json report = test::finish(s.h->services().playlists->report(QStringLiteral("ytplaylist")));
    ASSERT_EQ(report["ok"], true) << report.dump();
    EXPECT_EQ(report["service"], "YouTube");
    EXPECT_EQ(report["matched"], 1);
    const QStringList ids = idsOf(report);
    EXPECT_EQ(ids, QStringList{"yt-trk-1"});

    const ExportResult made = test::finish(s.h->services().playlists->create(QStringLiteral("ytplaylist"), ids));
    EXPECT_TRUE(made.ok) << made.done.toStdString();
    const json::Json dump = s.fake.dump();
    ASSERT_EQ(dump["playlists"].size(), 1u);
    const json::Json& playlist = dump["playlists"][0];
    EXPECT_EQ(made.link, "https://www.youtube.com/playlist?list=" + json::text(playlist, "id"));
    // The bare id is stored here, where the Spotify playlist above holds a spotify:track: URI
    // built from it.
    EXPECT_EQ(playlist["items"], json::Json::array({"yt-trk-1"}));
    EXPECT_EQ(playlist["body"]["status"]["privacyStatus"], "unlisted");
    EXPECT_FALSE(s.h.logText().contains(json::text(s.fake.hello, "google_secret")));
}

}  // namespace
}  // namespace groovra
