/*
 * Checks the in-memory secret store: set replaces or, given nullopt, removes a value under an
 * exact name, and get returns nullopt for a name that is absent. It must also hold up under
 * concurrent use.
 */
#include "model/secret_store.h"

#include <gtest/gtest.h>
#include <thread>

using namespace groovra;

TEST(MemorySecrets, GetSetReplaceRemove) {
    MemorySecrets s;
    EXPECT_EQ(s.get("twitch"), std::nullopt);
    s.set("twitch", "a");
    s.set("twitch", "b");
    EXPECT_EQ(s.get("twitch"), "b");
    EXPECT_EQ(s.get("Twitch"), std::nullopt);  // names compare exactly
    s.set("twitch", "");
    EXPECT_EQ(s.get("twitch"), "");  // kept as an empty text; callers treat it as absent
    s.set("twitch", std::nullopt);
    EXPECT_EQ(s.get("twitch"), std::nullopt);
}

TEST(MemorySecrets, SafeFromSeveralThreads) {
    MemorySecrets s;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&s, t] {
            const QString name = QString("slot-%1").arg(t);
            for (int i = 0; i < 2000; ++i) {
                s.set(name, QString::number(i));
                // Reading a neighbour's slot while its owner writes it provokes the overlap; the
                // value depends on timing and is ignored.
                s.get(QString("slot-%1").arg((t + 1) % 4));
            }
        });
    for (auto& th : threads) th.join();
    // Each slot has one writer, so its last value, 1999, is certain once the threads are joined.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(s.get(QString("slot-%1").arg(t)), "1999");
}
