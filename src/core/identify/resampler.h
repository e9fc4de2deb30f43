#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct SRC_STATE_tag;

namespace groovra {

// A stateful mono sample-rate converter (libsamplerate): the filter state carries over
// from one call to the next, so a stream converted in pieces joins without seams.
class Resampler {
public:
    enum class Quality { fastest, medium, best };

    // Null when the ratio between the rates is outside what the converter supports.
    static std::unique_ptr<Resampler> create(double inRate, double outRate, Quality quality = Quality::fastest);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts `in` into `out`; returns the frames written, or -1 on a converter error.
    // With endOfInput the filter is flushed and the stream ends.
    long process(std::span<const float> in, std::span<float> out, bool endOfInput = false);

    double ratio() const { return ratio_; }

    // A whole buffer at once (a fresh converter, flushed at the end); nullopt on failure.
    static std::optional<std::vector<float>> convert(std::span<const float> in, double inRate, double outRate,
                                                     Quality quality = Quality::medium);

private:
    Resampler(SRC_STATE_tag* state, double ratio) : state(state), ratio_(ratio) {}
    SRC_STATE_tag* state;
    double ratio_;
};

}  // namespace groovra
