/*
 * Pins the JSON form of a track, its default key and the time text of fmtTS. Encoding writes a
 * fixed list of keys in a fixed order. Lenient decoding fills a Track from an object and leaves
 * the default where a value is missing or has the wrong type, so encode, print, parse and decode
 * give back an equal track.
 */
#include "model/track.h"

#include <gtest/gtest.h>

using namespace groovra;

TEST(Track, EncodesAll27KeysInOrder) {
    Track t("A", "B");
    auto j = json::encode(t);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The order is not alphabetical, so this also relies on the JSON type keeping insertion order.
    const std::vector<std::string> expected{
        "key", "artist", "title", "art", "album", "label", "year", "catno", "country",
        "source", "flagged", "original_artist", "original_title", "original_key", "original_source",
        "bpm", "musical_key", "deck", "dj", "file_path", "shazam_url", "apple_music_url",
        "discogs_url", "isrc", "genres", "offset", "clock"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(j["genres"], json::Json::array());
    EXPECT_TRUE(j["offset"].is_number() && j["offset"].get<double>() == 0);
    EXPECT_EQ(j["flagged"], false);
    EXPECT_TRUE(j["deck"].is_number_integer());
    EXPECT_EQ(j["artist"], "A");
    EXPECT_EQ(j["isrc"], "");
}

TEST(Track, LenientDecoding) {
    Track empty;
    ASSERT_TRUE(json::decodeLenient(json::Json::object(), empty));
    EXPECT_EQ(empty, Track("", ""));

    // Wrong types are dropped, not converted: the text "12" does not become offset 12, and deck
    // 1.5 is not cut to 1.
    auto j = json::parse(R"({"offset":"12","flagged":"yes","artist":"X","deck":1.5,"genres":null,"new_key":1})");
    Track t;
    ASSERT_TRUE(json::decodeLenient(*j, t));
    EXPECT_EQ(t.artist, "X");
    EXPECT_EQ(t.offset, 0);
    EXPECT_FALSE(t.flagged);
    EXPECT_EQ(t.deck, 0);
    EXPECT_TRUE(t.genres.isEmpty());

    Track u;
    EXPECT_FALSE(json::decodeLenient(json::Json::array(), u));
    EXPECT_FALSE(json::decodeLenient(json::Json("track"), u));
}

TEST(Track, RoundTripKeepsEveryField) {
    // Each field gets a value other than its default, since one left unset would compare equal
    // even if encoding dropped it.
    Track t("Café Nocturne", "Slow Tide");
    t.key = "123";
    t.art = "https://x/a.jpg";
    t.album = "Al";
    t.label = "La";
    t.year = "1999";
    t.catno = "C-1";
    t.country = "UK";
    t.source = "corrected";
    t.shazamURL = "s";
    t.appleMusicURL = "am";
    t.discogsURL = "d";
    t.isrc = "GB123";
    t.genres = {"House", "Disco"};
    t.offset = 3723.25;
    t.clock = "21:04:05";
    t.flagged = true;
    t.origArtist = "oa";
    t.origTitle = "ot";
    t.origKey = "ok";
    t.origSource = "shazam";
    t.bpm = "124";
    t.songKey = "8A";
    t.deck = 2;
    t.dj = "Mira";
    t.filePath = "/music/x.mp3";
    auto parsed = json::parse(json::dumpPretty(json::encode(t)));
    ASSERT_TRUE(parsed);
    Track back;
    ASSERT_TRUE(json::decodeLenient(*parsed, back));
    EXPECT_EQ(back, t);
}

TEST(Track, DefaultKey) {
    EXPECT_EQ(Track("Café Nocturne", "Slow Tide").defaultKey(), QString::fromUtf8("café nocturne|slow tide"));
    EXPECT_EQ(Track("AC/DC", "T.N.T. (Live)").defaultKey(), "ac/dc|t.n.t. (live)");
}

TEST(Track, FmtTS) {
    struct Case {
        double seconds;
        bool longForm;
        const char* text;
    };
    // Fractions are cut, so 59.9 gives 00:59. From 3600 on the hour form is used even unasked:
    // 3723 is 1 h 2 min 3 s. Negative, non-finite and huge values give zero in the form asked for.
    const Case cases[] = {
        {59.9, false, "00:59"},   {-4, false, "00:00"},       {3599, false, "59:59"},
        {3600, false, "1:00:00"}, {65, true, "0:01:05"},      {36000, false, "10:00:00"},
        {425, false, "07:05"},    {3723, false, "1:02:03"},   {0, false, "00:00"},
        {std::nan(""), false, "00:00"},
        {std::numeric_limits<double>::infinity(), true, "0:00:00"},
        {1e300, false, "00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmtTS(c.seconds, c.longForm), c.text) << c.seconds;
}
