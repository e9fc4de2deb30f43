// The recognition catalogue at the size of a collection, driven by catalogue_scale.sh:
//   catalogue_scale grow <real index> <out index> <hours> [seed]
//       writes an index of the real recordings (with their loudness profiles) plus synthetic ones
//       (landmarks drawn at the real index's hash distribution and landmark rate, at random
//       times, no profile) up to <hours> in all
//   catalogue_scale measure <index> <name>=<manifest>...
//       opens the index as the program does and matches every clip on one core as the program
//       does, from its samples at the clip's rate (converted to 48 kHz in capture-sized chunks) to
//       the answer; prints the figures of one catalogue size as "key value" pairs, with the
//       breakdown of each kind's CPU time; FP_SCAN_BUDGET, FP_CLOSE_BUDGET, FP_VERIFIED and
//       FP_MAX_PER_HASH set those match options (a budget of 0 reads every hash), FP_WARM=1 keeps
//       the index in the page cache, FP_ANSWERS=<file> writes every clip's answer there (to compare
//       two builds' answers line by line)
#include "bench_figures.h"
#include "identify/fingerprint/audio_file.h"
#include "identify/fingerprint/catalogue_store.h"
#include "identify/fingerprint/fingerprint_index.h"
#include "identify/resampler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <span>

using namespace groovra;
using bench::percentile;
using bench::readLines;

namespace {

constexpr uint32_t kBuckets = uint32_t(1) << fingerprint::kHashBits;

// Resident memory of this process in MB: anonymous, and pages of mapped files (which the
// kernel can drop and read again).
std::pair<double, double> residentMb() {
    QFile f(QStringLiteral("/proc/self/status"));
    double anon = 0, file = 0;
    if (!f.open(QIODevice::ReadOnly)) return {0, 0};
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("RssAnon:")) anon = line.mid(8).trimmed().split(' ').value(0).toDouble() / 1024;
        if (line.startsWith("RssFile:")) file = line.mid(8).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return {anon, file};
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Draws hashes at given weights in constant time (Vose's alias method).
class AliasTable {
public:
    explicit AliasTable(const std::vector<double>& weights) : prob(weights.size()), alias(weights.size()) {
        const size_t n = weights.size();
        double sum = 0;
        for (double w : weights) sum += w;
        std::vector<double> scaled(n);
        std::vector<uint32_t> small, large;
        for (size_t i = 0; i < n; ++i) {
            scaled[i] = weights[i] * double(n) / sum;
            (scaled[i] < 1 ? small : large).push_back(uint32_t(i));
        }
        while (!small.empty() && !large.empty()) {
            const uint32_t s = small.back(), l = large.back();
            small.pop_back();
            prob[s] = float(scaled[s]);
            alias[s] = l;
            scaled[l] -= 1 - scaled[s];
            if (scaled[l] < 1) {
                large.pop_back();
                small.push_back(l);
            }
        }
        for (uint32_t i : large) prob[i] = 1;
        for (uint32_t i : small) prob[i] = 1;
    }
    uint32_t draw(std::mt19937_64& rng) const {
        const uint64_t r = rng();
        const uint32_t i = uint32_t((r >> 32) % prob.size());
        return float(uint32_t(r)) * (1.0f / 4294967296.0f) < prob[i] ? i : alias[i];
    }

private:
    std::vector<float> prob;
    std::vector<uint32_t> alias;
};

int grow(const QString& realFile, const QString& outFile, double hours, quint64 seed) {
    catalogue_store::LoadStatus status;
    const auto real = catalogue_store::open(realFile, status);
    if (!real) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(realFile));
        return 1;
    }
    std::vector<double> weights(kBuckets);
    const uint32_t* table = real->layout().table;
    for (uint32_t h = 0; h < kBuckets; ++h) weights[h] = table[h + 1] - table[h];
    const AliasTable hashes(weights);
    double realSeconds = 0;
    for (const auto& it : real->items()) realSeconds += it.seconds;
    const double perSecond = double(real->landmarkCount()) / std::max(1.0, realSeconds);

    std::vector<CatalogueRecord> records = real->records();
    const size_t realCount = records.size();
    std::mt19937_64 rng(seed);
    double total = realSeconds;
    for (size_t n = 0; total < hours * 3600; ++n) {
        // Lengths as the real recordings have them.
        const double seconds = real->items()[size_t(rng() % realCount)].seconds;
        CatalogueRecord r;
        r.item.id = QStringLiteral("%1").arg(quint64(0x5000000000000000ull + n), 16, 16, QLatin1Char('0'));
        r.item.title = QStringLiteral("Synthetic %1").arg(n);
        r.item.path = QStringLiteral("/synthetic/%1.flac").arg(n);
        r.item.seconds = seconds;
        records.push_back(std::move(r));
        total += seconds;
    }
    QElapsedTimer clock;
    clock.start();
    auto source = [&](catalogue_store::LandmarkSink& sink) {
        real->forEachLandmark([&](uint32_t h, uint32_t rec, uint32_t frame) { sink.add(h, rec, frame); });
        // The real recordings keep their loudness profiles, as the program's index has them.
        for (uint32_t rec = 0; rec < realCount; ++rec)
            if (const auto [rows, count] = real->levelsOf(rec); rows && count)
                sink.levels(rec, rows, count * size_t(fingerprint::kLevelBands));
        for (size_t i = realCount; i < records.size(); ++i) {
            std::mt19937_64 g(seed * 1000003 + i);
            const double frames = records[i].item.seconds * fingerprint::kFramesPerSecond;
            const uint64_t count = uint64_t(records[i].item.seconds * perSecond);
            for (uint64_t k = 0; k < count; ++k) {
                const uint32_t frame = uint32_t(double(g() >> 11) * (1.0 / 9007199254740992.0) * frames);
                sink.add(hashes.draw(g), uint32_t(i), frame);
            }
        }
    };
    QString error;
    if (!catalogue_store::write(outFile, records, source, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(outFile), qPrintable(error));
        return 1;
    }
    std::printf("hours %.1f recordings %zu synthetic %zu build_seconds %.1f\n", total / 3600, records.size(),
                records.size() - realCount, double(clock.nsecsElapsed()) / 1e9);
    return 0;
}

int measure(const QString& file, const QStringList& manifests) {
    struct Clip {
        QString variant;
        QString path;
        QString source;
    };
    // Each clip is read just before its query (untimed): held all at once they would
    // outweigh the index.
    std::vector<Clip> clips;
    for (const QString& arg : manifests) {
        const QString name = arg.section(QLatin1Char('='), 0, 0);
        for (const QString& line : readLines(arg.section(QLatin1Char('='), 1)))
            clips.push_back({name, line.section(QLatin1Char('\t'), 0, 0), line.section(QLatin1Char('\t'), 1, 1)});
    }
    // Interleaved, so that the figure after 1,000 queries has seen every kind.
    std::vector<size_t> order(clips.size());
    {
        std::map<QString, std::vector<size_t>> byVariant;
        for (size_t i = 0; i < clips.size(); ++i) byVariant[clips[i].variant].push_back(i);
        size_t k = 0;
        for (size_t round = 0; k < clips.size(); ++round)
            for (auto& [v, list] : byVariant)
                if (round < list.size()) order[k++] = list[round];
    }

    // The index as the program finds it at start: not in memory yet (FP_WARM=1 leaves it).
    if (!qEnvironmentVariableIsSet("FP_WARM")) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
    const auto before = residentMb();
    QElapsedTimer clock;
    clock.start();
    catalogue_store::LoadStatus status;
    const auto index = catalogue_store::open(file, status);
    const double openMs = double(clock.nsecsElapsed()) / 1e6;
    if (!index) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
        return 1;
    }
    const auto opened = residentMb();
    std::map<QString, QString> idOfPath;
    double seconds = 0;
    for (const auto& it : index->items()) {
        idOfPath[it.path] = it.id;
        seconds += it.seconds;
    }

    MatchOptions options;
    if (qEnvironmentVariableIsSet("FP_MAX_PER_HASH")) options.maxPerHash = qgetenv("FP_MAX_PER_HASH").toUInt();
    if (qEnvironmentVariableIsSet("FP_SCAN_BUDGET")) options.scanBudget = qgetenv("FP_SCAN_BUDGET").toUInt();
    if (qEnvironmentVariableIsSet("FP_CLOSE_BUDGET")) options.closeScanBudget = qgetenv("FP_CLOSE_BUDGET").toUInt();
    if (qEnvironmentVariableIsSet("FP_VERIFIED")) options.verified = qgetenv("FP_VERIFIED").toInt();
    struct Tally {
        int n = 0, correct = 0, wrong = 0;
        std::vector<double> times;
        double convert = 0;  // to 48 kHz, as the recognizer converts the capture
        MatchCost cost;
    };
    std::map<QString, Tally> tally;
    std::vector<double> times;
    std::pair<double, double> after1000 = opened;
    std::vector<float> stream;
    std::unique_ptr<FILE, int (*)(FILE*)> answers(nullptr, &std::fclose);
    if (qEnvironmentVariableIsSet("FP_ANSWERS")) answers.reset(std::fopen(qgetenv("FP_ANSWERS").constData(), "w"));
    for (size_t k = 0; k < order.size(); ++k) {
        const Clip& c = clips[order[k]];
        std::vector<float> mono;
        double rate = 0;
        if (!readAudioWindow(c.path, 0, 3600, mono, rate)) continue;
        // CPU time of this thread: the cost on one core, whatever else the machine runs. The query
        // starts from the samples at the clip's rate, in the tenth-of-a-second chunks the capture
        // hands the recognizer, and ends with the answer.
        Tally& v = tally[c.variant];
        const double t0 = threadCpuMs();
        const std::vector<float>* audio = &mono;
        if (rate != 48000) {
            auto converter = Resampler::create(rate, 48000);
            if (!converter) continue;
            const size_t chunk = std::max<size_t>(1, size_t(rate / 10));
            stream.resize(size_t(double(mono.size()) * 48000 / rate) + 2 * chunk);
            size_t made = 0;
            for (size_t at = 0; at < mono.size(); at += chunk) {
                const size_t n = std::min(chunk, mono.size() - at);
                made += size_t(std::max(0L, converter->process(std::span<const float>(mono.data() + at, n),
                                                                std::span<float>(stream.data() + made, stream.size() - made))));
            }
            stream.resize(made);
            audio = &stream;
        }
        const double t1 = threadCpuMs();
        options.cost = &v.cost;
        const CatalogueMatch r = matchSamples(*index, audio->data(), audio->size(), 48000, options);
        times.push_back(threadCpuMs() - t0);
        v.convert += t1 - t0;
        ++v.n;
        v.times.push_back(times.back());
        if (answers) {
            std::fprintf(answers.get(), "%s", qPrintable(c.path));
            for (const MatchCandidate& m : r.candidates)
                std::fprintf(answers.get(), "\t%s %d %.4f %.5f", qPrintable(m.item.id), m.score, m.offsetSeconds, m.speed);
            std::fprintf(answers.get(), "\n");
        }
        const auto want = idOfPath.find(c.source);
        if (r.matched()) {
            if (want != idOfPath.end() && r.candidates.front().item.id == want->second)
                ++v.correct;
            else
                ++v.wrong;
        }
        if (k + 1 == 1000) after1000 = residentMb();
    }
    if (order.size() < 1000) after1000 = residentMb();
    const double mb = double(QFileInfo(file).size()) / 1e6;
    std::printf("hours %.1f recordings %zu landmarks %zu file_mb %.1f mb_per_hour %.2f open_ms %.1f\n", seconds / 3600,
                index->items().size(), index->landmarkCount(), mb, mb / (seconds / 3600), openMs);
    std::printf("rss_before_open_mb %.1f rss_open_mb %.1f rss_1000_mb %.1f file_pages_open_mb %.1f file_pages_1000_mb %.1f "
                "queries %zu common_limit %u scan_budget %u verified %d\n",
                before.first, opened.first, after1000.first, opened.second - before.second,
                after1000.second - before.second, times.size(),
                options.maxPerHash ? options.maxPerHash : index->commonLimit(), options.scanBudget, options.verified);
    // The second half: the mapped pages a query needs are mostly in this process's page tables by then.
    const std::vector<double> later(times.begin() + long(times.size() / 2), times.end());
    std::printf("query_median_ms %.2f query_p95_ms %.2f query_max_ms %.2f later_median_ms %.2f later_p95_ms %.2f\n",
                percentile(times, 0.5), percentile(times, 0.95), percentile(times, 1.0), percentile(later, 0.5),
                percentile(later, 0.95));
    // Per kind: the share of right answers, the query's CPU time, and where the mean query's time
    // went: conversion to 48 kHz, to the analysis rate and peaks, the first search, the second
    // pass for another record, the close listen (and how many queries had one).
    for (const auto& [name, v] : tally) {
        const bool outside = name.startsWith(QStringLiteral("outside"));
        const double n = std::max(1, v.n);
        std::printf("variant %s clips %d correct %d wrong %d top1 %.1f median_ms %.2f p95_ms %.2f to48k_ms %.2f "
                    "analysis_ms %.2f search_ms %.2f second_ms %.2f close_ms %.2f close_share %.2f\n",
                    qPrintable(name), v.n, v.correct, v.wrong, outside ? 0.0 : 100.0 * v.correct / n,
                    percentile(v.times, 0.5), percentile(v.times, 0.95), v.convert / n, v.cost.analysis / n,
                    v.cost.search / n, v.cost.secondPass / n, v.cost.closeListen / n, v.cost.closeListens / n);
    }
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: catalogue_scale grow <real index> <out index> <hours> [seed]\n"
                 "       catalogue_scale measure <index> <name>=<manifest>...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() >= 5 && a[1] == QLatin1String("grow"))
        return grow(a[2], a[3], a[4].toDouble(), a.size() > 5 ? a[5].toULongLong() : 7);
    if (a.size() >= 4 && a[1] == QLatin1String("measure")) return measure(a[2], a.mid(3));
    return usage();
}
