/*
 * Runs the recognition service on a temporary catalogue folder of synthetic songs, through
 * one-shot matches and through sessions fed with a stream. Indexing runs beside the test, so each
 * test waits for a pass to end before it relies on the index. The listener feeds a session in
 * chunks and pairs each report with the stream position reached, which is how the timing of
 * attempts is checked. Further tests cover rescans, a folder that changes while watched, and a
 * service released on another thread.
 */
#include "fingerprint_synth.h"
#include "identify/fingerprint/fingerprint_catalogue.h"
#include "model/file_locations.h"
#include "identify/fingerprint_recognition_service.h"
#include "support/scheduler.h"
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace groovra;

namespace {

constexpr double kServedSongSeconds = 30;
// Neither match() nor feed() is told a rate here, so their audio has to be rendered at this one.
constexpr int kServedRate = 48000;

struct Locations final : FileLocations {
    // The folder is removed with this object, so each test declares it before the service that
    // works in it.
    QTemporaryDir dir;
    QString supportDir() const override { return dir.filePath(QStringLiteral("Support")); }
    QString defaultSetsDir() const override { return dir.filePath(QStringLiteral("Sets")); }
    // The factory gets no catalogue path of its own, so this has to name the folder it derives
    // from these locations.
    QString catalog() const { return QDir(supportDir()).filePath(QStringLiteral("Catalog")); }

    void addSong(unsigned seed) const {
        QDir().mkpath(catalog());
        ASSERT_TRUE(test::writeAudio(QDir(catalog()).filePath(QStringLiteral("Artist %1 - Song %1.flac").arg(seed)),
                                     test::renderSong(seed, kServedSongSeconds, 0, kServedSongSeconds, 44100), 44100,
                                     SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    }
};

// A failed assertion here ends this function, not the calling test. The wait sees just the end of
// a pass, so the pass has to be under way before the call; events still queued are then delivered
// before the test looks at results.
void waitForIndex(FingerprintRecognitionService& service) {
    ASSERT_TRUE(test::runUntil([&] { return !service.catalogue().updating(); }, 30000));
    test::drainEvents();
}

// What a session reported, and the stream position at the end of the chunk that made it.
struct Report {
    std::int64_t at = 0;
    std::optional<std::vector<MatchedItem>> items;  // absent: a miss
    std::optional<RecognitionError> error;
};

struct Listener {
    std::vector<Report> reports;
    std::int64_t end = 0;

    // The callbacks keep a pointer to this listener, so it has to stay in place for as long as the
    // session may report.
    SessionCallbacks callbacks() {
        return {[this](std::vector<MatchedItem> items) { reports.push_back({end, std::move(items), {}}); },
                [this](std::optional<RecognitionError> e) { reports.push_back({end, std::nullopt, std::move(e)}); }};
    }
    // Plays `seconds` of a song from `from` in tenth-of-a-second chunks starting at `position`.
    void play(RecognitionSession& session, unsigned seed, double from, double seconds, std::int64_t position) {
        const std::vector<float> audio = test::renderSong(seed, kServedSongSeconds, from, seconds, kServedRate);
        for (size_t at = 0; at < audio.size(); at += 4800) {
            const size_t n = std::min<size_t>(4800, audio.size() - at);
            // Set before feed, because a report made during the call reads it. At 48000 Hz a chunk
            // of 4800 is 0.1 s, so whole seconds fall on the end of a chunk.
            end = position + std::int64_t(at + n);
            session.feed(std::span<const float>(audio.data() + at, n), position + std::int64_t(at));
        }
    }
};

std::optional<CatalogueItem> itemTitled(FingerprintRecognitionService& service, const QString& title) {
    const auto index = service.catalogue().index();
    // The item is copied out, so it outlasts the index, which a later pass may replace.
    for (const CatalogueItem& item : index->items())
        if (item.title == title) return item;
    return std::nullopt;
}

}  // namespace

TEST(FingerprintService, OneShotNamesAClipOfACatalogueRecordingAndMissesOtherAudio) {
    Locations where;
    for (unsigned seed = 1; seed <= 3; ++seed) where.addSong(seed);
    auto service = makeFingerprintRecognitionService(where);
    waitForIndex(*service);
    EXPECT_TRUE(QFile::exists(QDir(where.supportDir()).filePath(QStringLiteral("fingerprints.idx"))));

    const std::optional<CatalogueItem> song2 = itemTitled(*service, QStringLiteral("Song 2"));
    ASSERT_TRUE(song2);
    MatchedItem expected;
    expected.id = song2->id;
    expected.artist = QStringLiteral("Artist 2");
    expected.title = QStringLiteral("Song 2");

    std::vector<float> clip = test::renderSong(2, kServedSongSeconds, 11.5, 12, kServedRate);
    test::addNoise(clip, 10, 3);
    MatchResult hit = service->match(clip);
    ASSERT_FALSE(hit.items.empty());
    EXPECT_EQ(hit.items.front(), expected);  // every other field empty
    EXPECT_FALSE(hit.error);

    for (const std::vector<float>& other : {test::renderSong(77, kServedSongSeconds, 5, 12, kServedRate), std::vector<float>()}) {
        const MatchResult miss = service->match(other);
        EXPECT_TRUE(miss.items.empty());
        EXPECT_FALSE(miss.error);
    }
}

TEST(FingerprintService, SessionsTryEveryFourSecondsOfStreamAndFollowTheCatalogue) {
    Locations where;
    for (unsigned seed = 1; seed <= 3; ++seed) where.addSong(seed);
    ManualScheduler scheduler;
    QStringList logged;
    bool loggedOffMain = false;
    FingerprintRecognitionService service(
        where.catalog(), where.supportDir(),
        [&](const QString& line) {
            logged << line;
            // Or-ing keeps the flag set once a line has arrived on another thread, even if later
            // ones do not.
            loggedOffMain |= QThread::currentThread() != qApp->thread();
        },
        scheduler);
    service.start();
    waitForIndex(service);
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_TRUE(logged.last().startsWith(QStringLiteral("Catalog: 3 recordings; 3 added,"))) << logged.last().toStdString();
    EXPECT_FALSE(loggedOffMain);

    Listener listener;
    auto session = service.startSession(listener.callbacks());

    // First attempt after 5 s of the run, then one every 4 s, each over the last 10 s.
    const std::int64_t start = 1'000'000;
    // 14 s of stream hold attempts at 5, 9 and 13 s; the next would be due at 17.
    listener.play(*session, 2, 3, 14, start);
    ASSERT_EQ(listener.reports.size(), 3u);
    const std::optional<CatalogueItem> song2 = itemTitled(service, QStringLiteral("Song 2"));
    ASSERT_TRUE(song2);
    for (size_t i = 0; i < 3; ++i) {
        const Report& r = listener.reports[i];
        EXPECT_EQ(r.at, start + kServedRate * std::int64_t(5 + 4 * i));
        ASSERT_TRUE(r.items && !r.items->empty());
        EXPECT_EQ(r.items->front(), FingerprintRecognitionService::matchedItem(*song2));
    }

    // A jump over a pause starts a new run; audio not in the catalogue is a plain miss.
    listener.reports.clear();
    const std::int64_t later = start + kServedRate * 60;
    listener.play(*session, 77, 0, 6, later);
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].at, later + kServedRate * 5);
    EXPECT_FALSE(listener.reports[0].items);
    EXPECT_FALSE(listener.reports[0].error);

    // A recording added to the folder is found by the next look over it, and the running
    // session matches against the new index.
    where.addSong(4);
    listener.reports.clear();
    // Exactly 5 s are played, so the last chunk brings the one attempt. The file is in the folder
    // but not yet in the index, hence the miss.
    listener.play(*session, 4, 2, 5, later + kServedRate * 60);
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_FALSE(listener.reports[0].items);
    scheduler.advance(FingerprintRecognitionService::kRescanSeconds);
    waitForIndex(service);
    listener.reports.clear();
    listener.play(*session, 4, 10, 5, later + kServedRate * 120);
    ASSERT_EQ(listener.reports.size(), 1u);
    ASSERT_TRUE(listener.reports[0].items);
    EXPECT_EQ(listener.reports[0].items->front().title, QStringLiteral("Song 4"));
    EXPECT_TRUE(logged.last().startsWith(QStringLiteral("Catalog: 4 recordings; 1 added,"))) << logged.last().toStdString();
}

TEST(FingerprintService, TheLastReferenceMayGoOnAnotherThread) {
    Locations where;
    where.addSong(1);
    auto service = makeFingerprintRecognitionService(where);
    waitForIndex(*service);
    Listener listener;
    auto session = service->startSession(listener.callbacks());
    // Moving the pointer into the thread leaves none here, so reset() drops the last reference
    // there. The lambda is mutable because reset() changes its captured pointer, and join() keeps
    // the steps below from running before the release.
    std::thread([s = std::move(service)]() mutable { s.reset(); }).join();
    test::drainEvents();
    // A session left behind hears nothing any more, and says so.
    listener.play(*session, 1, 0, 5, 0);
    // The song is in the catalogue, so a session still matching would have reported it at 5 s.
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_FALSE(listener.reports[0].items);
}

TEST(FingerprintService, FilesDroppedIntoTheFolderOrItsSubfoldersAreIndexedWithoutWaitingForTheRescan) {
    Locations where;
    where.addSong(1);
    std::vector<IndexingProgress> seen;
    FingerprintRecognitionService service(where.catalog(), where.supportDir());
    // Set before start(), so that the first report of the pass is not missed.
    service.setIndexingObserver([&](IndexingProgress p) { seen.push_back(p); });
    service.start();
    waitForIndex(service);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), (IndexingProgress{0, 1}));
    // Counted from the end, since the last entry is the idle one and other reports may lie between
    // the first and this.
    EXPECT_EQ(seen[seen.size() - 2], (IndexingProgress{1, 1}));
    EXPECT_TRUE(seen.back().idle());
    EXPECT_TRUE(service.indexingProgress().idle());

    auto drop = [&](const QString& relative, unsigned seed) {
        const QString path = QDir(where.catalog()).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(test::writeAudio(path, test::renderSong(seed, 8, 0, 8, 44100), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    };
    auto indexed = [&](size_t n) {
        // The index is fetched anew at each poll, because a pass puts a new one in its place.
        return test::runUntil([&] { return service.catalogue().index()->items().size() == n; }, 15000);
    };
    drop(QStringLiteral("Artist 2 - Song 2.wav"), 2);
    EXPECT_TRUE(indexed(2));
    drop(QStringLiteral("crate/Artist 3 - Song 3.wav"), 3);  // a new folder
    EXPECT_TRUE(indexed(3));
    drop(QStringLiteral("crate/Artist 4 - Song 4.wav"), 4);  // in it, once it is watched
    EXPECT_TRUE(indexed(4));
}
