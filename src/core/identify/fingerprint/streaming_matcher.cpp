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
    opts.match.timeline = true;  // which of two blended records is taking over
}

void StreamingMatcher::reset() {
    running = false;
    recent.clear();
    resampler.reset();
    leader.clear();
    displaced.clear();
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
        result = matchAnalysed(*index, recent.data() + from, recent.size() - from, opts.match);
    putLeaderFirst(result);
    if (onResult) onResult(result, expected);
}

// The score counts the whole window, so in a blend it trails the ear by half a window. The
// first two candidates go by the end of the window instead: the record reported first last time
// stays first until the other is louder (where that is not known: agrees more) over both the
// last half and the last quarter of the window. The record it took over from cannot take first
// place back while the two are named together, so an even blend does not flip back and forth;
// a record playing alone has no rival that comes near.
void StreamingMatcher::putLeaderFirst(CatalogueMatch& result) {
    auto& c = result.candidates;
    const auto named = [&](const QString& id) {
        return !id.isEmpty() && ((!c.empty() && c[0].item.id == id) || (c.size() > 1 && c[1].item.id == id));
    };
    if (!named(displaced)) displaced.clear();
    if (c.size() >= 2 && named(leader)) {
        if (c[1].item.id == leader) std::swap(c[0], c[1]);
        // By power where the loudness profiles tell it, else by agreeing landmarks.
        const auto overtakes = [](const auto& held, const auto& rival) {
            return rival[3] > held[3] && rival[2] + rival[3] > held[2] + held[3];
        };
        const bool byPower = c[0].power[2] + c[0].power[3] + c[1].power[2] + c[1].power[3] > 0;
        if (c[1].item.id != displaced &&
            (byPower ? overtakes(c[0].power, c[1].power) : overtakes(c[0].quarters, c[1].quarters))) {
            displaced = leader;
            std::swap(c[0], c[1]);
        }
    }
    if (!c.empty()) leader = c[0].item.id;
}

}  // namespace groovra
