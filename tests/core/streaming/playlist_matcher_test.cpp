/*
 * Runs PlaylistMatcher::match over lists of tracks against a scripted streaming service and checks
 * the rows that come back. Each test first fills the service's answers, `byCode` for ISRC look-ups
 * and `byName` for searches, then lets the helpers drive the coroutine to its end. The rows tell
 * what was decided, while the service's `calls` log tells which requests led there and in what
 * order. Later tests make a look-up fail or throw, destroy the service during one, and pin the
 * JSON form of a row.
 */
#include "scripted_streaming.h"

#include "streaming/playlist_matcher.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::ScriptedStreaming;

Track wantedTrack(const QString& artist, const QString& title, const QString& isrc = {}) {
    Track t(artist, title);
    t.isrc = isrc;
    return t;
}

StreamHit hit(const QString& id, const QString& artist, const QString& title, bool exact = false) {
    StreamHit h{id, artist, title};
    h.exact = exact;
    return h;
}

// Hands back the whole Result, so a test can also look at a failure; `match` below is for tests
// that expect success.
Result<std::vector<PlaylistRow>> matchAll(const QList<Track>& tracks, ScriptedStreaming& service) {
    return test::finish(PlaylistMatcher::match(tracks, service.watched()));
}

// A failure is recorded as a test failure and then becomes an empty list, so the caller goes on
// with no rows. The error text is read only when the expectation fails.
std::vector<PlaylistRow> match(const QList<Track>& tracks, ScriptedStreaming& service) {
    const auto rows = matchAll(tracks, service);
    EXPECT_TRUE(rows.ok()) << rows.error().toStdString();
    return rows.valueOr({});
}

TEST(PlaylistMatcher, OneTrackAgainstTheService) {
    struct Case {
        const char* name;
        Track track;
        std::map<QString, std::vector<StreamHit>> byCode;
        std::vector<StreamHit> found;  // what the search by the track's names gives
        const char* status;
        // The id of the chosen hit, "" when none is chosen.
        const char* pick;
        size_t candidates;
        // How many name searches are made: 0 when the ISRC look-up already settled the track.
        int searches;
    };
    // Only hits six and seven carry the wanted names. With the list cut to five before names are
    // compared, the row stays "possible" without a pick; a larger limit would turn it into a match
    // on "6".
    const std::vector<StreamHit> seven{hit("1", "Other", "Song"),  hit("2", "Other", "Song"), hit("3", "Other", "Song"),
                                       hit("4", "Other", "Song"),  hit("5", "Other", "Song"),
                                       hit("6", "Artist", "Title"), hit("7", "Artist", "Title")};
    const Case cases[] = {
        {"an ISRC hit under other names",
         wantedTrack("Artist", "Title", "GBAAA0000001"),
         {{"GBAAA0000001", {hit("i1", "Someone Else", "Another Name"), hit("i2", "Artist", "Title")}}},
         {hit("s1", "Artist", "Title")}, "matched", "i1", 1, 0},
        {"an unknown ISRC is searched",
         wantedTrack("Artist", "Title", "GBAAA0000002"), {}, {hit("s1", "Artist", "Title")}, "matched", "s1", 1, 1},
        {"an ISRC of only a blank is asked for as it stands",
         wantedTrack("Artist", "Title", " "), {{" ", {hit("b", "X", "Y")}}}, {}, "matched", "b", 1, 0},
        {"seven hits cut to five: the names at six and seven are not seen",
         wantedTrack("Artist", "Title"), {}, seven, "possible", "", 5, 1},
        {"an earlier loose-key match wins over a later exact one",
         wantedTrack("Artist", "Title"), {},
         {hit("x", "Other", "Song"), hit("loose", "ARTIST", "Title!"), hit("exact", "Else", "Thing", true)},
         "matched", "loose", 3, 1},
        {"an exact hit is taken under other names",
         wantedTrack("Artist", "Title"), {}, {hit("x", "Other", "Song"), hit("exact", "Else", "Thing", true)},
         "matched", "exact", 2, 1},
        {"a guest credit and a version tail clean away",
         wantedTrack("Artist feat. X", "Title (Extended Mix)"), {}, {hit("clean", "Artist", "Title")}, "matched", "clean", 1, 1},
        {"possible, the first hit by the same artist picked",
         wantedTrack("Artist", "Title"), {},
         {hit("x", "Other", "Title"), hit("same-artist", "artist", "Other Title"), hit("y", "Artist", "Else")},
         "possible", "same-artist", 3, 1},
        {"possible without a hit by the same artist",
         wantedTrack("Artist", "Title"), {}, {hit("x", "Other", "Title")}, "possible", "", 1, 1},
        {"no hits", wantedTrack("Artist", "Title"), {}, {}, "missing", "", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStreaming service;
        service.byCode = c.byCode;
        // The key is put together just as ScriptedStreaming::search does it, from the track's
        // unchanged names. "Artist feat. X|Title (Extended Mix)" is therefore found only if the
        // matcher searches with the names as they stand and cleans them just for the comparison.
        service.byName[c.track.artist + u'|' + c.track.title] = c.found;
        const std::vector<PlaylistRow> rows = match({c.track}, service);
        ASSERT_EQ(rows.size(), 1u);
        const PlaylistRow& row = rows[0];
        EXPECT_EQ(row.i, 0);
        EXPECT_EQ(row.artist, c.track.artist);
        EXPECT_EQ(row.title, c.track.title);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.pick, c.pick);
        EXPECT_EQ(row.candidates.size(), c.candidates);
        EXPECT_EQ(service.calls.filter(QStringLiteral("search ")).size(), c.searches);
    }

    // The ISRC hit is the one candidate, whatever else the service knows.
    ScriptedStreaming service;
    service.byCode["GBAAA0000001"] = {hit("i1", "Someone Else", "Another Name"), hit("i2", "Artist", "Title")};
    EXPECT_EQ(match({wantedTrack("Artist", "Title", "GBAAA0000001")}, service)[0].candidates,
              std::vector<StreamHit>{hit("i1", "Someone Else", "Another Name")});
}

// The scripted service yields once in each call, so a matcher that started its tracks together
// would have several calls open and push `maxInFlight` above 1.
TEST(PlaylistMatcher, AsksOneRequestAtATimeInTrackOrder) {
    ScriptedStreaming service;
    service.byCode["C1"] = {hit("c", "A", "B")};
    service.byName["D|E"] = {hit("d", "D", "E")};
    const std::vector<PlaylistRow> rows =
        match({wantedTrack("A", "B", "C1"), wantedTrack("D", "E"), wantedTrack("F", "G", "C2")}, service);
    // "C2" is not in `byCode`, so the third track costs two requests, the code and then the names.
    // The second track has no ISRC and goes straight to the search.
    EXPECT_EQ(service.calls, QStringList({"isrc C1", "search D|E", "isrc C2", "search F|G"}));
    EXPECT_EQ(service.maxInFlight, 1);
    ASSERT_EQ(rows.size(), 3u);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(rows[size_t(n)].i, n);
    EXPECT_EQ(rows[2].status, "missing");

    // No tracks is a success with no rows; `match` itself checks that the Result is ok.
    EXPECT_TRUE(match({}, service).empty());
}

TEST(PlaylistMatcher, ALookUpThatFailsEndsTheMatchWithItsSentence) {
    const QList<Track> tracks{wantedTrack("A", "B", "C1"), wantedTrack("D", "E"), wantedTrack("F", "G")};
    const Failure offline = fail(QStringLiteral("Couldn't reach TIDAL. Check the internet connection and try again."));
    struct Case {
        const char* name;
        // ISRC look-ups and searches share one count. With 2, "isrc C1" is number 0, "search D|E"
        // is 1 and "search F|G" is 2, the one that fails.
        int failFrom;  // the first look-up that fails
        bool throws;
        QStringList calls;
        QString error;
        QStringList logs;
    };
    const Case cases[] = {
        {"the first look-up", 0, false, {"isrc C1"}, offline.sentence, {}},
        {"after two tracks were matched", 2, false, {"isrc C1", "search D|E", "search F|G"}, offline.sentence, {}},
        // What it threw is kept in the log: the sentence alone would hide a fault of ours.
        {"a service that throws could not be asked", 1, true, {"isrc C1", "search D|E"},
         QStringLiteral("Couldn't reach TIDAL. Check the internet connection and try again."),
         {"TIDAL: a look-up failed, No connection."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStreaming service(QStringLiteral("tidal"), QStringLiteral("TIDAL"));
        service.byCode["C1"] = {hit("c", "A", "B")};
        service.byName["D|E"] = {hit("d", "D", "E")};
        service.failure = offline;
        // When this is set it wins over `failure`: the service throws, and the matcher has to
        // supply the sentence itself while the thrown text goes to the log.
        service.throws = c.throws;
        service.failFrom = c.failFrom;
        QStringList logs;
        const auto rows =
            test::finish(PlaylistMatcher::match(tracks, service.watched(), [&](const QString& line) { logs << line; }));
        // The rows already matched are not handed out: the Result holds either all rows or the
        // error.
        EXPECT_FALSE(rows.ok());
        EXPECT_EQ(rows.error(), c.error);
        EXPECT_EQ(service.calls, c.calls);
        EXPECT_EQ(logs, c.logs);
    }

    // Found nothing is not a failure.
    ScriptedStreaming empty;
    const auto rows = matchAll(tracks, empty);
    ASSERT_TRUE(rows.ok());
    for (const PlaylistRow& row : rows.value()) EXPECT_EQ(row.status, "missing");
}

TEST(PlaylistMatcher, AServiceGoneDuringALookUpIsNotAskedAgain) {
    auto service = std::make_unique<ScriptedStreaming>(QStringLiteral("tidal"), QStringLiteral("TIDAL"));
    auto out = test::launch(PlaylistMatcher::match({wantedTrack("A", "B"), wantedTrack("D", "E")},
                                                   service->watched()));
    // The task has run up to its first wait, so the search for the first track is recorded and
    // still open when the service is destroyed.
    ASSERT_EQ(service->calls, QStringList({"search A|B"}));
    // The scripted search then ends with an empty list of hits, which looks like "found nothing".
    // The matcher has to notice that the service is gone, or it would call the track missing and
    // ask a dead object about the second one.
    service.reset();
    ASSERT_TRUE(test::runUntil([&] { return out->done; }));
    ASSERT_TRUE(out->value);
    // The sentence still names TIDAL, so the label has to be taken before the service goes.
    EXPECT_EQ(out->value->error(), "Couldn't reach TIDAL. Check the internet connection and try again.");
}

TEST(PlaylistMatcher, RowJSONLeavesTheExactFlagOut) {
    PlaylistRow row;
    row.i = 3;
    row.artist = QStringLiteral("Ä");
    row.title = QStringLiteral("T");
    row.status = QStringLiteral("possible");
    row.candidates = {hit("1", "A1", "T1", true), hit("2", "A2", "T2")};
    // Compared as text, so the order of the keys and the unescaped "Ä" are pinned too. The first
    // hit is exact, yet both hits print the same three keys.
    EXPECT_EQ(row.json().dump(),
              R"({"i":3,"artist":"Ä","title":"T","status":"possible","pick":"","candidates":[)"
              R"({"id":"1","artist":"A1","title":"T1"},{"id":"2","artist":"A2","title":"T2"}]})");
    // A row nobody filled in reads as missing, so the default status must not be left empty.
    EXPECT_EQ(PlaylistRow().json()["status"], "missing");
}

}  // namespace
}  // namespace groovra
