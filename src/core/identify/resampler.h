#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace groovra {

// A stateful mono sample-rate converter made for what the recognition keeps of the audio:
// flat (within 0.05 dB) up to 4.5 kHz, and nothing folds into that band from above (80 dB
// down), in a few taps a sample (a polyphase windowed sinc). What lies higher is passed on
// without those promises. The filter state carries over from one call to the next, so a
// stream converted in pieces joins without seams.
class Resampler {
public:
    // Null when either rate is unusable or their ratio lies beyond 256 either way.
    static std::unique_ptr<Resampler> create(double inRate, double outRate);

    // Converts `in` into `out`; returns the frames written. Outputs that do not fit in `out`
    // wait for the next call. With endOfInput the filter is flushed and the next call starts
    // a new stream.
    long process(std::span<const float> in, std::span<float> out, bool endOfInput = false);

    double ratio() const { return outRate / inRate; }
    int taps() const { return taps_; }

    // A whole buffer at once (a fresh converter, flushed at the end); nullopt on failure.
    static std::optional<std::vector<float>> convert(std::span<const float> in, double inRate, double outRate);

private:
    Resampler(double inRate, double outRate);
    void reset();
    size_t run(float* out, size_t capacity);

    double inRate;
    double outRate;
    // Output k sits at k * advance / phases input samples: the rates in lowest terms (whole Hz).
    long long advance = 1;
    long long phases = 1;
    long long rows = 1;        // of the table: every phase, or as many as resolve it finely enough
    int taps_ = 0;
    std::vector<float> table;  // rows of taps_ coefficients
    // A short filter computes eight outputs at once from one column per input sample (no sum
    // across a register); per starting phase, built when first met. Empty when not worth it.
    int groupSpan = 0;         // input samples eight outputs reach, from the first one's
    std::vector<float> groups; // phases x groupSpan x 8
    std::vector<bool> groupBuilt;
    const float* group(long long p);
    std::vector<float> history;
    long long next = 0;        // the input sample in history at or before the next output
    long long phase = 0;       // and how far past it, in 1/phases of a sample
};

}  // namespace groovra
