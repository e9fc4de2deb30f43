/*
 * Checks time values, timers and a worker queue. Most timer tests use a manual scheduler whose
 * clock moves only in advance(), so due times can be compared exactly; one uses the real Qt event
 * loop. A timer lives as long as its handle, and work posted to the main thread waits there until
 * events are drained.
 */
#include "support/scheduler.h"
#include "support/serial_queue.h"
#include "test_support.h"

#include <QPointer>
#include <atomic>
#include <gtest/gtest.h>
#include <vector>

using namespace groovra;

TEST(Instant, DistantPastSubtractsWithoutOverflow) {
    Instant now = Instant::fromSecs(1'800'000'000.0);
    double span = now - Instant::distantPast();
    // 6e10 seconds is about 1,900 years, while now lies only some 57 years after 1970, so the
    // distant past must be far before the epoch and the difference still finite.
    EXPECT_GT(span, 6e10);
    EXPECT_TRUE(std::isfinite(span));
    EXPECT_TRUE(Instant::distantPast() < now);
    EXPECT_EQ(Instant::fromSecs(0.5).iso8601(), "1970-01-01T00:00:00.500Z");
    auto back = Instant::parseIso8601("2026-12-16T05:09:51.250Z");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->iso8601(), "2026-12-16T05:09:51.250Z");
    EXPECT_FALSE(Instant::parseIso8601("yesterday"));
}

TEST(ManualScheduler, FiresInDueOrderWithClockAtDueTime) {
    ManualScheduler s;
    const double start = s.clock().monoNow().secs;
    std::vector<std::pair<int, double>> fired;
    auto a = s.after(2.0, [&] { fired.push_back({2, s.clock().monoNow().secs - start}); });
    auto b = s.after(1.0, [&] { fired.push_back({1, s.clock().monoNow().secs - start}); });
    auto c = s.after(1.0, [&] { fired.push_back({3, s.clock().monoNow().secs - start}); });
    s.advance(0.5);
    EXPECT_TRUE(fired.empty());
    // One long step passes three due times. Each callback must see the clock at its own due time,
    // not at 5.5 where the step ends.
    s.advance(5);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], std::make_pair(1, 1.0));
    EXPECT_EQ(fired[1], std::make_pair(3, 1.0));  // same due time: order of creation
    EXPECT_EQ(fired[2], std::make_pair(2, 2.0));
    EXPECT_DOUBLE_EQ(s.clock().monoNow().secs - start, 5.5);
    EXPECT_FALSE(a.active());
}

TEST(ManualScheduler, RepeatingTimerAndCancellation) {
    ManualScheduler s;
    int ticks = 0;
    Timer t = s.every(0.1, [&] { ++ticks; });
    s.advance(1.0);
    // A tick due just at the end of the step counts: 0.1 to 1.0 makes ten.
    EXPECT_EQ(ticks, 10);
    t.cancel();
    s.advance(1.0);
    EXPECT_EQ(ticks, 10);

    int fired = 0;
    {
        Timer scoped = s.after(1, [&] { ++fired; });
    }  // dropping the handle cancels
    s.advance(2);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(s.pending(), 0u);
}

TEST(ManualScheduler, CallbackMayReplaceItsOwnTimer) {
    ManualScheduler s;
    Timer t;
    int runs = 0;
    std::function<void()> rearm = [&] {
        ++runs;
        // Assigning to t drops the handle of the timer whose callback is running, so the scheduler
        // must keep that callback alive until it returns. The runs fall at 1, 2 and 3 seconds.
        if (runs < 3) t = s.after(1, rearm);
    };
    t = s.after(1, rearm);
    s.advance(10);
    EXPECT_EQ(runs, 3);
}

TEST(QtScheduler, FiresOnTheEventLoop) {
    QtScheduler s;
    bool fired = false;
    int ticks = 0;
    Timer once = s.after(0.01, [&] { fired = true; });
    Timer rep = s.every(0.005, [&] { ++ticks; });
    EXPECT_TRUE(test::runUntil([&] { return fired && ticks >= 3; }));
    rep.cancel();
    int frozen = ticks;
    test::drainEvents();
    // Four periods of the cancelled timer pass here, enough for a surviving one to tick again.
    QThread::msleep(20);
    test::drainEvents();
    EXPECT_EQ(ticks, frozen);
}

TEST(SerialQueue, RunsTasksInOrderOnItsOwnNamedThread) {
    SerialQueue q("groovra.test");
    std::vector<int> order;
    QString threadName;
    for (int i = 0; i < 100; ++i) q.post([&, i] { order.push_back(i); });
    // sync() waits for its task, which runs after the hundred posted ones, so order and threadName
    // can then be read here without a lock.
    q.sync([&] { threadName = QThread::currentThread()->objectName(); });
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[size_t(i)], i);
    EXPECT_EQ(threadName, "groovra.test");
    EXPECT_NE(QThread::currentThread(), q.thread());
}

TEST(SerialQueue, PostToMainIsDroppedWhenTheContextIsGone) {
    SerialQueue q("groovra.test");
    std::atomic<int> delivered{0};
    auto* alive = new QObject;
    auto* doomed = new QObject;
    // Waiting here makes sure both calls are already queued for the main thread when doomed is
    // deleted.
    q.sync([&] {
        postToMain(alive, [&] { ++delivered; });
        // Adding 100 rather than 1 makes a wrong delivery show in the total.
        postToMain(doomed, [&] { delivered += 100; });
    });
    delete doomed;  // before the main loop runs the queued calls
    test::drainEvents();
    EXPECT_EQ(delivered.load(), 1);
    delete alive;
}
