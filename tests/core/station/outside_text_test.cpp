#include "station_harness.h"

#include "model/set_log.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Harness;

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// No control character but the line ends a file is made of.
bool onlyLineEnds(const QString& s) {
    for (QChar c : s)
        if (c.category() == QChar::Other_Control && c != u'\n' && c != u'\r') return false;
    return true;
}

// A manual entry carrying NUL, BEL, NEL, U+2028, U+202E and a tab: the row keeps the override
// it came with, but the four set files, the state feed and the log hold the text without
// controls or overrides, and a set taken up after a restart reads what the files hold.
TEST(OutsideText, AManualEntryReachesTheFilesTheFeedAndTheLogWithoutControls) {
    Harness h;
    const QChar rlo(0x202E);
    const QString artist = QString("Nul") + QChar(0) + "Bel\aNel" + QChar(0x85) + "Line" + QChar(0x2028) + "Over" +
                           rlo + "ride";
    const QString title = "Tab\tTitle";
    bool done = false;
    detached([](QCoro::Task<> t, bool* done) -> QCoro::Task<> {
        co_await std::move(t);
        *done = true;
    }(h->manual(artist, title, std::nullopt, std::nullopt, false), &done));
    ASSERT_TRUE(test::runUntil([&] { return done; }));

    const QString rowArtist = QString("NulBelNel Line Over") + rlo + "ride";
    const QString cleanArtist = "NulBelNel Line Override";
    ASSERT_EQ(h->tracks().size(), 1);
    const Track row = h->tracks()[0];
    EXPECT_EQ(row.artist, rowArtist);
    EXPECT_EQ(row.title, "Tab Title");
    EXPECT_TRUE(onlyLineEnds(row.key)) << row.key.toStdString();
    EXPECT_EQ(h->current()->artist, rowArtist);

    const QDir dir(*h->setFolder());
    const auto file = TracklistFiles::readFile(dir.path());
    ASSERT_TRUE(file);
    ASSERT_EQ(file->tracks.size(), 1);
    EXPECT_EQ(file->tracks[0], TracklistFiles::cleaned(row));
    EXPECT_EQ(file->tracks[0].artist, cleanArtist);
    EXPECT_FALSE(file->tracks[0].key.contains(rlo));
    const QString json = readText(dir.filePath("tracklist.json"));
    EXPECT_FALSE(json.contains("\\u00")) << json.toStdString();  // no escaped control character either
    const QString line = cleanArtist + " - Tab Title";
    EXPECT_EQ(readText(dir.filePath("tracklist.txt")), "00:00  " + line + "\n");
    EXPECT_EQ(readText(dir.filePath("youtube_chapters.txt")), "00:00 " + line + "\n");
    const QString csv = readText(dir.filePath("tracklist.csv"));
    EXPECT_TRUE(csv.contains("," + cleanArtist + ",Tab Title,")) << csv.toStdString();
    for (const char* name : {"tracklist.json", "tracklist.txt", "youtube_chapters.txt", "tracklist.csv"}) {
        EXPECT_TRUE(onlyLineEnds(readText(dir.filePath(name)))) << name;
        EXPECT_FALSE(readText(dir.filePath(name)).contains(rlo)) << name;
    }
    EXPECT_EQ(h->chaptersText(), "00:00 " + line + "\n");

    const QString feed = QString::fromUtf8(json::dumpCompact(h->stateJSON()));
    EXPECT_EQ(h->stateJSON()["tracks"][0]["artist"], cleanArtist.toStdString());
    EXPECT_EQ(h->stateJSON()["current"]["artist"], cleanArtist.toStdString());
    EXPECT_FALSE(feed.contains(rlo)) << feed.toStdString();

    const QString log = h.logText();
    EXPECT_TRUE(log.contains("Now playing: NulBelNel Line Override - Tab Title (manual)\n")) << log.toStdString();
    EXPECT_FALSE(log.contains(rlo));
    EXPECT_TRUE(onlyLineEnds(log));

    // The set taken up again holds what its files hold, and writes it back the same.
    h.restart();
    h->start();
    ASSERT_EQ(h->setFolder(), dir.path());
    EXPECT_EQ(h->tracks(), file->tracks);
    h->review().add("Second", "Row", 0);
    const auto again = TracklistFiles::readFile(dir.path());
    ASSERT_TRUE(again && again->tracks.size() == 2);
    EXPECT_EQ(again->tracks[0], file->tracks[0]);
}

// What the overlay shows carries neither controls nor direction overrides, whatever the
// typed track, the show lines or the DJ names hold.
TEST(OutsideText, TheOverlayShowsCleanTexts) {
    Harness h([](AppSettings& s) {
        test::freePort(s);
        s.look.line1 = QString("Show") + QChar(0x202E) + "wohS";
        s.look.line2 = QString("Esc") + QChar(0x1B) + "[2J";
        s.b2b.dj1 = QString("DJ") + QChar(0x2066) + "One" + QChar(0x2069);
        s.b2b.dj2 = QString("DJ") + QChar(0x7F) + "Two";
    });
    h->startServer();
    test::Listener overlay(h->port(), "/");
    ASSERT_TRUE(overlay.status.startsWith("HTTP/1.1 101")) << overlay.status.toStdString();
    const QString artist = QString("Evil") + QChar(0x202E) + "gnp.exe" + QChar(0x202C) + QChar(0x9B) + "x";
    bool done = false;
    detached([](QCoro::Task<> t, bool* done) -> QCoro::Task<> {
        co_await std::move(t);
        *done = true;
    }(h->manual(artist, "Bell\aTitle", std::nullopt, std::nullopt, true), &done));
    ASSERT_TRUE(test::runUntil([&] { return done; }));

    const auto shows = overlay.ofType("show");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].value("artist", ""), "Evilgnp.exex");
    EXPECT_EQ(shows[0].value("title", ""), "BellTitle");
    const json::Json config = h->overlayConfig();
    EXPECT_EQ(config.value("line1", ""), "ShowwohS");
    EXPECT_EQ(config.value("line2", ""), "Esc[2J");
    EXPECT_EQ(config.value("dj1", ""), "DJOne");
    EXPECT_EQ(config.value("dj2", ""), "DJTwo");
}

// A value that holds "%1" is put in as it is, never read as a place for the next value.
TEST(OutsideText, ADeviceNamedLikeAPlaceholderKeepsItsName) {
    Harness h([](AppSettings& s) { s.channels = {3, 4}; });
    h.audio.setDevices({{QStringLiteral("mic"), QStringLiteral("Mic %1"), 2, 48000}});
    h->startAudio();
    h->refreshStatus();
    EXPECT_EQ(h->status(), "Mic %1 has 2 inputs. Pick channels in Settings.");

    h.change([](AppSettings& s) { s.channels = {1, 2}; });
    ASSERT_TRUE(h.audio.isOpen());
    EXPECT_TRUE(h.logText().contains("Listening to Mic %1, input 1/2 at 48000 Hz")) << h.logText().toStdString();
}

}  // namespace
}  // namespace groovra
