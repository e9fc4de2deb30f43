// Prints how long appending one track takes to a set of 300 tracks, with all four
// tracklist files rewritten (each written to disk and renamed into place).
#include "model/set_log.h"
#include "support/clock.h"

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace groovra;

namespace {
// Fills a set with 299 tracks, then repeatedly times the append of one more and removes it again.
// Every track has its text fields filled, so the rewritten files carry a realistic load. The time
// covers only the add call; building that one sample is included, the removal is not.
Track sample(int i) {
    Track t(QStringLiteral("Artist Name %1 & Friends").arg(i), QStringLiteral("A Longer Title, Part %1 (Extended Mix)").arg(i));
    t.key = QString::number(400000000 + i);
    t.art = QStringLiteral("https://img.example/cover/%1/400x400bb.jpg").arg(i);
    t.album = QStringLiteral("Compilation Volume %1").arg(i % 17);
    t.label = QStringLiteral("Label Records");
    t.year = QStringLiteral("1998");
    t.catno = QStringLiteral("LR-%1").arg(i);
    t.country = QStringLiteral("UK");
    t.source = QStringLiteral("shazam");
    t.shazamURL = QStringLiteral("https://shz.example/track/%1").arg(400000000 + i);
    t.appleMusicURL = QStringLiteral("https://music.example/album/%1?i=%2").arg(i).arg(i * 7);
    t.discogsURL = QStringLiteral("https://discogs.example/release/%1").arg(i * 13);
    // The number is padded to five digits, so track 7 gets GBABC9800007.
    t.isrc = QStringLiteral("GBABC98%1").arg(i, 5, 10, QLatin1Char('0'));
    t.genres = {QStringLiteral("House"), QStringLiteral("Deep House")};
    t.dj = i % 2 ? QStringLiteral("Ann") : QStringLiteral("Ben");
    return t;
}
}  // namespace

int main() {
    QTemporaryDir tmp;
    ManualClock clock;
    SetLog setlog(tmp.path(), clock);
    const Instant t0 = clock.now();
    setlog.start(t0, QStringLiteral("bench"));
    // Tracks are placed 30 seconds apart by arithmetic on the start time, without waiting: track
    // 10 lies at 300.123 seconds.
    for (int i = 0; i < 299; ++i) setlog.add(sample(i), t0 + 30.0 * i + 0.123);

    // The 300th track, many times over: append (timed), then take it out again.
    const int rounds = 60;
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        setlog.add(sample(299), t0 + 30.0 * 299 + 0.123);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // Brings the set back to 299 tracks, so each round appends to the same length. The removal
        // must stay after the time is taken.
        setlog.remove(setlog.tracks().size() - 1);
    }
    // The figures below are picked by position and need sorted times: of 60 samples, index 30 is
    // the median, index 54 the p90 and the last the maximum.
    std::sort(ms.begin(), ms.end());
    std::printf("bench_setlog: append to a set of 300 tracks (4 files rewritten): median %.2f ms, p90 %.2f ms, max %.2f ms "
                "over %d rounds (target < 20 ms)\n",
                ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), rounds);
    return 0;
}
