/*
 * Runs the Serato source against a temporary home folder and a clock that moves when a test
 * advances it. Each poll may detect the install again, then reads the current session file, the
 * history database or the web page, and reports new plays through onTrack and its state through
 * onStatus. What the first poll inside start() finds is remembered without being reported, so a
 * test sets up the old plays, starts, adds new ones and polls. File times are set by hand where a
 * change must be noticed, or must stay hidden. Downloads come from a scripted list of answers.
 */
#include "identify/serato_source.h"
#include "serato_fixture.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace groovra;
using namespace groovra::test;

namespace {

constexpr double kT0 = 1'700'000'000.0;
const QString kWebAddress = QStringLiteral("https://serato.com/playlists/DJExample/live");

QString appsFixture(const QString& name) { return dataPath(QStringLiteral("core/identify/fixtures/serato/apps/") + name); }

// Sets a file's modification time, so that a rewrite of the same size within one clock
// tick of the file system still counts as a change.
void setModified(const QString& path, double secs) {
    // The first entry is the access time, the second the modification time. The fraction becomes
    // nanoseconds: 1.5 gives 1 s and 500000000 ns.
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(secs);
    times[0].tv_nsec = times[1].tv_nsec = long((secs - double(time_t(secs))) * 1e9);
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

struct Heard {
    Track track;
    Instant at;
};

// A source on a manual scheduler over a temporary home folder.
struct Rig {
    // The order of the members matters: the source is built with the scheduler, so the scheduler
    // has to be made before it and destroyed after it.
    QTemporaryDir home;
    ManualScheduler scheduler{Instant::fromSecs(kT0)};
    SeratoSource source{scheduler};
    QList<Heard> heard;
    QStringList statuses;
    // Goes up by one second with each session written, so that no two writes through this rig
    // share a time, however fast the test runs.
    double nextStamp = kT0;

    explicit Rig(const QString& apps = QString()) {
        // Set before any start(), because start() already detects and polls. The callbacks below
        // capture this, so a rig has to stay where it was built.
        source.places = SeratoPlaces::under(home.path());
        if (!apps.isEmpty()) source.places.applications = appsFixture(apps);
        source.onTrack = [this](const Track& t, Instant at) { heard.append({t, at}); };
        source.onStatus = [this](const QString& s) { statuses.append(s); };
    }

    QString library() const { return home.filePath(QStringLiteral("Music/_Serato_")); }
    QString sessions() const { return library() + QStringLiteral("/History/Sessions"); }
    QString database() const { return library() + QStringLiteral("/Library/master.sqlite"); }
    Instant now() const { return scheduler.clock().now(); }
    // Moves the manual clock, so no real time passes. One poll is half a second: 30 of them make
    // the 15 seconds between downloads.
    void poll(int times = 1) { scheduler.advance(SeratoSource::kPollSeconds * times); }

    void writeSession(const QString& name, const QList<Play>& plays) {
        const QString path = sessions() + QLatin1Char('/') + name;
        writeFile(path, sessionFile(plays));
        nextStamp += 1;
        // Has to follow the write, which would itself set the time to the present.
        setModified(path, nextStamp);
    }
    QStringList titles() const {
        QStringList out;
        for (const auto& h : heard) out << h.track.title;
        return out;
    }
};

// With follow set, the web page is preferred to an install on this machine; without it, the page
// is used when nothing else is found.
SeratoSettings webSettings(bool follow) {
    SeratoSettings s;
    s.remoteURL = kWebAddress;
    s.followWeb = follow;
    return s;
}

// Counts back from the manual clock and cuts the fraction: at a time ending in .5, one second ago
// is stored half a second earlier still.
std::uint64_t ago(const Rig& rig, double seconds) { return std::uint64_t(rig.now().secs - seconds); }

}  // namespace

TEST(SeratoDetection, ChoosesTheWayToReadSerato) {
    struct Case {
        const char* what;
        QString apps;
        QStringList tree;  // paths under the home folder; a trailing "/" makes a folder
        SeratoSettings settings;
        SeratoInstall expected;  // library relative to the home folder, except addresses
        QString label;
    };
    const QString sessions = "Music/_Serato_/History/Sessions/";
    const QString db = "Music/_Serato_/Library/master.sqlite";
    const QString appDataDb = ".local/share/Serato/Library/master.sqlite";
    const QString rootDb = "Music/_Serato_/master.sqlite";
    const SeratoSettings web = webSettings(false);
    const SeratoSettings followWeb = webSettings(true);
    SeratoSettings elsewhere;
    elsewhere.folder = "Elsewhere/_Serato_";
    SeratoSettings notAPlaylist = followWeb;
    notAPlaylist.remoteURL = "https://example.com/playlists/x";
    // With sessions and a database both present, the version decides: 3.1.5 reads the sessions,
    // 4.0.1 the database. With one of them present, that one is used whatever the version. A
    // database is looked for in the library's own Library folder first, then in the application
    // data folder, then at the library's root.
    const Case cases[] = {
        {"nothing at all", "", {}, {}, {"", "", "", "none"}, ""},
        {"an app but no library", "pro4", {}, {}, {"Serato DJ Pro", "4.0.1", "", "none"}, "Serato DJ Pro 4.0.1"},
        {"3.x with both reads the sessions", "pro3", {sessions, db}, {}, {"Serato DJ Pro", "3.1.5", "Music/_Serato_/History/Sessions", "sessions"}, "Serato DJ Pro 3.1.5"},
        {"4.x with both reads the database", "pro4", {sessions, db}, {}, {"Serato DJ Pro", "4.0.1", db, "database"}, "Serato DJ Pro 4.0.1"},
        {"a version not beginning with a number counts as earlier", "lite-beta", {sessions, db}, {}, {"Serato DJ Lite", "Beta 4.1", "Music/_Serato_/History/Sessions", "sessions"}, "Serato DJ Lite Beta 4.1"},
        {"a broken Pro, a Lite with a version that is no text", "lite-after-broken-pro", {sessions, db}, {}, {"Serato DJ Lite", "", "Music/_Serato_/History/Sessions", "sessions"}, "Serato DJ Lite"},
        {"a database without sessions, whatever the version", "pro3", {db}, {}, {"Serato DJ Pro", "3.1.5", db, "database"}, "Serato DJ Pro 3.1.5"},
        {"the database in the application data folder", "", {appDataDb}, {}, {"", "", appDataDb, "database"}, ""},
        {"the database at the library's root", "", {rootDb}, {}, {"", "", rootDb, "database"}, ""},
        {"the application data folder before the library's root", "", {rootDb, appDataDb}, {}, {"", "", appDataDb, "database"}, ""},
        {"the library's own database first", "", {rootDb, appDataDb, db}, {}, {"", "", db, "database"}, ""},
        {"a library folder of the user's choice", "", {"Elsewhere/_Serato_/History/Sessions/", sessions}, elsewhere, {"", "", "Elsewhere/_Serato_/History/Sessions", "sessions"}, ""},
        {"following the web wins over an install", "pro4", {sessions, db}, followWeb, {"Serato DJ Pro", "4.0.1", kWebAddress, "remote"}, "Serato DJ Pro 4.0.1"},
        {"the web without following it, Serato here", "pro4", {db}, web, {"Serato DJ Pro", "4.0.1", db, "database"}, "Serato DJ Pro 4.0.1"},
        {"the web as the last resort", "", {}, web, {"Serato Live Playlist", "", kWebAddress, "remote"}, "Serato Live Playlist"},
        {"following the web, no app", "", {}, followWeb, {"Serato playlist on the web", "", kWebAddress, "remote"}, "Serato playlist on the web"},
        {"following an address that is no playlist", "", {sessions}, notAPlaylist, {"", "", "Music/_Serato_/History/Sessions", "sessions"}, ""},
    };
    // A new home for each case, so that nothing found in one can come from another.
    for (const Case& c : cases) {
        QTemporaryDir home;
        for (const QString& p : c.tree) {
            if (p.endsWith('/')) QDir().mkpath(home.filePath(p));
            else writeFile(home.filePath(p), "x");
        }
        SeratoPlaces places = SeratoPlaces::under(home.path());
        if (!c.apps.isEmpty()) places.applications = appsFixture(c.apps);
        SeratoSettings settings = c.settings;
        if (!settings.folder.isEmpty()) settings.folder = home.filePath(settings.folder);
        SeratoInstall expected = c.expected;
        // The temporary folder is not known when the table is written, so file paths are completed
        // here. Addresses and empty libraries stay as they are.
        if (expected.mode == "database" || expected.mode == "sessions") expected.library = home.filePath(expected.library);
        const SeratoInstall found = SeratoInstall::detect(settings, places);
        EXPECT_EQ(found, expected) << c.what << ": got " << found.mode.toStdString() << " " << found.library.toStdString()
                                   << " app '" << found.app.toStdString() << "' '" << found.version.toStdString() << "'";
        EXPECT_EQ(found.label(), c.label) << c.what;
    }
}

TEST(SeratoSource, FindsSeratoWhileRunning) {
    Rig rig("pro4");
    rig.source.start();
    EXPECT_TRUE(rig.source.running());
    EXPECT_EQ(rig.source.install().mode, "none");
    EXPECT_EQ(rig.statuses, (QStringList{"", ""}));  // the stop inside start, then the poll

    // Nothing found: detection runs on every poll, so a library appearing is followed at once.
    QDir().mkpath(rig.sessions());
    rig.poll();
    EXPECT_EQ(rig.source.install().mode, "sessions");
    EXPECT_EQ(rig.statuses.last(), "Serato DJ Pro 4.0.1");

    // Found: detection runs every 10 seconds, and may change the mode.
    sqlite::Database db;
    createHistoryDatabase(db, rig.database());
    // The database is there during all these polls, but the source keeps to the sessions until its
    // next detection. With version 4.0.1 the database then takes over.
    rig.poll(17);
    EXPECT_EQ(rig.source.install().mode, "sessions");
    rig.poll();
    EXPECT_EQ(rig.source.install().mode, "database");

    rig.source.stop();
    EXPECT_FALSE(rig.source.running());
    EXPECT_EQ(rig.statuses.last(), "");
    const auto count = rig.statuses.size();
    // Time goes on after the stop, and a poll still scheduled would add another status.
    rig.poll(10);
    EXPECT_EQ(rig.statuses.size(), count);
}

TEST(SeratoSource, SessionPlaysBeforeTheStartOnlyPrime) {
    Rig rig;
    const Play one("A", "One", 1, ago(rig, 300)), two("B", "Two", 2, ago(rig, 200));
    // As text, 9 would sort after 10. The sessions have to be ordered by number for 10 to be the
    // current one.
    rig.writeSession("9.session", {{"Old", "Nine"}});
    rig.writeSession("10.session", {one, two});
    rig.source.start();
    EXPECT_EQ(rig.source.install().mode, "sessions");
    EXPECT_TRUE(rig.heard.isEmpty());

    const Play third("C", "Three", 2, ago(rig, 5), true, "Album", "/music/c.flac");
    rig.writeSession("10.session", {one, two, third});
    // Written last, so this file has the newest time. The source still keeps to 10.session, which
    // shows that the number decides and not the time.
    rig.writeSession("9.session", {{"Old", "Nine"}, {"Old", "Ten"}});  // not the current session
    rig.poll();
    ASSERT_EQ(rig.heard.size(), 1);
    const Track& t = rig.heard[0].track;
    EXPECT_EQ(t.artist, "C");
    EXPECT_EQ(t.title, "Three");
    EXPECT_EQ(t.source, "serato");
    EXPECT_EQ(t.album, "Album");
    EXPECT_EQ(t.deck, 2);
    EXPECT_EQ(t.filePath, "/music/c.flac");
    // The fixture writes no key field, so the key stays empty.
    EXPECT_EQ(t.key, "");

    // Read again after a change: already handled.
    rig.writeSession("10.session", {one, two, third});
    rig.poll(3);
    EXPECT_EQ(rig.heard.size(), 1);

    // A restart primes again.
    rig.source.start();
    rig.writeSession("10.session", {one, two, third, {"D", "Four", 1, ago(rig, 1)}});
    rig.poll();
    EXPECT_EQ(rig.titles(), (QStringList{"Three", "Four"}));
}

TEST(SeratoSource, SessionCreatedAfterTheStartIsReportedWhole) {
    Rig rig;
    // The folder has to exist at the start, for the sessions mode to be found and the first poll
    // to prime on an empty list. All plays of a later file are then new.
    QDir().mkpath(rig.sessions());
    rig.source.start();
    rig.poll(2);
    // The file holds the later play first. Reports are sorted by start time, so the one from 20
    // seconds ago comes before the one from 10 seconds ago.
    rig.writeSession("1.session", {{"B", "Second", 1, ago(rig, 10)}, {"A", "First", 2, ago(rig, 20)}});
    rig.poll();
    EXPECT_EQ(rig.titles(), (QStringList{"First", "Second"}));  // in the order played
}

TEST(SeratoSource, OnlyPlayedTitledEntriesOfFollowedDecks) {
    Rig rig;
    rig.source.settings.ignoredDecks = {3};
    QDir().mkpath(rig.sessions());
    rig.source.start();
    // Three of the four plays each break one rule: an ignored deck, not played yet, no title. The
    // fourth keeps them all.
    QList<Play> plays{
        {"Ignored", "On deck 3", 3, ago(rig, 20)},
        {"Loading", "Not yet played", 1, ago(rig, 15), false},
        {"No title", "", 2, ago(rig, 10)},
        {"Good", "Played", 2, ago(rig, 5)},
    };
    rig.writeSession("1.session", plays);
    rig.poll();
    EXPECT_EQ(rig.titles(), QStringList{"Played"});

    plays[1].played = true;  // same size: only the time stamp tells
    rig.writeSession("1.session", plays);
    rig.poll();
    // An unplayed entry must not be remembered as handled, or it would be lost here. It comes
    // second, although it started earlier, because it was reported by a later poll.
    EXPECT_EQ(rig.titles(), (QStringList{"Played", "Not yet played"}));
}

TEST(SeratoSource, PlaysAreDatedNoEarlierThanThirtySecondsAgo) {
    Rig rig;
    QDir().mkpath(rig.sessions());
    rig.source.start();
    const Instant at = rig.now() + SeratoSource::kPollSeconds;  // when the next poll runs
    // The next poll runs at 1700000000.5, and the cast drops the half second. Five seconds ago is
    // therefore stored as 1699999995, which lies within the 30-second limit and is kept as it is.
    const std::uint64_t tenMinutesAgo = std::uint64_t(at.secs) - 600, fiveSecondsAgo = std::uint64_t(at.secs) - 5;
    rig.writeSession("1.session", {
                                      {"A", "Ten minutes ago", 1, tenMinutesAgo},
                                      {"A", "Five seconds ago", 1, fiveSecondsAgo},
                                      {"A", "No start", 1, std::nullopt},
                                      {"A", "Ahead of the clock", 1, std::uint64_t(at.secs) + 3600},
                                  });
    rig.poll();
    ASSERT_EQ(rig.heard.size(), 4);
    // Keyed by title, so the checks do not depend on the order of the reports.
    std::map<QString, Instant> when;
    for (const auto& h : rig.heard) when[h.track.title] = h.at;
    EXPECT_EQ(when["Ten minutes ago"], at - 30);
    EXPECT_EQ(when["Five seconds ago"], Instant::fromSecs(double(fiveSecondsAgo)));
    EXPECT_EQ(when["No start"], at);
    EXPECT_EQ(when["Ahead of the clock"], at);
}

TEST(SeratoSource, UnreadableSessionIsReadAgainAtTheNextPoll) {
    Rig rig;
    rig.writeSession("1.session", {{"A", "Before", 1, ago(rig, 100)}});
    rig.source.start();
    // The current session cannot be read (here: a folder in its place).
    const QString current = rig.sessions() + "/2.session";
    QDir().mkpath(current);
    // On some file systems a folder's size grows with its entries. It is filled until it reports
    // at least 200 bytes, room for the session that will replace it at the same size; the count of
    // 1000 keeps the loop from running on.
    for (int i = 0; QFileInfo(current).size() < 200 && i < 1000; ++i) writeFile(current + QString("/f%1").arg(i), "");
    rig.poll(2);
    EXPECT_TRUE(rig.heard.isEmpty());

    // A file with the very same name, size and time: had the unread stamp been kept, it
    // would never be read.
    struct stat before {};
    // Taken while the folder still exists, since its size and time are to be copied onto the file.
    ASSERT_EQ(::stat(QFile::encodeName(current).constData(), &before), 0);
    QByteArray bytes = sessionFile({{"B", "After", 1, ago(rig, 2)}});
    const qint64 pad = qint64(before.st_size) - bytes.size();
    ASSERT_GE(pad, 0);
    // Fills the file to the folder's exact size. A padding of 100 bytes is a chunk with an 8-byte
    // header and 92 zeros, whose unknown tag is passed over. Under 8 bytes there is no room for a
    // header, and reading ends at the loose zeros.
    bytes += pad >= 8 ? chunk("pad ", QByteArray(pad - 8, '\0')) : QByteArray(pad, '\0');
    ASSERT_TRUE(QDir(current).removeRecursively());
    writeFile(current, bytes);
    const struct timespec times[2] = {before.st_mtim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(current).constData(), times, 0), 0);
    rig.poll();
    EXPECT_EQ(rig.titles(), QStringList{"After"});
}

TEST(SeratoSource, DatabaseChangeInTheWriteAheadLogIsRead) {
    Rig rig;
    sqlite::Database serato;  // stays open, as Serato does, so the log is not folded back
    createHistoryDatabase(serato, rig.database(), /*wal=*/true);
    // The row belongs to session 1 by its number, so the session is added too; here -1 is stored
    // as its end.
    addSession(serato, 1, 1, -1);
    addRow(serato, Row("Before", kT0 - 100));
    rig.source.start();
    EXPECT_EQ(rig.source.install().mode, "database");
    EXPECT_EQ(rig.statuses.last(), "");  // no app: an empty label
    EXPECT_TRUE(rig.heard.isEmpty());

    // In this journal mode SQLite appends commits to a separate log. Equal size and time before
    // and after the insert show that the main file did not change, so a source watching that file
    // alone would miss the row.
    struct stat before {}, after {};
    ASSERT_EQ(::stat(QFile::encodeName(rig.database()).constData(), &before), 0);
    // This start is in milliseconds, while the row before the start of the source used seconds, so
    // both scales are read. 1699999997000 becomes 1699999997, which is 3.5 seconds before the poll
    // at 1700000000.5.
    addRow(serato, Row("After", (rig.now().secs - 3) * 1000, 1, 1, /*deck=*/2, "Deck Two"));
    ASSERT_EQ(::stat(QFile::encodeName(rig.database()).constData(), &after), 0);
    ASSERT_EQ(before.st_size, after.st_size);
    ASSERT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    ASSERT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);

    rig.poll();
    ASSERT_EQ(rig.heard.size(), 1);
    EXPECT_EQ(rig.heard[0].track.artist, "Deck Two");
    EXPECT_EQ(rig.heard[0].track.deck, 2);
    EXPECT_NEAR(rig.heard[0].at.secs, rig.now().secs - 3.5, 1e-3);
    rig.poll(4);
    EXPECT_EQ(rig.heard.size(), 1);
}

TEST(SeratoSource, LockedDatabaseDoesNotHoldThePollAndIsReadOnceFree) {
    Rig rig;
    sqlite::Database serato;
    // Made without the write-ahead log, because there an exclusive transaction would not keep
    // readers out.
    createHistoryDatabase(serato, rig.database());
    addSession(serato, 1, 1, -1);
    rig.source.start();
    rig.poll();
    // Committed before the lock is taken, so the polls below see a changed file that they cannot
    // read.
    addRow(serato, Row("Played while locked", rig.now().secs - 1));

    ASSERT_EQ(serato.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    for (int i = 0; i < 3; ++i) {
        // Measures real time, since the manual clock would not show a poll that waits for the
        // lock.
        QElapsedTimer t;
        t.start();
        rig.poll();
        EXPECT_LT(t.elapsed(), 500);
    }
    EXPECT_TRUE(rig.heard.isEmpty());
    ASSERT_EQ(serato.exec("COMMIT"), SQLITE_OK);  // nothing written: the file does not change

    // With nothing new to see on the file, this poll reads it just because the failed reads were
    // not counted as done.
    rig.poll();
    ASSERT_EQ(rig.heard.size(), 1);
    EXPECT_EQ(rig.heard[0].track.title, "Played while locked");
    // The start lay one second back when the row was added. Three locked polls and this one add
    // two seconds, which makes three.
    EXPECT_EQ(rig.heard[0].at, rig.now() - 3);  // its own start, not a late guess
}

namespace {

// A scripted web: each download takes the next answer, after `delay` seconds.
struct FakeWeb {
    explicit FakeWeb(Scheduler& scheduler) : scheduler(scheduler) {}
    Scheduler& scheduler;
    QList<std::optional<QString>> answers;
    QStringList asked;
    double delay = 0;

    SeratoLivePlaylist::Fetch fetch() {
        // The closure captures this, so the FakeWeb has to stay in place while a source can still
        // download through it.
        return [this](QString address) -> QCoro::Task<std::optional<QString>> {
            asked << address;
            // An empty list answers like a failed download. The answer is taken before the delay,
            // so asked counts the downloads begun, not those finished.
            std::optional<QString> answer = answers.isEmpty() ? std::nullopt : answers.takeFirst();
            if (delay > 0) co_await scheduler.sleep(delay);
            co_return answer;
        };
    }
};

QString livePage(const QList<std::pair<int, QString>>& tracks) {
    QString html = "<h1>Live</h1>";
    for (const auto& [id, name] : tracks)
        html += QString("<div class=\"playlist-track\" id=\"track_%1\"><div class=\"playlist-trackname\">%2</div></div>")
                    .arg(id)
                    .arg(name);
    return html;
}

}  // namespace

TEST(SeratoSource, WebPageEveryFifteenSecondsNewIdsInOrder) {
    Rig rig;
    FakeWeb web(rig.scheduler);
    // The second page adds ids 4 and 3 in that order, and they are reported by rising id. The last
    // page lacks 2 to 4, which must neither hide 5 nor bring the old ones back.
    web.answers = {livePage({{1, "A - One"}, {2, "B - Two"}}),
                   livePage({{1, "A - One"}, {2, "B - Two"}, {4, "D - Four"}, {3, "C - Three"}}), std::nullopt,
                   livePage({{1, "A - One"}, {5, "E - Five"}})};
    rig.source.fetch = web.fetch();
    rig.source.settings = webSettings(false);
    rig.source.start();
    EXPECT_EQ(rig.source.install().mode, "remote");
    EXPECT_EQ(web.asked, QStringList{kWebAddress});
    EXPECT_TRUE(rig.heard.isEmpty());  // the first page only primes
    // The first status is skipped: it is the empty one from the stop inside start().
    EXPECT_EQ(rig.statuses.mid(1), (QStringList{"Serato playlist from the web", "Serato playlist from the web, 2 tracks"}));

    // That is 14.5 seconds, one poll short of the next download.
    rig.poll(29);
    EXPECT_EQ(web.asked.size(), 1);
    rig.poll();
    EXPECT_EQ(web.asked.size(), 2);
    EXPECT_EQ(rig.titles(), (QStringList{"Three", "Four"}));
    EXPECT_EQ(rig.heard[0].track.artist, "C");
    EXPECT_EQ(rig.heard[0].track.source, "serato");
    // The page gives no time for its tracks, so they are dated to the moment they were seen.
    EXPECT_EQ(rig.heard[0].at, rig.now());
    EXPECT_EQ(rig.statuses.last(), "Serato playlist from the web, 4 tracks");

    rig.poll(30);
    EXPECT_EQ(rig.statuses.last(), "Serato playlist from the web: the page could not be read");
    rig.poll(30);  // retried at the next due poll
    EXPECT_EQ(web.asked.size(), 4);
    EXPECT_EQ(rig.titles(), (QStringList{"Three", "Four", "Five"}));
}

TEST(SeratoSource, WebPageWithoutUsableIdsFollowsTheNewestTrack) {
    Rig rig;
    FakeWeb web(rig.scheduler);
    const QString marker = "<script>x = { end_track_id: %1 }</script>";
    // With an id of 0 on the page, the ids cannot tell new tracks from old, so the newest track is
    // compared with the one before. One is newest on the first two pages. On the third, the second
    // track becomes number 9 and the marker names it, so Two is reported.
    web.answers = {livePage({{0, "A - One"}, {0, "B - Two"}}) + marker.arg(0),
                   livePage({{0, "A - One"}, {0, "B - Two"}}) + marker.arg(0),
                   livePage({{0, "A - One"}, {0, "B - Two"}}).replace("track_0\"><div class=\"playlist-trackname\">B", "track_9\"><div class=\"playlist-trackname\">B") + marker.arg(9),
                   "<h1>Live</h1><p>Nothing yet</p>"};
    rig.source.fetch = web.fetch();
    rig.source.settings = webSettings(true);
    rig.source.start();
    EXPECT_TRUE(rig.heard.isEmpty());
    rig.poll(30);  // the same newest track again
    EXPECT_TRUE(rig.heard.isEmpty());
    rig.poll(30);  // ids 0 and 9: not all usable, the marked track is the newest
    EXPECT_EQ(rig.titles(), QStringList{"Two"});
    rig.poll(30);
    EXPECT_EQ(rig.statuses.last(), "Serato playlist from the web: no tracks on the page yet");
    // An empty page changes the status but is no new track.
    EXPECT_EQ(rig.heard.size(), 1);
}

TEST(SeratoSource, DownloadsNeverOverlapAndEndWithTheirRun) {
    Rig rig;
    FakeWeb web(rig.scheduler);
    web.delay = 20;  // longer than the 15 seconds between downloads
    web.answers = {livePage({{1, "A - One"}}), livePage({{1, "A - One"}, {2, "B - Two"}}),
                   livePage({{1, "A - One"}, {2, "B - Two"}, {3, "C - Three"}})};
    rig.source.fetch = web.fetch();
    rig.source.settings = webSettings(false);
    rig.source.start();
    // At 15 seconds a download is due, but the first one needs 20 and is still running, so this
    // one is passed over.
    rig.poll(30);
    EXPECT_EQ(web.asked.size(), 1);  // still busy at the 15-second mark
    // At 20 seconds the first page arrives and primes. The second download has begun by 30 seconds
    // and cannot end before 40, so the status still speaks of one track.
    rig.poll(10);
    rig.poll(20);
    EXPECT_EQ(web.asked.size(), 2);
    EXPECT_EQ(rig.statuses.last(), "Serato playlist from the web, 1 tracks");

    // Stopped while the second download runs: its page is dropped.
    rig.source.stop();
    // Advances the scheduler by time rather than by polls: the source has stopped, but the
    // download's sleep has to end for its late page to arrive and be dropped.
    rig.scheduler.advance(30);
    EXPECT_TRUE(rig.heard.isEmpty());
    EXPECT_EQ(rig.statuses.last(), "");
}
