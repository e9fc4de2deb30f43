/*
 * Checks that a bus passes each event to its subscribers in the order they joined, payload
 * included, and that it copes with handlers that change the list. Handlers write into local
 * variables captured by reference, and the tests read these right after emit returns, so delivery
 * has to finish inside that call.
 */
#include "model/event_bus.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace groovra;

TEST(EventBus, IdsCountFromOneAndAreNeverReused) {
    EventBus bus;
    auto noop = [](const StationEvent&) {};
    // The name is no key: "chat" is subscribed twice here under different ids.
    EXPECT_EQ(bus.subscribe("chat", noop), 1);
    EXPECT_EQ(bus.subscribe("live", noop), 2);
    bus.unsubscribe(1);
    // An id that was never given out is ignored, and the next subscriber gets 3, not the freed 1.
    bus.unsubscribe(42);
    EXPECT_EQ(bus.subscribe("chat", noop), 3);
    bus.emit(StationEvent::setEnded());  // nothing to check but that it returns
    EventBus empty;
    empty.emit(StationEvent::trackCleared());
}

TEST(EventBus, DeliversInSubscriptionOrderWithThePayload) {
    EventBus bus;
    QStringList calls;
    std::vector<StationEvent> seen;
    bus.subscribe("chat", [&](const StationEvent& e) {
        calls << "chat";
        seen.push_back(e);
    });
    bus.subscribe("live", [&](const StationEvent&) { calls << "live"; });
    bus.subscribe("chat", [&](const StationEvent&) { calls << "chat2"; });

    Track before("A", "Old"), after("A", "New");
    const StationEvent events[] = {
        StationEvent::trackStarted(before),
        StationEvent::trackCorrected(before, after),
        StationEvent::setStarted(Instant::fromSecs(1741984200)),
        StationEvent::trackCleared(),
        StationEvent::setEnded(),
    };
    for (const auto& e : events) bus.emit(e);
    EXPECT_EQ(calls.size(), 15);
    // Five events times three handlers give 15 calls; each slice of three is one event's round.
    for (int i = 0; i < 15; i += 3) EXPECT_EQ(calls.mid(i, 3), (QStringList{"chat", "live", "chat2"}));
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].kind(), StationEvent::Kind::trackStarted);
    EXPECT_EQ(seen[0].get<StationEvent::TrackStarted>()->track, before);
    ASSERT_TRUE(seen[1].get<StationEvent::TrackCorrected>());
    EXPECT_EQ(seen[1].get<StationEvent::TrackCorrected>()->new_, after);
    EXPECT_EQ(seen[2].get<StationEvent::SetStarted>()->started, Instant::fromSecs(1741984200));
    EXPECT_EQ(seen[3].kind(), StationEvent::Kind::trackCleared);
    EXPECT_EQ(seen[4].kind(), StationEvent::Kind::setEnded);
    // get returns null when the event is of another kind, so callers can test the pointer instead
    // of the kind.
    EXPECT_EQ(seen[4].get<StationEvent::TrackStarted>(), nullptr);
}

// Changes made by a handler apply from the next event on.
TEST(EventBus, HandlersChangingTheListDuringDelivery) {
    EventBus bus;
    QStringList calls;
    // Declared before subscribing so that the handler can capture it; the id is filled in by the
    // time an event arrives.
    std::int64_t self = 0;
    self = bus.subscribe("once", [&](const StationEvent&) {
        calls << "once";
        bus.unsubscribe(self);
        bus.subscribe("late", [&](const StationEvent&) { calls << "late"; });
    });
    std::int64_t victim = 0;
    // Must join before the victim, so that the removal happens while the victim's turn is still to
    // come.
    bus.subscribe("remover", [&](const StationEvent&) {
        calls << "remover";
        bus.unsubscribe(victim);
    });
    victim = bus.subscribe("victim", [&](const StationEvent&) { calls << "victim"; });

    bus.emit(StationEvent::trackCleared());
    // The victim still gets this event although it was just removed, and "late" has to wait for
    // the next one.
    EXPECT_EQ(calls, (QStringList{"once", "remover", "victim"}));
    calls.clear();
    bus.emit(StationEvent::trackCleared());
    EXPECT_EQ(calls, (QStringList{"remover", "late"}));
}
