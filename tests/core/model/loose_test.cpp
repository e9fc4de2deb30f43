/*
 * Checks the loose matching that lets differently written names of one song compare equal.
 * Loose::clean reduces a text to lower-case words without version labels or guest artists, key
 * joins a cleaned artist and title, and same compares two tracks on that basis.
 */
#include "model/loose.h"
#include "model/track.h"

#include <gtest/gtest.h>

using namespace groovra;

TEST(Loose, CleanWorkedExamples) {
    // A spaced dash drops a version label such as "Club Mix", but "Deep—Dub Mix" has no spaces and
    // keeps its words. "Edition" survives because "Edit" must be a whole word, and "Live" goes in
    // brackets but not after a dash. Accents are removed where a letter decomposes into base and
    // mark; ł, ø and đ do not, so they stay.
    const std::pair<const char*, const char*> cases[] = {
        {"Blue Hour (Extended Mix)", "blue hour"},
        {"Night Drive - Club Mix", "night drive"},
        {"Sunrise feat. Anna", "sunrise"},
        {"Salt & Pepper", "salt and pepper"},
        {"Café Olé", "cafe ole"},
        {"Don't Stop", "don t stop"},
        {"Track [2019 Remaster]", "track"},
        {"Reason - 2011 Remastered Version", "reason"},
        {"Ghost (Part 1) - Radio Edit", "ghost"},
        {"Track - Edit (Remix)", "track"},
        {"Théâtre {Live}", "theatre"},
        {"Up/Down", "up down"},
        {"Deep—Dub Mix", "deep dub mix"},
        {"Deep — Dub Mix", "deep"},
        {"Part One - Live", "part one live"},
        {"Soft - Edition", "soft edition"},
        {"Left Behind", "left behind"},
        {"Featuring", ""},
        {"Featuring Someone Else", ""},
        {"DJ Ümit & Friends ft. Nova", "dj umit and friends"},
        // white space of every kind, digits, mismatched brackets, other scripts
        {" \tA\u00a0\u00a0B\nC ", "a b c"},
        {"TR-808 (1983)", "tr 808"},
        {"Open (ended] rest", "open rest"},
        {"Ünïcödé – Remix", "unicode"},
        {"Łódź øst đ", "łodz øst đ"},
        {"東京 Nights ♥", "東京 nights"},
        {"서울", "서울"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Loose::clean(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(Loose, KeyAndSame) {
    EXPECT_EQ(Loose::key(QString::fromUtf8("DJ Ümit & Friends ft. Nova"), "Night Drive - Club Mix"),
              "~dj umit and friends|night drive");
    // The separators remain even when both parts are empty.
    EXPECT_EQ(Loose::key("", ""), "~|");

    Track a("Blue Hour", "Night Drive (Extended Mix)");
    a.key = "1";
    a.source = "shazam";
    a.offset = 10;
    Track b("blue hour", "Night Drive - Club Mix");
    b.key = "2";
    b.source = "serato";
    // Key, source and offset differ here and must not affect the result.
    EXPECT_TRUE(Loose::same(a, b));
    // Both tracks clean down to nothing, so they count as the same; callers get no special
    // treatment for empty names.
    EXPECT_TRUE(Loose::same(Track("Featuring X", "(intro)"), Track("", "")));
    EXPECT_FALSE(Loose::same(a, Track("Blue Hour", "Night Ride")));
}
