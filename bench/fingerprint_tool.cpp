// Command-line driver of the fingerprint engine, used by recognition.sh:
//   fingerprint_tool list <folder>                         audio files of a folder, one a line
//   fingerprint_tool index <folder> <index-folder> [threads] builds or updates the saved index
//   fingerprint_tool cut <list> <out-folder> <count> <seconds> <seed>
//                                                           writes clips cut at random places and
//                                                           a manifest "<clip>\t<source>" to stdout
//   fingerprint_tool query <index-folder> <name>=<manifest>...
//                                                           matches every clip (as 48 kHz mono) and
//                                                           prints one line per manifest and the timing
#include "bench_figures.h"
#include "identify/fingerprint/audio_file.h"
#include "identify/fingerprint/catalogue_store.h"
#include "identify/fingerprint/fingerprint_catalogue.h"
#include "identify/fingerprint/fingerprint_index.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextStream>
#include <QThread>

#include <samplerate.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>

using namespace groovra;
using bench::percentile;
using bench::readLines;
using bench::to48k;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peakKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: fingerprint_tool list <folder>\n"
                 "       fingerprint_tool index <folder> <index-folder> [threads]\n"
                 "       fingerprint_tool cut <list> <out-folder> <count> <seconds> <seed>\n"
                 "       fingerprint_tool query <index-folder> <name>=<manifest>...\n");
    return 2;
}

int list(const QString& folder) {
    QTextStream out(stdout);
    for (const QString& f : catalogueFiles(folder)) out << f << '\n';
    return 0;
}

int index(const QString& folder, const QString& indexFolder, int threads) {
    FingerprintCatalogue catalogue(folder, indexFolder);
    catalogue.setThreads(threads);
    catalogue.setLog([](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    QObject::connect(&catalogue, &FingerprintCatalogue::updateFinished, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    catalogue.refresh();
    QCoreApplication::exec();
    const double secs = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    const CatalogueUpdate u = catalogue.lastUpdate();
    const auto idx = catalogue.index();
    double audio = 0;
    for (const auto& it : idx->items()) audio += it.seconds;
    const qint64 fileBytes = QFileInfo(catalogue.indexFile()).size();
    std::printf("files %d reused %d moved %d indexed %d failed %d removed %d\n", u.files, u.reused, u.moved, u.indexed,
                u.failed, u.removed);
    std::printf("catalogue_hours %.3f items %zu landmarks %zu landmarks_per_second %.1f\n", audio / 3600, idx->items().size(),
                idx->landmarkCount(), audio > 0 ? double(idx->landmarkCount()) / audio : 0.0);
    std::printf("indexed_seconds %.1f wall_seconds %.2f cpu_seconds %.2f threads %d\n", u.indexedSeconds, secs, cpu,
                threads > 0 ? threads : QThread::idealThreadCount());
    if (u.indexedSeconds > 0)
        std::printf("speed_x_realtime %.0f per_core_x_realtime %.0f\n", u.indexedSeconds / secs, u.indexedSeconds / cpu);
    std::printf("index_file_mb %.2f mb_per_hour %.2f memory_mb %.1f peak_rss_mb %.1f\n", double(fileBytes) / 1e6,
                audio > 0 ? double(fileBytes) / 1e6 / (audio / 3600) : 0.0, double(idx->memoryBytes()) / 1e6,
                double(peakKiB()) / 1024);
    return 0;
}

bool writeWav(const QString& path, const std::vector<float>& mono, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return false;
    sf_writef_float(f, mono.data(), sf_count_t(mono.size()));
    sf_close(f);
    return true;
}

int cut(const QString& listFile, const QString& outFolder, int count, double seconds, quint32 seed) {
    const QStringList files = readLines(listFile);
    if (files.isEmpty()) return usage();
    QDir().mkpath(outFolder);
    QRandomGenerator rng(seed);
    QTextStream out(stdout);
    for (int i = 0, tries = 0; i < count && tries < 20 * count; ++tries) {
        const QString src = files[qsizetype(rng.bounded(quint32(files.size())))];
        SF_INFO info{};
        SNDFILE* f = sf_open(QFile::encodeName(src).constData(), SFM_READ, &info);
        if (!f) continue;
        sf_close(f);
        const double length = double(info.frames) / info.samplerate;
        const double start = length > seconds ? rng.generateDouble() * (length - seconds) : 0;
        std::vector<float> mono;
        double rate = 0;
        if (!readAudioWindow(src, start, seconds, mono, rate)) continue;
        // A silent stretch (the quiet end of a track) names nothing: cut elsewhere.
        double power = 0;
        for (float v : mono) power += double(v) * v;
        if (mono.empty() || power / double(mono.size()) < 1e-5) continue;
        const QString clip = QDir(outFolder).filePath(QStringLiteral("clip%1.wav").arg(i, 4, 10, QLatin1Char('0')));
        if (!writeWav(clip, mono, int(rate))) continue;
        out << clip << '\t' << src << '\n';
        ++i;
    }
    return 0;
}

int query(const QString& indexFolder, const QStringList& manifests) {
    QElapsedTimer load;
    load.start();
    catalogue_store::LoadStatus status;
    const auto opened = catalogue_store::open(QDir(indexFolder).filePath(QStringLiteral("fingerprints.idx")), status);
    if (!opened) {
        std::fprintf(stderr, "cannot load the index in %s\n", qPrintable(indexFolder));
        return 1;
    }
    const FingerprintIndex& index = *opened;
    double hours = 0;
    for (const auto& it : index.items()) hours += it.seconds / 3600;
    const double loadSeconds = double(load.nsecsElapsed()) / 1e9;
    std::map<QString, QString> idOfPath;
    for (const auto& it : index.items()) idOfPath[it.path] = it.id;

    MatchOptions options;
    if (qEnvironmentVariableIsSet("FP_MIN_SCORE")) options.minScore = qEnvironmentVariableIntValue("FP_MIN_SCORE");
    if (qEnvironmentVariableIsSet("FP_FAN_OUT")) options.fanOut = qEnvironmentVariableIntValue("FP_FAN_OUT");
    if (qEnvironmentVariableIsSet("FP_SPEED_STEP")) options.speedStep = qgetenv("FP_SPEED_STEP").toDouble();
    std::vector<double> times;
    std::printf("%-14s %6s %8s %8s %8s %7s %9s\n", "variant", "clips", "correct", "wrong", "missed", "top1%", "median_ms");
    for (const QString& arg : manifests) {
        const QString name = arg.section(QLatin1Char('='), 0, 0);
        const QStringList lines = readLines(arg.section(QLatin1Char('='), 1));
        int n = 0, correct = 0, wrong = 0, missed = 0;
        std::vector<double> variantTimes;
        for (const QString& line : lines) {
            const QString clip = line.section(QLatin1Char('\t'), 0, 0);
            const QString src = line.section(QLatin1Char('\t'), 1);
            std::vector<float> mono;
            double rate = 0;
            if (!readAudioWindow(clip, 0, 3600, mono, rate)) continue;
            const std::vector<float> audio = to48k(mono, rate);
            QElapsedTimer t;
            t.start();
            const CatalogueMatch r = matchSamples(index, audio.data(), audio.size(), 48000, options);
            times.push_back(double(t.nsecsElapsed()) / 1e6);
            variantTimes.push_back(times.back());
            ++n;
            const auto want = idOfPath.find(src);
            const QString expected = want == idOfPath.end() ? QString() : want->second;
            if (qEnvironmentVariableIsSet("FP_SCORES"))
                std::fprintf(stderr, "score %s %d %d\n", qPrintable(name), r.matched() ? r.candidates.front().score : 0,
                             r.candidates.size() > 1 ? r.candidates[1].score : 0);
            if (!r.matched()) {
                ++missed;
            } else if (!expected.isEmpty() && r.candidates.front().item.id == expected) {
                ++correct;
            } else {
                ++wrong;
                if (qEnvironmentVariableIsSet("FP_VERBOSE"))
                    std::fprintf(stderr, "%s: %s -> %s score %d\n", qPrintable(name), qPrintable(clip),
                                 qPrintable(r.candidates.front().item.path), r.candidates.front().score);
            }
        }
        const bool outside = name.startsWith(QStringLiteral("outside"));
        std::printf("%-14s %6d %8d %8d %8d %7.1f %9.2f%s\n", qPrintable(name), n, correct, wrong, missed,
                    n ? 100.0 * (outside ? missed : correct) / n : 0.0, percentile(variantTimes, 0.5),
                    outside ? "  (a miss is right here)" : "");
        std::fflush(stdout);
    }
    std::printf("catalogue_hours %.2f landmarks %zu load_seconds %.2f\n", hours, index.landmarkCount(), loadSeconds);
    std::printf("query_ms median %.2f p95 %.2f max %.2f over %zu queries\n", percentile(times, 0.5),
                percentile(times, 0.95), percentile(times, 1.0), times.size());
    std::printf("index_memory_mb %.1f peak_rss_mb %.1f\n", double(index.memoryBytes()) / 1e6, double(peakKiB()) / 1024);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() >= 3 && a[1] == QLatin1String("list")) return list(a[2]);
    if (a.size() >= 4 && a[1] == QLatin1String("index")) return index(a[2], a[3], a.size() > 4 ? a[4].toInt() : 0);
    if (a.size() >= 7 && a[1] == QLatin1String("cut"))
        return cut(a[2], a[3], a[4].toInt(), a[5].toDouble(), a[6].toUInt());
    if (a.size() >= 4 && a[1] == QLatin1String("query")) return query(a[2], a.mid(3));
    return usage();
}
