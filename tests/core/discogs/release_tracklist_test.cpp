/*
 * Checks how a release's tracklist is fetched from Discogs, flattened to rows of position, title
 * and artist, stored as JSON in the local database and served from there afterwards. Copy joins a
 * loopback server, a manual scheduler and a temporary database; its stored() and store() go to the
 * tracks table directly, so tests can see or plant rows without the code under test. A stored row,
 * even one with nothing to show, prevents a request, while a failed or unusable answer leaves no
 * row.
 */
#include "discogs/collection_db.h"
#include "discogs/discogs_collection.h"
#include "discogs/release_tracklist.h"
#include "fake_web_service.h"
#include "launch.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::FakeWebService;
using Reply = FakeWebService::Reply;
using Tracks = std::vector<ReleaseTrack>;

// The collection copy over a temporary file, its requests going to a loopback Discogs.
struct Copy {
    FakeWebService discogs;
    ManualScheduler scheduler;
    // Declared before the copy so that the copy is destroyed, and its database closed, before the
    // directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<LocalDiscogsCollection> copy;

    Copy() {
        ServiceContext c(std::make_shared<MemorySecrets>());
        c.scheduler = &scheduler;
        c.clock = &scheduler.clock();
        c.endpoints = discogs.endpoints({ServiceEndpoints::discogsAPI});
        copy = std::make_unique<LocalDiscogsCollection>(dir.filePath(QStringLiteral("collection.sqlite")), c);
    }
    Tracks tracklist(std::int64_t id, const QString& token = QStringLiteral(" tok ")) {
        auto out = test::launch(copy->tracklist(id, token));
        EXPECT_TRUE(test::runUntil([&] {
            // Moves the clock whenever something sleeps, so a wait for a turn ends without real
            // delay.
            if (!out->done && scheduler.pending() > 0) scheduler.advance(0.5);
            return out->done;
        }));
        EXPECT_FALSE(out->error);
        // An empty list is a valid result, so a call that did not finish gives a row that no test
        // expects.
        return out->value.value_or(Tracks{{"not", "done", ""}});
    }
    int asked(std::int64_t id) const { return discogs.count("GET", QStringLiteral("/releases/%1").arg(id)); }
    // Gives nullopt when there is no row, which the tests keep apart from the text "[]" of a
    // release known to have no tracks.
    std::optional<QString> stored(std::int64_t id) {
        return copy->database().readerConnection().with([&](sqlite::Database& d) {
            return collection::firstText(d, QStringLiteral("SELECT json FROM tracks WHERE id = ?"), {id});
        });
    }
    void store(std::int64_t id, const QString& text) {
        copy->database().writerConnection().with([&](sqlite::Database& d) {
            return collection::run(d, QStringLiteral("INSERT INTO tracks(id, json) VALUES(?, ?)"), {id, text});
        });
    }
};

// The delimiter j is needed because the text contains a closing parenthesis followed by a quote,
// in "Main (2)", which would end a plain raw string.
const QByteArray kRelease = R"j({"id":5,"artists":[{"name":"Main (2)","join":"&"},{"name":"Other"}],"tracklist":[
    {"type_":"heading","title":"Side A","position":""},
    {"type_":"track","position":"A1","title":"Plain"},
    {"type_":"index","position":"A2","title":"Suite","sub_tracks":[
        {"position":"A2a","title":"Movement","artists":[{"name":"Guest"}]},
        {"position":"A2b","title":"Nested","sub_tracks":[{"position":"A2b.i","title":"Deep"}]}]},
    {"type_":"track","position":"A3","title":"Empty subs","sub_tracks":[]},
    {"type_":"track","title":"No position"},
    {"type_":"track","position":"B1","title":""},
    {"type_":"track","position":2,"title":7}]})j";

TEST(ReleaseTracklist, FlattensStoresAndServesFromTheCopy) {
    Copy c;
    c.discogs.on("GET", "/releases/5", std::vector<Reply>{Reply::json(200, kRelease)});
    // The heading and the untitled B1 are left out, and an item with sub-tracks gives way to them
    // at any depth, so A2 and A2b vanish and A2b.i stays. An empty sub_tracks list leaves A3 a
    // normal track. Numbers become text: 2 and 7 give "2" and "7". Tracks without artists of their
    // own take the release's, joined by its "&" and without the "(2)".
    const Tracks expected{{"A1", "Plain", "Main & Other"},       {"A2a", "Movement", "Guest"},
                          {"A2b.i", "Deep", "Main & Other"},     {"A3", "Empty subs", "Main & Other"},
                          {"", "No position", "Main & Other"},   {"2", "7", "Main & Other"}};
    EXPECT_EQ(c.tracklist(5), expected);
    ASSERT_EQ(c.asked(5), 1);
    EXPECT_EQ(c.discogs.requests.back().header("Authorization"), "Discogs token=tok");
    EXPECT_EQ(c.stored(5), QStringLiteral(R"([["A1","Plain","Main & Other"],["A2a","Movement","Guest"],)"
                                          R"(["A2b.i","Deep","Main & Other"],["A3","Empty subs","Main & Other"],)"
                                          R"(["","No position","Main & Other"],["2","7","Main & Other"]])"));

    // The second call must rebuild the same rows from the stored JSON, as the request count stays
    // at 1.
    EXPECT_EQ(c.tracklist(5), expected);
    EXPECT_EQ(c.asked(5), 1);
}

TEST(ReleaseTracklist, WhatIsStoredAndWhatIsAskedAgain) {
    struct Case {
        const char* name;
        Reply reply;
        Tracks result;
        std::optional<QString> stored;
    };
    const Case cases[] = {
        {"only headings and untitled items: the empty list is kept",
         Reply::json(200, R"({"tracklist":[{"type_":"heading","title":"Side A"},{"title":""}]})"), {}, QStringLiteral("[]")},
        {"no tracklist", Reply::json(200, R"({"id":9,"title":"X"})"), {}, std::nullopt},
        {"a tracklist that is not a list of objects", Reply::json(200, R"({"tracklist":["A1"]})"), {}, std::nullopt},
        {"not found", Reply::json(404, R"({"message":"Release not found."})"), {}, std::nullopt},
        {"an unreadable answer", Reply(200, "<html>"), {}, std::nullopt},
    };
    for (const Case& k : cases) {
        Copy c;
        c.discogs.on("GET", "/releases/9", std::vector<Reply>{k.reply});
        EXPECT_EQ(c.tracklist(9), k.result) << k.name;
        EXPECT_EQ(c.stored(9), k.stored) << k.name;
        c.tracklist(9);
        // With a row stored the second call sends nothing; without one it asks again, making 2.
        EXPECT_EQ(c.asked(9), k.stored ? 1 : 2) << k.name;
    }
}

TEST(ReleaseTracklist, StoredRowsAreTrustedAndIdZeroSendsNothing) {
    Copy c;
    c.discogs.on("GET", "/releases/7", std::vector<Reply>{Reply::json(200, kRelease)});
    // Rows of two: nothing to show, and the release is not fetched again.
    c.store(7, QStringLiteral(R"([["A1","Only two"],["A2","Two"]])"));
    EXPECT_EQ(c.tracklist(7), Tracks{});
    // Rows are judged one by one: the pair in the middle is skipped and its neighbours stay.
    c.store(8, QStringLiteral(R"([["A1","T","X"],["short","x"],["B1","U","Y"]])"));
    EXPECT_EQ(c.tracklist(8), (Tracks{{"A1", "T", "X"}, {"B1", "U", "Y"}}));
    // A row of three with a number in it is skipped too; stored values are not turned into text as
    // those of a fetched release are.
    c.store(6, QStringLiteral(R"([["A1","T",3]])"));
    EXPECT_EQ(c.tracklist(6), Tracks{});
    EXPECT_EQ(c.asked(7) + c.asked(8) + c.asked(6), 0);

    // Ids of zero and below give an empty list before any request. The check on requests covers
    // the whole test, so it also confirms that the stored rows caused none.
    EXPECT_EQ(c.tracklist(0), Tracks{});
    EXPECT_EQ(c.tracklist(-3), Tracks{});
    EXPECT_TRUE(c.discogs.requests.empty());
}

TEST(ReleaseTracklist, DeepNestingIsFlattenedWithinTheReadersLimit) {
    // Sub-tracks nested as deep as the JSON reader takes.
    QByteArray item = R"({"position":"X","title":"Bottom"})";
    // Each wrapping adds two levels, an object and an array, and the bottom item with the outer
    // object and list adds three. For an even kMaxDepth that makes kMaxDepth - 3 levels, just
    // inside what the reader takes; more would make the parse fail.
    for (int depth = 0; depth < json::kMaxDepth / 2 - 3; ++depth) item = R"({"title":"Up","sub_tracks":[)" + item + "]}";
    const auto release = json::parse(R"({"tracklist":[)" + item + "]}");
    ASSERT_TRUE(release);
    // None of the "Up" items appears, as each has a sub-track, and the artist is empty because
    // neither the item nor the release names one.
    EXPECT_EQ(collection::tracklistEntries(*release), (Tracks{{"X", "Bottom", ""}}));
}

}  // namespace
}  // namespace groovra
