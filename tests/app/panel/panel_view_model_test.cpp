/*
 * Checks the functions that turn a StationView and its parts into the texts and enabled states of
 * the panel's sections, without building a widget. The helpers fill a view through the same
 * headerView, rowsView, b2bView and fixView functions, and the tests pass it to the section models
 * and compare plain values. Time is fixed at one instant, so elapsed times and countdowns come out
 * the same on each run. Many cases sit on the edge of a rule: just under an hour, just over a day,
 * an index one past the end.
 */
#include "panel/panel_model.h"
#include "platform/platform_words.h"
#include "support/level_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace groovra {
namespace {

// A fixed present, so that no result depends on the machine's clock.
const Instant kNow = Instant::fromSecs(1'800'000'000.0);
const QString kNone;

// The artist's name becomes part of the art address, so a test can tell from the ending, such as
// Ada.jpg, whose picture a model carries.
Track track(const QString& artist, const QString& title, bool flagged = false) {
    Track t(artist, title);
    t.art = QStringLiteral("https://covers.example/%1.jpg").arg(artist);
    t.flagged = flagged;
    return t;
}

// The view of a running set whose newest row is `current`, made by the view's own functions.
StationView view(const QList<Track>& rows, const std::optional<Track>& current = std::nullopt,
                 const QString& repeat = kNone) {
    StationView v;
    v.header = headerView(AppSettings(), true, QStringLiteral("listening"), true, QStringLiteral("stand_by"), false,
                          std::nullopt, kNow);
    // The set began 65.9 seconds before kNow. The header test relies on this: the clock must read
    // 01:05, with the fraction dropped.
    const SetState set{true, kNow - 65.9, QStringLiteral("/sets/a"), false, {}};
    v.rows = rowsView(set, rows, current, repeat, kNow);
    return v;
}

// Builds a view with the current track as its only row, or with no rows, then adds the optional
// parts and returns the section's model. An empty `dj` leaves the view's b2b part untouched.
NowPlayingModel nowPlaying(const std::optional<Track>& current, const QString& status = QStringLiteral("listening"),
                           const QString& dj = kNone, const QString& repeat = kNone,
                           const std::optional<Track>& suggestion = std::nullopt) {
    StationView v = view(current ? QList<Track>{*current} : QList<Track>(), current, repeat);
    // Replaces the "listening" that view() put in the header, so any status text can be tried.
    v.header.status = status;
    if (!dj.isEmpty()) {
        B2BSettings b2b;
        b2b.enabled = true;
        b2b.dj2 = dj;
        // The 2 makes the second DJ the active one, so the model shows the name in dj2.
        v.b2b = b2bView(b2b, 2);
    }
    // No rows, pending fix or candidates go in, so only the suggestion can show up in the model.
    v.fix = fixView({}, std::nullopt, {}, suggestion);
    return nowPlayingModel(v);
}

// A hidden status becomes a single space, not an empty text, so the line still has something to
// lay out. Anything else passes through, apart from "no match", which is reworded as "No match."
TEST(PanelViewModel, StatusLineHidesTheRoutineStatesAndKeepsItsHeight) {
    struct Case {
        const char* status;
        const char* shown;
    } cases[] = {
        {"listening", " "}, {"matched", " "}, {"quiet", " "}, {"paused", " "}, {"starting", " "},
        {"no match", "No match."},
        // Only the exact routine texts are hidden.
        {"No match", "No match"}, {"Paused", "Paused"},
        {"The input device is gone.", "The input device is gone."},
    };
    for (const Case& c : cases) {
        const NowPlayingModel m = nowPlaying(std::nullopt, QString::fromUtf8(c.status));
        EXPECT_EQ(m.status, QString::fromUtf8(c.shown)) << c.status;
        // The blank line has no tooltip; a status that is shown repeats itself there.
        EXPECT_EQ(m.statusTip, m.status == u" " ? QString() : m.status) << c.status;
    }
}

// Truncation drops the fraction: -118.6 reads -118 and -23.7 reads -23, while -0.4 reads 0 without
// a minus sign. From -119 down, and for NaN or either infinity, the text is dashes.
TEST(PanelViewModel, LevelTextTruncatesTowardZeroAndShowsDashesWithoutCapture) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double level;
        const char* text;
    } cases[] = {
        {-120, "-- dBFS"}, {-119, "-- dBFS"}, {-118.6, "-118 dBFS"}, {-23.7, "-23 dBFS"},
        {-0.4, "0 dBFS"},  {0, "0 dBFS"},     {3.9, "3 dBFS"},
        {std::numeric_limits<double>::quiet_NaN(), "-- dBFS"}, {inf, "-- dBFS"}, {-inf, "-- dBFS"},
        // Beyond any real reading, still no overflow of the cast.
        {1e30, "200 dBFS"},
    };
    for (const Case& c : cases) EXPECT_EQ(levelModel(float(c.level), {}).text, QString::fromUtf8(c.text)) << c.level;
    // The Settings window's Input tab shares the formatter with its own "none" text.
    EXPECT_EQ(levelText(-120, QStringLiteral("--")), QStringLiteral("--"));
    // The unit is added to a reading but not to the dashes: the same call at -120 gives only the
    // text passed in.
    EXPECT_EQ(levelText(-12.5, QStringLiteral("--")), QStringLiteral("-12 dBFS"));
}

TEST(PanelViewModel, LevelSectionNamesTheInputAndNeverFeedsTheMeterANaN) {
    EXPECT_EQ(levelModel(-30, {}).input, QStringLiteral("No input"));
    EXPECT_EQ(levelModel(-30, QStringLiteral("Mixer, input 1, 48 kHz")).input, QStringLiteral("Mixer, input 1, 48 kHz"));
    // A NaN level reaches the meter as -120, so whatever draws it gets a finite number.
    EXPECT_EQ(levelModel(std::numeric_limits<float>::quiet_NaN(), {}).meter, -120.0f);
}

// Seconds round up, so 75.2 becomes 76 and reads 1:16, and 0.4 still reads 0:01. An exact 75 stays
// 1:15. Minutes are not folded into hours: 3600 reads 60:00. Zero, negative and non-finite times
// give no text, and neither does 86401, one second more than a day.
TEST(PanelViewModel, CountdownRoundsUpAndShowsNothingWhenOverOrAbsurd) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> ahead;
        const char* text;
    } cases[] = {
        {75.2, "ON SCREEN 1:16"}, {75, "ON SCREEN 1:15"}, {7, "ON SCREEN 0:07"}, {0.4, "ON SCREEN 0:01"},
        {3600, "ON SCREEN 60:00"},
        {0, ""}, {-5, ""}, {std::nullopt, ""},
        {inf, ""}, {std::numeric_limits<double>::quiet_NaN(), ""}, {1e300, ""}, {86401, ""},
    };
    for (const Case& c : cases) {
        std::optional<Instant> until;
        if (c.ahead) until = kNow + *c.ahead;
        // Through the view's header, which reads the time left at `now`.
        const HeaderView header = headerView(AppSettings(), true, {}, true, {}, false, until, kNow);
        // The -1 only labels the failure message of the case that has no end time.
        EXPECT_EQ(countdownText(header.onScreen), QString::fromUtf8(c.text)) << (c.ahead ? *c.ahead : -1);
    }
    // Passes the NaN straight in, without the Instant arithmetic that the table's NaN goes through
    // first.
    EXPECT_EQ(countdownText(std::numeric_limits<double>::quiet_NaN()), QString());
}

TEST(PanelViewModel, HeaderFollowsTheSetAndDetection) {
    // The pause key's tooltip in this platform's words, never the other platform's glyphs.
    const QString tip = PlatformWords::adapt(QStringLiteral("\u2303\u2325\u2318P"));
    EXPECT_TRUE(tip.startsWith(QStringLiteral("Ctrl+Alt+"))) << tip.toStdString();
    StationView idle;
    // An elapsed time without a running set must not show: the clock has to read --:-- despite the
    // 4000 seconds.
    idle.rows.elapsed = 4000;
    EXPECT_EQ(headerRowModel(idle), (HeaderRowModel{"--:--", "Start set", "Pause detection", tip}));
    StationView running = view({});
    // Only the detection flag changes here, so the second button must turn to "Resume detection"
    // while the set button still offers "End set".
    running.header.listening = false;
    EXPECT_EQ(headerRowModel(running), (HeaderRowModel{"01:05", "End set", "Resume detection", tip}));
    // The hours field appears at exactly 3600 seconds. Just below, 3599.99 is cut to 59:59 and not
    // rounded up to the hour.
    EXPECT_EQ(setClockText(true, 3600), QStringLiteral("1:00:00"));
    EXPECT_EQ(setClockText(true, 3599.99), QStringLiteral("59:59"));
}

TEST(PanelViewModel, NowPlayingCommandsNeedAnUnflaggedCurrentTrack) {
    const NowPlayingModel none = nowPlaying(std::nullopt);
    EXPECT_EQ(none.artist, QStringLiteral("No track"));
    EXPECT_EQ(none.title, QString());
    // The line for the mark holds a space when there is no mark, as the status line does.
    EXPECT_EQ(none.marked, QStringLiteral(" "));
    EXPECT_EQ(none.art, QString());
    EXPECT_FALSE(none.redisplay);
    EXPECT_FALSE(none.incorrect);

    const NowPlayingModel playing = nowPlaying(track("Ada", "Lines"));
    EXPECT_EQ(playing.artist, QStringLiteral("Ada"));
    EXPECT_EQ(playing.title, QStringLiteral("Lines"));
    EXPECT_EQ(playing.art, QStringLiteral("https://covers.example/Ada.jpg"));
    EXPECT_TRUE(playing.redisplay);
    EXPECT_TRUE(playing.incorrect);

    // Flagging the track turns off both commands; redisplay and incorrect need a current track
    // that is not yet marked.
    const NowPlayingModel flagged = nowPlaying(track("Ada", "Lines", true));
    EXPECT_EQ(flagged.marked, QStringLiteral("Marked incorrect"));
    EXPECT_FALSE(flagged.redisplay);
    EXPECT_FALSE(flagged.incorrect);
}

TEST(PanelViewModel, OptionalRowsShowOnlyWithTheirState) {
    // These three are optional values, so EXPECT_FALSE checks that a row is absent, not that its
    // text is empty.
    const NowPlayingModel plain = nowPlaying(track("Ada", "Lines"));
    EXPECT_FALSE(plain.dj);
    EXPECT_FALSE(plain.repeat);
    EXPECT_FALSE(plain.suggestion);

    const NowPlayingModel full = nowPlaying(track("Ada", "Lines"), QStringLiteral("matched"), QStringLiteral("Guest"),
                                            QStringLiteral("Played 40 min ago"), track("Ada Lovelace", "Lines (Edit)"));
    EXPECT_EQ(full.dj, QStringLiteral("Guest"));
    EXPECT_EQ(full.repeat, QStringLiteral("Played 40 min ago"));
    EXPECT_EQ(full.suggestion, QStringLiteral("Ada Lovelace / Lines (Edit)"));
}

TEST(PanelViewModel, LampRowCarriesTheStateAndTheCountdown) {
    const QString lamp = QStringLiteral("groovra");
    // Gives a header whose track leaves the screen `ahead` seconds after kNow; a negative value
    // means it has already gone.
    const auto header = [&](double ahead) {
        return headerView(AppSettings(), true, {}, true, lamp, false, kNow + ahead, kNow);
    };
    // 12.5 seconds left round up to 13. At -0.1 the time is over, so the countdown is empty
    // although the lamp state is still set.
    EXPECT_EQ(lampRowModel(header(12.5)), (LampRowModel{"groovra", "ON SCREEN 0:13"}));
    EXPECT_EQ(lampRowModel(header(-0.1)).countdown, QString());
}

TEST(PanelViewModel, NowPlayingFollowsTheViewsCurrentTrackNotTheNewestRow) {
    // A correction of an older row shown again: the view's current track is that one.
    const QList<Track> rows{track("Ada", "Lines"), track("Bo", "Tide")};
    // Differs from both rows in title and key, so a model that took the newest row would give Bo
    // and fail.
    Track shown = track("Ada", "Lines (Edit)");
    shown.key = QStringLiteral("other");
    const NowPlayingModel m = nowPlayingModel(view(rows, shown));
    EXPECT_EQ(m.artist, QStringLiteral("Ada"));
    EXPECT_EQ(m.title, QStringLiteral("Lines (Edit)"));
    // DJ 1 plays unless the second is named active; without a second DJ there is no row.
    B2BSettings b2b;
    b2b.enabled = true;
    b2b.dj2 = QStringLiteral("Guest");
    StationView v = view(rows, rows.last());
    v.b2b = b2bView(b2b, 1);
    EXPECT_EQ(nowPlayingModel(v).dj, QStringLiteral("DJ 1"));
    // The pair is still enabled, but without a second name the row goes away.
    b2b.dj2.clear();
    v.b2b = b2bView(b2b, 1);
    EXPECT_FALSE(nowPlayingModel(v).dj);
}

// The folder decides, not the rows: with none the count reads "No set" and both buttons are off,
// even with 4 rows. With a folder the buttons are on at 0 tracks too. The word stays plural for 1.
TEST(PanelViewModel, TracklistCountAndButtonsFollowTheSetFolder) {
    struct Case {
        std::optional<QString> dir;
        qsizetype rows;
        const char* count;
        bool enabled;
    } cases[] = {
        {std::nullopt, 0, "No set", false},
        // Rows left over from a set whose folder is unknown still read "No set".
        {std::nullopt, 4, "No set", false},
        {QStringLiteral("/sets/a"), 0, "0 tracks", true},
        {QStringLiteral("/sets/a"), 1, "1 tracks", true},
        {QStringLiteral("/sets/a"), 12, "12 tracks", true},
    };
    for (const Case& c : cases) {
        RowsView rows;
        rows.dir = c.dir;
        // The rows are blank entries, since only their number is read here.
        rows.rows.resize(c.rows);
        const TracklistModel m = tracklistModel(rows, {});
        EXPECT_EQ(m.count, QString::fromUtf8(c.count));
        EXPECT_EQ(m.copy, c.enabled) << c.count;
        EXPECT_EQ(m.open, c.enabled) << c.count;
        EXPECT_EQ(m.note, QStringLiteral(" "));
    }
    EXPECT_EQ(tracklistModel(RowsView(), QStringLiteral("Link copied.")).note, QStringLiteral("Link copied."));
}

TEST(PanelViewModel, PortNoteLineOnlyWhenThereIsOne) {
    EXPECT_FALSE(phoneModel(QStringLiteral("http://10.0.0.2:8080/?k=x"), true, {}).portNote);
    EXPECT_EQ(phoneModel({}, true, QStringLiteral("Port 8080 was busy; using 8081.")).portNote,
              QStringLiteral("Port 8080 was busy; using 8081."));
}

TEST(PanelViewModel, OfflineThePhoneSectionSaysWhyInPlaceOfTheLink) {
    const QString lan = "http://10.0.0.2:8080/?k=x";
    // The same link goes in for both states; online it comes back unchanged, offline the model
    // drops it and gives the explanation instead.
    EXPECT_EQ(phoneModel(lan, true, {}).url, lan);
    EXPECT_TRUE(phoneModel(lan, true, {}).noNetwork.isEmpty());
    const PhoneModel offline = phoneModel(lan, false, {});
    EXPECT_TRUE(offline.url.isEmpty());
    EXPECT_TRUE(offline.noNetwork.startsWith("A phone can reach Groovra only once this computer is on a network."));
}

TEST(PanelViewModel, CorrectionTitleAndBlockFollowThePendingFix) {
    const QList<Track> rows{track("Ada", "Lines"), track("Bo", "Wrong", true)};
    const QList<Track> candidates{track("Bo", "Right"), track("Bea", "Right")};
    const ManualEntryState idle;

    // The pending index goes in twice: fixView uses it to build the view's fix part, and
    // manualEntryModel gets it directly. Both must be given the same value.
    const auto model = [&](std::optional<qsizetype> fix) {
        StationView v = view(rows, rows.last());
        v.fix = fixView(rows, fix, candidates, std::nullopt);
        return manualEntryModel(idle, v, fix);
    };

    const ManualEntryModel plain = model(std::nullopt);
    EXPECT_EQ(plain.title, QStringLiteral("Manual entry"));
    EXPECT_FALSE(plain.fixRow);
    EXPECT_FALSE(plain.fixLater);

    // Index 1 is the flagged second row, Bo / Wrong, so the block names that track and lists the
    // candidates in the order given.
    const ManualEntryModel fixing = model(1);
    EXPECT_EQ(fixing.title, QStringLiteral("Manual entry, correction"));
    EXPECT_EQ(fixing.fixRow, 1);
    EXPECT_EQ(fixing.wrong, QStringLiteral("Marked incorrect: Bo / Wrong"));
    EXPECT_EQ(fixing.candidates, (QStringList{"Bo / Right", "Bea / Right"}));
    EXPECT_TRUE(fixing.fixLater);

    // A row corrected once before reads as it is now (the control page names the first guess).
    QList<Track> again = rows;
    again[1].origArtist = QStringLiteral("Bob");
    again[1].origTitle = QStringLiteral("First");
    StationView v = view(again, again.last());
    v.fix = fixView(again, 1, {}, std::nullopt);
    EXPECT_EQ(manualEntryModel(idle, v, 1).wrong, QStringLiteral("Marked incorrect: Bo / Wrong"));

    // With two rows, 2 is one past the end and -1 lies before the start. Such an index still
    // counts as a pending fix, so the title and the fixLater state remain, but there is no row to
    // name and no candidates are offered.
    for (qsizetype outside : {qsizetype(2), qsizetype(-1)}) {
        const ManualEntryModel stale = model(outside);
        EXPECT_EQ(stale.title, QStringLiteral("Manual entry, correction")) << outside;
        EXPECT_FALSE(stale.fixRow) << outside;
        EXPECT_TRUE(stale.candidates.isEmpty()) << outside;
        EXPECT_TRUE(stale.fixLater) << outside;
    }
}

// Both fields need text after trimming, so a title of spaces and a tab counts as empty. A running
// search turns the button off even with both fields filled, and changes its label.
TEST(PanelViewModel, DisplayButtonNeedsBothFieldsAndNoSearch) {
    struct Case {
        const char* artist;
        const char* title;
        bool searching;
        const char* label;
        bool enabled;
    } cases[] = {
        {"Ada", "Lines", false, "Display", true},
        {"Ada", " \t ", false, "Display", false},
        {"", "Lines", false, "Display", false},
        // Only spaces and tabs are trimmed: a line break is text.
        {"Ada", "\n", false, "Display", true},
        {"Ada", "Lines", true, "Searching", false},
    };
    for (const Case& c : cases) {
        ManualEntryState s;
        s.artist = QString::fromUtf8(c.artist);
        s.title = QString::fromUtf8(c.title);
        s.searching = c.searching;
        // An empty view and no pending fix leave the typed state as the only source of the label
        // and the enabled flag.
        const ManualEntryModel m = manualEntryModel(s, StationView(), std::nullopt);
        EXPECT_EQ(m.displayLabel, QString::fromUtf8(c.label)) << c.artist << "|" << c.title;
        EXPECT_EQ(m.displayEnabled, c.enabled) << c.artist << "|" << c.title;
    }
}

TEST(PanelViewModel, ReleaseDetailsLeaveOutEmptyFields) {
    Release r;
    EXPECT_EQ(releaseDetails(r), QString());
    r.label = QStringLiteral("Label");
    r.catno = QStringLiteral("CAT1");
    // The separator stands only between fields that have text, so nothing marks the missing year
    // and country.
    EXPECT_EQ(releaseDetails(r), QStringLiteral("Label \u00B7 CAT1"));
    r.year = QStringLiteral("1994");
    r.country = QStringLiteral("UK");
    // The order is fixed as label, year, country, catalogue number, whatever order the fields were
    // filled in.
    EXPECT_EQ(releaseDetails(r), QStringLiteral("Label \u00B7 1994 \u00B7 UK \u00B7 CAT1"));
}

}  // namespace
}  // namespace groovra
