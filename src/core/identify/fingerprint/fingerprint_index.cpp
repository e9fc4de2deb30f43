#include "identify/fingerprint/fingerprint_index.h"

#include "identify/fingerprint/audio_file.h"

#include <algorithm>
#include <cmath>

namespace groovra {

using namespace fingerprint;

namespace {

constexpr int64_t kOffsetBias = int64_t(1) << 30;

// Votes per (item, offset): an open-addressing table that is cleared by what it touched.
class VoteMap {
public:
    void reset(size_t expected) {
        size_t cap = 1024;
        while (cap < expected * 2) cap <<= 1;
        // Only grows: clearing what was touched is cheaper than clearing it all.
        for (uint32_t i : used) keys[i] = 0, counts[i] = 0;
        used.clear();
        if (keys.size() < cap) {
            keys.assign(cap, 0);
            counts.assign(cap, 0);
        }
        mask = keys.size() - 1;
    }
    void add(uint64_t key) {
        size_t h = slot(key);
        while (keys[h] != 0 && keys[h] != key) h = (h + 1) & mask;
        if (keys[h] == 0) {
            keys[h] = key;
            used.push_back(uint32_t(h));
        }
        ++counts[h];
    }
    uint32_t get(uint64_t key) const {
        size_t h = slot(key);
        while (keys[h] != 0) {
            if (keys[h] == key) return counts[h];
            h = (h + 1) & mask;
        }
        return 0;
    }
    template <class F>
    void forEach(F&& fn) const {
        for (uint32_t i : used) fn(keys[i], counts[i]);
    }

private:
    size_t slot(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask; }
    std::vector<uint64_t> keys;
    std::vector<uint32_t> counts;
    std::vector<uint32_t> used;
    size_t mask = 0;
};

struct Probe {
    uint32_t begin, end;
    int64_t frame;
};

}  // namespace

FingerprintIndex::FingerprintIndex(std::vector<CatalogueRecord> records, IndexView v, std::shared_ptr<const void> s,
                                   size_t bytes, bool m)
    : records_(std::move(records)), view(v), storage(std::move(s)), storageBytes(bytes), mapped(m) {
    items_.reserve(records_.size());
    for (size_t i = 0; i < records_.size(); ++i) {
        records_[i].stored = qint64(i);
        records_[i].landmarks = {};
        items_.push_back(records_[i].item);
    }
    common = std::max(kCommonFloor, uint32_t(std::ceil(kCommonShare * double(view.entryCount))));
}

size_t FingerprintIndex::memoryBytes() const {
    size_t bytes = mapped ? 0 : storageBytes;
    for (const auto& it : items_)
        bytes += sizeof(it) + sizeof(CatalogueRecord) +
                 size_t(it.id.size() + it.artist.size() + it.title.size() + it.path.size()) * 2 * 2;
    return bytes;
}

void FingerprintIndex::forEachLandmark(const std::function<void(uint32_t, uint32_t, uint32_t)>& fn) const {
    if (!view.table) return;
    const uint32_t mask = (uint32_t(1) << view.frameBits) - 1;
    for (uint32_t h = 0; h < (uint32_t(1) << kHashBits); ++h)
        for (uint32_t e = view.table[h]; e < view.table[h + 1]; ++e) {
            const uint32_t w = view.entries[e];
            const uint32_t seg = w >> view.frameBits;
            fn(h, view.segments[2 * seg], view.segments[2 * seg + 1] + (w & mask));
        }
}

CatalogueMatch FingerprintIndex::match(const std::vector<SpectralPeak>& peaks, const MatchOptions& options) const {
    CatalogueMatch result;
    if (view.entryCount == 0 || peaks.size() < 2) return result;
    const uint32_t* table = view.table;
    const uint32_t* entries = view.entries;
    const uint32_t* segments = view.segments;
    const uint32_t frameBits = view.frameBits;
    const uint32_t segmentCount = view.segmentCount;
    const uint32_t frameMask = (uint32_t(1) << frameBits) - 1;
    const uint32_t limit = options.maxPerHash ? options.maxPerHash : common;

    struct Best {
        int score = 0;
        int64_t offset = 0;
        double speed = 1;
    };
    thread_local std::vector<Best> best;
    thread_local std::vector<uint32_t> touched;
    best.assign(items_.size(), Best{});
    touched.clear();

    thread_local VoteMap votes;
    thread_local std::vector<Landmark> landmarks;
    thread_local std::vector<Probe> probes;

    const double step = std::log1p(std::max(1e-4, options.speedStep));
    const int reach = int(std::floor(std::log1p(std::max(0.0, options.maxSpeedDeviation)) / step + 1e-9));
    // Speeds from the nominal one outwards; once one alignment stands out by far, the rest
    // cannot change the answer.
    for (int h = 0; h <= 2 * reach; ++h) {
        const int k = (h + 1) / 2 * (h % 2 ? 1 : -1);
        const double speed = std::exp(k * step);
        landmarks.clear();
        makeLandmarks(peaks, speed, landmarks, options.fanOut);
        // One vote per hash value: a held chord repeats the same landmark all along, and
        // against a recording with a similar chord each repeat would vote for the same
        // alignment again.
        std::stable_sort(landmarks.begin(), landmarks.end(),
                         [](const Landmark& a, const Landmark& b) { return a.hash < b.hash; });
        landmarks.erase(std::unique(landmarks.begin(), landmarks.end(),
                                    [](const Landmark& a, const Landmark& b) { return a.hash == b.hash; }),
                        landmarks.end());
        probes.clear();
        size_t expected = 0;
        for (const Landmark& lm : landmarks) {
            const uint32_t b = lm.hash;
            const uint32_t n = table[b + 1] - table[b];
            if (n == 0 || n > limit) continue;
            probes.push_back({table[b], table[b + 1], int64_t(lm.frame + 0.5f)});
            expected += n;
        }
        votes.reset(expected);
        for (const Probe& p : probes) {
            for (uint32_t e = p.begin; e < p.end; ++e) {
                const uint32_t w = entries[e];
                const uint32_t seg = w >> frameBits;
                if (seg >= segmentCount) continue;
                const uint64_t item = segments[2 * seg];
                const int64_t offset = int64_t(segments[2 * seg + 1]) + int64_t(w & frameMask) - p.frame;
                votes.add(item << 32 | uint64_t(offset + kOffsetBias));
            }
        }
        // A small tolerance in time: neighbours of the cell count too.
        votes.forEach([&](uint64_t key, uint32_t count) {
            if (count < 2) return;
            const int total = int(count + votes.get(key - 1) + votes.get(key + 1));
            const uint32_t item = uint32_t(key >> 32);
            Best& b = best[item];
            if (b.score == 0) touched.push_back(item);
            if (total > b.score) b = {total, int64_t(key & 0xffffffffu) - kOffsetBias, speed};
        });
        int first = 0, second = 0;
        for (uint32_t item : touched) {
            const int score = best[item].score;
            if (score > first) second = first, first = score;
            else if (score > second) second = score;
        }
        if (first >= 4 * std::max(1, options.minScore) && first >= 4 * (second + 1)) break;
    }

    std::vector<std::pair<uint32_t, Best>> ranked;
    for (uint32_t item : touched)
        if (best[item].score >= options.minScore) ranked.emplace_back(item, best[item]);
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.second.score != b.second.score ? a.second.score > b.second.score : a.first < b.first;
    });
    for (const auto& [item, b] : ranked) {
        if (int(result.candidates.size()) >= options.maxCandidates) break;
        const CatalogueItem& it = items_[item];
        // The same recording in two files is one answer.
        if (std::any_of(result.candidates.begin(), result.candidates.end(),
                        [&](const MatchCandidate& c) { return c.item.id == it.id; }))
            continue;
        result.candidates.push_back({it, b.score, double(b.offset) / kFramesPerSecond, b.speed});
    }
    return result;
}

CatalogueMatch matchSamples(const FingerprintIndex& index, const float* samples, size_t n, double rate,
                         const MatchOptions& options) {
    AnalysisResampler resampler(rate);
    std::vector<float> audio;
    audio.reserve(size_t(double(n) * kAnalysisRate / std::max(1.0, rate)) + 64);
    if (!resampler.push(samples, n, audio)) return {};
    resampler.finish(audio);
    return index.match(extractPeaks(audio.data(), audio.size()), options);
}

bool matchFile(const FingerprintIndex& index, const QString& path, double seconds, double skip, CatalogueMatch& result,
               QString* error, const MatchOptions& options) {
    result = {};
    std::vector<float> mono;
    double rate = 0;
    if (!readAudioWindow(path, skip, seconds, mono, rate, error)) return false;
    result = matchSamples(index, mono.data(), mono.size(), rate, options);
    return true;
}

}  // namespace groovra
