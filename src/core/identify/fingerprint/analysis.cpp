#include "identify/fingerprint/hot_loops.h"

#include "identify/fingerprint/analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

namespace groovra {

using namespace fingerprint;

namespace {

// Band searched for peaks: about 78 Hz to 3.8 kHz.
constexpr int kLowBin = 10;
constexpr int kHighBin = 486;
constexpr int kBins = kHighBin - kLowBin + 1;
// Neighbourhood a peak must dominate: +-kTimeReach frames, +-kFreqReach bins.
constexpr int kTimeReach = 10;
constexpr int kFreqReach = 16;
constexpr int kRing = 2 * kTimeReach + 1;
// The closer neighbourhood of a close listen's weaker peaks.
constexpr int kCloseTimeReach = 3;
constexpr int kCloseFreqReach = 6;
// Peaks quieter than this (dB below a full-scale sine) are silence, not music.
constexpr float kFloorDb = -72.0f;

// Pairing: each anchor takes later peaks within kMaxDt frames and kMaxDm scale steps.
constexpr int kMaxDt = 63;
constexpr int kMaxDm = 63;
// Frequency scale of the hashes: linear below about kCornerHz, logarithmic above, with
// steps of kStep (relative) up high.
constexpr double kCornerHz = 400.0;
constexpr double kStep = 0.012;

constexpr float kNegInf = -std::numeric_limits<float>::infinity();

// Band edges of the loudness profile, in FFT bins: about 23 Hz to 3.8 kHz, an octave a band
// up to 1.5 kHz. The bass counts: it is most of what makes one record louder than another.
constexpr int kLevelEdges[kLevelBands + 1] = {3, 6, 12, 24, 48, 96, 192, 320, 487};

// log2 to about 1e-4: enough for levels in dB and far cheaper than std::log10.
inline float fastLog2(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    const float e = float(int((bits >> 23) & 0xff) - 127);
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float m;
    std::memcpy(&m, &bits, 4);  // m in [1, 2)
    const float t = m - 1.0f;
    // Polynomial fit of log2(1 + t) on [0, 1).
    const float p = t * (1.4425444f + t * (-0.7181452f + t * (0.4575485f + t * (-0.2779042f + t * (0.1217970f + t * (-0.0258411f))))));
    return e + p;
}

// Sliding maximum over +-reach of `in` into `out`.
HOT_CLONES void slidingMax(const float* in, float* out, int n, int reach, std::vector<float>& tmp) {
    // Maxima of 1, 2, 4 ... samples by doubling, each pass one straight vector loop; two
    // overlapping spans then cover the window. A maximum is exact in any order.
    const int w = 2 * reach + 1;
    const int len = n + 2 * reach;
    tmp.assign(size_t(2 * len), kNegInf);
    float* __restrict a = tmp.data();
    float* __restrict b = a + len;
    for (int i = 0; i < n; ++i) a[i + reach] = in[i];
    int span = 1;
    for (; 2 * span <= w; span *= 2) {
        for (int i = 0; i + span < len; ++i) b[i] = std::max(a[i], a[i + span]);
        std::swap(a, b);
    }
    // a[i] is now the maximum of x[i, i + span); the window is [i, i + w).
    const int rest = w - span;
    for (int i = 0; i < n; ++i) out[i] = std::max(a[i], a[i + rest]);
}

// Rounds to nearest without a call into libm (halves away from zero do not matter here).
inline long roundLong(double x) { return long(x >= 0 ? x + 0.5 : x - 0.5); }

inline double scaleOf(double bin) {
    static const double binHz = double(kAnalysisRate) / kFftSize;
    static const double unit = std::log1p(kStep);
    return std::log1p(bin * binHz / kCornerHz) / unit;
}

}  // namespace

// ---- AnalysisResampler

namespace {
constexpr int kPhases = 64;
constexpr double kBandPassHz = 3500;   // analysis band ends near 3.8 kHz
constexpr double kStopHz = 4500;   // what folds back lands above the band

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 30; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}
}  // namespace

std::vector<float> windowedSinc(int phases, int taps, double cutoff, double beta) {
    std::vector<float> table(size_t((phases + 1) * taps), 0.0f);
    const int half = taps / 2;
    const double norm = besselI0(beta);
    for (int p = 0; p <= phases; ++p) {
        const double frac = double(p) / phases;
        for (int k = 0; k < taps; ++k) {
            const double t = double(k - half + 1) - frac;  // distance of input tap from the output instant
            const double sinc = t == 0 ? 1.0 : std::sin(2 * M_PI * cutoff * t) / (2 * M_PI * cutoff * t);
            const double u = t / half;
            const double w = std::abs(u) >= 1 ? 0.0 : besselI0(beta * std::sqrt(1 - u * u)) / norm;
            table[size_t(p * taps + k)] = float(2 * cutoff * sinc * w);
        }
    }
    return table;
}

AnalysisResampler::AnalysisResampler(double inputRate) {
    if (!(inputRate >= 1000 && inputRate <= 1e6)) return;
    usable = true;
    passThrough = inputRate == kAnalysisRate;
    step = inputRate / kAnalysisRate;
    if (passThrough) return;
    // Cut-off in the middle of the transition band, below the input's own Nyquist.
    const double cutoff = std::min(0.5 * (kBandPassHz + kStopHz), 0.45 * inputRate);
    const double width = std::min(kStopHz - kBandPassHz, 0.2 * inputRate);
    constexpr double kBeta = 5.6;  // Kaiser window: about 60 dB of stop band
    int half = std::max(4, int(std::ceil(3.6 / (width / inputRate) / 2)));
    half = (half + 3) & ~3;  // taps a multiple of eight
    taps = 2 * half;
    // Tables are shared between converters of the same rate (one per query otherwise).
    static std::mutex cacheMutex;
    static std::map<double, std::shared_ptr<const std::vector<float>>> cache;
    std::lock_guard lock(cacheMutex);
    if (auto hit = cache.find(inputRate); hit != cache.end()) {
        table = hit->second;
        reset();
        return;
    }
    auto fresh = std::make_shared<const std::vector<float>>(windowedSinc(kPhases, taps, cutoff / inputRate, kBeta));
    table = fresh;
    if (cache.size() < 64) cache.emplace(inputRate, fresh);
    reset();
}

void AnalysisResampler::reset() {
    // Leading silence, so that the first output sits on the first input sample.
    history.assign(size_t(taps / 2), 0.0f);
    produced = 0;
    dropped = -int64_t(taps / 2);
}

bool AnalysisResampler::push(const float* in, size_t n, std::vector<float>& out) {
    if (!usable) return false;
    if (passThrough) {
        out.insert(out.end(), in, in + n);
        return true;
    }
    history.insert(history.end(), in, in + n);
    run(out);
    return true;
}

void AnalysisResampler::finish(std::vector<float>& out) {
    if (!usable || passThrough) return;
    history.insert(history.end(), size_t(taps / 2), 0.0f);
    run(out);
}

HOT_CLONES void AnalysisResampler::run(std::vector<float>& out) {
    const int half = taps / 2;
    const double limit = double(history.size()) - double(half);
    // Positions come from the output count, so chunking never changes them.
    auto position = [&](int64_t k) { return double(k) * step - double(dropped); };
    auto rowAndInput = [&](double at, const float*& h, const float*& x) {
        const long i = long(at);
        const int p = int(roundLong((at - double(i)) * kPhases));
        h = table->data() + size_t(p * taps);
        x = history.data() + (i - half + 1);
    };
    // Eight outputs at a time while eight are due and share a row, four, then one by one.
    while (position(produced + 7) < limit) {
        const float* h[8];
        const float* x[8];
        for (int k = 0; k < 8; ++k) rowAndInput(position(produced + k), h[k], x[k]);
        if (!std::all_of(h + 1, h + 8, [&](const float* r) { return r == h[0]; })) break;
        float eight[8];
        hot::dot8Row(h[0], x, taps, eight);
        out.insert(out.end(), eight, eight + 8);
        produced += 8;
    }
    while (position(produced + 3) < limit) {
        const float* h[4];
        const float* x[4];
        for (int k = 0; k < 4; ++k) rowAndInput(position(produced + k), h[k], x[k]);
        float four[4];
        hot::dot4(h, x, taps, four);
        out.insert(out.end(), four, four + 4);
        produced += 4;
    }
    for (double at; (at = position(produced)) < limit; ++produced) {
        const float* h;
        const float* x;
        rowAndInput(at, h, x);
        out.push_back(hot::dot(h, x, taps));
    }
    // Keep what the next outputs still reach back to.
    const long keepFrom = long(double(produced) * step - double(dropped)) - half + 1;
    if (keepFrom > 4096) {
        history.erase(history.begin(), history.begin() + keepFrom);
        dropped += keepFrom;
    }
}

uint8_t levelByte(double power) {
    if (!(power > 0)) return 0;
    return uint8_t(std::clamp(roundLong(2 * (10 * std::log10(power) + 120)), 0L, 255L));
}

double levelPower(uint8_t byte) {
    static const auto table = [] {
        std::array<double, 256> t{};
        for (int b = 1; b < 256; ++b) t[size_t(b)] = std::pow(10.0, (b / 2.0 - 120) / 10);
        return t;
    }();
    return table[byte];
}

// ---- PeakExtractor

PeakExtractor::PeakExtractor(bool closeToo) : fft(kFftSize), window(kFftSize), power(kFftSize / 2 + 1), close(closeToo) {
    double sum = 0;
    for (int i = 0; i < kFftSize; ++i) {
        window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / kFftSize));
        sum += window[size_t(i)];
    }
    // Scale so that a full-scale sine peaks near 0 dB.
    const float gain = float(2.0 / sum);
    for (float& w : window) w *= gain;
    levels.assign(kRing, std::vector<float>(kBins, kNegInf));
    spread.assign(kRing, std::vector<float>(kBins, kNegInf));
    if (close) nearby.assign(kRing, std::vector<float>(kBins, kNegInf));
}

HOT_CLONES void PeakExtractor::push(const float* samples, size_t n, std::vector<SpectralPeak>& out) {
    pending.insert(pending.end(), samples, samples + n);
    std::vector<float> frame(kFftSize);
    while (pending.size() - pendingStart >= size_t(kFftSize)) {
        const float* src = pending.data() + pendingStart;
        for (int i = 0; i < kFftSize; ++i) frame[size_t(i)] = src[i] * window[size_t(i)];
        analyseFrame(frame.data());
        pendingStart += kHop;
        if (frameCount > uint32_t(kTimeReach)) decide(frameCount - 1 - kTimeReach, out);
    }
    if (pendingStart > (1u << 16)) {
        pending.erase(pending.begin(), pending.begin() + long(pendingStart));
        pendingStart = 0;
    }
}

void PeakExtractor::finish(std::vector<SpectralPeak>& out) {
    while (decided < frameCount) decide(decided, out);
    if (rowFrames > 0) endLevelRow();
}

void PeakExtractor::endLevelRow() {
    for (double& p : bandPower) levelRows.push_back(levelByte(p / rowFrames)), p = 0;
    rowFrames = 0;
}

HOT_CLONES void PeakExtractor::analyseFrame(const float* frame) {
    fft.power(frame, power.data());
    for (int b = 0; b < kLevelBands; ++b) {
        float sum = 0;
        for (int k = kLevelEdges[b]; k < kLevelEdges[b + 1]; ++k) sum += power[size_t(k)];
        bandPower[b] += sum;
    }
    if (++rowFrames == kLevelFrames) endLevelRow();
    auto& row = levels[frameCount % kRing];
    constexpr float kDbPerLog2 = 3.0102999f;  // 10 * log10(2)
    for (int k = 0; k < kBins; ++k) row[size_t(k)] = kDbPerLog2 * fastLog2(power[size_t(k + kLowBin)] + 1e-12f);
    slidingMax(row.data(), spread[frameCount % kRing].data(), kBins, kFreqReach, scratch);
    if (close) slidingMax(row.data(), nearby[frameCount % kRing].data(), kBins, kCloseFreqReach, scratch);
    ++frameCount;
}

void PeakExtractor::decide(uint32_t t, std::vector<SpectralPeak>& out) {
    const auto& row = levels[t % kRing];
    // Is row[k] the top of `rows` over +-reach frames?
    auto topOver = [&](const std::vector<std::vector<float>>& rows, int reach, int k, float v) {
        if (v < rows[t % kRing][size_t(k)]) return false;
        const uint32_t first = t >= uint32_t(reach) ? t - uint32_t(reach) : 0;
        const uint32_t last = std::min(frameCount - 1, t + uint32_t(reach));
        for (uint32_t u = first; u <= last; ++u)
            if (rows[u % kRing][size_t(k)] > v) return false;
        return true;
    };
    for (int k = 0; k < kBins; ++k) {
        const float v = row[size_t(k)];
        if (v < kFloorDb) continue;
        const bool strong = topOver(spread, kTimeReach, k, v);
        if (!strong && !(close && topOver(nearby, kCloseTimeReach, k, v))) continue;
        // Sub-bin position from a parabola through the neighbours.
        float delta = 0;
        if (k > 0 && k + 1 < kBins) {
            const float a = row[size_t(k - 1)], c = row[size_t(k + 1)];
            const float den = a - 2 * v + c;
            if (den < 0) delta = std::clamp(0.5f * (a - c) / den, -0.5f, 0.5f);
        }
        out.push_back({t, float(k + kLowBin) + delta, v, strong});
    }
    decided = t + 1;
}

std::vector<SpectralPeak> extractPeaks(const float* samples, size_t n, bool close, std::vector<uint8_t>* levels) {
    PeakExtractor ex(close);
    std::vector<SpectralPeak> peaks;
    ex.push(samples, n, peaks);
    ex.finish(peaks);
    if (levels) *levels = ex.profile();
    return peaks;
}

// ---- landmarks

void makeLandmarks(const std::vector<SpectralPeak>& peaks, double speed, std::vector<Landmark>& out, int fanOut) {
    fanOut = fanOut <= 0 ? kIndexFanOut : std::min(fanOut, kMaxFanOut);
    const size_t n = peaks.size();
    std::vector<double> scale(n);
    for (size_t i = 0; i < n; ++i) scale[i] = scaleOf(double(peaks[i].bin) / speed);
    const double reach = (kMaxDt + 0.5) / speed;
    // Each anchor pairs with the strongest peaks of its target zone: strength, unlike
    // nearness, is not upset by the weak peaks that noise adds.
    struct Target {
        float level;
        uint32_t hash;
        uint32_t peak;
    };
    Target top[kMaxFanOut];
    for (size_t i = 0; i < n; ++i) {
        const double q = std::floor(scale[i]);
        if (q < 0 || q > 255) continue;
        int count = 0;
        for (size_t j = i + 1; j < n; ++j) {
            const double rawDt = double(peaks[j].frame) - double(peaks[i].frame);
            if (rawDt > reach) break;
            // Most peaks are too weak to enter a full zone: that costs least to tell.
            const float level = peaks[j].level;
            if (count == fanOut && level <= top[count - 1].level) continue;
            const long dt = roundLong(rawDt * speed);
            if (dt < 1 || dt > kMaxDt) continue;
            const long dm = roundLong(scale[j] - scale[i]);
            if (dm < -kMaxDm || dm > kMaxDm) continue;
            int at = count < fanOut ? count++ : count - 1;
            while (at > 0 && top[at - 1].level < level) {
                top[at] = top[at - 1];
                --at;
            }
            top[at] = {level, uint32_t(q) << 13 | uint32_t(dm + 64) << 6 | uint32_t(dt), uint32_t(j)};
        }
        const float frame = float(double(peaks[i].frame) * speed);
        for (int k = 0; k < count; ++k) out.push_back({top[k].hash, frame, uint32_t(i), top[k].peak});
    }
}

}  // namespace groovra
