// Command-line driver of the fingerprint engine, used by recognition.sh:
//   fingerprint_tool list <folder>                         audio files of a folder, one a line
//   fingerprint_tool index <folder> <index-folder> [threads] builds or updates the saved index
//   fingerprint_tool cut <list> <out-folder> <count> <seconds> <seed>
//                                                           writes 48 kHz clips cut at random places and
//                                                           a manifest "<clip>\t<source>" to stdout
//   fingerprint_tool query <index-folder> <name>=<manifest>[=both]...
//                                                           matches every clip (as 48 kHz mono) and
//                                                           prints one line per manifest and the timing;
//                                                           a manifest line "<clip>\t<source>\t<other>"
//                                                           is a blend of two records (right: the source
//                                                           first, or with =both: both in the first two)
//   fingerprint_tool wobble <in.wav> <out.wav> <seed>     a turntable's wow and flutter
//   fingerprint_tool crackle <out.wav> <seconds> <rate> <seed>
//                                                           a record's surface clicks and pops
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
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <numbers>

using namespace groovra;
using bench::percentile;
using bench::readLines;
using bench::to48k;

namespace {

// User plus system time of all threads of the process, so indexing on several threads adds up here
// while the wall clock runs once. The difference between two calls is what index() reports.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts only the calling thread, unlike cpuSeconds(), so a query's figure leaves out whatever
// other threads do meanwhile.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The highest resident memory the process has had so far, read from the VmHWM line, or 0 if it
// can't be read. A line "VmHWM:  123456 kB" gives 123456, which the callers divide by 1024 and
// print as 120.6.
long peakKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Returns 2, so that a script can tell a wrong call from a failed run, which returns 1. cut() and
// crackle() also end here when an argument's content is unusable.
int usage() {
    std::fprintf(stderr,
                 "usage: fingerprint_tool list <folder>\n"
                 "       fingerprint_tool index <folder> <index-folder> [threads]\n"
                 "       fingerprint_tool cut <list> <out-folder> <count> <seconds> <seed>\n"
                 "       fingerprint_tool query <index-folder> <name>=<manifest>[=both]...\n"
                 "       fingerprint_tool wobble <in.wav> <out.wav> <seed>\n"
                 "       fingerprint_tool crackle <out.wav> <seconds> <rate> <seed>\n");
    return 2;
}

// The output, one path a line, has the form that cut() reads as its list.
int list(const QString& folder) {
    QTextStream out(stdout);
    for (const QString& f : catalogueFiles(folder)) out << f << '\n';
    return 0;
}

// Starts the update, then runs the event loop until the catalogue reports that it has finished.
// The figures are read only after that, from lastUpdate() and the index.
int index(const QString& folder, const QString& indexFolder, int threads) {
    FingerprintCatalogue catalogue(folder, indexFolder);
    catalogue.setThreads(threads);
    catalogue.setLog([](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    // Queued, so that quit() runs from within the event loop. If the signal came during refresh(),
    // a direct call would find no loop to stop and exec() would then wait forever.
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
    // The length of everything in the index, including reused recordings. u.indexedSeconds, used
    // for the speeds below, covers this update's work instead.
    double audio = 0;
    for (const auto& it : idx->items()) audio += it.seconds;
    const qint64 fileBytes = QFileInfo(catalogue.indexFile()).size();
    std::printf("files %d reused %d moved %d indexed %d failed %d removed %d\n", u.files, u.reused, u.moved, u.indexed,
                u.failed, u.removed);
    std::printf("catalogue_hours %.3f items %zu landmarks %zu landmarks_per_second %.1f\n", audio / 3600, idx->items().size(),
                idx->landmarkCount(), audio > 0 ? double(idx->landmarkCount()) / audio : 0.0);
    std::printf("indexed_seconds %.1f wall_seconds %.2f cpu_seconds %.2f threads %d\n", u.indexedSeconds, secs, cpu,
                threads > 0 ? threads : QThread::idealThreadCount());
    // Left out when nothing was indexed, as the speed would mean nothing. For example, 36,000 s of
    // audio in 100 s of wall time and 800 s of CPU time prints 360 and 45.
    if (u.indexedSeconds > 0)
        std::printf("speed_x_realtime %.0f per_core_x_realtime %.0f\n", u.indexedSeconds / secs, u.indexedSeconds / cpu);
    std::printf("index_file_mb %.2f mb_per_hour %.2f memory_mb %.1f peak_rss_mb %.1f\n", double(fileBytes) / 1e6,
                audio > 0 ? double(fileBytes) / 1e6 / (audio / 3600) : 0.0, double(idx->memoryBytes()) / 1e6,
                double(peakKiB()) / 1024);
    return 0;
}

// Writes one channel as 16-bit PCM. With a single channel a frame is one sample, so the vector's
// size is also the frame count. Returns false if the file can't be created.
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

// Picks a random file and a random place in it for each clip. The same seed with the same list and
// files gives the same clips, since every choice comes from the one generator.
int cut(const QString& listFile, const QString& outFolder, int count, double seconds, quint32 seed) {
    const QStringList files = readLines(listFile);
    // The random pick below needs at least one entry to choose from.
    if (files.isEmpty()) return usage();
    QDir().mkpath(outFolder);
    QRandomGenerator rng(seed);
    QTextStream out(stdout);
    // i moves on only when a clip has been written, so the clip numbers have no gaps. Unreadable
    // or silent picks use up tries alone: for 50 clips the loop gives up after 1,000 tries and may
    // leave fewer clips than asked for.
    for (int i = 0, tries = 0; i < count && tries < 20 * count; ++tries) {
        const QString src = files[qsizetype(rng.bounded(quint32(files.size())))];
        SF_INFO info{};
        SNDFILE* f = sf_open(QFile::encodeName(src).constData(), SFM_READ, &info);
        if (!f) continue;
        // The file was opened just for its header, which gives the length. readAudioWindow() below
        // reads the samples.
        sf_close(f);
        const double length = double(info.frames) / info.samplerate;
        // Keeps the whole clip inside the recording: with 200 s of audio, a 10 s clip and a draw
        // of 0.5, it starts at 95 s. A recording no longer than the clip is taken from its
        // beginning.
        const double start = length > seconds ? rng.generateDouble() * (length - seconds) : 0;
        std::vector<float> mono;
        double rate = 0;
        if (!readAudioWindow(src, start, seconds, mono, rate)) continue;
        // A silent stretch (the quiet end of a track) names nothing: cut elsewhere.
        double power = 0;
        for (float v : mono) power += double(v) * v;
        // The limit is on the mean square: 1e-5 is an RMS of about 0.0032, or -50 dB relative to
        // full scale. The test for an empty clip comes first because it would otherwise divide by
        // zero.
        if (mono.empty() || power / double(mono.size()) < 1e-5) continue;
        const QString clip = QDir(outFolder).filePath(QStringLiteral("clip%1.wav").arg(i, 4, 10, QLatin1Char('0')));
        // At the rate the recognition service takes, so that a query spends no time resampling.
        if (!writeWav(clip, to48k(mono, rate), 48000)) continue;
        // Written only once the clip exists, so the manifest names no clip that was skipped.
        out << clip << '\t' << src << '\n';
        ++i;
    }
    return 0;
}

// Opens the saved index once and runs every manifest against it. Each manifest gets its own counts
// and times, while the times of all queries are also gathered for the summary at the end.
int query(const QString& indexFolder, const QStringList& manifests) {
    QElapsedTimer load;
    load.start();
    catalogue_store::LoadStatus status;
    const auto opened = catalogue_store::open(QDir(indexFolder).filePath(QStringLiteral("fingerprints.idx")), status);
    if (!opened) {
        std::fprintf(stderr, "cannot load the index in %s\n", qPrintable(indexFolder));
        return 1;
    }
    // Only a reference, so opened must stay alive until the function returns.
    const FingerprintIndex& index = *opened;
    double hours = 0;
    for (const auto& it : index.items()) hours += it.seconds / 3600;
    const double loadSeconds = double(load.nsecsElapsed()) / 1e9;
    // Manifests name a source by its path and matches name it by id, so this map links the two.
    // The paths must be spelled as in the index: a source not found here has no expected id, and a
    // match for its clip can't count as right.
    std::map<QString, QString> idOfPath;
    for (const auto& it : index.items()) idOfPath[it.path] = it.id;

    MatchOptions options;
    // Each variable replaces one option for the whole run, and an unset one leaves the default of
    // MatchOptions.
    if (qEnvironmentVariableIsSet("FP_MIN_SCORE")) options.minScore = qEnvironmentVariableIntValue("FP_MIN_SCORE");
    if (qEnvironmentVariableIsSet("FP_CLOSE_MIN")) options.closeMinScore = qEnvironmentVariableIntValue("FP_CLOSE_MIN");
    if (qEnvironmentVariableIsSet("FP_FAN_OUT")) options.fanOut = qEnvironmentVariableIntValue("FP_FAN_OUT");
    if (qEnvironmentVariableIsSet("FP_SPEED_STEP")) options.speedStep = qgetenv("FP_SPEED_STEP").toDouble();
    std::vector<double> times;
    // Per cent of the clips. right: the clip's record first (outside clips: no match); wrong: the
    // first names a record that is not playing; second (blends): the other record is second.
    std::printf("%-14s %6s %7s %7s %7s %7s %9s %9s\n", "variant", "clips", "right%", "wrong%", "miss%", "second%",
                "median_ms", "p95_ms");
    for (const QString& arg : manifests) {
        // An argument "mix=mix.tsv=both" splits at the equals signs into name, manifest and mode,
        // so a manifest path can't contain one itself. A name that starts with "outside" marks
        // clips whose record is not in the catalogue.
        const QString name = arg.section(QLatin1Char('='), 0, 0);
        const QStringList lines = readLines(arg.section(QLatin1Char('='), 1, 1));
        const bool both = arg.section(QLatin1Char('='), 2) == QLatin1String("both");
        const bool outside = name.startsWith(QStringLiteral("outside"));
        int n = 0, right = 0, wrong = 0, missed = 0, second = 0;
        bool blend = false;
        std::vector<double> variantTimes;
        const auto idOf = [&](const QString& path) {
            const auto it = idOfPath.find(path);
            return it == idOfPath.end() ? QString() : it->second;
        };
        for (const QString& line : lines) {
            const QStringList f = line.split(QLatin1Char('\t'));
            const QString clip = f.value(0);
            std::vector<float> mono;
            double rate = 0;
            // A clip that can't be read is skipped before n is raised, so it doesn't lower the
            // percentages.
            if (!readAudioWindow(clip, 0, 3600, mono, rate)) continue;
            // Converted before the timer starts, so the query time covers matching only.
            const std::vector<float> audio = to48k(mono, rate);
            // CPU time of this thread: the cost on one core, whatever else the machine runs.
            const double t0 = threadCpuMs();
            const CatalogueMatch r = matchSamples(index, audio.data(), audio.size(), 48000, options);
            times.push_back(threadCpuMs() - t0);
            variantTimes.push_back(times.back());
            ++n;
            const QString expected = idOf(f.value(1));
            const QString other = f.size() > 2 ? idOf(f[2]) : QString();
            // A single line with a third field is enough for the manifest's line to show a second%
            // figure instead of a dash.
            blend = blend || f.size() > 2;
            // Gives an empty id when there are fewer candidates, so the comparisons below need no
            // size checks.
            const auto at = [&](size_t i) { return r.candidates.size() > i ? r.candidates[i].item.id : QString(); };
            if (qEnvironmentVariableIsSet("FP_SCORES"))
                std::fprintf(stderr, "score %s %d %d\n", qPrintable(name), r.matched() ? r.candidates.front().score : 0,
                             r.candidates.size() > 1 ? r.candidates[1].score : 0);
            // The check for an empty id is needed because a missing second candidate is also empty
            // and would equal an unknown other record.
            if (!other.isEmpty() && at(1) == other) ++second;
            if (!r.matched()) {
                ++missed;
                if (qEnvironmentVariableIsSet("FP_VERBOSE") && !outside) std::fprintf(stderr, "%s: %s missed\n", qPrintable(name), qPrintable(clip));
                continue;
            }
            // True if the first answer is either record of a blend. It keeps a first answer that
            // is playing from being counted as wrong even when it isn't the one wanted.
            const bool playing = !expected.isEmpty() && (at(0) == expected || (!other.isEmpty() && at(0) == other));
            // With =both the two records may come in either order. For a blend of A (source) and
            // B, the answer "B, A" is right with =both but not without it. The answer "B, C" is
            // not right in either mode, nor is it wrong, as B is playing. So right, wrong and miss
            // can add up to less than 100 %.
            const bool isRight = both ? (at(0) == expected && at(1) == other) || (at(0) == other && at(1) == expected)
                                      : !expected.isEmpty() && at(0) == expected;
            if (isRight) {
                ++right;
            } else {
                wrong += !playing;
                // What came first and second instead, with their scores.
                if (qEnvironmentVariableIsSet("FP_VERBOSE"))
                    std::fprintf(stderr, "%s: %s -> %s %d, %s %d\n", qPrintable(name), qPrintable(clip),
                                 qPrintable(r.candidates[0].item.path), r.candidates[0].score,
                                 qPrintable(r.candidates.size() > 1 ? r.candidates[1].item.path : QStringLiteral("-")),
                                 r.candidates.size() > 1 ? r.candidates[1].score : 0);
            }
        }
        const auto pc = [n](int k) { return n ? 100.0 * k / n : 0.0; };
        const QString secondText = blend ? QString::number(pc(second), 'f', 1) : QStringLiteral("-");
        // For outside clips a miss is the right outcome, so the misses go in the right% column and
        // miss% shows a dash. If 38 of 40 such clips find nothing, right% is 95.0.
        std::printf("%-14s %6d %7.1f %7.1f %7s %7s %9.2f %9.2f\n", qPrintable(name), n, pc(outside ? missed : right),
                    pc(wrong), outside ? "-" : qPrintable(QString::number(pc(missed), 'f', 1)), qPrintable(secondText),
                    percentile(variantTimes, 0.5), percentile(variantTimes, 0.95));
        // Shows each manifest's line as soon as it is done, even when stdout is a pipe or a file
        // and therefore fully buffered.
        std::fflush(stdout);
    }
    std::printf("catalogue_hours %.2f landmarks %zu load_seconds %.2f\n", hours, index.landmarkCount(), loadSeconds);
    std::printf("query_ms median %.2f p95 %.2f max %.2f over %zu queries\n", percentile(times, 0.5),
                percentile(times, 0.95), percentile(times, 1.0), times.size());
    std::printf("index_memory_mb %.1f peak_rss_mb %.1f\n", double(index.memoryBytes()) / 1e6, double(peakKiB()) / 1024);
    return 0;
}

// Wow (a slow swing of the platter's speed, +-0.3 % at about 0.5 Hz) and a little flutter
// (+-0.05 % at about 6 Hz): the clip read at a varying rate, cubic interpolation.
int wobble(const QString& in, const QString& out, quint32 seed) {
    std::vector<float> x;
    double rate = 0;
    // The interpolation reads four neighbouring samples, so a shorter clip can't be processed. The
    // check also keeps x.size() - 2 below from wrapping round.
    if (!readAudioWindow(in, 0, 3600, x, rate) || x.size() < 4) return 1;
    QRandomGenerator rng(seed);
    const double tau = 2 * std::numbers::pi;
    // The seed picks a wow of 0.4 to 0.6 Hz, a flutter of 5 to 8 Hz and the point in each swing
    // where the clip starts.
    const double wowHz = 0.4 + 0.2 * rng.generateDouble(), flutterHz = 5 + 3 * rng.generateDouble();
    const double wowPhase = tau * rng.generateDouble(), flutterPhase = tau * rng.generateDouble();
    std::vector<float> y;
    // The slowest step is 0.9965 samples, so the output is at most about 0.35 % longer than the
    // input and the extra 1 % covers it.
    y.reserve(x.size() + x.size() / 100);
    // Starting at 1 and stopping before size - 2 keeps k - 1 and k + 2 inside the clip. With four
    // samples, k is 1 and the reads are 0 to 3.
    double pos = 1;
    for (size_t i = 0; pos < double(x.size() - 2); ++i) {
        const size_t k = size_t(pos);
        const double f = pos - double(k);
        const double a = x[k - 1], b = x[k], c = x[k + 1], d = x[k + 2];
        // A Catmull-Rom cubic through four samples. It gives exactly b at f = 0 and c at f = 1, so
        // the curve has no jump when pos passes from one sample to the next.
        y.push_back(float(b + 0.5 * f * (c - a + f * (2 * a - 5 * b + 4 * c - d + f * (3 * (b - c) + d - a)))));
        // Time runs along the output, as it would for someone listening to the turntable, not
        // along the position in the input.
        const double t = double(i) / rate;
        // At the peak of both swings the step is 1.0035 samples. The steps average about 1, so the
        // clip keeps nearly the same length.
        pos += 1 + 0.003 * std::sin(tau * wowHz * t + wowPhase) + 0.0005 * std::sin(tau * flutterHz * t + flutterPhase);
    }
    return writeWav(out, y, int(rate)) ? 0 : 1;
}

// Clicks (a few a second, under a millisecond) and rarer, longer, duller pops, at random
// places and levels.
int crackle(const QString& out, double seconds, int rate, quint32 seed) {
    // The buffer size and the decay below both need positive values.
    if (seconds <= 0 || rate <= 0) return usage();
    QRandomGenerator rng(seed);
    std::vector<float> y(size_t(seconds * rate));
    // A bright click alternates its sign sample by sample; a dull pop decays on one side.
    const auto add = [&](double clicksPerSecond, double decayMs, double minLevel, bool bright) {
        // The factor from one sample to the next, which lets the level fall to 1/e in decayMs. At
        // 48 kHz, 0.15 ms gives -0.870 for a bright click, the minus sign flipping each sample,
        // and 2 ms gives 0.990 for a pop.
        const double decay = (bright ? -1 : 1) * std::exp(-1000.0 / (decayMs * rate));
        for (double t = 0;;) {
            // Exponential gaps, so the clicks fall independently of each other at the given
            // average rate. At 8 a second a draw of 0.5 gives a gap of 0.087 s. Taking 1 minus the
            // draw keeps the logarithm away from zero, as the draw can be 0 but not 1.
            t += -std::log(1 - rng.generateDouble()) / clicksPerSecond;
            const size_t at = size_t(t * rate);
            if (at >= y.size()) break;
            // Spreads the levels evenly on a logarithmic scale from minLevel to 1, with a random
            // sign. From 0.05, a draw of 0.5 gives 0.224, so faint clicks are more common than
            // loud ones.
            double v = (rng.generateDouble() < 0.5 ? -1 : 1) * minLevel * std::pow(1 / minLevel, rng.generateDouble());
            // Added to what is already there, so a click may fall on the tail of another. The tail
            // ends below 1e-4: a pop from level 1 at 48 kHz takes about 880 samples, or 18 ms.
            for (size_t i = at; i < y.size() && std::abs(v) > 1e-4; ++i, v *= decay) y[i] += float(v);
        }
    };
    // Both calls draw from the same generator, so changing their order or their numbers gives a
    // different record for the same seed.
    add(8, 0.15, 0.05, true);
    add(0.7, 2.0, 0.2, false);
    return writeWav(out, y, rate) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // index() needs the application object for its event loop, so it is created before any command
    // runs.
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() >= 3 && a[1] == QLatin1String("list")) return list(a[2]);
    // Without a thread count it passes 0, for which index() reports the machine's ideal thread
    // count.
    if (a.size() >= 4 && a[1] == QLatin1String("index")) return index(a[2], a[3], a.size() > 4 ? a[4].toInt() : 0);
    if (a.size() >= 7 && a[1] == QLatin1String("cut"))
        return cut(a[2], a[3], a[4].toInt(), a[5].toDouble(), a[6].toUInt());
    if (a.size() >= 4 && a[1] == QLatin1String("query")) return query(a[2], a.mid(3));
    if (a.size() >= 5 && a[1] == QLatin1String("wobble")) return wobble(a[2], a[3], a[4].toUInt());
    if (a.size() >= 6 && a[1] == QLatin1String("crackle")) return crackle(a[2], a[3].toDouble(), a[4].toInt(), a[5].toUInt());
    return usage();
}
