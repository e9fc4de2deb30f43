#include "identify/fingerprint/hot_loops.h"

#include "identify/resampler.h"

#include "identify/fingerprint/analysis.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>

namespace groovra {

namespace {

constexpr long long kMaxRows = 4096;  // a finer phase than 1/8192 of a sample changes nothing
constexpr double kPassHz = 4500;     // above the analysis band, with room
constexpr double kStopDb = 80;
constexpr double kMaxRatio = 256;

}  // namespace

std::unique_ptr<Resampler> Resampler::create(double inRate, double outRate) {
    if (!(inRate > 0) || !(outRate > 0) || !std::isfinite(inRate) || !std::isfinite(outRate)) return nullptr;
    const double ratio = outRate / inRate;
    if (!(ratio >= 1 / kMaxRatio && ratio <= kMaxRatio)) return nullptr;
    return std::unique_ptr<Resampler>(new Resampler(inRate, outRate));
}

Resampler::Resampler(double in, double out) : inRate(in), outRate(out) {
    // Rates are whole Hz in practice; a fraction of a hertz would not change the pitch audibly.
    const long long a = std::max(1LL, std::llround(in)), b = std::max(1LL, std::llround(out)), g = std::gcd(a, b);
    advance = a / g;
    phases = b / g;
    rows = std::min(phases, kMaxRows);
    // Only what would land in the pass band after the conversion must go: images of the input
    // near multiples of its rate, or input near multiples of the output rate. Both lie above
    // the lower rate less the pass band, which leaves a wide transition and a short filter.
    const double lower = std::min(in, out);
    const double pass = std::min(kPassHz, 0.4 * lower);
    const double stop = lower - pass;
    const double width = (stop - pass) / in;  // per input sample
    int half = int(std::ceil((kStopDb - 8) / (2.285 * 2 * M_PI * width) / 2));
    half = std::max(4, (half + 3) & ~3);  // taps a multiple of eight
    taps_ = 2 * half;
    table = windowedSinc(int(rows), taps_, 0.5 * lower / in, 0.1102 * (kStopDb - 8.7));
    // Eight outputs reach at most this far past the first one's input.
    const long long reach = (phases - 1 + 7 * advance) / phases;
    if (rows == phases && taps_ <= 32 && reach <= taps_ && phases <= kMaxRows) {
        groupSpan = int(taps_ + reach);
        groups.assign(size_t(phases) * size_t(groupSpan) * 8, 0.0f);
        groupBuilt.assign(size_t(phases), false);
    }
    reset();
}

const float* Resampler::group(long long p) {
    float* g = groups.data() + size_t(p) * size_t(groupSpan) * 8;
    if (!groupBuilt[size_t(p)]) {
        // Column m, lane j: output j's coefficient for the m-th input from the first output's.
        for (int j = 0; j < 8; ++j) {
            const long long at = p + j * advance, d = at / phases;
            const float* h = table.data() + size_t((at % phases) * taps_);
            for (int k = 0; k < taps_; ++k) g[size_t(d + k) * 8 + size_t(j)] = h[k];
        }
        groupBuilt[size_t(p)] = true;
    }
    return g;
}

void Resampler::reset() {
    // Leading silence, so that the first output sits on the first input sample.
    history.assign(size_t(taps_ / 2), 0.0f);
    next = taps_ / 2;
    phase = 0;
}

HOT_CLONES size_t Resampler::run(float* out, size_t capacity) {
    const long long half = taps_ / 2;
    const long long limit = (long long)history.size() - half;
    size_t written = 0;
    const long long whole = advance / phases, part = advance % phases;
    auto input = [&](long long n) { return history.data() + (n - half + 1); };
    auto rowOf = [&](long long p) { return table.data() + size_t((rows == phases ? p : p * rows / phases) * taps_); };
    auto step = [&](long long& n, long long& p) {
        n += whole;
        p += part;
        if (p >= phases) p -= phases, ++n;
    };
    if (groupSpan > 0) {
        // Each lane adds its own taps in order, starting from zero, and the columns' zeros add
        // nothing: the same bits as one output at a time, so chunking never shows.
        const long long reach = groupSpan - taps_;
        auto after = [&](long long& n, long long& p) {
            const long long at = p + 8 * advance;
            n += at / phases;
            p = at % phases;
        };
        // Four groups side by side: each lane's sum is one chain of additions, so four chains
        // keep the adder busy. The last outputs of a call go one by one.
        while (written + 32 <= capacity) {
            long long n[4] = {next}, p[4] = {phase};
            for (int q = 1; q < 4; ++q) n[q] = n[q - 1], p[q] = p[q - 1], after(n[q], p[q]);
            if (n[3] + reach >= limit) break;
            const float* g[4];
            const float* x[4];
            for (int q = 0; q < 4; ++q) g[q] = group(p[q]), x[q] = input(n[q]);
            hot::v8f a0 = {}, a1 = {}, a2 = {}, a3 = {};
            for (int m = 0; m < groupSpan; ++m) {
                hot::v8f c0, c1, c2, c3;
                std::memcpy(&c0, g[0] + size_t(m) * 8, sizeof c0);
                std::memcpy(&c1, g[1] + size_t(m) * 8, sizeof c1);
                std::memcpy(&c2, g[2] + size_t(m) * 8, sizeof c2);
                std::memcpy(&c3, g[3] + size_t(m) * 8, sizeof c3);
                a0 += x[0][m] * c0;
                a1 += x[1][m] * c1;
                a2 += x[2][m] * c2;
                a3 += x[3][m] * c3;
            }
            std::memcpy(out + written, &a0, sizeof a0);
            std::memcpy(out + written + 8, &a1, sizeof a1);
            std::memcpy(out + written + 16, &a2, sizeof a2);
            std::memcpy(out + written + 24, &a3, sizeof a3);
            written += 32;
            next = n[3], phase = p[3];
            after(next, phase);
        }
        for (; written < capacity && next < limit; ++written) {
            const float* h = rowOf(phase);
            const float* x = input(next);
            float acc = 0;
            for (int k = 0; k < taps_; ++k) acc += h[k] * x[k];
            out[written] = acc;
            step(next, phase);
        }
    } else {
        // Four outputs at a time while four fit, then one by one.
        while (written + 4 <= capacity) {
            long long n = next, p = phase;
            const float* h[4];
            const float* x[4];
            int k = 0;
            for (; k < 4 && n < limit; ++k) {
                h[k] = rowOf(p);
                x[k] = input(n);
                step(n, p);
            }
            if (k < 4) break;
            hot::dot4(h, x, taps_, out + written);
            written += 4;
            next = n;
            phase = p;
        }
        for (; written < capacity && next < limit; ++written) {
            out[written] = hot::dot(rowOf(phase), input(next), taps_);
            step(next, phase);
        }
    }
    // Keep what the next outputs still reach back to.
    const long long keepFrom = next - half + 1;
    if (keepFrom > 4096) {
        history.erase(history.begin(), history.begin() + keepFrom);
        next -= keepFrom;
    }
    return written;
}

long Resampler::process(std::span<const float> in, std::span<float> out, bool endOfInput) {
    if (out.size() > std::size_t(LONG_MAX)) return -1;
    history.insert(history.end(), in.begin(), in.end());
    if (endOfInput) history.insert(history.end(), size_t(taps_ / 2), 0.0f);
    const size_t written = run(out.data(), out.size());
    if (endOfInput) reset();
    return long(written);
}

std::optional<std::vector<float>> Resampler::convert(std::span<const float> in, double inRate, double outRate) {
    auto r = create(inRate, outRate);
    if (!r) return std::nullopt;
    const double want = std::ceil(double(in.size()) * r->ratio()) + 2;
    if (!(want >= 0 && want < double(LONG_MAX) / 2)) return std::nullopt;
    std::vector<float> out(std::size_t(want), 0.0f);
    const long n = r->process(in, out, true);
    if (n < 0) return std::nullopt;
    out.resize(std::size_t(n));
    return out;
}

}  // namespace groovra
