#pragma once

#include "identify/fingerprint/analysis.h"
#include "identify/fingerprint/fingerprint_index.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace groovra {

struct StreamingOptions {
    double windowSeconds = 10;   // how much of the recent stream an attempt looks at
    double intervalSeconds = 4;  // stream time between attempts
    double minSeconds = 5;       // stream a run must have before its first attempt
    MatchOptions match;
};

// Matches a live mono stream at 48 kHz against the catalogue. It keeps the recent stream and
// tries a match over its last seconds at a steady cadence of stream time, so the cadence
// follows the sample positions given, not a wall clock. Each attempt reports its result
// (candidates best first, or none for a miss) from within feed(), on the caller's thread.
// When one window holds two records (a DJ's blend) the one taking over is reported first once
// it rules the end of the window, and the other comes second.
// Feed it from one thread (the recogniser's queue); the index may be swapped meanwhile.
class StreamingMatcher {
public:
    static constexpr int kStreamRate = 48000;
    using IndexSource = std::function<std::shared_ptr<const FingerprintIndex>()>;
    // The result, and the stream position (48 kHz samples) just after the audio it heard.
    using ResultFn = std::function<void(const CatalogueMatch& result, int64_t position)>;

    StreamingMatcher(IndexSource source, ResultFn onResult, StreamingOptions options = {});

    // Samples at 48 kHz whose first one sits at `position`. A position that does not follow
    // on from the previous chunk starts a new run: what came before is not matched with it.
    void feed(const float* samples, size_t n, int64_t position);
    // Forgets the stream; the next chunk starts a new run.
    void reset();

    const StreamingOptions& options() const { return opts; }

private:
    void attempt();
    void putLeaderFirst(CatalogueMatch& result);

    IndexSource source;
    ResultFn onResult;
    StreamingOptions opts;
    AnalysisResampler resampler{kStreamRate};
    std::vector<float> recent;     // analysis-rate samples of the current run, newest last
    std::vector<float> converted;
    bool running = false;
    int64_t expected = 0;          // position the next chunk should start at
    int64_t nextAttempt = 0;
    QString leader;                // id of the record reported first last time, in this run
    QString displaced;             // id of the record the leader took first place from
};

}  // namespace groovra
