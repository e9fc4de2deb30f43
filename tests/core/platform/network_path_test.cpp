/*
 * Checks how network usability is decided, from a Qt reachability value or from the text of the
 * route tables, and how it is reported by a monitor that polls a probe. The decisions are tested
 * on fixed inputs. The monitors report through callbacks, so their tests run events until the
 * expected report has come.
 */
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

TEST(NetworkPath, AWayOutIsADefaultRouteThatIsUpAndOffTheLoopback) {
    // Laid out like Linux's /proc/net/route, where addresses are hex in little-endian byte order:
    // 010200C0 is 192.0.2.1. In the flags, 1 means up and 2 a gateway.
    const QByteArray head4 = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const QByteArray zeros(32, '0');
    // Builds a row like those of /proc/net/ipv6_route. The prefix length is hex, so "40" is 64
    // bits, and "00" with a zero destination is a default route.
    const auto v6 = [&](const char* dest, const char* length, const char* flags, const char* iface) {
        return QByteArray(dest) + ' ' + length + ' ' + zeros + " 00 " + zeros + " 00000400 00000001 00000000 " + flags +
               "     " + iface + '\n';
    };
    // The one a network namespace with only the loopback has: IPv6's unreachable default.
    const QByteArray loopbackOnly = v6(zeros.constData(), "00", "00200200", "lo");
    // Flags decide several rows: 0002 lacks the up bit, and 00000201 is up but carries the reject
    // bit 0200, so neither counts as a way out.
    const struct {
        const char* what;
        QByteArray v4, v6;
        bool usable;
    } cases[] = {
        {"no tables", {}, {}, false},
        {"the loopback only", head4, loopbackOnly, false},
        {"via a gateway", head4 + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", loopbackOnly, true},
        {"on a link", head4 + "gvnet0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", {}, true},
        {"a subnet only", head4 + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", {}, false},
        {"a default that is down", head4 + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", {}, false},
        {"IPv6 via a router", head4, v6(zeros.constData(), "00", "00000003", "eth0") + loopbackOnly, true},
        {"an IPv6 subnet only", head4, v6("fd000000000000000000000000000000", "40", "00000001", "eth0"), false},
        {"an IPv6 default that rejects", head4, v6(zeros.constData(), "00", "00000201", "eth0"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(defaultRouteIn(c.v4, c.v6), c.usable) << c.what;
}

TEST(NetworkPath, PollingReportsTheFirstReadingAndEveryChangeOnTheMainThread) {
    // Atomic because the probe may run on another thread while the test changes and reads these.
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
    // The condition never holds, so this runs events for the whole wait and gives a late report
    // the chance to show.
    test::runUntil([] { return false; }, 100);
    EXPECT_EQ(seen.size(), 3u);

    // Started again, it reports afresh.
    path.start([&](bool usable) { seen.push_back(usable); });
    // The probe still gives false from before the restart, so that is the first new reading.
    ASSERT_TRUE(test::runUntil([&] { return seen.size() == 4; }, 2000));
    EXPECT_FALSE(seen[3]);
}

TEST(NetworkPath, TheSystemMonitorReportsThePresentState) {
    auto path = makeSystemNetworkPath();
    int updates = 0;
    // Counts reports without checking their value, which depends on the machine's network.
    path->start([&](bool) { ++updates; });
    EXPECT_TRUE(test::runUntil([&] { return updates > 0; }, 5000));
    path->stop();
}

}  // namespace
