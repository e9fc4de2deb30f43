#include "platform/network_path.h"
#include "test_support.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <vector>

using namespace groovra;

namespace {

TEST(NetworkPath, ReachabilityThatCounts) {
    using R = QNetworkInformation::Reachability;
    EXPECT_FALSE(reachabilityUsable(R::Disconnected));
    EXPECT_FALSE(reachabilityUsable(R::Local));
    EXPECT_TRUE(reachabilityUsable(R::Site));
    EXPECT_TRUE(reachabilityUsable(R::Online));
    EXPECT_TRUE(reachabilityUsable(R::Unknown));  // a backend that cannot tell pauses nothing
}

TEST(NetworkPath, PollingReportsTheFirstReadingAndEveryChangeOnTheMainThread) {
    std::atomic<bool> up{true};
    std::atomic<int> probes{0};
    PolledNetworkPath path([&] { ++probes; return up.load(); }, 0.01);
    std::vector<bool> seen;
    bool offMain = false;
    path.start([&](bool usable) {
        offMain |= QThread::currentThread() != QCoreApplication::instance()->thread();
        seen.push_back(usable);
    });
    ASSERT_TRUE(test::runUntil([&] { return seen.size() == 1; }, 2000));
    EXPECT_TRUE(seen[0]);
    ASSERT_TRUE(test::runUntil([&] { return probes > 5; }, 2000));
    EXPECT_EQ(seen.size(), 1u);  // the same reading is not reported again

    up = false;
    ASSERT_TRUE(test::runUntil([&] { return seen.size() == 2; }, 2000));
    up = true;
    ASSERT_TRUE(test::runUntil([&] { return seen.size() == 3; }, 2000));
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    EXPECT_FALSE(offMain);

    path.stop();
    up = false;
    test::runUntil([] { return false; }, 100);
    EXPECT_EQ(seen.size(), 3u);

    // Started again, it reports afresh.
    path.start([&](bool usable) { seen.push_back(usable); });
    ASSERT_TRUE(test::runUntil([&] { return seen.size() == 4; }, 2000));
    EXPECT_FALSE(seen[3]);
}

TEST(NetworkPath, TheSystemMonitorReportsThePresentState) {
    auto path = makeSystemNetworkPath();
    int updates = 0;
    path->start([&](bool) { ++updates; });
    EXPECT_TRUE(test::runUntil([&] { return updates > 0; }, 5000));
    path->stop();
}

}  // namespace
