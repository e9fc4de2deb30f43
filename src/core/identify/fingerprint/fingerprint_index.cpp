#include "identify/fingerprint/fingerprint_index.h"

#include "identify/fingerprint/audio_file.h"

#include <algorithm>
#include <cmath>

namespace groovra {

using namespace fingerprint;

namespace {

constexpr int kLowBits = kHashBits - 20;
constexpr uint64_t kFieldMask = (uint64_t(1) << 24) - 1;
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
    uint32_t begin, end, low;
    int64_t frame;
};

}  // namespace

FingerprintIndex::FingerprintIndex(const std::vector<CatalogueRecord>& records) {
    items_.reserve(records.size());
    for (const auto& r : records) items_.push_back(r.item);
    const size_t buckets = size_t(1) << kTableBits;
    table.assign(buckets + 1, 0);
    for (size_t i = 0; i < records.size() && i <= kFieldMask; ++i)
        for (uint64_t lm : records[i].landmarks)
            if ((lm & 0xffffffffu) <= kFieldMask) ++table[(lm >> 32 >> kLowBits) + 1];
    for (size_t b = 0; b < buckets; ++b) table[b + 1] += table[b];
    entries.resize(table[buckets]);
    std::vector<uint32_t> fill(table.begin(), table.end() - 1);
    for (size_t i = 0; i < records.size() && i <= kFieldMask; ++i) {
        for (uint64_t lm : records[i].landmarks) {
            const uint64_t frame = lm & 0xffffffffu;
            if (frame > kFieldMask) continue;
            const uint32_t hash = uint32_t(lm >> 32);
            const uint64_t low = hash & ((1u << kLowBits) - 1);
            entries[fill[hash >> kLowBits]++] = low << 48 | uint64_t(i) << 24 | frame;
        }
    }
}

size_t FingerprintIndex::memoryBytes() const {
    size_t bytes = table.size() * sizeof(uint32_t) + entries.size() * sizeof(uint64_t);
    for (const auto& it : items_) bytes += sizeof(it) + size_t(it.id.size() + it.artist.size() + it.title.size() + it.path.size()) * 2;
    return bytes;
}

CatalogueMatch FingerprintIndex::match(const std::vector<SpectralPeak>& peaks, const MatchOptions& options) const {
    CatalogueMatch result;
    if (entries.empty() || peaks.size() < 2) return result;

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
            const uint32_t b = lm.hash >> kLowBits;
            if (table[b] == table[b + 1]) continue;
            probes.push_back({table[b], table[b + 1], lm.hash & ((1u << kLowBits) - 1), int64_t(lm.frame + 0.5f)});
            expected += table[b + 1] - table[b];
        }
        votes.reset(expected);
        for (const Probe& p : probes) {
            for (uint32_t e = p.begin; e < p.end; ++e) {
                const uint64_t entry = entries[e];
                if ((entry >> 48) != p.low) continue;
                const uint64_t item = (entry >> 24) & kFieldMask;
                const int64_t offset = int64_t(entry & kFieldMask) - p.frame;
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
