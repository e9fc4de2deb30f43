// Prints what the Station's steady work costs with a set of 300 tracks: building the state
// message, building the view and comparing it with the one sent last (every half second
// while a control page is open), and answering GET /api/state.
#include "bench_station_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace groovra;

namespace {


template <class F>
std::vector<double> timed(int rounds, F&& fn) {
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        ms.push_back(bench::msSince(start));
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchStation fixture;
    Station& station = fixture.station;
    ManualScheduler& scheduler = fixture.scheduler;
    station.startSet(scheduler.clock().now(), QStringLiteral("bench"));
    for (int i = 0; i < 300; ++i) {
        Track t(QStringLiteral("Artist Name %1 & Friends").arg(i), QStringLiteral("A Longer Title, Part %1 (Extended Mix)").arg(i));
        t.art = QStringLiteral("https://img.example/cover/%1/400x400bb.jpg").arg(i);
        t.label = QStringLiteral("Label Records");
        station.setlog().add(t, scheduler.clock().now() + 30.0 * i);
    }

    const auto state = timed(400, [&] { (void)Station::jsonString(station.stateJSON()); });
    // What a tick costs while a control page is open and nothing changed (the clock stands still).
    const StationView sent = station.view();
    bool same = true;
    const auto viewed = timed(400, [&] { same = station.view() == sent && same; });
    HTTPRequest request;
    request.path = QStringLiteral("/api/state");
    request.headers[QStringLiteral("x-groovra-key")] = station.settings().token;
    const auto route = timed(400, [&] { station.handle(request, [](HTTPResponse) {}); });
    std::printf("bench_station: state message for 300 tracks, built and written as text: median %.3f ms, p90 %.3f ms, "
                "max %.3f ms\n",
                state[state.size() / 2], state[state.size() * 9 / 10], state.back());
    std::printf("bench_station: view for 300 tracks, built and compared with the one sent last%s: median %.3f ms, "
                "p90 %.3f ms, max %.3f ms\n",
                same ? "" : " (NOT EQUAL)", viewed[viewed.size() / 2], viewed[viewed.size() * 9 / 10], viewed.back());
    std::printf("bench_station: GET /api/state with the key, 300 tracks: median %.3f ms, p90 %.3f ms, max %.3f ms\n",
                route[route.size() / 2], route[route.size() * 9 / 10], route.back());
    return 0;
}
