/*
 * Drives a Station through a Harness with a hand-moved clock and checks what sets, the overlay,
 * the track rows and the repeat note do. A test makes calls, advances the clock where time
 * matters, then looks at the station's getters, the events the harness collected or the tracklist
 * file in the set folder. For messages to pages the server is started first and Listeners connect
 * as overlay or control page. Listeners keep what they receive, so later counts include earlier
 * messages unless the list is cleared.
 */
#include "station_harness.h"

#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Harness;
using test::heard;
using test::Listener;
using Kind = StationEvent::Kind;

TEST(Sets, StartAndEndWithTheirEventsAndReasons) {
    Harness h;
    const Instant t0 = h.now() - 30;
    h->startSet(t0, "manual");
    EXPECT_TRUE(h->setActive());
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.events[0].get<StationEvent::SetStarted>()->started, t0);
    // A copy, taken now: after the next start setFolder() names another folder, and the first one
    // is still needed to read its file.
    const QString first = *h->setFolder();

    // A second start closes the first inside the set log but announces only the start.
    h.clock().advance(120);
    // Without a start time the set begins at the clock's present, here 150 seconds after t0.
    h->startSet(std::nullopt, "manual");
    EXPECT_EQ(h.kinds(), (std::vector{Kind::setStarted, Kind::setStarted}));
    EXPECT_EQ(h.events[1].get<StationEvent::SetStarted>()->started, h.now());
    EXPECT_NE(*h->setFolder(), first);
    EXPECT_TRUE(TracklistFiles::readFile(first)->ended.has_value());
    EXPECT_TRUE(h.logText().contains("Set ended (new set)."));

    h->endSet("manual");
    EXPECT_FALSE(h->setActive());
    EXPECT_TRUE(h.logText().contains("Set ended (manual)."));
    h->endSet("manual");  // nothing runs: nothing happens
    EXPECT_EQ(h.kinds(), (std::vector{Kind::setStarted, Kind::setStarted, Kind::setEnded}));
}

TEST(Sets, StartingASetForgetsThePreviousSetsTracks) {
    Harness h([](AppSettings& s) { s.source = QStringLiteral("shazam"); });
    const double window = h->settings().ignoreRepeatMinutes;
    h->handleMatch(heard("A", "One"), h.now(), {});
    h->review().incorrect(std::nullopt);  // the record is blocked
    h.clock().advance(13);
    h->handleMatch(heard("B", "Two"), h.now(), {});  // a repeat from now on
    // With the repeat window off, only the block refuses "A".
    h.change([](AppSettings& s) { s.ignoreRepeatMinutes = 0; });
    h.clock().advance(13);
    h->handleMatch(heard("A", "One"), h.now(), {});
    // Three matches but two rows: the second "A" was refused although the window is 0, so the
    // block alone did it.
    ASSERT_EQ(h->tracks().size(), 2);
    // The window goes back on before the new set. Otherwise "B" would be accepted below whether or
    // not the start had forgotten it.
    h.change([&](AppSettings& s) { s.ignoreRepeatMinutes = window; });

    h->startSet(std::nullopt, "manual");
    EXPECT_FALSE(h->current());
    EXPECT_TRUE(h->tracks().isEmpty());
    // Neither blocked nor a repeat any more: each record counts again at once.
    h.clock().advance(13);
    h->handleMatch(heard("A", "One"), h.now(), {});
    EXPECT_EQ(h->tracks().size(), 1);
    h.clock().advance(13);
    h->handleMatch(heard("B", "Two"), h.now(), {});
    EXPECT_EQ(h->tracks().size(), 2);
}

TEST(Sets, OverlayMessages) {
    Harness h(test::freePort);
    h->startServer();
    Listener overlay(h->port(), "/");
    Listener control(h->port(), "/?k=k3yk3yk3yk3y");
    ASSERT_TRUE(overlay.status.startsWith("HTTP/1.1 101")) << overlay.status.toStdString();
    ASSERT_TRUE(control.status.startsWith("HTTP/1.1 101"));

    Track t("Artist", "Title");
    t.art = "https://covers.example/a.jpg";
    h->accept(t, h.now(), true);
    auto shows = overlay.ofType("show");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0], (json::Json{{"type", "show"}, {"artist", "Artist"}, {"title", "Title"},
                                    {"art", "https://covers.example/a.jpg"}, {"dj", ""}, {"seconds", 30.0}}));
    EXPECT_EQ(h->onScreenUntil(), h.now() + 30);
    EXPECT_FALSE(control.ofType("state").empty());
    EXPECT_EQ(control.ofType("show").size(), 1u);

    // The test record: no DJ, no time on screen, no state message.
    control.messages.clear();
    // Hiding first accounts for the one hide message. The last event is still trackCleared after
    // test(), so no track is announced for the test record.
    h->hide();
    h->test();
    shows = overlay.ofType("show");
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_FALSE(shows[1].contains("dj"));
    EXPECT_EQ(overlay.ofType("hide").size(), 1u);
    EXPECT_FALSE(h->onScreenUntil());
    EXPECT_EQ(h.kinds().back(), Kind::trackCleared);
    control.poll();
    EXPECT_EQ(control.messages.back().value("type", ""), "show");  // nothing after the test message
}

TEST(Sets, AReloadedOverlayGetsTheCardStillOnScreen) {
    Harness h(test::freePort);
    h->startServer();
    h->accept(Track("Artist", "Title"), h.now(), true);
    // Twelve of the card's 30 seconds pass before the page connects, which leaves the 18 expected
    // below.
    h.clock().advance(12);

    Listener reloaded(h->port(), "/");
    ASSERT_TRUE(reloaded.status.startsWith("HTTP/1.1 101"));
    ASSERT_EQ(reloaded.ofType("config").size(), 1u);
    const auto shows = reloaded.ofType("show");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].value("artist", ""), "Artist");
    EXPECT_EQ(shows[0].value("title", ""), "Title");
    EXPECT_DOUBLE_EQ(shows[0].value("seconds", 0.0), 18.0);  // the time it has left

    // Off screen, by time or by hand: a new overlay gets the configuration only.
    h.clock().advance(19);
    // The card's time has now run for 12 + 19 = 31 seconds, one more than its 30.
    Listener late(h->port(), "/");
    EXPECT_EQ(late.ofType("config").size(), 1u);
    EXPECT_TRUE(late.ofType("show", 300).empty());
    h->showAgain();
    h->hide();
    Listener hidden(h->port(), "/");
    EXPECT_EQ(hidden.ofType("config").size(), 1u);
    EXPECT_TRUE(hidden.ofType("show", 300).empty());
}

TEST(Sets, ShowAgainSkipsAFlaggedTrack) {
    Harness h;
    h->accept(Track("A", "One"), h.now(), true);
    h.clock().advance(5);
    h->showAgain();
    EXPECT_EQ(h->onScreenUntil(), h.now() + 30);
    // With the card off screen first, an empty onScreenUntil() below means that showAgain()
    // refused the flagged track.
    h->hide();
    h->review().incorrect(std::nullopt);  // flags the current track
    h->showAgain();
    EXPECT_FALSE(h->onScreenUntil());
}

TEST(Sets, RemoveKeepsThePendingCorrectionInStep) {
    // Four rows are logged in each case. For {2, 0, 1, 3} row 2, "Three", is being fixed; removing
    // row 0 makes it row 1 and leaves 3 rows, so a fix kept at index 2 would have landed on
    // "Four".
    struct Case {
        qsizetype fixing;
        qsizetype removed;
        std::optional<qsizetype> after;
        qsizetype rowsAfter;
    };
    const Case cases[] = {
        {2, 0, 1, 3},             // an earlier row goes: the index moves down
        {2, 2, std::nullopt, 3},  // the row being fixed goes: fixing ends
        {1, 3, 1, 3},             // a later row goes: nothing moves
        {1, 4, 1, 4},             // no such row: nothing changes
        {1, -1, 1, 4},
    };
    for (const Case& c : cases) {
        Harness h;
        // Indexes 0 to 3, so the 4 and -1 in the cases lie just outside either end.
        for (const char* title : {"One", "Two", "Three", "Four"}) h->accept(Track("A", title), h.now(), true);
        h.fixUnderWay(c.fixing);
        ASSERT_EQ(h->candidates().size(), 1);
        h->remove(c.removed);
        EXPECT_EQ(h->pendingFix(), c.after) << c.removed;
        EXPECT_EQ(h->candidates().isEmpty(), !c.after.has_value()) << c.removed;
        EXPECT_EQ(h->tracks().size(), c.rowsAfter) << c.removed;
        EXPECT_EQ(TracklistFiles::readFile(*h->setFolder())->tracks.size(), c.rowsAfter) << c.removed;
    }
}

TEST(Sets, RemovingTheNewestRowTakesTheTrackOffTheOverlay) {
    Harness h;
    h->accept(Track("A", "One"), h.now(), true);
    h->accept(Track("B", "Two"), h.now(), true);
    // Row 0 is "One". "Two" moves from row 1 to row 0 and stays current, so nothing is cleared;
    // the second remove(0) then hits the current track itself.
    h->remove(0);
    EXPECT_EQ(h->current()->title, "Two");
    EXPECT_NE(h.kinds().back(), Kind::trackCleared);
    h->remove(0);
    EXPECT_FALSE(h->current());
    EXPECT_FALSE(h->onScreenUntil());
    EXPECT_EQ(h.kinds().back(), Kind::trackCleared);
}

TEST(Sets, EditRenamesARowAndFollowsTheCurrentTrack) {
    Harness h;
    h->accept(Track("A", "One"), h.now(), true);
    h->accept(Track("B", "Two"), h.now(), true);
    h->edit(1, "B", "");   // empty names are refused
    h->edit(5, "X", "Y");  // so are rows that do not exist
    EXPECT_EQ(h->tracks()[1].title, "Two");
    h->edit(1, "  ", "Two (Edit)");  // blanks are names
    EXPECT_EQ(h->tracks()[1].artist, "  ");
    EXPECT_EQ(h->current()->title, "Two (Edit)");
    h->edit(0, "A", "One (Edit)");
    EXPECT_EQ(h->current()->title, "Two (Edit)");
    EXPECT_EQ(TracklistFiles::readFile(*h->setFolder())->tracks[0].title, "One (Edit)");
}

TEST(Sets, ManualEntry) {
    Harness h;
    int lookups = 0;
    // Replaces the cover lookup with one that answers at once and counts its calls, so the test
    // can tell when manual() asked for a picture.
    h->services().artLookup = [&lookups](QString, QString) -> QCoro::Task<ArtAndAlbum> {
        ++lookups;
        co_return ArtAndAlbum{"https://covers.example/x.jpg", "Found Album"};
    };
    // manual() returns a task. This waits for it by letting a detached coroutine set a flag at the
    // end while the test keeps running until the flag is up.
    const auto run = [&](QCoro::Task<> task) {
        bool done = false;
        // The task and the flag come in as parameters, which are kept in the coroutine's frame.
        // Captures would belong to the lambda object, which is gone at the end of this statement,
        // possibly before the coroutine resumes.
        detached([](QCoro::Task<> t, bool* done) -> QCoro::Task<> {
            co_await std::move(t);
            *done = true;
        }(std::move(task), &done));
        test::runUntil([&] { return done; });
    };

    run(h->manual("Typed", "Entry", std::nullopt, std::nullopt, true));
    Track row = h->tracks().last();
    EXPECT_EQ(row.source, "manual");
    EXPECT_EQ(row.art, "https://covers.example/x.jpg");
    EXPECT_EQ(row.album, "Found Album");
    EXPECT_EQ(h->lastManual(), row);
    EXPECT_EQ(lookups, 1);

    Release r;
    r.id = 987;
    r.title = "Release Title";
    r.cover = "https://img.example/cover.jpg";
    r.thumb = "https://img.example/thumb.jpg";
    r.label = "Lbl";
    r.url = "https://discogs.example/r/987";
    // The release brings its own cover, so no lookup runs and the count stays at 1 below. The key
    // joins the release id with the artist and title in lower case.
    run(h->manual("DJ SHOUT", "LOUD Title", r, 99, true));  // out of range: a new track
    row = h->tracks().last();
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(row.source, "discogs");
    EXPECT_EQ(row.key, "discogs:987|dj shout|loud title");
    EXPECT_EQ(row.art, "https://img.example/cover.jpg");
    EXPECT_EQ(row.album, "Release Title");
    EXPECT_EQ(row.discogsURL, "https://discogs.example/r/987");

    // The picture falls back step by step: cover, then thumb, then the lookup. The count of 2
    // further down shows that the thumb needed no lookup and the release without pictures needed
    // one.
    r.cover.clear();
    run(h->manual("Thumb", "Only", r, std::nullopt, true));
    EXPECT_EQ(h->tracks().last().art, "https://img.example/thumb.jpg");
    r.thumb.clear();
    run(h->manual("No", "Picture", r, std::nullopt, true));
    EXPECT_EQ(lookups, 2);
    EXPECT_EQ(h->tracks().last().album, "Release Title");  // the release's album stays
}

}  // namespace
}  // namespace groovra

namespace groovra {
namespace {

TEST(Sets, TheRepeatNoteComesFromEarlierSets) {
    test::Harness h;
    QString label;
    {
        // The old set gets its own clock. It starts 3 days and 60 seconds ago and its track comes
        // 60 seconds in, which makes the play exactly 3 days old.
        ManualClock past(h.now() - 3 * 86400 - 60);
        SetLog old(h.locations->defaultSetsDir(), past);
        old.start(past.now(), "manual");
        old.add(Track("Old", "Track"), past.now() + 60);
        old.stop("manual");
        label = QDir(*old.dir()).dirName().left(10);
    }
    h->startSet(std::nullopt, "manual");
    // The suffix differs from the earlier play, yet the two count as the same record.
    h->accept(Track("Old", "Track (Remastered)"), h.now(), true);
    EXPECT_EQ(h->repeatText(), "Played 3 days ago, set " + label + ".");
    EXPECT_EQ(h->history().count(), 1);

    h->neverWarn();
    EXPECT_EQ(h->repeatText(), "");
    EXPECT_EQ(h->settings().repeatWarning.never, QStringList{"Old / Track (Remastered)"});
    h->neverWarn();  // already listed: not listed twice
    EXPECT_EQ(h->settings().repeatWarning.never.size(), 1);
    h->accept(Track("Old", "Track"), h.now(), true);
    EXPECT_EQ(h->repeatText(), "");

    h->startSet(std::nullopt, "manual");  // a new set empties the note
    EXPECT_EQ(h->repeatText(), "");
}

}  // namespace
}  // namespace groovra
