// Prints how long the Station takes to import a Serato playlist page of 500 tracks as an
// ended set (page read, set folder and its four files written), with the page handed over
// at once, and how long the same rows take when each is inserted and saved on its own.
#include "bench_station_fixture.h"
#include "publish/outcome.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace groovra;

namespace {

constexpr int kTracks = 500;


QString bigPage() {
    QString html = QStringLiteral("<h1 class=\"playlist-title\">1/2/24</h1>\n");
    for (int i = 0; i < kTracks; ++i) {
        const int s = i * 200;
        html += QStringLiteral("<div class=\"playlist-track\" id=\"track_%1\">"
                               "<div class=\"playlist-timestamp\">9:05 PM</div>"
                               "<div class=\"playlist-tracktime\">%2:%3:%4</div>"
                               "<div class=\"playlist-trackname\">Artist Name %1 &amp; Friends - A Longer Title, "
                               "Part %1 (Extended Mix)</div></div>\n")
                    .arg(i)
                    .arg(s / 3600)
                    .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    return html;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchStation fixture;
    Station& station = fixture.station;
    ManualScheduler& scheduler = fixture.scheduler;
    const QString page = bigPage();
    station.services().serato->fetch = [page](QString) -> QCoro::Task<std::optional<QString>> { co_return page; };

    const int rounds = 5;
    std::vector<double> imports;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const OkMessage out = QCoro::waitFor(station.importSeratoPlaylist(QStringLiteral("https://serato.com/playlists/DJ/x")));
        imports.push_back(bench::msSince(start));
        if (!out.ok || station.tracks().size() != kTracks) {
            std::printf("bench_serato_import: the import failed: %s\n", qPrintable(out.message));
            return 1;
        }
    }
    std::sort(imports.begin(), imports.end());

    // The same rows inserted one by one, each insert saving the set.
    SetLog& log = station.setlog();
    const QList<Track> rows = log.tracks();
    const auto start = std::chrono::steady_clock::now();
    log.start(scheduler.clock().now(), QStringLiteral("bench"));
    for (const Track& t : rows) log.insert(t, t.offset);
    log.stop(QStringLiteral("bench"));
    const double oneByOne = bench::msSince(start);

    std::printf("bench_serato_import: %d-track page imported as an ended set: median %.1f ms, max %.1f ms over %d rounds; "
                "the same rows saved one by one: %.1f ms\n",
                kTracks, imports[imports.size() / 2], imports.back(), rounds, oneByOne);
    return 0;
}
