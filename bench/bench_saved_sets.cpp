// GET /api/sets over a sets folder of 300 sets of 60 tracks each: what the phone waits for when
// it opens the saved sets. The last line is the figure: the median of 21 answers' times.
#include "bench_figures.h"
#include "bench_station_fixture.h"
#include "model/tracklist_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace groovra;

// Writes the set folders straight to disk under the station's log root, then sends the same
// request to Station::handle 21 times without a socket. The files must all exist before the first
// request, because the later answers are meant to find them unchanged. A failed write or a wrong
// count in the answer ends the run with status 1, so a figure is printed only for the full list.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    groovra::bench::BenchStation fixture;
    Station& station = fixture.station;
    const QString root = station.setlog().root;
    const Instant first = Instant::fromSecs(1'700'000'000.0);
    for (int s = 0; s < 300; ++s) {
        SetLogFile file;
        // Starts lie a day apart, which gives each set its own folder name, as the name is the
        // local start time to the minute.
        const Instant start = first + 86400.0 * s;
        file.started = SetLog::isoText(start);
        file.ended = SetLog::isoText(start + 7200);
        // Sets 0, 3, 6 and so on up to 297 carry archive details, so 100 of the 300 entries have
        // them.
        if (s % 3 == 0)
            file.archive = ArchiveInfo{QStringLiteral("show-%1").arg(s), QStringLiteral("Show"), QString::number(s), {}, {},
                                       QStringLiteral("https://relay.example/live/dj/show-%1").arg(s)};
        for (int t = 0; t < 60; ++t) {
            Track track(QStringLiteral("Artist Name %1 & Friends").arg(t), QStringLiteral("A Longer Title, Part %1 (Extended Mix)").arg(t));
            track.art = QStringLiteral("https://img.example/cover/%1/400x400bb.jpg").arg(t);
            track.label = QStringLiteral("Label Records");
            track.year = QStringLiteral("1997");
            track.discogsURL = QStringLiteral("https://www.discogs.com/release/%1").arg(1000 + t);
            track.offset = 120.0 * t;
            track.clock = QStringLiteral("21:%1:00").arg(t, 2, 10, QLatin1Char('0'));
            track.flagged = t == 7;
            file.tracks.append(track);
        }
        const QString folder = QDir(root).filePath(start.localText(QStringLiteral("yyyy-MM-dd_HHmm")));
        QDir().mkpath(folder);
        QFile out(QDir(folder).filePath(QStringLiteral("tracklist.json")));
        // The file object goes out of scope at the end of each pass, which flushes and closes the
        // file before anything reads it.
        if (!out.open(QIODevice::WriteOnly) || out.write(*TracklistFiles::encodeFile(file)) < 0) {
            std::fprintf(stderr, "bench_saved_sets: could not write %s\n", qPrintable(folder));
            return 1;
        }
    }

    HTTPRequest request;
    request.path = QStringLiteral("/api/sets");
    request.headers[QStringLiteral("x-groovra-key")] = station.settings().token;
    std::vector<double> ms;
    size_t listed = 0;
    for (int round = 0; round < 21; ++round) {
        const auto start = std::chrono::steady_clock::now();
        // The clock stops when handle returns, so a callback run inside that call adds its JSON
        // parse to the time. An unreadable body sets the count to 0, and the check after the loop
        // sees the value left by the last answer.
        station.handle(request, [&](HTTPResponse r) {
            const auto j = json::parse(r.body);
            listed = j ? j->at("sets").size() : 0;
        });
        ms.push_back(groovra::bench::msSince(start));
    }
    if (listed != 300) {
        std::fprintf(stderr, "bench_saved_sets: %zu sets listed, expected 300\n", listed);
        return 1;
    }
    // The first answer reads and decodes every set file; the others find them unchanged.
    std::printf("bench_saved_sets: first answer %.1f ms, p90 %.1f ms over %zu answers\n", ms.front(),
                ::bench::percentile(ms, 0.9), ms.size());
    // With 21 samples, the one slow first answer hardly moves the median.
    std::printf("bench_saved_sets: sets=300 median_ms=%.1f\n", ::bench::percentile(ms, 0.5));
    return 0;
}
