// The TIDAL account in a started Station, over the real transport and web server, against the
// TIDAL fake on loopback.
#include "streaming/tidal_account.h"

#include "launch.h"
#include "line_peer.h"
#include "station_harness.h"

#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>

using namespace groovra;

namespace {

// tidal_fake.py run as a script: one JSON line per command.
class Fake : public test::LinePeer {
public:
    // The script speaks first: the test reads an opening line with next() before it sends any
    // command.
    Fake() : LinePeer(QStringLiteral("e2e/lib/tidal_fake.py")) {}
    json::Json ask(const json::Json& command) { return LinePeer::ask(json::dumpCompact(command)); }
    // The recorded requests to one path.
    std::vector<json::Json> requests(const std::string& method, const std::string& path) {
        // Each call asks for a new dump, so the result is a snapshot. Requests made later don't
        // show up in it, and two snapshots can be compared by size, as the rate-limit check
        // further down does.
        std::vector<json::Json> out;
        // The dump stays in a variable because the loop walks a reference into it.
        const json::Json dump = ask({{"dump", true}});
        for (const json::Json& e : dump["log"])
            if (e["method"] == method && e["path"] == path) out.push_back(e);
        return out;
    }
};

// curl, while the event loop turns so the Station can answer.
QByteArray fetchFollowing(const QString& url) {
    QProcess p;
    p.start(QStringLiteral("curl"), {"-sS", "-L", "--max-time", "20", url});
    // Curl runs beside the test while the Station answers in this process, so a blocking wait here
    // would leave the sign-in callback unanswered until curl gave up. The 25 s limit lies above
    // curl's own 20 s, which lets curl report the timeout itself.
    test::runUntil([&] { return p.state() == QProcess::NotRunning; }, 25000);
    if (p.state() != QProcess::NotRunning) p.kill(), p.waitForFinished();
    // Errors are appended to the page, so a failed fetch shows its reason in the assertion
    // message.
    return p.readAllStandardOutput() + p.readAllStandardError();
}

Track loopbackTrack(const QString& artist, const QString& title, double offset, const QString& isrc = {}) {
    Track t(artist, title);
    t.offset = offset;
    t.isrc = isrc;
    return t;
}

}  // namespace

TEST(TidalLoopback, SignsInMatchesASetAndMakesThePlaylist) {
    Fake fake;
    const json::Json hello = fake.next();
    ASSERT_TRUE(hello.is_object());
    const QString base = json::text(hello, "base");
    // All four addresses lead to the one fake, at the base it announced in its opening line.
    const ServiceEndpoints endpoints = ServiceEndpoints().withTestEntries({{ServiceEndpoints::tidalLogin, base},
                                                                          {ServiceEndpoints::tidalAuth, base},
                                                                          {ServiceEndpoints::tidalAPI, base},
                                                                          {ServiceEndpoints::tidalSite, base}});
    ASSERT_TRUE(endpoints.notes().isEmpty()) << endpoints.notes().join(u'\n').toStdString();

    TidalAccount* tidal = nullptr;
    QStringList logs;
    // The setup callback fills in the services. Its context and account write to logs by
    // reference, so logs is declared first and outlives them. Ownership of the account passes to
    // the services, so the plain pointer tidal is good only while h lives.
    test::Harness h(test::freePort, [&](StationServices& s) {
        ServiceContext context(std::make_shared<MemorySecrets>());
        context.transport = Net::transport(endpoints);
        context.endpoints = endpoints;
        // Real time: the retry after a 429 is measured by the fake.
        context.scheduler = &QtScheduler::shared();
        context.log = [&logs](const QString& line) { logs << line; };
        auto account = std::make_unique<TidalAccount>(context);
        account->clientID = json::text(hello, "client_id");
        account->log = [&logs](const QString& line) { logs << line; };
        tidal = account.get();
        s.tidal = std::move(account);
    });
    // The server starts before connect(), because the redirect address needs the real port.
    h->startServer();
    ASSERT_GT(h->port(), 0);

    // Sign-in: the browser goes to the fake's page, which sends it back to the Station.
    const auto address = tidal->connect(h->services().signIns.redirectAddress(QStringLiteral("tidal"), h->port()));
    ASSERT_TRUE(address);
    const QByteArray page = fetchFollowing(*address);
    EXPECT_TRUE(page.contains("Groovra is connected to TIDAL.")) << page.toStdString();
    EXPECT_EQ(tidal->statusText(), "Connected as dj.");
    // Both log callbacks feed this list, so a sign-in reported twice would fail here.
    EXPECT_EQ(logs, QStringList{"TIDAL: signed in"});

    // The report over a 12-track set: three by ISRC, four found by search, two near misses
    // and three with nothing.
    h->startSet(std::nullopt, QStringLiteral("manual"));
    // Rows 0 to 2 carry an ISRC the fake knows. Rows 3 and 10 carry one it doesn't, so they fall
    // back to search: row 3 is found that way, row 10 is not. The other seven have no ISRC and go
    // straight to search.
    const QList<Track> set{
        loopbackTrack("Kraftwerk", "Autobahn", 10, "DEA000000001"),
        loopbackTrack("Larry Heard", "Bring Down The Walls", 20, "USA000000005"),
        loopbackTrack("Kraftwerk", "Trans-Europe Express", 30, "DEA000000003"),
        loopbackTrack("Moodymann", "Shades Of Jae", 40, "XXX000000000"),
        loopbackTrack("Kraftwerk", "Computer Love", 50),
        loopbackTrack("Inner City", "Good Life", 60),
        loopbackTrack("Larry Heard", "Can You Feel It", 70),
        loopbackTrack("Inner City", "Whatcha Gonna Do With My Lovin", 80),
        loopbackTrack("Kraftwerk", "The Model", 90),
        loopbackTrack("Nobody", "Nothing Here", 100),
        loopbackTrack("Unknown", "Zz", 110, "XXX000000001"),
        loopbackTrack("A", "B", 120),
    };
    QList<std::pair<Track, double>> records;
    for (const Track& t : set) records.append({t, t.offset});
    h->setlog().insertAll(records);

    const json::Json report = test::finish(h->services().playlists->report(QStringLiteral("tidal")));
    ASSERT_EQ(report.value("ok", false), true) << report.dump();
    EXPECT_EQ(report["service"], "TIDAL");
    EXPECT_EQ(report["matched"], 7);
    EXPECT_EQ(report["possible"], 2);
    EXPECT_EQ(report["missing"], 3);
    const json::Json& rows = report["rows"];
    // A wrong count has to stop the test, since the loop below indexes expected by row.
    ASSERT_EQ(rows.size(), 12u);
    // These stand in set order. 1001 appears twice, as the match for row 0 and as the possible
    // pick for row 8, so one service track may be offered for two rows.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"matched", "1001"}, {"matched", "1005"}, {"matched", "1003"}, {"matched", "1006"},
        {"matched", "1002"}, {"matched", "1009"}, {"matched", "1004"}, {"possible", "1008"},
        {"possible", "1001"}, {"missing", ""},    {"missing", ""},    {"missing", ""}};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]["status"], expected[i].first);
        EXPECT_EQ(rows[i]["pick"], expected[i].second);
    }
    // An ISRC match stands although the service's text differs from the log: here by a second
    // artist, in the next row by a remaster remark.
    EXPECT_EQ(rows[1]["candidates"][0]["artist"], "Larry Heard, Robert Owens");
    EXPECT_EQ(rows[2]["candidates"][0]["title"], "Trans-Europe Express (2009 Remaster)");
    // A search keeps the service's order, not that of the included tracks.
    std::vector<std::string> nearMiss;
    for (const json::Json& c : rows[8]["candidates"]) nearMiss.push_back(c["id"].get<std::string>());
    EXPECT_EQ(nearMiss, (std::vector<std::string>{"1001", "1002", "1003", "1005"}));
    // One request per ISRC, one per search, all in the account's country.
    const auto isrcLookups = fake.requests("GET", "/v2/tracks");
    const auto searches = fake.requests("GET", "/v2/searchResults");
    // Rows 0, 1, 2, 3 and 10 have an ISRC, which makes 5 lookups. The 3 that hit need no search,
    // so 12 - 3 = 9 searches remain.
    EXPECT_EQ(isrcLookups.size(), 5u);
    EXPECT_EQ(searches.size(), 9u);
    for (const auto& r : isrcLookups) EXPECT_EQ(r["query"]["countryCode"], "DE");
    for (const auto& r : searches) EXPECT_EQ(r["query"]["countryCode"], "DE");

    // The playlist: 120 tracks in three batches, and the fake's sharing link.
    QStringList ids;
    for (int i = 0; i < 120; ++i) ids << QString::number(5000 + i);
    const ExportResult made = test::finish(h->services().playlists->create(QStringLiteral("tidal"), ids));
    ASSERT_TRUE(made.ok) << made.done.toStdString();
    EXPECT_EQ(made.link, base + "/playlist/pl-1?shared=1");
    const json::Json dump = fake.ask({{"dump", true}});
    std::vector<size_t> batches;
    for (const json::Json& e : dump["log"])
        if (e["path"] == "/v2/playlists/pl-1/relationships/items") batches.push_back(e["body"]["data"].size());
    // The last batch holds the remainder: 120 - 2 * 50 = 20.
    EXPECT_EQ(batches, (std::vector<size_t>{50, 50, 20}));
    EXPECT_EQ(dump["playlists"]["pl-1"]["items"].size(), 120u);
    EXPECT_EQ(dump["playlists"]["pl-1"]["attributes"]["accessType"], "UNLISTED");

    // Rate limited once: the retry goes out two seconds later.
    fake.ask({{"limit", 1}});
    // A failed lookup becomes an empty list, so the size check below catches it.
    const std::vector<StreamHit> hits = test::finish(tidal->byISRC(QStringLiteral("DEA000000002"))).valueOr({});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].title, "Computer Love");
    const auto limited = fake.requests("GET", "/v2/tracks");
    // The earlier snapshot held 5 lookups; the one answered 429 and its retry make 7.
    ASSERT_EQ(limited.size(), isrcLookups.size() + 2);
    // The last two entries are the refused request and its retry, timed by the fake. Real timers
    // are at work, hence the 0.3 s of slack.
    const double gap = limited.back()["t"].get<double>() - limited[limited.size() - 2]["t"].get<double>();
    EXPECT_NEAR(gap, 2.0, 0.3);
    EXPECT_TRUE(logs.contains("TIDAL answered 429; trying again in 2.0 s.")) << logs.join(u'\n').toStdString();

    // A refused creation says so in the report's words.
    fake.ask({{"set", {{"create_status", 500}}}});
    const ExportResult refused = test::finish(h->services().playlists->create(QStringLiteral("tidal"), ids));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.done, "TIDAL didn't take the playlist: Making the playlist answered error 500.");
}
