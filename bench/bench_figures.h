#pragma once

// Small helpers the benchmarks share.

#include <QFile>
#include <QString>
#include <QStringList>

#include <samplerate.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

// The value at fraction `p` (0..1) of the sorted values; 0 for none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Mono samples at `rate` resampled to the 48 kHz the recognition service takes.
inline std::vector<float> to48k(const std::vector<float>& in, double rate) {
    if (rate == 48000) return in;
    std::vector<float> out(size_t(double(in.size()) * 48000 / rate) + 256);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = long(in.size());
    d.data_out = out.data();
    d.output_frames = long(out.size());
    d.src_ratio = 48000 / rate;
    src_simple(&d, SRC_SINC_MEDIUM_QUALITY, 1);
    out.resize(size_t(d.output_frames_gen));
    return out;
}

// The lines of a text file that are not blank; none when it cannot be read.
inline QStringList readLines(const QString& path) {
    QFile f(path);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
    for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty()) out << l;
    return out;
}

}  // namespace bench
