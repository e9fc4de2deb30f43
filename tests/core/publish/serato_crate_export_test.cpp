/*
 * Tests the "serato" export from a played set to a .crate file. The fixture writes a small Serato
 * database and starts a six-track set; the tests vary the conditions, call exports->run("serato")
 * and check both the result and the disk. A track is placed by its own file or by a loose match in
 * the database. The crate goes to Subcrates, or to the set folder when that can't be used.
 */
#include "export_fixture.h"

#include "publish/serato_crate.h"

namespace groovra {
namespace {

using SeratoCrate::chunk;
using SeratoCrate::utf16;
using test::track;

// One database entry: an otrk chunk wrapping the path, title and artist chunks, each in UTF-16.
QByteArray record(const QString& path, const QString& title, const QString& artist) {
    return chunk("otrk", chunk("pfil", utf16(path)) + chunk("tsng", utf16(title)) + chunk("tart", utf16(artist)));
}

struct SeratoCrateExport : test::ExportFixture {
    QString home = tmp.filePath("home/Music/_Serato_");

    void SetUp() override {
        // The export finds the library through this hook, so it reads the temporary folder and no
        // real Serato one.
        exports->hooks.seratoLibrary = [this] { return home; };
        QByteArray db = chunk("vrsn", utf16("2.0/Serato Scratch LIVE Database"));
        db += record("Users/dj/Bjork.mp3", "Joga (Radio Edit)", "BJÖRK feat. Guest");
        db += record("Users/dj/Solo.mp3", "Alone", "");
        db += record("Users/dj/Same.mp3", "Same", "Twin");
        ASSERT_TRUE(QDir().mkpath(home));
        QFile f(QDir(home).filePath("database V2"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(db);
        f.close();
        // Björk / Jóga matches Bjork.mp3 despite the accents, the mix suffix and the guest; Alone
        // matches by title with no artist; Vinyl / Only has neither file nor match; the two Filed
        // tracks share one file.
        startSet({track("Björk", "Jóga", 10), track("", "Alone", 200), track("Vinyl", "Only", 300),
                  track("Filed", "One", 400, "/music/one.mp3"), track("Filed", "Again", 500, "/music/one.mp3"),
                  track("Twin", "Same", 600)});
    }
    QString crateIn(const QString& folder) const { return QDir(folder).filePath("Groovra 2024-05-03.crate"); }
};

TEST_F(SeratoCrateExport, PlacesLooseMatchesAndFilesIntoSubcrates) {
    const ExportResult r = exports->run("serato");
    const QString crate = crateIn(QDir(home).filePath("Subcrates"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.files, QStringList{crate});
    // Five placed, the shared file listed once.
    EXPECT_EQ(r.done, "Crate written with 4 of 6 tracks.");
    EXPECT_EQ(r.missing, QStringList{"Vinyl / Only"});
    EXPECT_EQ(r.steps, (QStringList{"Quit Serato if it's open, then open it again.",
                                    "The crate \"Groovra 2024-05-03\" is in the crates panel on the left."}));
    // Paths keep the order played and lose their leading slash, so /music/one.mp3 is stored as
    // music/one.mp3.
    EXPECT_EQ(SeratoCrate::paths(read(crate)),
              (QStringList{"Users/dj/Bjork.mp3", "Users/dj/Solo.mp3", "music/one.mp3", "Users/dj/Same.mp3"}));
    EXPECT_FALSE(QFile::exists(crateIn(*setlog.dir())));
}

TEST_F(SeratoCrateExport, AChosenFolderThatIsMissingSendsTheCrateToTheSetFolder) {
    settings.serato.folder = tmp.filePath("nowhere");
    const ExportResult r = exports->run("serato");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.files, QStringList{crateIn(*setlog.dir())});
    // Without the library only the files are placed.
    EXPECT_EQ(r.done, "Crate file written to the set folder with 1 of 6 tracks.");
    // Two of the six tracks share the one placed file, which leaves four missing.
    EXPECT_EQ(r.missing.size(), 4);
    EXPECT_EQ(r.steps[0], "Copy the file into Music/_Serato_/Subcrates on the computer that runs Serato.");
    EXPECT_FALSE(QFile::exists(tmp.filePath("nowhere")));
}

TEST_F(SeratoCrateExport, SubcratesThatCannotBeWrittenFallBackAndThenFail) {
    ASSERT_TRUE(QDir().mkpath(crateIn(QDir(home).filePath("Subcrates"))));  // a folder in the way
    ExportResult r = exports->run("serato");
    EXPECT_EQ(r.files, QStringList{crateIn(*setlog.dir())});
    EXPECT_EQ(r.done, "Crate file written to the set folder with 4 of 6 tracks.");

    // The crate from the first run has to go before a folder can take its name.
    QFile::remove(crateIn(*setlog.dir()));
    ASSERT_TRUE(QDir().mkpath(crateIn(*setlog.dir())));
    r = exports->run("serato");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.done, "Couldn't write Groovra 2024-05-03.crate.");
    EXPECT_TRUE(r.files.isEmpty());
    EXPECT_EQ(r.missing, QStringList{"Vinyl / Only"});
}

TEST_F(SeratoCrateExport, ACrateWithNothingPlacedIsNotWritten) {
    // Ends the set begun in SetUp() so that the export sees the next one, whose tracks have no
    // file and no match.
    setlog.stop("test");
    startSet({track("A", "a", 10), track("B", "b", 20)});
    const ExportResult r = exports->run("serato");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.done, "None of this set's tracks are in a Serato library on this computer.");
    EXPECT_EQ(r.missing, (QStringList{"A / a", "B / b"}));
    EXPECT_TRUE(r.files.isEmpty());
    EXPECT_TRUE(QDir(*setlog.dir()).entryList({"*.crate"}).isEmpty());
}

}  // namespace
}  // namespace groovra
