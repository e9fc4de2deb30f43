/*
 * Exercises the reader of Serato's web playlists from the address to the finished page. Small
 * strings and stored pages go through the pure functions: valid for addresses, split and plain for
 * track lines, page for a whole playlist and newest for the track now playing. Oversized pages
 * then check that page and newest give up in time. The last test runs pageFetch over a transport
 * that records each request and returns a prepared answer, so no network is needed.
 */
#include "identify/serato_live_playlist.h"
#include "identify/serato_page_fetch.h"
#include "model/brand.h"
#include "support/async.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

using namespace groovra;
using namespace groovra::SeratoLivePlaylist;

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the file is
// missing, the test fails and goes on with an empty page.
QString fixturePage(const char* name) {
    QFile f(test::dataPath(QStringLiteral("core/identify/fixtures/serato/pages/") + QLatin1String(name)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll());
}

// A named zone keeps the expected times independent of the machine's own: 21:05 on 2 January here
// is 02:05 UTC on the 3rd.
const QTimeZone kZone("America/New_York");

Instant local(int y, int mo, int d, int h, int mi) { return Instant::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi), kZone)); }

}  // namespace

TEST(SeratoLivePlaylist, AddressCheck) {
    // The match is exact, down to case and leading spaces. The example.net address begins with the
    // right host name, so comparing a prefix without the slash after the host would let it
    // through.
    const struct {
        QString address;
        bool valid;
    } cases[] = {
        {"https://serato.com/playlists/DJ/1-2-24", true},
        {"https://www.serato.com/playlists/DJ/live", true},
        {" https://serato.com/playlists/DJ", false},
        {"HTTPS://SERATO.COM/PLAYLISTS/DJ", false},
        {"http://serato.com/playlists/DJ", false},
        {"https://serato.com.example.net/playlists/DJ", false},
        {"https://serato.com/playlist/DJ", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid(c.address), c.valid) << c.address.toStdString();
}

TEST(SeratoLivePlaylist, SplitAndPlain) {
    // The first hyphen with spaces around it divides the line, and later ones stay in the title.
    // Without one the whole line is the title, and a lone dot stands for no artist. An empty title
    // gives no result at all.
    const struct {
        QString line;
        std::optional<TrackName> parts;
    } cases[] = {
        {"Artist - Title", TrackName{"Artist", "Title"}},
        {". - Title", TrackName{"", "Title"}},
        {"Title", TrackName{"", "Title"}},
        {"Artist - ", std::nullopt},
        {"A - B - C", TrackName{"A", "B - C"}},
        {"\tA  -  B\t", TrackName{"A", "B"}},
        {"", std::nullopt},
        {"A-B", TrackName{"", "A-B"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.line), c.parts) << c.line.toStdString();

    EXPECT_EQ(plain("<b>Sun &amp; Moon</b>\n  - Rise"), "Sun & Moon - Rise");
    // The doubly escaped x is unescaped twice and kept as text in angle brackets. Tags therefore
    // have to be removed before entities are decoded, or it would vanish as a tag.
    EXPECT_EQ(plain("&amp;lt;x&amp;gt; &#39;a&#039; &quot;q&quot;&nbsp;&nbsp;end"), "<x> 'a' \"q\" end");
    EXPECT_EQ(plain("a <> b < c"), "a <> b < c");  // no tag without a closing ">"
    EXPECT_EQ(plain("<<b>x"), "x");
}

TEST(SeratoLivePlaylist, ReadsAFinishedPlaylist) {
    const Page p = page(fixturePage("playlist.html"), kZone);
    EXPECT_EQ(p.name, "1/2/24");
    ASSERT_TRUE(p.started.has_value());
    // The first kept track's time of day; the skipped block's "1:00 AM" is not looked at.
    EXPECT_EQ(*p.started, local(2024, 1, 2, 21, 5));
    const QList<PageTrack> expected{
        {"Sun & Moon", "Rise", 0},
        {QString::fromUtf8("Café Nocturne"), "Slow Tide", 3753},
        {"", "Untitled Dubplate", 3753},  // no time: the previous offset
        {"", "Nameless \"Edit\"", 3760},
        {"Big", "Id", 4200},
    };
    EXPECT_EQ(p.tracks, expected);
    EXPECT_EQ(p.ids, (QList<std::int64_t>{101, 102, 103, 104, 0}));  // an id past 64 bits is 0
}

TEST(SeratoLivePlaylist, StartTimeFromTitleAndTimestamp) {
    auto pageWith = [](const QString& title, const QString& stamp) {
        return QStringLiteral("<h1>%1</h1><div class=\"playlist-track\" id=\"track_1\">"
                              "<div class=\"playlist-timestamp\">%2</div><div class=\"playlist-trackname\">A - B</div>")
            .arg(title, stamp);
    };
    // Titles are read as month/day/year, with two-digit years in the 2000s, so 99 is 2099. The
    // hour needs AM or PM: 12:30am is 0:30 and 12:00 pm is noon. A bad date or time costs the
    // start alone; the track is still read.
    const struct {
        QString title, stamp;
        std::optional<Instant> started;
    } cases[] = {
        {"1/2/24", "9:05 PM", local(2024, 1, 2, 21, 5)},
        {"12/31/99", "12:30am", local(2099, 12, 31, 0, 30)},
        {"7/4/2023", "12:00 pm", local(2023, 7, 4, 12, 0)},
        {"Friday Night", "9:05 PM", std::nullopt},
        {"13/1/24", "9:05 PM", std::nullopt},  // no 13th month
        {"1/2/24", "9:75 PM", std::nullopt},
        {"1/2/24", "21:05", std::nullopt},
        {"1/2/24", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const Page p = page(pageWith(c.title, c.stamp), kZone);
        ASSERT_EQ(p.tracks.size(), 1);
        EXPECT_EQ(p.started, c.started) << c.title.toStdString() << " " << c.stamp.toStdString();
    }
}

TEST(SeratoLivePlaylist, PagesWithoutTracks) {
    EXPECT_EQ(page(fixturePage("list_of_playlists.html")), (Page{"DJ Example's playlists", std::nullopt, {}, {}}));
    EXPECT_EQ(page(QString()), Page{});
    EXPECT_EQ(newest(fixturePage("list_of_playlists.html")), std::nullopt);
    EXPECT_EQ(newest(QString()), std::nullopt);
}

TEST(SeratoLivePlaylist, NewestTrack) {
    const QString live = fixturePage("live.html");
    EXPECT_EQ(newest(live), (TrackName{"Newest & Co", "Now"}));  // the marked track
    // If the stored page lacked this text, replace would change nothing and the marked track would
    // come back, so the expectation below would fail.
    QString unmarked = live;
    unmarked.replace("end_track_id: 8", "refresh_id: 8");
    EXPECT_EQ(newest(unmarked), (TrackName{"Old Artist", "Old Track"}));  // the first on the page
    QString missing = live;
    missing.replace("end_track_id: 8", "end_track_id: 9");
    EXPECT_EQ(newest(missing), (TrackName{"Old Artist", "Old Track"}));  // marker names no track
}

TEST(SeratoLivePlaylist, HostilePagesEndInBoundedTime) {
    // Built to make the patterns backtrack over the whole download cap.
    auto fill = [](const QString& unit) {
        QString s;
        while (s.size() + unit.size() <= kMaxPageBytes) s += unit;
        return s;
    };
    const QString pages[] = {
        fill("<h1>"),
        "id=\"track_1\">" + fill("class=\"playlist-trackname\">"),
        fill("id=\"track_1\">class=\"playlist-trackname\">x"),
        "end_track_id: 7 " + fill("id=\"track_7\"class=\"playlist-trackname\">"),
    };
    for (const QString& html : pages) {
        QElapsedTimer t;
        t.start();
        const Page p = page(html);
        (void)newest(html);
        EXPECT_TRUE(p.tracks.isEmpty());
        // A stall would take hours; the reader gives up within a fraction of a second.
        EXPECT_LT(t.elapsed(), 5000);
    }
}

TEST(SeratoLivePlaylist, PageDownload) {
    std::vector<Net::Request> sent;
    Net::Response next;
    Net::Transport transport = [&](Net::Request r) -> QCoro::Task<Net::Response> {
        sent.push_back(r);
        co_return next;
    };
    const Fetch fetch = pageFetch(transport);
    auto run = [&](const QString& address) {
        // The outer optional tells whether the download has ended, the inner one is its answer.
        // Should the wait end early, the text "unfinished" is returned, so a hang is not mistaken
        // for a refusal, which is nullopt.
        auto out = std::make_shared<std::optional<std::optional<QString>>>();
        // The lambda captures nothing and takes its data as parameters, which the coroutine keeps.
        // Captures would be gone with this temporary once the statement ends.
        detached([](Fetch f, QString a, auto result) -> QCoro::Task<> { *result = co_await f(a); }(fetch, address, out));
        test::runUntil([&] { return out->has_value(); });
        return out->value_or(QString("unfinished"));
    };
    const QString address = "https://www.serato.com/playlists/DJ/live";

    next = {200, QByteArray("<h1>Caf\xc3\xa9 \xff</h1>")};
    EXPECT_EQ(run(address), QString::fromUtf8("<h1>Café \uFFFD</h1>"));
    ASSERT_EQ(sent.size(), 1u);
    // Refers into the vector, so it must not be used after another request is recorded.
    const Net::Request& r = sent[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url, QUrl(address));
    EXPECT_EQ(r.header("User-Agent"), QString(Brand::userAgent));
    EXPECT_EQ(r.timeout, 5);
    EXPECT_EQ(r.maxBytes, kMaxPageBytes);
    EXPECT_EQ(r.redirectHosts, (QStringList{"serato.com", "www.serato.com"}));
    EXPECT_FALSE(r.carriesCredentials());

    const struct {
        const char* what;
        Net::Response answer;
    } failures[] = {
        {"not found", {404, "gone"}},
        {"no answer", {}},
        {"a redirect not followed", {302, {}}},
        {"over the size cap", {200, QByteArray(kMaxPageBytes + 1, 'x')}},
    };
    for (const auto& f : failures) {
        next = f.answer;
        EXPECT_EQ(run(address), std::nullopt) << f.what;
    }

    // Off Serato's host nothing is sent.
    sent.clear();
    for (const QString& elsewhere : QStringList{"https://example.com/playlists/x", "https://serato.com.example.com/playlists/x",
                                     "https://serato.com/playlists/x y"})
        EXPECT_EQ(run(elsewhere), std::nullopt) << elsewhere.toStdString();
    // The transport still holds the oversized answer, which yields nullopt as well, so this check
    // is what proves that no request went out.
    EXPECT_TRUE(sent.empty());
}
