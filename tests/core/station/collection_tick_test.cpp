#include "station_harness.h"

#include <gtest/gtest.h>

namespace groovra {

using test::Harness;

// The tick starts a collection sync only with a usable name and token, online, with a copy
// older than five hours, and at most once an hour.
TEST(CollectionTick, StartsOnlyWhenSetUpStaleAndDue) {
    struct Case {
        const char* what;
        QString username;
        QString token;
        bool online;
        std::optional<double> lastAgo;  // seconds before now of the last completed copy
        int syncs;
        bool syncing = false;  // a copy started an hour ago is still running
    } cases[] = {
        {"never copied", QStringLiteral("dj"), QStringLiteral("tok"), true, std::nullopt, 1},
        {"blank name", QStringLiteral(" \t "), QStringLiteral("tok"), true, std::nullopt, 0},
        {"blank token", QStringLiteral("dj"), QStringLiteral(" \r\n"), true, std::nullopt, 0},
        {"token with a control", QStringLiteral("dj"), QStringLiteral("to\x01k"), true, std::nullopt, 0},
        {"offline", QStringLiteral("dj"), QStringLiteral("tok"), false, std::nullopt, 0},
        {"exactly five hours", QStringLiteral("dj"), QStringLiteral("tok"), true, 18000.0, 0},
        {"just over five hours", QStringLiteral("dj"), QStringLiteral("tok"), true, 18000.5, 1},
        {"not while syncing", QStringLiteral("dj"), QStringLiteral("tok"), true, std::nullopt, 1, true},
    };
    for (const Case& c : cases) {
        Harness h([&](AppSettings& s) {
            s.collection.enabled = true;
            s.collection.username = c.username;
            s.discogsToken = c.token;
        });
        h->setOnline(c.online);
        if (c.lastAgo) h.collection->last = h.scheduler.clock().now() - *c.lastAgo;
        if (c.syncing) {
            h.collection->hold = true;
            h->syncCollection();
            h.clock().advance(3601);
            ASSERT_TRUE(h->collectionSyncing());
        }
        h->integrationsTick();
        test::drainEvents();
        EXPECT_EQ(h.collection->syncs, c.syncs) << c.what;
        h.collection->release();
        test::drainEvents();
    }

    // After a try, the next one waits an hour even while the copy stays stale.
    Harness h([](AppSettings& s) {
        s.collection.enabled = true;
        s.collection.username = QStringLiteral("dj");
        s.discogsToken = QStringLiteral("tok");
    });
    h->integrationsTick();
    test::drainEvents();
    h.scheduler.manualClock().advance(1800);
    h->integrationsTick();
    EXPECT_EQ(h.collection->syncs, 1);
    h.scheduler.manualClock().advance(1801);
    h->integrationsTick();
    test::drainEvents();
    EXPECT_EQ(h.collection->syncs, 2);
}

}  // namespace groovra
