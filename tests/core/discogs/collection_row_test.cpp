/*
 * Pins the rules that turn Discogs JSON into collection rows and typed words into a search
 * expression. Most tests run a table of inputs and expected results through one function: folding,
 * query building, name cleaning, catalogue keys, artist credits, and reading numbers and text. The
 * last two pass whole items through Row::fromItem, where these rules show up together in the
 * finished row. Folded text matters on both sides, since a query can match only if it is reduced
 * the same way as the stored words.
 */
#include "discogs/collection_row.h"

#include <gtest/gtest.h>

namespace groovra::collection {

namespace {
// Dereferences the result unchecked, so the text must be valid JSON.
json::Json parse(const char* text) { return *json::parse(QByteArray(text)); }
const QString kSite = QStringLiteral("https://site.test");
}  // namespace

// Folding drops case and accents, turns full-width letters into plain ones, writes Cyrillic in
// Latin letters and spells ß as "ss". Null text stays empty.
TEST(CollectionRow, Fold) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Björk"), QStringLiteral("bjork")},
        {QStringLiteral("BJORK"), QStringLiteral("bjork")},
        {QStringLiteral("Mötley Crüe"), QStringLiteral("motley crue")},
        {QStringLiteral("Ｗｉｄｅ"), QStringLiteral("wide")},
        {QStringLiteral("Москва"), QStringLiteral("moskva")},
        {QStringLiteral("Straße"), QStringLiteral("strasse")},
        {QString(), QString()},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(fold(in), out) << qPrintable(in);
}

// Each word becomes a quoted prefix term, and all terms must match. Quoting makes words such as
// AND or NEAR plain text instead of operators. A word with signs inside is tried both split and
// joined, so "b-52" finds "b" with "52" as well as "b52". Words after the twelfth are dropped, and
// input without a letter or digit gives no query at all.
TEST(CollectionRow, MatchQuery) {
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("Björk"), QStringLiteral("\"bjork\"*")},
        {QStringLiteral("  daft   punk "), QStringLiteral("\"daft\"* AND \"punk\"*")},
        {QStringLiteral("b-52"), QStringLiteral("((\"b\"* AND \"52\"*) OR \"b52\"*)")},
        {QStringLiteral("AND OR NEAR"), QStringLiteral("\"and\"* AND \"or\"* AND \"near\"*")},
        {QStringLiteral("a\"b*"), QStringLiteral("((\"a\"* AND \"b\"*) OR \"ab\"*)")},
        {QStringLiteral("----"), std::nullopt},
        {QStringLiteral("  "), std::nullopt},
        {QStringLiteral("1 2 3 4 5 6 7 8 9 10 11 12 13 14"),
         QStringLiteral("\"1\"* AND \"2\"* AND \"3\"* AND \"4\"* AND \"5\"* AND \"6\"* AND \"7\"* AND \"8\"* AND \"9\"* "
                        "AND \"10\"* AND \"11\"* AND \"12\"*")},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(matchQuery(in), out) << qPrintable(in);
}

// Trailing numbers in brackets and trailing stars are removed until neither is left, in whatever
// order they come: "Artist (2) *" loses the star, then "(2)". Brackets with letters belong to the
// name, and a name that is nothing but "(2)" is kept, because removing it would leave nothing.
// Digits of other scripts count as digits.
TEST(CollectionRow, CleanName) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Artist (2)"), QStringLiteral("Artist")},
        {QStringLiteral("Artist*"), QStringLiteral("Artist")},
        {QStringLiteral("Artist (2) *"), QStringLiteral("Artist")},
        {QStringLiteral("Artist* (12)"), QStringLiteral("Artist")},
        {QStringLiteral(" Artist (3)(4) "), QStringLiteral("Artist")},
        {QStringLiteral("(2)"), QStringLiteral("(2)")},
        {QStringLiteral("Band (UK)"), QStringLiteral("Band (UK)")},
        {QStringLiteral("Sigur Rós (٣)"), QStringLiteral("Sigur Rós")},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cleanName(in), out) << qPrintable(in);
}

// The key holds the joined form first, then the runs of letters and digits: "12AB3" gives "12ab3",
// then "12 ab 3". That lets a number be found with or without its separators. Signs alone leave
// just the blank between the two empty halves.
TEST(CollectionRow, CatKey) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("WAX-001"), QStringLiteral("wax001 wax 001")},
        {QStringLiteral("ABC 12"), QStringLiteral("abc12 abc 12")},
        {QStringLiteral("12AB3"), QStringLiteral("12ab3 12 ab 3")},
        {QStringLiteral("---"), QStringLiteral(" ")},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(catKey(in), out) << qPrintable(in);
}

// Each "join" stands between its artist and the next one, trimmed and with a space on both sides,
// except that a comma gets none before it. A missing join counts as a comma, and the join of the
// last artist is ignored. Anything but a list gives empty text.
TEST(CollectionRow, Artists) {
    const std::pair<const char*, QString> cases[] = {
        {R"j([{"name":"A","join":"&"},{"name":"B"}])j", QStringLiteral("A & B")},
        {R"j([{"name":"A","join":","},{"name":"B"}])j", QStringLiteral("A, B")},
        {R"j([{"name":"A"},{"name":"B (2)"}])j", QStringLiteral("A, B")},
        {R"j([{"name":"A","join":" feat. "},{"name":"B*","join":"x"}])j", QStringLiteral("A feat. B")},
        {R"j([])j", QString()},
        {R"j("A")j", QString()},
    };
    for (const auto& [in, out] : cases) {
        const json::Json v = parse(in);
        EXPECT_EQ(artists(&v), out) << in;
    }
    EXPECT_EQ(artists(nullptr), QString());
}

// num() takes whole numbers, also written as text with a sign, but does not round 1.5 or cut "12a"
// short. Twenty nines do not fit in 64 bits, so they give no number, while str() still returns the
// digits. Lists, objects and null have no text.
TEST(CollectionRow, NumAndStr) {
    const std::tuple<const char*, std::optional<std::int64_t>, QString> cases[] = {
        {"12", 12, QStringLiteral("12")},
        {"\"12\"", 12, QStringLiteral("12")},
        {"\"+7\"", 7, QStringLiteral("+7")},
        {"\"-3\"", -3, QStringLiteral("-3")},
        {"\"12a\"", std::nullopt, QStringLiteral("12a")},
        {"\"\"", std::nullopt, QString()},
        {"\"+\"", std::nullopt, QStringLiteral("+")},
        {"1.5", std::nullopt, QStringLiteral("1.5")},
        {"true", std::nullopt, QStringLiteral("1")},
        {"false", std::nullopt, QStringLiteral("0")},
        {"[1]", std::nullopt, QString()},
        {"{}", std::nullopt, QString()},
        {"null", std::nullopt, QString()},
        {"\"99999999999999999999\"", std::nullopt, QStringLiteral("99999999999999999999")},
    };
    for (const auto& [in, n, s] : cases) {
        const json::Json v = parse(in);
        EXPECT_EQ(num(&v), n) << in;
        EXPECT_EQ(str(&v), s) << in;
    }
    EXPECT_EQ(num(nullptr), std::nullopt);
}

TEST(CollectionRow, FromItem) {
    const json::Json item = parse(R"j({"id": 1, "basic_information": {
        "id": 42, "title": "Homogenic", "year": 1997,
        "artists": [{"name": "A", "anv": "AA", "join": ""}, {"name": "Björk (2)"}],
        "labels": [{"name": "X (3)", "catno": "none"}, {"name": "Y*", "catno": "ABC 12"}],
        "formats": [{"name": "Vinyl", "descriptions": ["LP", "Album"]}, {"name": "CD"}],
        "thumb": "t.jpg", "cover_image": "c.jpg"}})j");
    // The id inside basic_information wins over the outer 1. The label is the first one, but its
    // "none" is no catalogue number, so catno comes from the second. The shown artist uses "name",
    // while the variant "AA" is added only to the search text. Owned and wanted stay false until
    // the caller sets them.
    const auto row = Row::fromItem(item, kSite);
    ASSERT_TRUE(row);
    const Release& r = row->release;
    EXPECT_EQ(r.id, 42);
    EXPECT_EQ(r.artist, "A, Björk");
    EXPECT_EQ(r.title, "Homogenic");
    EXPECT_EQ(r.year, "1997");
    EXPECT_EQ(r.label, "X");
    EXPECT_EQ(r.catno, "ABC 12");
    EXPECT_EQ(r.format, "Vinyl, LP");
    EXPECT_EQ(r.thumb, "t.jpg");
    EXPECT_EQ(r.cover, "c.jpg");
    EXPECT_EQ(r.url, "https://site.test/release/42");
    EXPECT_TRUE(r.country.isEmpty());
    EXPECT_EQ(row->artistText, "a, bjork aa");
    EXPECT_EQ(row->labelText, "x y");
    EXPECT_EQ(row->catText, "abc 12");
    EXPECT_EQ(row->catKey, "abc12 abc 12");
    EXPECT_FALSE(row->owned);
    EXPECT_FALSE(row->wanted);
}

// The item's own id serves when basic_information has none, and the item itself is read when
// basic_information is not an object. An id of zero, a negative one or one that is not a number
// gives no row, so 0 is free to mean that here. A year of 0 counts as unknown.
TEST(CollectionRow, ItemIdsYearsAndPlaceholders) {
    struct Case {
        const char* item;
        std::int64_t id;  // 0: no row
        QString year;
    } cases[] = {
        {R"j({"id": 7, "basic_information": {"title": "t"}})j", 7, {}},
        {R"j({"basic_information": {"id": "15", "year": "1999"}})j", 15, QStringLiteral("1999")},
        {R"j({"id": 3, "year": 0})j", 3, {}},
        {R"j({"basic_information": {"id": 0}})j", 0, {}},
        {R"j({"basic_information": {"id": -4}})j", 0, {}},
        {R"j({"basic_information": {"id": "12x"}})j", 0, {}},
        {R"j({"basic_information": "x", "id": 9, "year": 1999})j", 9, QStringLiteral("1999")},
    };
    for (const Case& c : cases) {
        const auto row = Row::fromItem(parse(c.item), kSite);
        EXPECT_EQ(row ? row->release.id : 0, c.id) << c.item;
        if (row) {
            EXPECT_EQ(row->release.year, c.year) << c.item;
        }
    }
    // A placeholder as cover means that there is no picture, so the thumb is dropped with it
    // although its own name looks ordinary.
    const auto spacer =
        Row::fromItem(parse(R"j({"id": 5, "thumb": "t.jpg", "cover_image": "https://img/spacer.gif"})j"), kSite);
    ASSERT_TRUE(spacer);
    EXPECT_TRUE(spacer->release.cover.isEmpty());
    EXPECT_TRUE(spacer->release.thumb.isEmpty());
}

}  // namespace groovra::collection
