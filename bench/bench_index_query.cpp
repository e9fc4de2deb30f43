// Time of one lookup in a saved, mapped index: the part of recognition that reads the index
// file. Indexes synthetic recordings, opens the saved index as the program does and matches
// clips of them (peaks taken beforehand, so only the lookup is timed).
#include "bench_figures.h"
#include "../tests/core/identify/fingerprint_synth.h"
#include "identify/fingerprint/catalogue_store.h"
#include "identify/fingerprint/fingerprint_catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace groovra;

// Renders 60 songs to WAV files, indexes them, writes the index and opens it again, so that
// lookups go through the saved file. It then cuts one clip from each song and matches every clip
// in each of 20 rounds, which gives 1200 timings. A failure to write or open the index ends the
// run with exit code 1.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    constexpr int kSongs = 60;
    constexpr int kRounds = 20;
    QTemporaryDir dir;
    const QString music = dir.filePath(QStringLiteral("Catalog"));
    QDir().mkpath(music);
    for (int s = 1; s <= kSongs; ++s)
        test::writeAudio(QDir(music).filePath(QStringLiteral("Song %1.wav").arg(s)), test::renderSong(unsigned(s), 30, 0, 30, 22050),
                         22050, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Nothing sets this flag, so the update runs to its end.
    std::atomic<bool> cancel{false};
    CatalogueUpdate u;
    const auto records = updateCatalogue(music, {}, 2, cancel, u);
    const QString file = dir.filePath(QStringLiteral("fingerprints.idx"));
    if (!catalogue_store::write(file, records, catalogue_store::landmarksOf(records, nullptr))) return 1;
    catalogue_store::LoadStatus status;
    const auto index = catalogue_store::open(file, status);
    if (!index) return 1;

    // What one lookup needs, extracted once per clip and reused in all rounds.
    struct Query {
        std::vector<SpectralPeak> peaks;
        std::vector<uint8_t> levels;
    };
    std::vector<Query> queries;
    for (int s = 1; s <= kSongs; ++s) {
        // The same song number as in the files gives each clip a recording to find. It is rendered
        // directly at the analysis rate, so it needs no conversion before the peaks are taken.
        const auto clip = test::renderSong(unsigned(s), 30, 8, 8, fingerprint::kAnalysisRate);
        Query q;
        q.peaks = extractPeaks(clip.data(), clip.size(), true, &q.levels);
        queries.push_back(std::move(q));
    }
    std::vector<double> ms;
    int named = 0;
    for (int round = 0; round < kRounds; ++round)
        for (const Query& q : queries) {
            QElapsedTimer t;
            t.start();
            const CatalogueMatch m = index->match(q.peaks, {}, &q.levels);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            // Counts the first round only, so the figure is out of 60 clips, not 1200 lookups.
            named += m.matched() && round == 0;
        }
    std::printf("index query: %d recordings, %zu landmarks; %d of %d clips named; median %.3f ms, p90 %.3f ms per lookup\n",
                kSongs, index->landmarkCount(), named, kSongs, bench::percentile(ms, 0.5), bench::percentile(ms, 0.9));
    return 0;
}
