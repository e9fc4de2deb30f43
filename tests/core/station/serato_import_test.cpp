/*
 * Imports Serato playlist pages as sets that have already ended, and checks the rows, times,
 * folder, messages and log that result. FakeSerato replaces the download with a prepared page and
 * can hold it back on the Harness's scheduler. The import() helper starts the coroutine, lets a
 * test act while the download waits, and then releases it. The refusals are checked for leaving no
 * rows and no extra folder behind.
 */
#include "station_harness.h"
#include "support/async.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Harness;

const QString kAddress = QStringLiteral("https://serato.com/playlists/DJExample/1-2-24");

QString page(const char* name) {
    QFile f(test::dataPath(QStringLiteral("core/identify/fixtures/serato/pages/") + QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Serato's web host as the test wants it: every address asked for is kept; the answer can
// be held back for `delay` seconds of the manual scheduler.
struct FakeSerato {
    // The coroutine reaches this and h through the lambda's captures, so both the stored lambda
    // and the fake must stay in place while a download waits. The address is taken by value
    // because the coroutine may outlast the caller's argument. The answer is read after the delay.
    explicit FakeSerato(Harness& h) {
        h.serato->fetch = [this, &h](QString address) -> QCoro::Task<std::optional<QString>> {
            asked << address;
            if (delay > 0) co_await h.scheduler.sleep(delay);
            co_return answer;
        };
    }
    std::optional<QString> answer;
    double delay = 0;
    QStringList asked;
};

// Runs an import to its end; `meanwhile` runs while the download is held back.
OkMessage import(Harness& h, FakeSerato& serato, const QString& address, const std::function<void()>& meanwhile = {}) {
    std::optional<OkMessage> out;
    // The lambda captures nothing and gets its values as parameters. Those are copied into the
    // coroutine, whereas captures would vanish with this temporary lambda at the end of the
    // statement, while the import may still be waiting.
    detached([](Station* s, QString address, std::optional<OkMessage>* out) -> QCoro::Task<> {
        *out = co_await s->importSeratoPlaylist(address);
    }(h.station.get(), address, &out));
    // Has to come before the scheduler moves on: once the delay has passed, the download is over.
    if (meanwhile) meanwhile();
    h.scheduler.advance(serato.delay);
    test::runUntil([&] { return out.has_value(); }, 2000);
    return out.value_or(OkMessage{false, "no answer"});
}

TEST(SeratoImport, APageBecomesAnEndedSetWithEveryTrackAtItsTime) {
    Harness h;
    FakeSerato serato(h);
    serato.answer = page("playlist.html");
    // A fix left open in an earlier set.
    h->accept(Track("Earlier", "Set"), h.now(), true);
    // The fix survives the end of its set, and the import has to clear it, since its row belongs
    // to the earlier set.
    h->review().incorrect(std::nullopt);
    h->endSet("manual");
    ASSERT_EQ(h->pendingFix(), 0);
    h.events.clear();

    // The line break at the end, as left by pasting, is removed before the address is fetched.
    const OkMessage out = import(h, serato, kAddress + "\r\n");
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.message, "5 tracks imported from 1/2/24. The set is ready for REVIEW SET and the exports.");
    EXPECT_EQ(serato.asked, QStringList{kAddress});

    // 1/2/24 is read month first, as 2 January 2024. The time is built in the system's time zone,
    // so the folder name and the clock texts hold wherever the test runs.
    const Instant t0 = Instant::fromDateTime(QDateTime(QDate(2024, 1, 2), QTime(21, 5), QTimeZone::systemTimeZone()));
    ASSERT_TRUE(h->setFolder());
    EXPECT_EQ(QDir(*h->setFolder()).dirName(), "2024-01-02_2105");
    const auto file = TracklistFiles::readFile(*h->setFolder());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->started, TracklistFiles::isoText(t0));
    EXPECT_TRUE(file->ended);
    QStringList rows;
    // The clock is the start plus the offset: 21:05:00 and 3753 seconds, or 1:02:33, give
    // 22:07:33. Two tracks share that time and both stay. A track without an artist keeps that
    // field empty.
    for (const Track& t : file->tracks)
        rows << QStringLiteral("%1|%2|%3|%4|%5").arg(t.artist, t.title, QString::number(t.offset), t.source, t.clock);
    EXPECT_EQ(rows, (QStringList{
                        "Sun & Moon|Rise|0|serato|21:05:00",
                        "Café Nocturne|Slow Tide|3753|serato|22:07:33",
                        "|Untitled Dubplate|3753|serato|22:07:33",
                        "|Nameless \"Edit\"|3760|serato|22:07:40",
                        "Big|Id|4200|serato|22:15:00",
                    }));

    EXPECT_FALSE(h->setActive());
    EXPECT_EQ(h->tracks(), file->tracks);
    EXPECT_FALSE(h->current());
    EXPECT_FALSE(h->pendingFix());
    EXPECT_TRUE(h.events.empty());  // an imported set is not played: nothing is announced
    const QString log = h.logText();
    EXPECT_TRUE(log.contains("Set started (serato import)."));
    EXPECT_TRUE(log.contains("Set ended (serato import)."));
    EXPECT_TRUE(log.contains("Serato playlist imported: 5 tracks from 1/2/24"));
}

TEST(SeratoImport, WithoutADateTheSetEndsAMinuteAfterItsLastTrack) {
    Harness h;
    FakeSerato serato(h);
    serato.answer = QStringLiteral(
        "<div class=\"playlist-track\" id=\"track_1\"><div class=\"playlist-tracktime\">12:00</div>"
        "<div class=\"playlist-trackname\">Only - One\nLine</div></div>");
    const OkMessage out = import(h, serato, "https://www.serato.com/playlists/DJ/friday");
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.message, "1 track imported. The set is ready for REVIEW SET and the exports.");
    // With no date to go by, the end is placed at the present. The last track lies at 12:00, or
    // 720 seconds, and gets 60 more, so the set starts 780 seconds ago.
    EXPECT_EQ(*h->setlog().t0(), h.now() - (720 + 60));
    EXPECT_EQ(h->tracks()[0].offset, 720);
    EXPECT_TRUE(h.logText().contains("Serato playlist imported: 1 tracks\n"));
}

TEST(SeratoImport, RefusalsChangeNothing) {
    const QString notAddress = QStringLiteral(
        "Paste the address of a Serato playlist. It starts with https://serato.com/playlists/");
    const QString unreadable = QStringLiteral(
        "The page could not be read. Check the address and your connection, and that the playlist is public.");
    const QString empty = QStringLiteral(
        "No tracks on that page. Use the address of one playlist, not the list of playlists, and make it public in "
        "Serato.");
    const QString setOpen = QStringLiteral("A set is open. Press END SET first, then import.");
    struct Case {
        const char* name;
        QString address;
        std::optional<QString> answer;
        std::function<void(Harness&)> before, meanwhile;
        QString message;
        bool fetched;
    };
    // The address and an open set are checked before the download, so fetched is false there. The
    // open set is checked again afterwards, because one can start while the page is on its way;
    // that case is refused with the same message but has fetched.
    const Case cases[] = {
        {"another host", "https://example.com/playlists/x", page("playlist.html"), {}, {}, notAddress, false},
        {"upper case", "HTTPS://SERATO.COM/PLAYLISTS/X", page("playlist.html"), {}, {}, notAddress, false},
        {"not an address", "https://serato.com/playlists/a b", page("playlist.html"), {}, {}, notAddress, false},
        {"no page", kAddress, std::nullopt, {}, {}, unreadable, true},
        {"the list of playlists", kAddress, page("list_of_playlists.html"), {}, {}, empty, true},
        {"a set runs", kAddress, page("playlist.html"),
         [](Harness& h) { h->startSet(std::nullopt, "manual"); }, {}, setOpen, false},
        {"a set started meanwhile", kAddress, page("playlist.html"), {},
         [](Harness& h) { h->startSet(std::nullopt, "manual"); }, setOpen, true},
    };
    for (const Case& c : cases) {
        Harness h;
        FakeSerato serato(h);
        serato.answer = c.answer;
        // The delay keeps the download waiting long enough for meanwhile to run.
        serato.delay = 1;
        if (c.before) c.before(h);
        const auto folders = [&h] {
            return QDir(h.locations->defaultSetsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        };
        const QStringList before = folders();
        const OkMessage out = import(h, serato, c.address, [&] {
            if (c.meanwhile) c.meanwhile(h);
        });
        EXPECT_FALSE(out.ok) << c.name;
        EXPECT_EQ(out.message, c.message) << c.name;
        EXPECT_EQ(!serato.asked.isEmpty(), c.fetched) << c.name;
        const QStringList after = folders();
        // A set opened by before is already in the first count. One opened by meanwhile adds its
        // own folder, and the refused import must add none.
        EXPECT_EQ(after.size(), before.size() + (c.meanwhile ? 1 : 0)) << c.name;
        EXPECT_EQ(h->setActive(), c.before || c.meanwhile) << c.name;
        EXPECT_TRUE(h->tracks().isEmpty()) << c.name;
    }
}

TEST(SeratoImport, TheControlApiAnswersWithTheOutcome) {
    Harness h;
    FakeSerato serato(h);
    serato.answer = page("live.html");
    const auto post = [&h](const QByteArray& body) {
        HTTPRequest r;
        r.method = "POST";
        r.path = "/api/serato/import";
        r.headers["x-groovra-key"] = "k3yk3yk3yk3y";
        r.body = body;
        std::optional<HTTPResponse> got;
        h->handle(r, [&got](HTTPResponse response) { got = std::move(response); });
        test::runUntil([&] { return got.has_value(); }, 2000);
        return got.value_or(HTTPResponse::text("no answer", 599));
    };
    HTTPResponse r = post(R"({"url":"https://serato.com/playlists/DJ/friday"})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(json::parse(r.body),
              (json::Json{{"ok", true},
                          {"message", "2 tracks imported from Friday & Night. The set is ready for REVIEW SET and the "
                                      "exports."}}));
    // A number is no address. The page is still on offer, so the refusal comes from the request
    // alone.
    r = post(R"({"url":42})");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ((*json::parse(r.body))["ok"], false);
}

}  // namespace
}  // namespace groovra
