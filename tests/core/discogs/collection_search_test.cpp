/*
 * Checks what CollectionDb::search finds and in which order, on a real database in a temporary
 * folder. Each test stores a small set of rows through the fixture and compares the ids that a
 * typed query returns. Between them they cover folding and catalogue numbers, the rule that owned
 * releases come before wanted ones, the limit on words, and reading while a write is under way.
 */
#include "collection_fixtures.h"
#include "discogs/collection_db.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace groovra::collection {

using test::row;

namespace {

const QString kSearchSite = QStringLiteral("https://site.test");

// `dir` is declared before `db` because the database file lies in it. store() uses the current
// epoch, and ids() keeps the order of the search result, so a test can check ranking as well as
// matches.
class CollectionSearch : public ::testing::Test {
protected:
    QTemporaryDir dir;
    CollectionDb db{dir.filePath(QStringLiteral("collection.sqlite")), {}};

    void store(std::vector<Row> rows) { db.store(rows, db.epoch(), Instant::fromSecs(1)); }
    std::vector<std::int64_t> ids(const QString& query, int limit = 8) {
        std::vector<std::int64_t> out;
        for (const Release& r : db.search(query, limit, kSearchSite)) out.push_back(r.id);
        return out;
    }
};

}  // namespace

TEST_F(CollectionSearch, FoldingCataloguesAndPrefixes) {
    store({row(1, QStringLiteral("Björk"), "Homogenic", true, false, "TPLP71", "One Little Indian"),
           row(2, QStringLiteral("Bjork Tribute"), "Covers", true, false),
           row(3, "Waxer", "Dub", true, false, "WAX-001", "Wax Label"),
           row(4, "Near And Far", "Or Not", true, false),
           row(5, QStringLiteral("Москва"), "Song", true, false)});
    // A lone "w" finds nothing although "Waxer" begins with it, while "wa" does: one letter is too
    // short to search. "Моск" is folded to "mosk", a prefix of the stored "moskva". Operator words
    // and query signs are plain input and must not cause an error.
    struct Case {
        QString query;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {QStringLiteral("bjork"), {1, 2}},
        {QStringLiteral("Björk homo"), {1}},
        {QStringLiteral("BJÖRK"), {1, 2}},
        {QStringLiteral("WAX-001"), {3}},
        {QStringLiteral("wax001"), {3}},
        {QStringLiteral("wax 001"), {3}},
        {QStringLiteral("wa"), {3}},
        {QStringLiteral("near AND"), {4}},
        {QStringLiteral("or NOT"), {4}},
        {QStringLiteral("NEAR(x"), {}},
        {QStringLiteral("moskva"), {5}},
        {QStringLiteral("Моск"), {5}},
        {QStringLiteral("w"), {}},
        {QStringLiteral("  w  "), {}},
        {QStringLiteral("------"), {}},
        {QStringLiteral("\"*^:"), {}},
    };
    for (const Case& c : cases) {
        std::vector<std::int64_t> got = ids(c.query);
        // Sorted because this test is about which releases match, not how they rank.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected) << qPrintable(c.query);
    }
    const std::vector<Release> found = db.search(QStringLiteral("homogenic"), 8, kSearchSite);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].artist, QStringLiteral("Björk"));
    EXPECT_EQ(found[0].catno, "TPLP71");
    EXPECT_EQ(found[0].label, "One Little Indian");
    EXPECT_TRUE(found[0].country.isEmpty());
    EXPECT_EQ(found[0].url, "https://site.test/release/1");
}

TEST_F(CollectionSearch, OwnedBeforeWantedWhateverTheScore) {
    std::vector<Row> rows;
    // Wanted releases match better (the word in artist and title) than the owned ones.
    for (int i = 1; i <= 5; ++i) rows.push_back(row(i, "Someone", "Deep", true, false, {}, "Deep Label"));
    for (int i = 11; i <= 20; ++i) rows.push_back(row(i, "Deep", "Deep", false, true));
    rows.push_back(row(30, "Deep", "Deep Deep", true, true));
    store(rows);
    // The default limit of 8 is filled tier by tier: release 30, which is owned and matches best,
    // then the owned 1 to 5, and then only two of the ten wanted ones. Those match equally well,
    // and the lowest ids, 11 and 12, come first.
    const auto got = ids(QStringLiteral("deep"));
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], 30) << "owned and wanted ranks among the owned";
    EXPECT_EQ(std::vector<std::int64_t>(got.begin() + 1, got.begin() + 6), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(std::vector<std::int64_t>(got.begin() + 6, got.end()), (std::vector<std::int64_t>{11, 12}));
    EXPECT_TRUE(db.isWanted(30));
    EXPECT_TRUE(db.isWanted(11));
    EXPECT_FALSE(db.isWanted(1));
    EXPECT_FALSE(db.isWanted(999));
    // A limit of zero gives an empty result, not an unlimited one.
    EXPECT_TRUE(ids(QStringLiteral("deep"), 0).empty());
    EXPECT_EQ(ids(QStringLiteral("deep"), 3).size(), 3u);
}

TEST_F(CollectionSearch, OnlyTwelveWordsCount) {
    store({row(1, "Alpha", "Omega", true, false)});
    const QString twelve = QStringLiteral("alpha omega alpha omega alpha omega alpha omega alpha omega alpha omega");
    // As the thirteenth word "zzzz" is dropped and the rest match. Put first it counts, the last
    // "omega" falls away instead, and no release has the word.
    EXPECT_EQ(ids(twelve + QStringLiteral(" zzzz")), (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(ids(QStringLiteral("zzzz ") + twelve).empty());
}

TEST_F(CollectionSearch, ReaderSeesTheOldCopyUntilCommit) {
    store({row(1, "Old", "Record", true, false)});
    // A write transaction held open on the writer does not block or leak into the reader.
    db.writerConnection().with([&](sqlite::Database& w) {
        // Both tables are emptied but not committed, so a search over the reader must still find
        // the old row. The rollback below ends the transaction before the writer is handed back.
        ASSERT_EQ(w.exec(QStringLiteral("BEGIN IMMEDIATE; DELETE FROM releases; DELETE FROM fts;")), SQLITE_OK);
        EXPECT_EQ(ids(QStringLiteral("old")), (std::vector<std::int64_t>{1}));
        w.exec(QStringLiteral("ROLLBACK"));
    });
}

}  // namespace groovra::collection
