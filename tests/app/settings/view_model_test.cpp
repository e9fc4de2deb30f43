/*
 * Checks the plain functions that turn settings, device lists and typed text into what the
 * settings window shows, and the small edits that go back into the settings. Each test passes
 * values in and compares the returned view, list or text, with no widget or station involved. The
 * view functions take the whole settings plus the outside facts they need, such as the listed
 * devices or the default folder, so a test changes one field and calls again. The edit helpers
 * return a new value, and the caller has to store it.
 */
#include "settings/settings_view_model.h"
#include "station/station_view.h"
#include "support/level_text.h"

#include <gtest/gtest.h>
#include <limits>

namespace groovra {
namespace {

// The fraction in the second rate is there to tell truncating from rounding: 44100.9 must read
// 44100, not 44101.
const std::vector<InputDevice> kTwoDevices{
    {QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("Mixer"), 2, 48000},
    {QStringLiteral("b"), QStringLiteral("b"), QStringLiteral("Interface"), 4, 44100.9},
};

// The length of channels carries the mode: one entry means mono, while two entries, or none, read
// as stereo.
AppSettings withDevice(const QString& uid, const QString& name, QList<int> channels = {1, 2}) {
    AppSettings s;
    s.deviceUID = uid;
    s.deviceName = name;
    s.channels = std::move(channels);
    return s;
}

// Labels alone, in list order, so that an expected list also fixes the order of the entries.
QStringList labels(const AudioPickerView& v) {
    QStringList out;
    for (const auto& c : v.choices) out << c.label;
    return out;
}

TEST(AudioPickerView, DeviceChoicesAndChannelRows) {
    // Nothing listed, nothing chosen: only "None", no channel rows.
    auto v = audioPickerView(AppSettings{}, {}, true);
    EXPECT_EQ(labels(v), QStringList{"None"});
    EXPECT_EQ(v.current, 0);
    EXPECT_FALSE(v.channelRows);
    EXPECT_FALSE(v.micPrompt);

    // A listed device: its entry with channel count and the rate truncated.
    v = audioPickerView(withDevice("b", "Interface", {3}), kTwoDevices, true);
    EXPECT_EQ(labels(v), (QStringList{"None", "Mixer  (2 ch, 48000 Hz)", "Interface  (4 ch, 44100 Hz)"}));
    // An index into the choices, where "None" takes 0, so the second device sits at 2.
    EXPECT_EQ(v.current, 2);
    EXPECT_TRUE(v.channelRows);
    EXPECT_TRUE(v.mono);
    EXPECT_EQ(v.firstTitle, "Channel");
    EXPECT_EQ(v.deviceChannels, 4);
    EXPECT_EQ(v.first, 3);

    // A chosen device that went away stays chosen, as the last entry; channels hide.
    v = audioPickerView(withDevice("gone", "Old Card"), kTwoDevices, false);
    // The device is not in the list, so its label comes from the name kept in the settings. It
    // follows "None" and the two listed devices, which makes its index 3.
    EXPECT_EQ(v.choices.last(), (DeviceChoice{"gone", "Old Card (disconnected)"}));
    EXPECT_EQ(v.current, 3);
    EXPECT_FALSE(v.channelRows);
    // Follows from the false passed as the third argument; the calls that are checked with true
    // leave the prompt off.
    EXPECT_TRUE(v.micPrompt);

    // Stereo with a short list reads 1 for the position it lacks.
    v = audioPickerView(withDevice("a", "Mixer", {}), kTwoDevices, true);
    EXPECT_FALSE(v.mono);
    EXPECT_EQ(v.firstTitle, "Left");
    EXPECT_EQ(v.first, 1);
    EXPECT_EQ(v.second, 1);
}

TEST(AudioPickerView, MonoSwitchAndChannelChoice) {
    struct Case {
        QList<int> channels;
        bool mono;
        int deviceChannels;
        QList<int> expected;
    };
    // Going to stereo adds the next channel up to a limit, which is the device's count but at
    // least 2. From {2} the next is 3: a 2-channel device caps it to give {2, 2}, a 4-channel one
    // gives {2, 3}. From {1} on a 1-channel device the limit is 2, hence {1, 2}. Going to mono
    // keeps the first entry, and an empty list counts as starting at 1.
    const Case cases[] = {
        {{2}, false, 2, {2, 2}},  // never beyond the device's count...
        {{2}, false, 4, {2, 3}},
        {{1}, false, 1, {1, 2}},  // ...but a pair is always at least 1-2
        {{3, 4}, true, 4, {3}},
        {{}, true, 2, {1}},
        {{}, false, 2, {1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(monoChannels(c.channels, c.mono, c.deviceChannels), c.expected)
            << c.channels.size() << " mono " << c.mono << " of " << c.deviceChannels;

    // The position counts from 0 and the channel from 1: position 1 is the right side, which
    // becomes channel 4.
    EXPECT_EQ(withChannel({1, 2}, 1, 4), (QList<int>{1, 4}));
    EXPECT_EQ(withChannel({3}, 1, 4), QList<int>{3});  // no second position: unchanged
    EXPECT_EQ(deviceNameFor(kTwoDevices, "b"), "Interface");
    EXPECT_EQ(deviceNameFor(kTwoDevices, ""), "");
}

TEST(LevelText, TruncatesTowardZeroAndShowsDashesForNoLevel) {
    const double inf = std::numeric_limits<double>::infinity();
    // The two texts differ just where there is no level, because the caller passes in the words
    // for that case. The edge lies at -119: -118.6 still shows as -118, while -119 itself gives
    // dashes. Truncating -0.4 must give "0", without a minus sign. Infinity of either sign counts
    // as no level, but a huge finite value is a level and is held at 200.
    const struct {
        double level;
        const char* settings;
        const char* panel;
    } cases[] = {
        {-23.7, "-23 dBFS", "-23 dBFS"},
        {-0.4, "0 dBFS", "0 dBFS"},
        {-118.6, "-118 dBFS", "-118 dBFS"},
        {-119, "--", "-- dBFS"},
        {-120, "--", "-- dBFS"},
        {std::nan(""), "--", "-- dBFS"},
        {-inf, "--", "-- dBFS"},
        {inf, "--", "-- dBFS"},
        {1e300, "200 dBFS", "200 dBFS"},  // clamped before the conversion
    };
    for (const auto& c : cases) {
        EXPECT_EQ(levelText(c.level, "--"), c.settings) << c.level;
        EXPECT_EQ(levelText(c.level, "-- dBFS"), c.panel) << c.level;
    }
}

TEST(NumberEntry, ParsesInTheLocaleAndRefusesWhatIsNotAFiniteNumber) {
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    // Spaces around a number are accepted, group separators are not: in German the point is one,
    // so dropping it from "12.5" would quietly give 125. "1e999" is too large for a double and is
    // refused like a typed infinity. With whole set, 7.5 is refused and not rounded, and so is
    // 3000000000, which is beyond a 32-bit int's 2147483647.
    const struct {
        const char* text;
        const QLocale& locale;
        bool whole;
        std::optional<double> expected;
    } cases[] = {
        {"10", en, false, 10.0},
        {" -50 ", en, false, -50.0},
        {"12.5", en, false, 12.5},
        {"12,5", de, false, 12.5},
        {"12.5", de, false, std::nullopt},  // not 125
        {"1,000", en, false, std::nullopt},
        {"", en, false, std::nullopt},
        {"abc", en, false, std::nullopt},
        {"inf", en, false, std::nullopt},
        {"nan", en, false, std::nullopt},
        {"1e999", en, false, std::nullopt},
        {"-1e999", en, false, std::nullopt},
        {"7", en, true, 7.0},
        {"7.5", en, true, std::nullopt},
        {"3000000000", en, true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseNumber(c.text, c.locale, c.whole), c.expected) << c.text << " " << c.locale.name().toStdString();

    EXPECT_EQ(formatNumber(-50, en), "-50");
    EXPECT_EQ(formatNumber(12.5, de), "12,5");
    // At most two decimals are shown, and 0.125 rounds up.
    EXPECT_EQ(formatNumber(0.125, en), "0.13");
    // Rounds to zero, and the minus sign must go with it.
    EXPECT_EQ(formatNumber(-0.001, en), "0");
    // No group separator, since parseNumber would refuse the text when it is read back.
    EXPECT_EQ(formatNumber(12345, en), "12345");
    // What is shown reads back as the same number.
    for (double v : {-90.0, 12.5, 0.3, 1234.25})
        for (const QLocale& l : {en, de}) EXPECT_EQ(parseNumber(formatNumber(v, l), l), v);
}

TEST(NumberEntry, StepperStaysInsideItsRange) {
    // Range -90..0 step 1.
    EXPECT_EQ(stepNumber(0, 1, -90, 0, true), 0);
    EXPECT_FALSE(canStep(0, -90, 0, true));
    EXPECT_TRUE(canStep(0, -90, 0, false));
    // A full step would reach -90.5, so it is cut short at the bound.
    EXPECT_EQ(stepNumber(-89.5, 1, -90, 0, false), -90);
    // A typed value outside the range: stepping back in lands on the bound.
    EXPECT_FALSE(canStep(10, -90, 0, true));
    // 10 - 1 is 9, still above the range, so the result is pulled to the upper bound 0.
    EXPECT_EQ(stepNumber(10, 1, -90, 0, false), 0);
    // 0 is reachable where the range begins at 0.
    EXPECT_EQ(stepNumber(1, 1, 0, 120, false), 0);
    EXPECT_FALSE(canStep(0, 0, 120, false));
}

TEST(SeratoRowsView, DetectionSourceDecksAndFollowSwitch) {
    AppSettings s;
    SeratoInstall none;
    auto v = seratoRowsView(s, none);
    // With default settings the rows are enabled; a source of "shazam" disables them further down.
    EXPECT_TRUE(v.enabled);
    EXPECT_EQ(v.found, "Not found on this computer");
    EXPECT_FALSE(v.libraryShown);
    EXPECT_FALSE(v.useDefaultShown);

    SeratoInstall web{QStringLiteral("Serato playlist on the web"), QString(), QStringLiteral("https://serato.com/playlists/a/b"),
                      QStringLiteral("remote")};
    s.source = "shazam";
    s.serato.folder = "/music/_Serato_";
    // Deck numbers count from 1 and the array from 0, so decks 1 and 3 set entries 0 and 2. True
    // marks an ignored deck.
    s.serato.ignoredDecks = {1, 3};
    v = seratoRowsView(s, web);
    EXPECT_FALSE(v.enabled);
    EXPECT_EQ(v.found, "Serato playlist on the web");
    EXPECT_TRUE(v.libraryShown);
    EXPECT_EQ(v.library, web.library);
    EXPECT_EQ(v.decks, (std::array<bool, 4>{true, false, true, false}));
    // Depends on the folder set above; with no folder of the user's own there is nothing to go
    // back from.
    EXPECT_TRUE(v.useDefaultShown);

    QList<int> decks;
    // Adding keeps the list sorted and free of duplicates whatever the order of the clicks, so
    // equal choices give equal lists. An untidy list such as {4, 2, 2} is put in order by the same
    // call.
    decks = withDeck(decks, 3, true);
    decks = withDeck(decks, 1, true);
    EXPECT_EQ(decks, (QList<int>{1, 3}));
    EXPECT_EQ(withDeck(decks, 1, true), (QList<int>{1, 3}));
    EXPECT_EQ(withDeck(decks, 3, false), QList<int>{1});
    EXPECT_EQ(withDeck({4, 2, 2}, 1, true), (QList<int>{1, 2, 4}));
}

TEST(SeratoRowsView, PlaylistPrefixIsExact) {
    // The address is compared as it stands: scheme, host and path must match to the letter, so
    // capitals in the host or a leading space turn following off. The bare host and the www one
    // are both accepted, other subdomains are not.
    const struct {
        const char* address;
        bool follow;
    } cases[] = {
        {"https://serato.com/playlists/DJ/set", true},
        {"https://www.serato.com/playlists/DJ/set", true},
        {"http://serato.com/playlists/DJ/set", false},
        {"https://serato.com/DJ/playlists/set", false},
        {"https://SERATO.com/playlists/DJ/set", false},
        {" https://serato.com/playlists/DJ/set", false},
        {"https://m.serato.com/playlists/DJ/set", false},
        {"", false},
    };
    for (const auto& c : cases) {
        AppSettings s;
        s.serato.remoteURL = c.address;
        EXPECT_EQ(seratoRowsView(s, SeratoInstall{}).followEnabled, c.follow) << c.address;
    }
}

TEST(SetsView, FolderB2BAndRepeatRows) {
    AppSettings s;
    // The second argument is the folder used when the settings name none, the third the name of
    // the DJ now playing.
    auto v = setsView(s, "/home/dj/Sets", "");
    EXPECT_EQ(v.folder, "/home/dj/Sets");
    EXPECT_FALSE(v.useDefaultEnabled);
    EXPECT_FALSE(v.b2bRows);
    EXPECT_TRUE(v.repeatRows);

    s.setsFolder = "/data/sets";
    s.b2b.enabled = true;
    s.b2b.dj1 = "Ana";
    v = setsView(s, "/home/dj/Sets", "");
    EXPECT_EQ(v.folder, "/data/sets");
    EXPECT_TRUE(v.useDefaultEnabled);
    EXPECT_TRUE(v.b2bRows);
    EXPECT_EQ(v.playingNow, "Playing now: add the second DJ's name");
    // Switching needs both names; with the second one empty, the line asks for it instead.
    EXPECT_FALSE(v.switchEnabled);
    EXPECT_EQ(v.logoButton, "Choose a logo");
    EXPECT_FALSE(v.logoRemove);

    s.b2b.dj2 = "Ben";
    s.b2b.logo2File = "logo-dj2.png";
    v = setsView(s, "/home/dj/Sets", "Ben");
    EXPECT_EQ(v.playingNow, "Playing now: Ben");
    EXPECT_TRUE(v.switchEnabled);
    EXPECT_EQ(v.logoButton, "Replace");
    EXPECT_TRUE(v.logoRemove);

    // A repeated never-note entry is one row, and removing it takes every copy.
    s.repeatWarning.never = {"A / One", "B / Two", "A / One"};
    v = setsView(s, "", "");
    // Copies fold into the first one's place, so the order of the rows stays that of the list.
    EXPECT_EQ(v.never, (QStringList{"A / One", "B / Two"}));
    EXPECT_EQ(withoutNever(s.repeatWarning.never, "A / One"), QStringList{"B / Two"});
    s.repeatWarning.enabled = false;
    EXPECT_FALSE(setsView(s, "", "").repeatRows);
}

TEST(SetsView, TrackRowsAndImportStates) {
    Track t("Artist", "Title");
    // In seconds: 372 is 6 * 60 + 12, shown as 06:12.
    t.offset = 372;
    t.source = "serato";
    EXPECT_EQ(trackRowView(t), (TrackRowView{"06:12", "Artist - Title", "", "serato"}));
    // A record named by this computer's own recognition says so; the stored "shazam" stays.
    for (const auto& [stored, shown] : {std::pair{"shazam", "audio recognition"}, {"manual", "manual"},
                                        {"discogs", "discogs"}, {"corrected", "corrected"}, {"", ""}}) {
        // A copy, so that the shared track keeps "serato" and its other fields for the checks
        // after the loop.
        Track row = t;
        row.source = QString::fromLatin1(stored);
        EXPECT_EQ(trackRowView(row).source, QString::fromLatin1(shown)) << stored;
    }
    t.label = "Warp";
    t.catno = "WAP 1";
    // Empty parts are left out together with their separator. The year, once set, goes between
    // label and catalogue number and not at the end.
    EXPECT_EQ(trackRowView(t).detail, "Warp \u00b7 WAP 1");
    t.year = "1991";
    EXPECT_EQ(trackRowView(t).detail, "Warp \u00b7 1991 \u00b7 WAP 1");

    EXPECT_FALSE(importView("", "", false).enabled);
    // Blank characters alone count as no address.
    EXPECT_FALSE(importView(" \t ", "", false).enabled);
    auto v = importView("https://serato.com/playlists/a/b", "", false);
    EXPECT_TRUE(v.enabled);
    EXPECT_EQ(v.button, "Import as a set");
    // Compares the beginning only, so wording after these two sentences can change freely.
    EXPECT_TRUE(v.caption.startsWith("For a set you played in Serato on another computer. The playlist has to be public on serato.com."));
    v = importView("https://serato.com/playlists/a/b", "Reading the playlist.", true);
    // The address is still a good one; the running import alone disables the button, and its
    // progress text takes the place of the usual caption.
    EXPECT_FALSE(v.enabled);
    EXPECT_EQ(v.button, "Reading...");
    EXPECT_EQ(v.caption, "Reading the playlist.");
}

}  // namespace
}  // namespace groovra
