/*
 * Runs exports against a real set log in a temporary folder and checks the result a user would see
 * next to the files on disk. In Exports::run the switch in the settings and the presence of tracks
 * are checked first, then the set is saved through the hook, and only then is the kind looked up
 * and its files written. The tests read that order from the saves counter. Others cover the button
 * lists, the playlist name, blocked writes and the JSON form of a result.
 */
#include "export_fixture.h"

#include "publish/export_texts.h"
#include "support/json.h"

#include <QFileInfo>

namespace groovra {
namespace {

using test::track;

struct ExportCommand : test::ExportFixture {
    // Only the second of the three tracks has a file path, which is where the "1 of 3 tracks" in
    // the playlist and crate messages comes from.
    void threeTracks() {
        startSet({track("Artist", "Title", 185), track("Filer", "Cut", 600, "/music/cut.mp3"),
                  track("Other", "Song", 900)});
    }
};

TEST_F(ExportCommand, EveryKindWritesItsFilesAndSaysWhatNext) {
    threeTracks();
    // Here steps is the number of next steps the result lists, and copies tells whether the result
    // holds text for the clipboard. The order of files matters, because the lists are compared
    // whole.
    struct Case {
        const char* kind;
        QStringList files;
        const char* done;
        int steps;
        bool copies;
    };
    const QList<Case> cases{
        {"youtube", {"youtube_chapters.txt"}, "YouTube chapters copied.", 2, true},
        {"csv", {"tracklist.csv"}, "tracklist.csv is in the set folder.", 0, false},
        {"1001tracklists", {"1001tracklists.txt"}, "Tracklist copied in 1001Tracklists layout.", 3, true},
        {"mixcloud", {"mixcloud_tracklist.txt", "mixcloud_sections.json"}, "Mixcloud tracklist copied.", 3, true},
        {"spotify", {"playlist_import.csv"}, "playlist_import.csv is in the set folder.", 4, false},
        {"m3u", {"playlist.m3u"}, "playlist.m3u is in the set folder, with the 1 of 3 tracks that were played from files.", 2, false},
        {"serato", {"Groovra 2024-05-03.crate"}, "Crate file written to the set folder with 1 of 3 tracks.", 2, false},
        {"card",
         {"tracklist_card_square_light.png", "tracklist_card_story_light.png", "tracklist_card_square_dark.png",
          "tracklist_card_story_dark.png"},
         "Four tracklist cards are in the set folder.", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Reset per kind, so the check below proves one save for each export and not just a total.
        saves = 0;
        const ExportResult r = exports->run(QString::fromLatin1(c.kind));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.done, c.done);
        QStringList expected;
        for (const QString& f : c.files) expected << inSet(f);
        EXPECT_EQ(r.files, expected);
        for (const QString& f : r.files) EXPECT_TRUE(QFileInfo(f).isFile()) << f.toStdString();
        EXPECT_EQ(r.steps.size(), c.steps);
        EXPECT_EQ(!r.copy.isEmpty(), c.copies);
        EXPECT_TRUE(r.link.isEmpty());
        EXPECT_EQ(saves, 1);
        for (const QString& step : r.steps) EXPECT_FALSE(step.contains("Mac")) << step.toStdString();
    }
    // What was copied is what was written.
    const ExportResult t1001 = exports->run("1001tracklists");
    // Compares bytes with the UTF-8 form of the copied text, so a byte order mark or changed line
    // endings in the file would fail.
    EXPECT_EQ(read(inSet("1001tracklists.txt")), t1001.copy.toUtf8());
    EXPECT_EQ(t1001.copy, "[03:05] Artist - Title\n[10:00] Filer - Cut\n[15:00] Other - Song\n");
    EXPECT_EQ(exports->run("youtube").copy, setlog.chaptersText());
    EXPECT_EQ(exports->run("spotify").steps[2], "Choose Spotify as the destination and sign in.");
    // playlistFile takes the service name as given and puts it in the steps, while run("spotify")
    // names Spotify.
    EXPECT_EQ(exports->playlistFile("Apple Music").steps[3],
              "Rare records are often not on Apple Music. Tracks it can't find are listed at the end.");
    EXPECT_EQ(*json::parse(read(inSet("mixcloud_sections.json"))), ExportTexts::mixcloudSections(setlog.tracks()));
}

// The playlist file a service's fallback asks for on its own never lands in what took the set
// folder's place since the last save: the set moves to a folder of its own first.
TEST_F(ExportCommand, APlaylistFileNeverGoesThroughALinkInTheSetFolders) {
    threeTracks();
    // Taken before the export, because the set log moves to another folder during it and dir()
    // would then give the new one.
    const QString folder = *setlog.dir();
    const QString other = tmp.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // Puts a link to the other folder where the set folder was. A write through the old path would
    // land in "elsewhere", which the last check requires to be empty.
    ASSERT_TRUE(QFile::link(other, folder));
    const ExportResult r = exports->playlistFile("Apple Music");
    EXPECT_TRUE(r.ok);
    // The new folder takes the old name with -2 added, and the result must name the file there and
    // not under the old path.
    EXPECT_EQ(r.files, QStringList{folder + "-2/playlist_import.csv"});
    EXPECT_TRUE(QFileInfo(r.files.value(0)).isFile());
    EXPECT_TRUE(QDir(other).isEmpty());
}

TEST_F(ExportCommand, RefusalsTouchNothing) {
    threeTracks();
    // The first three are kinds that buttons() or playlistKinds() can list, but run does not
    // handle them. "YouTube" shows that the match is case-sensitive.
    for (const char* kind : {"apple", "tidal", "ytplaylist", "YouTube", ""}) {
        const ExportResult r = exports->run(QString::fromLatin1(kind));
        EXPECT_EQ(r, ExportResult::failure("Unknown export.")) << kind;
    }
    EXPECT_EQ(saves, 5);  // saved before the kind is known

    // With exports off, run returns before the save, so the counter stays at 5 and the set's own
    // file keeps its modification time.
    settings.exportsOn = false;
    const QDateTime before = QFileInfo(inSet("tracklist.json")).lastModified();
    clock.advance(5);
    for (const QString& kind : Exports::kinds())
        EXPECT_EQ(exports->run(kind), ExportResult::failure("Exports are switched off in Settings.")) << kind.toStdString();
    // The switch is checked before the kind, so even an unknown kind gets this message.
    EXPECT_EQ(exports->run("nonsense").done, "Exports are switched off in Settings.");
    EXPECT_EQ(saves, 5);
    EXPECT_EQ(QFileInfo(inSet("tracklist.json")).lastModified(), before);
}

TEST_F(ExportCommand, NoTracksToExport) {
    EXPECT_EQ(exports->run("csv"), ExportResult::failure("No tracks to export."));  // no set folder
    EXPECT_EQ(exports->playlistFile("Spotify"), ExportResult::failure("No tracks to export."));
    Track wrong = track("W", "Wrong", 10);
    wrong.flagged = true;
    startSet({wrong});
    EXPECT_EQ(exports->run("m3u"), ExportResult::failure("No tracks to export."));
    // startSet put the counter back to 0, so this speaks for the m3u run: a set with nothing but a
    // flagged track is refused before the save.
    EXPECT_EQ(saves, 0);
    // An ended set can still be exported.
    setlog.insert(track("A", "a", 20), 20);
    setlog.stop("test");
    EXPECT_TRUE(exports->run("csv").ok);
}

TEST_F(ExportCommand, KindListsFollowTheStreamingServices) {
    threeTracks();
    EXPECT_EQ(exports->buttons(), Exports::kinds());
    EXPECT_EQ(exports->playlistKinds(), (QStringList{"apple", "tidal"}));
    // The hooks read these two by reference and the lists are worked out anew on each call, so
    // changing a variable is enough to change the next list.
    bool youtube = true, spotify = true;
    exports->hooks.youtubeConfigured = [&] { return youtube; };
    exports->hooks.spotifyConfigured = [&] { return spotify; };
    // With YouTube configured, "ytplaylist" takes the place of "youtube", and "apple" and "tidal"
    // join the buttons. Without the hooks, buttons() equals kinds().
    EXPECT_EQ(exports->buttons(), (QStringList{"serato", "apple", "tidal", "spotify", "mixcloud", "1001tracklists",
                                               "ytplaylist", "card", "csv", "m3u"}));
    EXPECT_EQ(exports->playlistKinds(), (QStringList{"spotify", "apple", "tidal", "ytplaylist"}));
    youtube = false;
    // Index 6 held "ytplaylist" a moment ago, so the swap happens in place and the other buttons
    // don't move.
    EXPECT_EQ(exports->buttons()[6], "youtube");
    EXPECT_EQ(exports->playlistKinds(), (QStringList{"spotify", "apple", "tidal"}));
}

TEST_F(ExportCommand, PlaylistNameIsTheShowAndTheLocalDate) {
    threeTracks();
    // Only an empty show name falls back to "Groovra". A name of two spaces is neither trimmed nor
    // replaced.
    const struct {
        const char* show;
        const char* name;
    } cases[] = {{"Friday Dig", "Friday Dig, 2024-05-03"}, {"", "Groovra, 2024-05-03"}, {"  ", "  , 2024-05-03"}};
    for (const auto& c : cases) {
        settings.look.line1 = QString::fromUtf8(c.show);
        EXPECT_EQ(exports->playlistName(), c.name);
    }
    // 23:30 UTC is already the next day here.
    setlog.start(kT0 + 3 * 3600, "test");
    EXPECT_EQ(exports->playlistName(), "  , 2024-05-04");
}

TEST_F(ExportCommand, PlaylistNameWithoutAStartUsesTheClock) {
    settings.look.line1 = "Show";
    // No set is started here. The clock stands at 21:30 UTC, 23:30 local, which is still 3 May.
    EXPECT_EQ(exports->playlistName(), "Show, 2024-05-03");
}

TEST_F(ExportCommand, M3UCountsTracksWithFiles) {
    threeTracks();
    EXPECT_EQ(exports->run("m3u").done, "playlist.m3u is in the set folder, with the 1 of 3 tracks that were played from files.");
    EXPECT_EQ(exports->run("m3u").steps[0], "Open playlist.m3u in a player or DJ app on this computer.");
    // Replaces the one track that had a file by the same track without a path, so the count drops
    // to zero and the message changes its wording.
    setlog.replace(1, track("Filer", "Cut", 600));
    EXPECT_EQ(exports->run("m3u").done,
              "playlist.m3u is in the set folder. None of this set's tracks were played from files, so it lists them as notes.");
}

// A folder in the way makes a write fail the same way for any user, root included.
TEST_F(ExportCommand, WriteFailuresKeepTheCopyAndTheSteps) {
    threeTracks();
    // For a kind with two files, a failed first write does not stop the second, and done names the
    // last file that failed. With both Mixcloud files blocked that is the sections file.
    const struct {
        const char* kind;
        QStringList blocked;
        const char* done;
        QStringList written;
    } cases[] = {
        {"youtube", {"youtube_chapters.txt"}, "Couldn't write youtube_chapters.txt.", {}},
        {"csv", {"tracklist.csv"}, "Couldn't write tracklist.csv.", {}},
        {"1001tracklists", {"1001tracklists.txt"}, "Couldn't write 1001tracklists.txt.", {}},
        {"mixcloud", {"mixcloud_tracklist.txt"}, "Couldn't write mixcloud_tracklist.txt.", {"mixcloud_sections.json"}},
        {"mixcloud", {"mixcloud_tracklist.txt", "mixcloud_sections.json"}, "Couldn't write mixcloud_sections.json.", {}},
        {"m3u", {"playlist.m3u"}, "Couldn't write playlist.m3u.", {}},
        {"spotify", {"playlist_import.csv"}, "Couldn't write playlist_import.csv.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.done);
        // Run before anything is blocked, to have a copy text and steps to compare the failed run
        // with.
        const ExportResult good = exports->run(QString::fromLatin1(c.kind));
        for (const QString& name : c.blocked) {
            // The good run has just written this file, and a folder can't take the name until the
            // file is gone.
            QFile::remove(inSet(name));
            ASSERT_TRUE(QDir().mkpath(inSet(name)));
        }
        const ExportResult r = exports->run(QString::fromLatin1(c.kind));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.done, c.done);
        if (QString::fromLatin1(c.kind) != "spotify") {
            EXPECT_EQ(r.copy, good.copy);
            EXPECT_EQ(r.steps, good.steps);
        }
        QStringList written;
        for (const QString& name : c.written) written << inSet(name);
        EXPECT_EQ(r.files, written);
        // The next case may use the same name, as the two Mixcloud cases do, and its good run
        // needs the way free.
        for (const QString& name : c.blocked) ASSERT_TRUE(QDir(inSet(name)).removeRecursively());
    }
}

TEST_F(ExportCommand, DefaultResultJSONHasAllSevenKeys) {
    // Empty lists must come out as empty arrays and not as null, and ok starts as true.
    EXPECT_EQ(ExportResult().json(), (json::Json{{"ok", true}, {"done", ""}, {"files", json::Json::array()}, {"copy", ""},
                                                 {"steps", json::Json::array()}, {"missing", json::Json::array()},
                                                 {"link", ""}}));
}

}  // namespace
}  // namespace groovra
