#include "identify/resampler.h"

#include <samplerate.h>

#include <climits>
#include <cmath>

namespace groovra {

namespace {
int converterType(Resampler::Quality q) {
    switch (q) {
    case Resampler::Quality::best: return SRC_SINC_BEST_QUALITY;
    case Resampler::Quality::medium: return SRC_SINC_MEDIUM_QUALITY;
    case Resampler::Quality::fastest: break;
    }
    return SRC_SINC_FASTEST;
}
}  // namespace

std::unique_ptr<Resampler> Resampler::create(double inRate, double outRate, Quality quality) {
    if (!(inRate > 0) || !(outRate > 0) || !std::isfinite(inRate) || !std::isfinite(outRate)) return nullptr;
    const double ratio = outRate / inRate;
    if (!std::isfinite(ratio) || !src_is_valid_ratio(ratio)) return nullptr;
    int error = 0;
    SRC_STATE* state = src_new(converterType(quality), 1, &error);
    if (!state) return nullptr;
    return std::unique_ptr<Resampler>(new Resampler(state, ratio));
}

Resampler::~Resampler() { src_delete(state); }

long Resampler::process(std::span<const float> in, std::span<float> out, bool endOfInput) {
    if (in.size() > std::size_t(LONG_MAX) || out.size() > std::size_t(LONG_MAX)) return -1;
    const float* src = in.data();
    float* dst = out.data();
    long inLeft = long(in.size());
    long outLeft = long(out.size());
    long total = 0;
    // One call normally takes everything; loop in case the converter stops short.
    while (outLeft > 0 && (inLeft > 0 || endOfInput)) {
        SRC_DATA d{};
        d.data_in = src;
        d.data_out = dst;
        d.input_frames = inLeft;
        d.output_frames = outLeft;
        d.end_of_input = endOfInput ? 1 : 0;
        d.src_ratio = ratio_;
        if (src_process(state, &d) != 0) return -1;
        src += d.input_frames_used;
        inLeft -= d.input_frames_used;
        dst += d.output_frames_gen;
        outLeft -= d.output_frames_gen;
        total += d.output_frames_gen;
        if (d.input_frames_used == 0 && d.output_frames_gen == 0) break;
    }
    return total;
}

std::optional<std::vector<float>> Resampler::convert(std::span<const float> in, double inRate, double outRate,
                                                     Quality quality) {
    auto r = create(inRate, outRate, quality);
    if (!r) return std::nullopt;
    const double want = std::ceil(double(in.size()) * r->ratio()) + 256;
    if (!(want >= 0 && want < double(LONG_MAX) / 2)) return std::nullopt;
    std::vector<float> out(std::size_t(want), 0.0f);
    const long n = r->process(in, out, true);
    if (n < 0) return std::nullopt;
    out.resize(std::size_t(n));
    return out;
}

}  // namespace groovra
