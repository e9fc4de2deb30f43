#pragma once

// Synthetic music for the fingerprint tests: notes with harmonics and envelopes, defined in
// continuous time so that one song can be rendered at any rate and any turntable speed.
#include <QFile>
#include <QString>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace groovra::test {

struct SynthNote {
    double start, length, freq, amp;
};

inline std::vector<SynthNote> synthScore(unsigned seed, double seconds) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> len(0.12, 0.45), amp(0.3, 1.0);
    std::uniform_int_distribution<int> step(0, 40);
    std::vector<SynthNote> notes;
    for (int voice = 0; voice < 3; ++voice) {
        for (double t = 0.05 * voice; t < seconds;) {
            const double l = len(rng);
            notes.push_back({t, l, 110.0 * std::pow(2.0, (step(rng) + 6 * voice) / 12.0), amp(rng)});
            t += l;
        }
    }
    return notes;
}

// A bass line: three voices of long, loud notes an octave or so above 55 Hz. It is loud, and has
// few peaks.
inline std::vector<SynthNote> bassScore(unsigned seed, double seconds) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> len(0.3, 0.6);
    std::uniform_int_distribution<int> step(0, 20);
    std::vector<SynthNote> notes;
    for (int voice = 0; voice < 3; ++voice)
        for (double t = 0.1 * voice; t < seconds;) {
            const double l = len(rng);
            notes.push_back({t, l, 82.5 * std::pow(2.0, step(rng) / 12.0), 2.5});
            t += l;
        }
    return notes;
}

// The notes at `speed` (1: as recorded), `seconds` long from `from` seconds of the recording.
inline std::vector<float> renderNotes(const std::vector<SynthNote>& notes, double from, double seconds, int rate,
                                      double speed = 1.0) {
    std::vector<float> out(size_t(seconds * rate), 0.0f);
    for (const SynthNote& n : notes) {
        // Sample range where the note sounds, in output time.
        const double a = (n.start - from) / speed, b = (n.start + n.length - from) / speed;
        const long first = std::max(0L, long(std::ceil(a * rate))), last = std::min(long(out.size()), long(b * rate));
        for (long i = first; i < last; ++i) {
            const double t = from + double(i) / rate * speed - n.start;  // time within the note
            const double env = std::min(1.0, t / 0.01) * std::exp(-3.0 * t);
            double v = 0;
            for (int h = 1; h <= 4; ++h) v += std::sin(2 * M_PI * n.freq * h * t) / h;
            out[size_t(i)] += float(0.12 * n.amp * env * v);
        }
    }
    return out;
}

inline std::vector<float> renderSong(unsigned seed, double songSeconds, double from, double seconds, int rate,
                                     double speed = 1.0) {
    return renderNotes(synthScore(seed, songSeconds), from, seconds, rate, speed);
}

inline double meanPower(const std::vector<float>& x) {
    double power = 0;
    for (float v : x) power += double(v) * v;
    return power / double(std::max<size_t>(1, x.size()));
}

inline double rms(const std::vector<float>& x) { return std::sqrt(meanPower(x)); }

inline void addNoise(std::vector<float>& x, double snrDb, unsigned seed) {
    const double power = meanPower(x);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, std::sqrt(power / std::pow(10.0, snrDb / 10)));
    for (float& v : x) v += float(noise(rng));
}

inline bool writeAudio(const QString& path, const std::vector<float>& samples, int rate, int format,
                       const char* artist = nullptr, const char* title = nullptr) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return false;
    if (artist) sf_set_string(f, SF_STR_ARTIST, artist);
    if (title) sf_set_string(f, SF_STR_TITLE, title);
    const bool ok = sf_writef_float(f, samples.data(), sf_count_t(samples.size())) == sf_count_t(samples.size());
    sf_close(f);
    return ok;
}

}  // namespace groovra::test
