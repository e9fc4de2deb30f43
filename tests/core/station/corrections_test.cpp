/*
 * Plays recognizer matches into a station and checks what happens when a logged row turns out to
 * be wrong: flagging it, offering candidates, replacing its names, and remembering the fix for
 * later. A row is usually heard, flagged, then corrected or unflagged, with the tests following
 * the effect on the current track, the overlay, the events, the set's files and the store of
 * remembered fixes. Time moves only when a test advances the harness clock or scheduler, which
 * decides whether a repeat counts and when a delayed cover lookup ends. Events are cleared before
 * the step under test, so the lists compared hold that step's events alone.
 */
#include "station_harness.h"
#include "support/async.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Harness;
using test::heard;
using test::Listener;
using Access = StationTestAccess;
using Kind = StationEvent::Kind;

// The recognizer's answer for the next record, after the match interval.
bool hear(Harness& h, const Track& t, std::vector<Track> others = {}) {
    h.clock().advance(6);
    const qsizetype before = h->tracks().size();
    h->handleMatch(t, h.now(), std::move(others));
    // True only if the match added a row. A match refused as blocked or as a recent repeat leaves
    // the count alone and gives false.
    return h->tracks().size() > before;
}

// Builds a correction with cover and release details but no key of its own, so the station has to
// derive one from the names.
Track fix(const QString& artist, const QString& title) {
    Track t(artist, title);
    t.art = "https://covers.example/" + title + ".jpg";
    t.label = "Label";
    t.year = "1999";
    t.catno = "CAT-1";
    return t;
}

TEST(Corrections, IncorrectWithoutAnIndexNeedsACurrentTrack) {
    Harness h(test::matchSettings);
    hear(h, heard("A", "One"));
    hear(h, heard("B", "Two"));
    h->remove(1);  // the newest row goes, and the current track with it
    ASSERT_FALSE(h->current());
    // Without an index the current track is meant. There is none now, and the remaining older row
    // must not be flagged in its place.
    h->review().incorrect(std::nullopt);
    EXPECT_FALSE(h->tracks()[0].flagged);
    EXPECT_FALSE(h->pendingFix());
    h->review().incorrect(5);  // no such row
    h->review().incorrect(-1);
    EXPECT_FALSE(h->tracks()[0].flagged);
}

TEST(Corrections, FlaggingTheNewestRowHidesItAndOffersTheRememberedFixThenTheAlternates) {
    Harness h([](AppSettings& s) {
        test::matchSettings(s);
        // The server really listens here, because the test connects an overlay client to it and
        // reads its messages.
        test::freePort(s);
    });
    h->startServer();
    Listener overlay(h->port(), "/");
    ASSERT_TRUE(overlay.status.startsWith("HTTP/1.1 101"));
    // An earlier set taught the store what this wrong identification really is.
    h->corrections().remember(heard("Wrong", "Name", "rec-9"), fix("Right", "Name"));

    // Puts the wrong record at index 1, so the index checks below cannot pass on a default of 0.
    hear(h, heard("Other", "Before"));
    const std::vector<Track> alternates{
        heard("Right", "Name (Original Mix)"),  // the remembered fix again: left out
        heard("wrong", "NAME"),                 // the flagged identification itself: left out
        heard("Third", "Choice"),
        heard("third", "choice"),  // alternates are not compared with each other
    };
    ASSERT_TRUE(hear(h, heard("Wrong", "Name", "rec-9"), alternates));
    ASSERT_TRUE(h->suggestion());  // the match flow offered the fix already
    overlay.ofType("show");
    h.events.clear();

    h->review().incorrect(std::nullopt);

    // No index was given, so the current track, which is the newest row, was flagged.
    const Track flagged = h->tracks()[1];
    EXPECT_TRUE(flagged.flagged);
    // The flag is written to the set's folder at once, not just kept in memory.
    EXPECT_TRUE(TracklistFiles::readFile(*h->setFolder())->tracks[1].flagged);
    // The flagged row stays the current track; only its card leaves the screen.
    EXPECT_EQ(h->current(), flagged);
    EXPECT_FALSE(h->onScreenUntil());
    EXPECT_EQ(overlay.ofType("hide").size(), 1u);
    EXPECT_EQ(h.kinds(), std::vector{Kind::trackCleared});
    EXPECT_EQ(h->pendingFix(), 1);
    EXPECT_FALSE(h->suggestion());
    QStringList offered;
    for (const Track& c : h->candidates()) offered << c.artist + " / " + c.title + " / " + c.source;
    // The remembered fix comes first, with "corrected" as its source. Comparison ignores case and
    // the mix in brackets, so "Name (Original Mix)" counts as the same record as the fix and
    // "wrong / NAME" as the flagged one.
    EXPECT_EQ(offered, (QStringList{"Right / Name / corrected", "Third / Choice / ", "third / choice / "}));
    EXPECT_EQ(h->candidates()[0].label, "Label");
    EXPECT_TRUE(h.logText().contains("Flagged incorrect: Wrong - Name"));

    // The flagged identification is refused for the rest of the set, by either key.
    EXPECT_TRUE(hear(h, heard("Fresh", "Record")));
    // Twenty minutes take the record past the repeat window, so the refusals that follow come from
    // the block and not from a recent play.
    h.clock().advance(20 * 60);
    EXPECT_FALSE(hear(h, heard("Wrong", "Name", "rec-9")));
    // A new recognizer key does not get round the block, because the names still match once case
    // and the bracketed part are ignored.
    EXPECT_FALSE(hear(h, heard("WRONG", "Name (Radio Edit)", "rec-10")));
}

TEST(Corrections, FlaggingAnOlderRowOffersOnlyTheRememberedFix) {
    Harness h(test::matchSettings);
    h->corrections().remember(heard("A", "One"), fix("Right", "One"));
    hear(h, heard("A", "One"));
    hear(h, heard("B", "Two"));
    // These alternates belong to the newest row, so they must not be offered when row 0 is flagged
    // below.
    hear(h, heard("C", "Three"), {heard("Alt", "Three")});
    const Track current = *h->current();
    h.events.clear();

    h->review().incorrect(0);
    EXPECT_TRUE(h->tracks()[0].flagged);
    // Flagging an older row leaves the live side alone: same current track, card still up, no
    // event.
    EXPECT_EQ(h->current(), current);
    EXPECT_TRUE(h->onScreenUntil());
    EXPECT_TRUE(h.events.empty());
    ASSERT_EQ(h->candidates().size(), 1);
    EXPECT_EQ(h->candidates()[0].artist, "Right");

    // Without a remembered fix there is nothing to offer.
    h->review().skipFix();
    EXPECT_FALSE(h->pendingFix());
    EXPECT_TRUE(h->candidates().isEmpty());
    EXPECT_TRUE(h->tracks()[0].flagged);  // skipping keeps the flag
    h->review().incorrect(1);
    EXPECT_TRUE(h->candidates().isEmpty());
    // Fixing is open for the row even with an empty candidate list, since a correction can also be
    // typed.
    EXPECT_EQ(h->pendingFix(), 1);
}

TEST(Corrections, FlaggingAFlaggedRowOnlyReopensFixing) {
    Harness h(test::matchSettings);
    h->corrections().remember(heard("B", "Two"), fix("Right", "Two"));
    hear(h, heard("B", "Two"));
    hear(h, heard("A", "One"));
    h->review().incorrect(std::nullopt);  // the newest row, with nothing to offer
    // Moves the pending fix from row 1 to row 0 and fills the candidates, which sets up the case
    // below.
    h->review().incorrect(0);             // then the older one, with its remembered fix
    ASSERT_EQ(h->pendingFix(), 0);
    ASSERT_EQ(h->candidates().size(), 1);
    h.events.clear();

    // Row 1 is flagged already, so only the pending index moves. The candidate on offer is still
    // the one found for row 0.
    h->review().incorrect(1);
    EXPECT_EQ(h->pendingFix(), 1);
    ASSERT_EQ(h->candidates().size(), 1);  // what was offered stays, not worked out afresh
    EXPECT_EQ(h->candidates()[0].artist, "Right");
    EXPECT_TRUE(h.events.empty());
}

TEST(Corrections, UnflagTakesTheFlagBackQuietly) {
    Harness h(test::matchSettings);
    hear(h, heard("A", "One", "rec-1"));
    h->review().incorrect(std::nullopt);
    // Makes sure the key really was blocked; otherwise the last check would pass without unflag
    // having done anything.
    ASSERT_TRUE(Access::blocked(*h).count("rec-1"));
    h.events.clear();

    h->review().unflag(1);  // no such row
    h->review().unflag(0);
    EXPECT_FALSE(h->tracks()[0].flagged);
    // The current track is checked separately from the row, so both have to lose the flag.
    EXPECT_FALSE(h->current()->flagged);
    EXPECT_FALSE(h->pendingFix());
    EXPECT_TRUE(h->candidates().isEmpty());
    EXPECT_FALSE(h->onScreenUntil());  // not shown again
    EXPECT_TRUE(h.events.empty());
    EXPECT_FALSE(TracklistFiles::readFile(*h->setFolder())->tracks[0].flagged);
    // Blocked by neither key any more: once another record and the repeat window have
    // passed, it counts again.
    ASSERT_TRUE(hear(h, heard("B", "Two")));
    h.clock().advance(20 * 60);
    EXPECT_TRUE(hear(h, heard("A", "One", "rec-1")));
}

TEST(Corrections, ASecondCorrectionKeepsTheFirstIdentification) {
    Harness h(test::matchSettings);
    Track wrong = heard("Wrong", "Name", "rec-1");
    // These details describe the wrong record, so the correction must clear them instead of
    // leaving them beside the new names.
    wrong.shazamURL = "https://shazam.example/1";
    wrong.isrc = "GBAAA0000001";
    wrong.genres = {"House"};
    hear(h, wrong);
    h.clock().advance(60);
    h->review().incorrect(std::nullopt);
    h.events.clear();

    Track first = fix("First", "Guess");
    first.album = "LP";
    first.country = "UK";
    first.discogsURL = "https://discogs.example/1";
    // With false as the last argument the row is corrected without being shown.
    h->review().correct(0, first, false);
    Track row = h->tracks()[0];
    // The first identification moves into the orig fields, with its key and source, and the row
    // then takes the corrected values.
    EXPECT_EQ(row.origArtist, "Wrong");
    EXPECT_EQ(row.origTitle, "Name");
    EXPECT_EQ(row.origKey, "rec-1");
    EXPECT_EQ(row.origSource, "shazam");
    EXPECT_EQ(row.source, "corrected");
    // The fix came without a key, so one is built from the lowercased names: "First" and "Guess"
    // give "first|guess".
    EXPECT_EQ(row.key, "first|guess");
    EXPECT_FALSE(row.flagged);
    EXPECT_EQ(row.album, "LP");
    EXPECT_TRUE(row.shazamURL.isEmpty() && row.isrc.isEmpty() && row.genres.isEmpty());
    EXPECT_FALSE(h->pendingFix());
    EXPECT_EQ(h->current(), row);

    Track second(QStringLiteral("Second"), QStringLiteral("Guess"));
    second.key = "discogs:7|second|guess";
    h->review().correct(0, second, false);
    row = h->tracks()[0];
    // The second correction replaces "First", yet the orig fields still name what the recognizer
    // heard, not the first guess.
    EXPECT_EQ(row.origArtist, "Wrong");
    EXPECT_EQ(row.origTitle, "Name");
    EXPECT_EQ(row.origKey, "rec-1");
    EXPECT_EQ(row.origSource, "shazam");
    // A key supplied with the correction is kept as it is.
    EXPECT_EQ(row.key, "discogs:7|second|guess");
    EXPECT_TRUE(row.album.isEmpty() && row.label.isEmpty() && row.discogsURL.isEmpty());  // empty values are taken
    const auto file = TracklistFiles::readFile(*h->setFolder());
    EXPECT_EQ(file->tracks[0], row);

    // Both fixes were filed under the first identification; the later one holds.
    const auto remembered = h->corrections().lookup("rec-1", "x", "y");
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->artist, "Second");
    EXPECT_EQ(h->corrections().lookup("", "wrong", "NAME")->artist, "Second");
    // The intermediate guess was never an identification, so no fix is filed under it.
    EXPECT_FALSE(h->corrections().lookup("", "First", "Guess"));
    EXPECT_EQ(h->corrections().count(), 2);

    ASSERT_EQ(h.kinds(), (std::vector{Kind::trackCorrected, Kind::trackCorrected}));
    const auto* last = h.events[1].get<StationEvent::TrackCorrected>();
    // The event's old track is what the row held just before, while the log lines below both name
    // the first identification.
    EXPECT_EQ(last->old.artist, "First");
    EXPECT_EQ(last->new_, row);
    EXPECT_TRUE(h.logText().contains("Corrected: Wrong - Name is First - Guess"));
    EXPECT_TRUE(h.logText().contains("Corrected: Wrong - Name is Second - Guess"));

    // The wrong identification is refused for the rest of the set, the corrected record
    // counts as just played.
    EXPECT_FALSE(hear(h, heard("Wrong", "Name", "rec-1")));
    // Another record in between means the refusal that follows is not just the same track still
    // playing. The match is made by names, as "rec-2" is not the row's key. After 15 more minutes
    // it counts as a new play.
    hear(h, heard("Between", "Them"));
    EXPECT_FALSE(hear(h, heard("Second", "Guess", "rec-2")));
    h.clock().advance(15 * 60);
    EXPECT_TRUE(hear(h, heard("Second", "Guess", "rec-2")));

    // Nothing to do without names or a row.
    const auto rows = h->tracks();
    // A correction without names and one for a row that does not exist both leave the list exactly
    // as it was.
    h->review().correct(0, Track(), true);
    h->review().correct(9, fix("A", "B"), true);
    EXPECT_EQ(h->tracks(), rows);
}

TEST(Corrections, OnlyTheNewestRowIsShownAndFollowed) {
    Harness h([](AppSettings& s) {
        test::matchSettings(s);
        test::freePort(s);
    });
    h->startServer();
    Listener overlay(h->port(), "/");
    hear(h, heard("A", "One"));
    hear(h, heard("B", "Two"));
    const Track current = *h->current();
    overlay.ofType("show");
    // Drops the messages sent for the two rows, so whatever arrives later comes from a correction.
    overlay.messages.clear();

    // Display is asked for, but row 0 is not the newest, so the overlay hears nothing and the
    // current track stays.
    h->review().correct(0, fix("Right", "One"), true);
    EXPECT_EQ(h->current(), current);
    overlay.poll();
    EXPECT_TRUE(overlay.messages.empty());

    h.clock().advance(40);  // the card has gone
    h->review().correct(1, fix("Right", "Two"), false);
    EXPECT_EQ(h->current()->artist, "Right");
    // An expired end time may still be set, so the card counts as gone if there is no time or if
    // it has passed.
    EXPECT_FALSE(h->onScreenUntil() && *h->onScreenUntil() > h.now());
    overlay.poll();
    EXPECT_TRUE(overlay.messages.empty());

    h->review().correct(1, fix("Really", "Two"), true);
    const auto shows = overlay.ofType("show");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].value("artist", ""), "Really");
    // Showing the corrected row starts a fresh 30 seconds from now; the expired card's time is not
    // carried on.
    EXPECT_EQ(h->onScreenUntil(), h.now() + 30);
}

TEST(Corrections, ARememberedFixIsSuggestedAndAppliedWithOneTap) {
    Harness h(test::matchSettings);
    // Applying without any suggestion must be harmless, even with an empty set.
    h->review().applySuggestion();  // nothing logged: nothing happens
    EXPECT_TRUE(h->tracks().isEmpty());

    Track right = fix("Right", "Name");
    right.album = "LP";
    h->corrections().remember(heard("Wrong", "Name", "rec-1"), right);
    hear(h, heard("Wrong", "Name", "rec-5"));  // another key, the same loose names
    ASSERT_TRUE(h->suggestion());
    EXPECT_EQ(h->suggestion()->artist, "Right");

    h->review().applySuggestion();
    const Track row = h->tracks()[0];
    EXPECT_EQ(row.artist, "Right");
    EXPECT_EQ(row.key, "right|name");
    EXPECT_EQ(row.art, right.art);
    EXPECT_EQ(row.label, "Label");
    EXPECT_TRUE(row.album.isEmpty());  // the store keeps no album
    // The original key is the one heard in this set, "rec-5", not the "rec-1" the fix was first
    // stored under.
    EXPECT_EQ(row.origKey, "rec-5");
    EXPECT_FALSE(h->suggestion());
    EXPECT_TRUE(h->onScreenUntil());
}

TEST(Corrections, DismissingASuggestionKeepsTheRow) {
    Harness h(test::matchSettings);
    h->corrections().remember(heard("Wrong", "Name"), fix("Right", "Name"));
    hear(h, heard("Wrong", "Name"));
    ASSERT_TRUE(h->suggestion());
    h->review().dismissSuggestion();
    EXPECT_FALSE(h->suggestion());
    // The suggested fix was not applied: the row keeps the names it was heard with.
    EXPECT_EQ(h->tracks()[0].artist, "Wrong");
}

// A typed correction waits for the cover lookup; it must land on the row it was made for.
TEST(Corrections, ATypedCorrectionIsDroppedWhenItsRowChangedMeanwhile) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> meanwhile;
        bool applied;
    };
    // The correction targets row 1. Renaming it, shifting it to index 0 by removing the row before
    // it, or starting a new set makes the target no longer fit. A row added after it changes
    // neither its index nor its names, so the correction still lands.
    const Case cases[] = {
        {"nothing changed", [](Harness&) {}, true},
        {"the row was renamed", [](Harness& h) { h->edit(1, "B", "Renamed"); }, false},
        {"an earlier row was removed", [](Harness& h) { h->remove(0); }, false},
        {"a new set started", [](Harness& h) { h->startSet(std::nullopt, "manual"); }, false},
        {"a later row arrived", [](Harness& h) { h->accept(Track("C", "Three"), h.now(), true); }, true},
    };
    for (const Case& c : cases) {
        Harness h(test::matchSettings);
        // Replaces the cover lookup with one that takes two scheduler seconds, which opens a gap
        // in which the set can change.
        h->services().artLookup = [&h](QString, QString) -> QCoro::Task<ArtAndAlbum> {
            co_await h.scheduler.sleep(2);
            co_return ArtAndAlbum{"https://covers.example/typed.jpg", "Typed LP"};
        };
        h->accept(Track("A", "One"), h.now(), true);
        h->accept(Track("B", "Two"), h.now(), true);
        // Starts the correction without waiting for it. It is held up in the lookup while the next
        // line changes the set, and goes on only after the scheduler has advanced.
        detached(h->manual("Typed", "Right", std::nullopt, 1, false));
        c.meanwhile(h);
        h.scheduler.advance(2);
        // The rest of the correction may need the event loop, so pending events are run before the
        // rows are looked at.
        test::drainEvents();
        // Searches every row, not just row 1, so a correction that landed on the wrong row would
        // be caught as well.
        const bool corrected = std::any_of(h->tracks().begin(), h->tracks().end(),
                                           [](const Track& t) { return t.artist == "Typed"; });
        EXPECT_EQ(corrected, c.applied) << c.name;
        EXPECT_EQ(h.logText().contains("Correction dropped: the set changed while the cover of Typed - Right"),
                  !c.applied)
            << c.name;
        if (c.applied) {
            EXPECT_EQ(h->tracks()[1].artist, "Typed") << c.name;
            EXPECT_EQ(h->tracks()[1].album, "Typed LP") << c.name;
            // The original title "Two" shows that the correction replaced the row it was made for.
            EXPECT_EQ(h->tracks()[1].origTitle, "Two") << c.name;
        }
    }
}

TEST(Corrections, CorrectionsReachTheControlApi) {
    Harness h(test::matchSettings);
    hear(h, heard("Wrong", "Name"), {heard("Alt", "One"), heard("Alt", "Two")});
    const auto act = [&h](const QByteArray& body) {
        HTTPRequest r;
        r.method = "POST";
        r.path = "/api/action";
        r.headers["x-groovra-key"] = "k3yk3yk3yk3y";
        r.body = body;
        return h->action(r);
    };
    EXPECT_EQ(act(R"({"action":"incorrect"})").status, 200);
    // Nothing was remembered for this record, so the two candidates are just the alternates that
    // came with the match.
    EXPECT_EQ(h->candidates().size(), 2);
    const json::Json state = h->stateJSON();
    EXPECT_EQ(state["fix"]["i"], 0);
    EXPECT_EQ(state["fix"]["candidates"].size(), 2u);
    // Two candidates mean valid values of 0 and 1, so 2 is the first one out of range.
    act(R"({"action":"pick","n":2})");  // out of range: nothing
    EXPECT_TRUE(h->tracks()[0].flagged);
    // Index 1 is the second alternate, "Alt / Two". The state then reports the names the row had
    // before as its original.
    act(R"({"action":"pick","n":1,"display":false})");
    EXPECT_EQ(h->tracks()[0].title, "Two");
    EXPECT_EQ(h->tracks()[0].source, "corrected");
    EXPECT_EQ(h->stateJSON()["tracks"][0]["original"], "Wrong / Name");
    act(R"({"action":"incorrect","i":0})");
    // Unlike "incorrect", "unflag" does not fall back to the current track when the index is
    // missing.
    act(R"({"action":"unflag"})");  // no index: -1, nothing
    EXPECT_TRUE(h->tracks()[0].flagged);
    act(R"({"action":"unflag","i":0})");
    EXPECT_FALSE(h->tracks()[0].flagged);
}

TEST(Corrections, OutsideNamesStayOnOneLogLine) {
    Harness h(test::matchSettings);
    // The carriage return and the Unicode line separator could each break a log line. Each becomes
    // one space, which is why two spaces are expected before "Injected" below.
    hear(h, heard("Evil\nArtist", "Title\r\u2028Injected"));
    h->review().incorrect(std::nullopt);
    // Typed names get the same treatment as recognized ones, and a tab turns into a space too.
    h->review().correct(0, Track("Typed\tName", "Line\nBreak"), false);
    // Each log entry starts with a date, a time and two spaces. A line break left in a name would
    // produce a line without that start and fail here.
    for (const QString& line : h.logText().split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.contains(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  ")))
            << line.toStdString();
    EXPECT_TRUE(h.logText().contains("Flagged incorrect: Evil Artist - Title  Injected"));
    EXPECT_TRUE(h.logText().contains("Corrected: Evil Artist - Title  Injected is Typed Name - Line Break"));
}

}  // namespace
}  // namespace groovra
