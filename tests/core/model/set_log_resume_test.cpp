#include "set_fixture.h"

#include "model/set_log.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace groovra;
using namespace groovra::test;

namespace {

QByteArray setJson(Instant started, bool ended = false, const QByteArray& extra = QByteArray()) {
    QByteArray j = "{\"started\":\"" + started.iso8601().toUtf8() + "\"";
    if (ended) j += ",\"ended\":\"" + (started + 3600).iso8601().toUtf8() + "\"";
    return j + extra + ",\"tracks\":[{\"artist\":\"A\",\"title\":\"" + started.iso8601().toUtf8() + "\"}]}";
}

struct ResumeTest : SetFixture {
    void put(const QString& name, const QByteArray& json) {
        ASSERT_TRUE(writeBytes(QDir(root()).filePath(name + "/tracklist.json"), json));
    }
};

}  // namespace

TEST_F(ResumeTest, TakesOverTheNewestOpenSetWithoutWriting) {
    const QByteArray doc = setJson(kT0, false,
                                   R"(,"reviewed":true,"archive":{"slug":"s","show":"Sh","episode":"1","title":"T",)"
                                   R"("recording":"","url":"https://relay.example/s"})");
    put("2025-03-14_2230", doc);
    const Instant now = kT0 + 3 * 3600;
    ASSERT_TRUE(setlog.resume(21600, now));
    EXPECT_TRUE(setlog.active());
    EXPECT_EQ(setlog.t0(), kT0);
    EXPECT_EQ(*setlog.dir(), QDir(root()).filePath("2025-03-14_2230"));
    EXPECT_TRUE(setlog.reviewed());
    ASSERT_TRUE(setlog.archive);
    EXPECT_EQ(setlog.archive->url, "https://relay.example/s");
    ASSERT_EQ(setlog.tracks().size(), 1);
    EXPECT_EQ(lines, QStringList{"Picked up the open set in " + *setlog.dir()});
    EXPECT_EQ(readBytes(file("tracklist.json")), doc);
    EXPECT_FALSE(QFile::exists(file("tracklist.txt")));

    // Running already: nothing to pick up.
    EXPECT_FALSE(setlog.resume(21600, now));

    // The next track goes on in the same folder.
    setlog.add(track("B", "b"), now);
    EXPECT_EQ(stored()->tracks.size(), 2);
    EXPECT_EQ(stored()->tracks[1].offset, 3 * 3600);
}

TEST_F(ResumeTest, AgeLimit) {
    put("2025-03-14_2230", setJson(kT0));
    struct Case {
        double age;
        bool resumes;
    } cases[] = {{0, true}, {21599, true}, {21600, false}, {86400, false}, {-1, false}};
    for (const auto& c : cases) {
        SetLog fresh(root(), clock);
        EXPECT_EQ(fresh.resume(21600, kT0 + c.age), c.resumes) << "age " << c.age;
    }
}

TEST_F(ResumeTest, NewestFolderDecidesEvenWhenItEnded) {
    put("2025-03-14_2230", setJson(kT0));
    put("2025-03-14_2330", setJson(kT0 + 3600, /*ended=*/true));
    EXPECT_FALSE(setlog.resume(21600, kT0 + 3700));
    EXPECT_FALSE(setlog.active());
}

TEST_F(ResumeTest, BrokenOrMissingFilesDoNotResume) {
    const QByteArray docs[] = {
        "",
        "{not json",
        R"({"tracks":[]})",
        R"({"started":"yesterday","tracks":[]})",
        R"({"started":"2025-03-14T20:30:00.000Z","tracks":{}})",
    };
    for (const QByteArray& doc : docs) {
        QTemporaryDir dir;
        SetLog fresh(dir.path(), clock);
        QStringList said;
        fresh.log = [&](const QString& line) { said << line; };
        const QString folder = dir.filePath("2025-03-14_2230");
        ASSERT_TRUE(writeBytes(folder + "/tracklist.json", doc));
        EXPECT_FALSE(fresh.resume(21600, kT0 + 10)) << doc.toStdString();
        // One line naming the folder and why; the file stays as it was, and the next set
        // goes to a folder of its own.
        ASSERT_EQ(said.size(), 1) << doc.toStdString();
        EXPECT_TRUE(said[0].startsWith("Couldn't pick up the set in " + folder + ": ")) << said[0].toStdString();
        EXPECT_GT(said[0].size(), ("Couldn't pick up the set in " + folder + ": ").size());
        fresh.start(kT0 + 20, "manual");
        EXPECT_NE(*fresh.dir(), folder);
        EXPECT_EQ(readBytes(folder + "/tracklist.json"), doc);
    }
    QStringList said;
    SetLog missingRoot(tmp.filePath("nowhere"), clock);
    missingRoot.log = [&](const QString& line) { said << line; };
    EXPECT_FALSE(missingRoot.resume(21600, kT0));
    QDir().mkpath(tmp.filePath("nowhere/2025-03-14_2230"));
    EXPECT_FALSE(missingRoot.resume(21600, kT0));
    EXPECT_TRUE(said.isEmpty()) << said.join("|").toStdString();
}

// A link in the sets folder is never a set folder, wherever it leads: a new set takes another
// name instead of writing through it, and picking up the last set passes over it with a line.
TEST_F(ResumeTest, ALinkNamedLikeASetIsNeverOne) {
    const QString elsewhere = tmp.filePath("elsewhere");
    ASSERT_TRUE(writeBytes(elsewhere + "/tracklist.json", setJson(kT0 + 1)));
    put("2025-03-14_2230", setJson(kT0));
    const QString link = QDir(root()).filePath("2025-03-14_2230-2");
    ASSERT_TRUE(QFile::link(elsewhere, link));
    ASSERT_TRUE(QFile::link(tmp.filePath("gone"), QDir(root()).filePath("2025-03-14_2230-3")));

    ASSERT_TRUE(setlog.resume(21600, kT0 + 60));
    EXPECT_EQ(*setlog.dir(), QDir(root()).filePath("2025-03-14_2230"));
    EXPECT_EQ(lines, (QStringList{"Skipped " + link + " when picking up the last set: it is a link, not a folder",
                                  "Picked up the open set in " + *setlog.dir()}));

    // Neither the link to a folder without a set nor the one that leads nowhere is taken.
    QFile::remove(QDir(root()).filePath("2025-03-14_2230/tracklist.json"));
    QFile::remove(link);
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("empty")));
    ASSERT_TRUE(QFile::link(tmp.filePath("empty"), link));
    SetLog next(root(), clock);
    next.start(kT0, "manual");
    EXPECT_EQ(QFileInfo(*next.dir()).fileName(), "2025-03-14_2230");  // a real folder, its set file gone
    next.start(kT0, "manual");
    EXPECT_EQ(QFileInfo(*next.dir()).fileName(), "2025-03-14_2230-4");
    EXPECT_TRUE(QFileInfo(*next.dir()).isDir() && !QFileInfo(*next.dir()).isSymLink());
    EXPECT_EQ(QDir(tmp.filePath("empty")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("gone")));
    EXPECT_EQ(readBytes(elsewhere + "/tracklist.json"), setJson(kT0 + 1));
}

// Only set folders count, ordered by date and then by the number after the dash.
TEST_F(ResumeTest, StrayEntriesAndSuffixOrder) {
    put("2025-03-14_2230-9", setJson(kT0 + 1, true));
    put("2025-03-14_2230-10", setJson(kT0 + 2));
    put("2025-03-14_2230", setJson(kT0, true));
    // Strays that sort after every set folder by plain text.
    put("zz-archive", setJson(kT0 + 5, true));
    put("2025-03-14_2230-10-copy", setJson(kT0 + 3, true));
    put("2025-13-40_2599", setJson(kT0 + 4, true));
    put(".hidden", setJson(kT0 + 6, true));
    ASSERT_TRUE(writeBytes(QDir(root()).filePath("2025-12-31_2359"), "a file, not a folder"));
    ASSERT_TRUE(writeBytes(QDir(root()).filePath("notes.txt"), "x"));

    ASSERT_TRUE(setlog.resume(21600, kT0 + 60));
    EXPECT_EQ(QFileInfo(*setlog.dir()).fileName(), "2025-03-14_2230-10");

    EXPECT_TRUE(SetLog::isSetFolderName("2025-03-14_2230"));
    EXPECT_TRUE(SetLog::isSetFolderName("2025-03-14_2230-12"));
    for (const char* bad : {"2025-03-14_2230-", "2025-03-14_2230-x", "2025-3-14_2230", "2025-03-14_2460",
                            "2025-02-30_1200", "x2025-03-14_2230", "2025-03-14 2230", "２０２５-03-14_2230"})
        EXPECT_FALSE(SetLog::isSetFolderName(QString::fromUtf8(bad))) << bad;
}

// An older file: no "reviewed", a null archive, tracks missing keys or holding odd types,
// keys this version does not know.
TEST_F(ResumeTest, ReadsOlderFilesLeniently) {
    const QByteArray doc = readBytes(dataPath("core/model/golden/older/tracklist.json"));
    ASSERT_FALSE(doc.isEmpty());
    put("2025-03-14_2230", doc);
    ASSERT_TRUE(setlog.resume(21600, kT0 + 600));
    EXPECT_FALSE(setlog.reviewed());
    EXPECT_FALSE(setlog.archive);
    ASSERT_EQ(setlog.tracks().size(), 3);
    const Track& t = setlog.tracks()[1];
    EXPECT_EQ(t.artist, "Second");
    EXPECT_EQ(t.deck, 0);
    EXPECT_EQ(t.offset, 0);
    EXPECT_EQ(t.clock, "22:34:00");
    EXPECT_TRUE(t.genres.isEmpty());
    EXPECT_EQ(setlog.tracks()[2].offset, 400.25);
    EXPECT_EQ(setlog.tracks()[2].deck, 2);

    // The next save writes the full current form.
    setlog.markReviewed(true);
    auto j = json::parse(readBytes(file("tracklist.json")));
    ASSERT_TRUE(j);
    EXPECT_EQ((*j)["reviewed"], true);
    EXPECT_EQ((*j)["tracks"][0].size(), 27u);
}
