#include "identify/fingerprint/streaming_matcher.h"

#include <algorithm>
#include <cmath>

namespace groovra {

using namespace fingerprint;

StreamingMatcher::StreamingMatcher(IndexSource source, ResultFn onResult, StreamingOptions options)
    : source(std::move(source)), onResult(std::move(onResult)), opts(options) {
    opts.windowSeconds = std::max(1.0, opts.windowSeconds);
    opts.intervalSeconds = std::max(0.1, opts.intervalSeconds);
    opts.minSeconds = std::clamp(opts.minSeconds, 0.1, opts.windowSeconds);
}

void StreamingMatcher::reset() {
    running = false;
    recent.clear();
    resampler.reset();
}

void StreamingMatcher::feed(const float* samples, size_t n, int64_t position) {
    if (n == 0) return;
    if (!running || position != expected) {
        reset();
        running = true;
        nextAttempt = position + int64_t(std::llround(opts.minSeconds * kStreamRate));
    }
    expected = position + int64_t(n);
    converted.clear();
    resampler.push(samples, n, converted);
    recent.insert(recent.end(), converted.begin(), converted.end());
    const size_t keep = size_t(opts.windowSeconds * kAnalysisRate);
    // Trim in steps, not on every chunk.
    if (recent.size() > keep + kAnalysisRate) recent.erase(recent.begin(), recent.end() - long(keep));

    if (expected < nextAttempt) return;
    const int64_t interval = std::max<int64_t>(1, std::llround(opts.intervalSeconds * kStreamRate));
    while (nextAttempt <= expected) nextAttempt += interval;
    attempt();
}

void StreamingMatcher::attempt() {
    const size_t keep = size_t(opts.windowSeconds * kAnalysisRate);
    const size_t from = recent.size() > keep ? recent.size() - keep : 0;
    CatalogueMatch result;
    if (auto index = source ? source() : nullptr)
        result = index->match(extractPeaks(recent.data() + from, recent.size() - from), opts.match);
    if (onResult) onResult(result, expected);
}

}  // namespace groovra
