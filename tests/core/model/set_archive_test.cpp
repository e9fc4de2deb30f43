/*
 * Checks how a set's archive details reach its tracklist.json. SetLog::setArchive edits a stored
 * set given by path, without that set being loaded, and must leave the other members as they were
 * or refuse and write nothing. For the loaded set, the archive field is written by save and
 * cleared by the next start. The fixture supplies the temporary sets root, the SetLog and the
 * captured log lines.
 */
#include "set_fixture.h"

#include "model/set_log.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace groovra;
using namespace groovra::test;

namespace {

// Holds unknown members both at the top level and inside a track, so a rewrite that went through
// the typed SetLogFile and lost them would show.
const QByteArray kDoc = R"({
  "started": "2025-03-14T20:30:00.000Z",
  "ended": "2025-03-14T23:00:00.000Z",
  "reviewed": true,
  "tracks": [
    {"artist": "A", "title": "a", "offset": 1.5, "from_a_newer_version": [1, 2]}
  ],
  "newer_member": {"x": 1}
}
)";

ArchiveInfo info() { return ArchiveInfo{"fri-1", "Friday", "1", "Set", "", "https://relay.example/fri-1"}; }

struct SetArchiveTest : SetFixture {
    QString folder(const QString& name) const { return QDir(root()).filePath(name); }
};

}  // namespace

TEST_F(SetArchiveTest, ReplacesOnlyTheArchiveMember) {
    const QString set = folder("2025-03-14_2230");
    ASSERT_TRUE(writeBytes(set + "/tracklist.json", kDoc));
    ASSERT_TRUE(setlog.setArchive(info(), set));

    const QByteArray written = readBytes(set + "/tracklist.json");
    auto j = json::parse(written);
    ASSERT_TRUE(j);
    std::vector<std::string> keys;
    for (auto it = j->begin(); it != j->end(); ++it) keys.push_back(it.key());
    // Order matters too: the new member goes in before "tracks", and the existing ones keep their
    // places.
    EXPECT_EQ(keys, (std::vector<std::string>{"started", "ended", "reviewed", "archive", "tracks", "newer_member"}));
    EXPECT_EQ((*j)["ended"], "2025-03-14T23:00:00.000Z");
    EXPECT_EQ((*j)["tracks"][0]["from_a_newer_version"], json::Json::parse("[1,2]"));
    EXPECT_TRUE(written.contains("\"url\": \"https://relay.example/fri-1\""));
    auto f = TracklistFiles::readFile(set);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->archive, info());

    // Absent removes it; the rest stays.
    ASSERT_TRUE(setlog.setArchive(std::nullopt, set + "/"));
    // Read again from disk, since f still holds the earlier state.
    f = TracklistFiles::readFile(set);
    EXPECT_FALSE(f->archive);
    EXPECT_EQ(f->ended, "2025-03-14T23:00:00.000Z");
    EXPECT_FALSE(readBytes(set + "/tracklist.json").contains("archive"));
    // Neither adding nor removing the archive logs a line.
    EXPECT_TRUE(lines.isEmpty());
}

// Only a set folder directly under the sets root, whatever the path says.
TEST_F(SetArchiveTest, RefusesEverythingButASetFolderUnderTheRoot) {
    // The folders differ from an acceptable set in one respect where possible. The outside, linked
    // and nested ones have a valid name and a valid document, so their location alone must cause
    // the refusal; "notes" has a valid document, so its name must.
    ASSERT_TRUE(writeBytes(folder("2025-03-14_2230/tracklist.json"), kDoc));
    const QString outside = tmp.filePath("outside/2025-03-14_2230");
    ASSERT_TRUE(writeBytes(outside + "/tracklist.json", kDoc));
    ASSERT_TRUE(writeBytes(folder("notes/tracklist.json"), kDoc));
    ASSERT_TRUE(writeBytes(folder("2025-03-14_2230/2025-03-14_2231/tracklist.json"), kDoc));
    ASSERT_TRUE(QFile::link(outside, folder("2025-03-15_0100")));
    // The file parses as JSON, but a number is no start time, so decoding fails.
    ASSERT_TRUE(writeBytes(folder("2025-03-16_0100/tracklist.json"), R"({"started": 5, "tracks": []})"));
    QDir().mkpath(folder("2025-03-17_0100"));

    const QString refused[] = {
        outside,
        folder("../outside/2025-03-14_2230"),
        folder("2025-03-15_0100"),                   // link leading out of the root
        folder("notes"),                             // not a set folder name
        folder("2025-03-14_2230/2025-03-14_2231"),   // not directly under the root
        root(),
        folder("2025-03-16_0100"),                   // does not decode
        folder("2025-03-17_0100"),                   // no tracklist.json
        folder("2025-03-18_0100"),                   // no folder
        QString(),
    };
    for (const QString& path : refused) EXPECT_FALSE(setlog.setArchive(info(), path)) << path.toStdString();
    // A false result is not enough: this would also catch a write that went through the link,
    // which leads to this same folder.
    EXPECT_EQ(readBytes(outside + "/tracklist.json"), kDoc);
    EXPECT_EQ(readBytes(folder("notes/tracklist.json")), kDoc);
    EXPECT_EQ(readBytes(folder("2025-03-16_0100/tracklist.json")), R"({"started": 5, "tracks": []})");
    // Refusing must not create the missing file, nor the missing folder checked next.
    EXPECT_FALSE(QFile::exists(folder("2025-03-17_0100/tracklist.json")));
    EXPECT_FALSE(QDir(folder("2025-03-18_0100")).exists());

    // A path that reaches a set folder by a detour is still that set folder.
    EXPECT_TRUE(setlog.setArchive(info(), folder("notes/../2025-03-14_2230")));
}

TEST_F(SetArchiveTest, LoadedSetCarriesItsArchiveUntilTheNextStart) {
    setlog.start(kT0, "manual");
    // Assigning the field changes memory only; save puts it on disk, where stored reads it back.
    setlog.archive = info();
    setlog.save();
    EXPECT_EQ(stored()->archive, info());
    // Starting again writes the new set at once, so both the field and the stored file must be
    // without the archive.
    setlog.start(kT0 + 60, "manual");
    EXPECT_FALSE(setlog.archive);
    EXPECT_FALSE(stored()->archive);
}
