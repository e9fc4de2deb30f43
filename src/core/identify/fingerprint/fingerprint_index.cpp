#include "identify/fingerprint/fingerprint_index.h"

#include "identify/fingerprint/audio_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

namespace groovra {

using namespace fingerprint;

namespace {

// Alignments are timeline positions less query frames, kept positive.
constexpr int64_t kOffsetBias = int64_t(1) << 40;
// Coarse bins of alignment: 128 frames (2 s) each, one byte a bin, so that the bins of a large
// catalogue stay in cache; a bin with kBusyVotes votes is a candidate, and the kBusyBins best
// of those (with their neighbours) are voted on exactly.
constexpr int kBinShift = 7;
constexpr uint8_t kBusyVotes = 3;
constexpr size_t kBusyBins = 64;
constexpr uint8_t kMarked = 255;
constexpr uint32_t kVerifyVotes = 3;
constexpr size_t kRuns = 64;
// Speeds besides the nominal one are first searched on 1/kGlanceShare of the scan budget; the
// kFullSpeeds with the most votes are then searched in full. The glance puts the record's own
// speed first: a second full search or a glance of a larger share changed no answer, and on a
// miss they were a third of the cost.
constexpr uint64_t kGlanceShare = 6;
constexpr size_t kFullSpeeds = 1;
// The search for a second record among the peaks the first leaves reads this share of the budget.
constexpr uint32_t kSecondShare = 4;
// How well a close listen's weaker match must move with the query's loudness. Chance alignments
// of music that is not in the catalogue stay near 0; a true match under noise or talk is higher.
constexpr double kProfileAgreement = 0.3;

// Votes per alignment: an open-addressing table that is cleared by what it touched. Each cell
// keeps one position that voted for it, which names the recording.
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
            at.assign(cap, 0);
        }
        mask = keys.size() - 1;
    }
    void add(uint64_t key, uint32_t position) {
        size_t h = slot(key);
        while (keys[h] != 0 && keys[h] != key) h = (h + 1) & mask;
        if (keys[h] == 0) {
            keys[h] = key;
            at[h] = position;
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
        for (uint32_t i : used) fn(keys[i], counts[i], at[i]);
    }

private:
    size_t slot(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask; }
    std::vector<uint64_t> keys;
    std::vector<uint32_t> counts;
    std::vector<uint32_t> at;
    std::vector<uint32_t> used;
    size_t mask = 0;
};

struct Probe {
    uint32_t begin, end;
    int64_t frame;
};

struct Candidate {
    uint64_t key;
    uint32_t votes;
    uint32_t position;
};

// A candidate alignment scored on every hash of the query.
struct Check {
    uint32_t item;
    int votes;
    int64_t align, lo, hi;  // lo .. hi: the record's stretch of the timeline
    int at[5] = {};         // landmarks at align - 2 .. align + 2
};

// The record whose stretch of the timeline holds `position` (recordCount when none does).
uint32_t recordAt(const IndexView& v, uint32_t position) {
    const uint32_t* end = v.starts + v.recordCount + 1;
    return uint32_t(std::upper_bound(v.starts, end, position) - v.starts) - 1;
}

// Adds the CPU time of this thread from here to the next lap (or the end) to a field of a MatchCost.
class CostClock {
public:
    CostClock(MatchCost* cost, double MatchCost::*field) : cost(cost), field(field), start(cost ? now() : 0) {}
    ~CostClock() { lap(nullptr); }
    CostClock(const CostClock&) = delete;
    CostClock& operator=(const CostClock&) = delete;
    void lap(double MatchCost::*next) {
        if (!cost) return;
        const double t = now();
        if (field) cost->*field += t - start;
        field = next, start = t;
    }

private:
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    MatchCost* cost;
    double MatchCost::*field;
    double start;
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
    // A mapped file may change under the index: every number read from it is checked.
    const uint32_t total = view.starts[view.recordCount];
    for (uint32_t h = 0; h < (uint32_t(1) << kHashBits); ++h) {
        const uint32_t begin = view.table[h];
        const uint32_t end = uint32_t(std::min<uint64_t>(view.table[h + 1], view.entryCount));
        for (uint32_t e = begin; e < end; ++e) {
            const uint32_t position = view.entries[e];
            if (position >= total) continue;
            const uint32_t record = recordAt(view, position);
            fn(h, record, position - view.starts[record]);
        }
    }
}

std::vector<FingerprintIndex::Found> FingerprintIndex::search(const std::vector<SpectralPeak>& peaks,
                                                             const MatchOptions& options, std::vector<int>* speeds) const {
    std::vector<Found> ranked;
    if (view.entryCount == 0 || peaks.size() < 2) return ranked;
    const uint32_t* table = view.table;
    const uint32_t* entries = view.entries;
    const uint32_t* starts = view.starts;
    // Positions past the timeline's end (a file changed under its mapping) are not read.
    const uint32_t total = starts[view.recordCount];
    const uint32_t limit = options.maxPerHash ? options.maxPerHash : common;
    const uint64_t budget = options.scanBudget ? options.scanBudget : ~uint64_t(0);

    thread_local std::vector<Found> best;
    thread_local std::vector<uint32_t> touched;
    best.assign(items_.size(), Found{});
    touched.clear();

    thread_local VoteMap votes;
    thread_local std::vector<Landmark> landmarks;
    thread_local std::vector<Probe> probes;
    thread_local std::vector<Candidate> candidates;
    thread_local std::vector<Check> checks;
    thread_local std::vector<uint8_t> coarse;
    thread_local std::vector<uint32_t> busy;
    thread_local std::array<std::vector<uint64_t>, kRuns> runs;  // alignment << 32 | position

    const double step = std::log1p(std::max(1e-4, options.speedStep));
    const int reach = int(std::floor(std::log1p(std::max(0.0, options.maxSpeedDeviation)) / step + 1e-9));
    // Finds and scores the candidates of one speed, reading up to `allowed` landmarks; with
    // `verify` false nothing is scored and only the votes of the best alignment are returned.
    auto trySpeed = [&](double speed, uint64_t allowed, bool verify) -> uint32_t {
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
        for (const Landmark& lm : landmarks) {
            const uint32_t b = lm.hash;
            const uint32_t begin = table[b], end = table[b + 1];
            // (A frame past 2^30, half a year in, would not fit the alignment in 32 bits.)
            if (end <= begin || end > view.entryCount || end - begin > limit || lm.frame >= float(1 << 30)) continue;
            probes.push_back({begin, end, int64_t(lm.frame + 0.5f)});
        }
        // Candidates come from the rarest hashes, up to the budget: a rare hash costs little to
        // read and a chance alignment seldom gathers several of them.
        std::sort(probes.begin(), probes.end(),
                  [](const Probe& a, const Probe& b) { return a.end - a.begin < b.end - b.begin; });
        uint64_t read = 0;
        size_t scanned = 0;
        for (; scanned < probes.size(); ++scanned) {
            const uint64_t n = probes[scanned].end - probes[scanned].begin;
            if (read + n > allowed) break;
            read += n;
        }
        // Votes in coarse bins of alignment first, then exact votes only in the best bins. The
        // landmarks read are first sorted by alignment into a few runs, so that each run's bins
        // stay in the nearest cache while they are counted.
        int64_t pad = 4 + (int64_t(1) << kBinShift);  // no alignment in bin 0: it has a neighbour below
        for (size_t i = 0; i < scanned; ++i) pad = std::max(pad, probes[i].frame + 4 + (int64_t(1) << kBinShift));
        const uint64_t lastKey = uint64_t(total) + uint64_t(pad);
        int runShift = kBinShift;
        while ((lastKey >> runShift) >= kRuns) ++runShift;
        for (auto& run : runs) run.clear();
        for (size_t i = 0; i < scanned; ++i) {
            const Probe& p = probes[i];
            // The buckets lie all over the file: ask for the lines of the next ones early.
            if (i + 16 < scanned)
                for (uint32_t e = probes[i + 16].begin; e < probes[i + 16].end; e += 16) __builtin_prefetch(entries + e);
            const uint64_t shift = uint64_t(pad - p.frame);
            for (uint32_t e = p.begin; e < p.end; ++e) {
                const uint32_t position = entries[e];
                if (position >= total) continue;
                const uint64_t key = uint64_t(position) + shift;
                runs[key >> runShift].push_back(key << 32 | position);
            }
        }
        coarse.assign(size_t(lastKey >> kBinShift) + 2, 0);
        busy.clear();
        for (const auto& run : runs)
            for (uint64_t v : run) {
                const uint32_t bin = uint32_t(v >> (32 + kBinShift));
                uint8_t& c = coarse[bin];
                if (c < kBusyVotes) {
                    if (++c == kBusyVotes) busy.push_back(bin);
                } else {
                    c += c < kMarked - 1;
                }
            }
        // An alignment near the edge of a bin splits its votes with the neighbour.
        auto binScore = [&](uint32_t b) { return int(coarse[b]) + std::max(int(coarse[b - 1]), int(coarse[b + 1])); };
        if (busy.size() > kBusyBins) {
            std::nth_element(busy.begin(), busy.begin() + kBusyBins, busy.end(), [&](uint32_t a, uint32_t b) {
                const int sa = binScore(a), sb = binScore(b);
                return sa != sb ? sa > sb : a < b;
            });
            busy.resize(kBusyBins);
        }
        for (uint32_t b : busy) coarse[b - 1] = coarse[b] = coarse[b + 1] = kMarked;
        votes.reset(busy.size() * 64);
        for (const auto& run : runs)
            for (uint64_t v : run)
                if (coarse[v >> (32 + kBinShift)] == kMarked)
                    votes.add(uint64_t(int64_t(v >> 32) - pad + kOffsetBias), uint32_t(v));
        // A small tolerance in time: neighbours of the cell count too.
        candidates.clear();
        votes.forEach([&](uint64_t key, uint32_t count, uint32_t position) {
            if (count < 2) return;
            const uint32_t total = count + votes.get(key - 1) + votes.get(key + 1);
            candidates.push_back({key, total, position});
        });
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return a.votes != b.votes ? a.votes > b.votes : a.key < b.key;
        });
        // The best few alignments are scored on every hash of the query: how many landmarks of
        // the recording sit where the alignment puts the query's, within a frame. When the
        // budget read them all, the votes are that score already.
        if (!verify) return candidates.empty() ? 0 : candidates.front().votes;
        const bool complete = scanned == probes.size();
        const size_t wanted = complete ? candidates.size() : size_t(std::max(0, options.verified));
        checks.clear();
        size_t checked = 0;
        for (size_t c = 0; c < candidates.size() && checked < wanted; ++c) {
            const Candidate& cand = candidates[c];
            // A chance alignment of the hashes read seldom gathers this many: fewer is not worth
            // a look at every hash.
            if (!complete && cand.votes < kVerifyVotes) break;
            bool near = false;
            for (size_t d = 0; d < c && !near && !complete; ++d)
                near = (cand.key > candidates[d].key ? cand.key - candidates[d].key : candidates[d].key - cand.key) <= 2;
            if (near) continue;
            ++checked;
            const uint32_t item = recordAt(view, cand.position);
            if (item >= view.recordCount) continue;
            Check& k = checks.emplace_back();
            k.item = item;
            k.votes = int(cand.votes);
            k.align = int64_t(cand.key) - kOffsetBias;
            k.lo = starts[item], k.hi = int64_t(starts[item + 1]) - 1;
            // Landmarks at align - 2 .. align + 2, those of the hashes read counted already.
            for (int d = 0; d < 5 && !complete; ++d) k.at[d] = int(votes.get(cand.key + uint64_t(d) - 2));
        }
        // The hashes not read, each bucket looked up for all the alignments checked while it
        // is in cache.
        for (size_t i = scanned; i < probes.size() && !complete; ++i) {
            const Probe& p = probes[i];
            if (i + 8 < probes.size()) __builtin_prefetch(entries + probes[i + 8].begin);
            for (Check& k : checks) {
                const int64_t from = std::max(k.lo, k.align + p.frame - 2), to = std::min(k.hi, k.align + p.frame + 2);
                if (from > to) continue;
                const uint32_t* e = std::lower_bound(entries + p.begin, entries + p.end, uint32_t(from));
                for (; e < entries + p.end; ++e) {
                    const int64_t position = *e;  // read once: the file may change meanwhile
                    if (position > to) break;
                    if (position >= from) ++k.at[position - (k.align + p.frame - 2)];
                }
            }
        }
        for (const Check& k : checks) {
            int score = k.votes, shift = 0;
            if (!complete) {
                // The best of three windows of three.
                score = 0;
                for (int w = 0; w < 3; ++w)
                    if (k.at[w] + k.at[w + 1] + k.at[w + 2] > score) score = k.at[w] + k.at[w + 1] + k.at[w + 2], shift = w - 1;
            }
            Found& b = best[k.item];
            if (score <= b.score) continue;
            if (b.score == 0) touched.push_back(k.item);
            b = {k.item, score, k.align + shift - k.lo, speed};
        }
        return candidates.empty() ? 0 : candidates.front().votes;
    };
    // Once one alignment stands out by far, the other speeds cannot change the answer.
    auto settled = [&] {
        int first = 0, second = 0;
        for (uint32_t item : touched) {
            const int score = best[item].score;
            if (score > first) second = first, first = score;
            else if (score > second) second = score;
        }
        return first >= 4 * std::max(1, options.minScore) && first >= 4 * (second + 1);
    };
    const bool budgeted = options.scanBudget != 0;
    trySpeed(1.0, budget, true);
    if (!settled() && reach > 0 && speeds && !speeds->empty()) {
        for (size_t i = 0; i < speeds->size() && !settled(); ++i) trySpeed(std::exp((*speeds)[i] * step), budget, true);
    } else if (!settled() && reach > 0) {
        // The other speeds get a quick look on a share of the budget, and only the most promising
        // few the full search: at the wrong speed a recording gathers next to no votes.
        std::vector<std::pair<uint32_t, int>> glance;
        for (int h = 1; h <= 2 * reach; ++h) {
            const int k = (h + 1) / 2 * (h % 2 ? 1 : -1);
            glance.emplace_back(budgeted ? trySpeed(std::exp(k * step), budget / kGlanceShare, false) : 0, k);
        }
        std::stable_sort(glance.begin(), glance.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        const size_t full = budgeted ? std::min(glance.size(), kFullSpeeds) : glance.size();
        for (size_t i = 0; speeds && i < full; ++i) speeds->push_back(glance[i].second);
        for (size_t i = 0; i < full && !settled(); ++i) trySpeed(std::exp(glance[i].second * step), budget, true);
    }

    for (uint32_t item : touched)
        if (best[item].score >= options.minScore) ranked.push_back(best[item]);
    std::sort(ranked.begin(), ranked.end(), [](const Found& a, const Found& b) {
        return a.score != b.score ? a.score > b.score : a.item < b.item;
    });
    return ranked;
}

std::pair<const uint8_t*, size_t> FingerprintIndex::levelsOf(uint32_t record) const {
    if (!view.levelStarts || record >= view.recordCount) return {nullptr, 0};
    const uint32_t from = view.levelStarts[record];
    return {view.levels + size_t(from) * kLevelBands, size_t(view.levelStarts[record + 1] - from)};
}

CatalogueMatch FingerprintIndex::match(const std::vector<SpectralPeak>& peaks, const MatchOptions& options,
                                       const std::vector<uint8_t>* levels) const {
    // The index holds strong peaks only; the weaker ones are a second, closer listen for a query
    // that noise or talk robbed of too many of them. Chance finds more among more peaks: a match
    // of the close listen needs closeMinScore, or else a loudness that moves with the record's.
    if (std::all_of(peaks.begin(), peaks.end(), [](const SpectralPeak& p) { return p.strong; }))
        return matchPeaks(peaks, options, levels);
    std::vector<SpectralPeak> strong;
    for (const SpectralPeak& p : peaks)
        if (p.strong) strong.push_back(p);
    // The close listen has more peaks to pair at every speed: it searches only the speeds the
    // strong peaks found most promising.
    std::vector<int> speeds;
    CatalogueMatch result = matchPeaks(strong, options, levels, 0, &speeds);
    if (result.matched() || options.closeMinScore <= 0) return result;
    if (options.cost) ++options.cost->closeListens;
    MatchOptions close = options;
    // A scan budget of 0 reads every hash; the close listen then does too.
    if (options.closeScanBudget && options.scanBudget) close.scanBudget = std::min(options.scanBudget, options.closeScanBudget);
    return matchPeaks(peaks, close, levels, options.closeMinScore, &speeds);
}

CatalogueMatch FingerprintIndex::matchPeaks(const std::vector<SpectralPeak>& peaks, const MatchOptions& options,
                                            const std::vector<uint8_t>* levels, int trustedScore,
                                            std::vector<int>* speeds) const {
    const bool close = trustedScore > 0;
    CostClock clock(options.cost, close ? &MatchCost::closeListen : &MatchCost::search);
    std::vector<Found> ranked = search(peaks, options, speeds);
    if (!close) clock.lap(&MatchCost::secondPass);
    std::vector<SpectralPeak> rest;
    uint32_t hidden = ~0u;  // the record found only once the best one's peaks were set aside
    // In a blend the louder record's peaks hide the other's, and its targets take the other's
    // pairs. Without the peaks the best match explains, the other record pairs as it was indexed.
    std::vector<char> explained;  // the peaks the best match explains
    if (!ranked.empty() && options.maxCandidates > 1) {
        const Found top = ranked.front();
        explained.assign(peaks.size(), 0);
        forEachAgreeing(peaks, top.item, top.offset, top.speed, options,
                        [&](const Landmark& lm) { explained[lm.anchor] = explained[lm.target] = 1; });
        for (size_t i = 0; i < peaks.size(); ++i)
            if (!explained[i]) rest.push_back(peaks[i]);
        // The other record of a blend keeps plenty of the peaks left over: a share of the scan
        // budget finds it, and a clip of one record pays less for finding none.
        MatchOptions second = options;
        second.scanBudget = options.scanBudget / kSecondShare;
        for (const Found& f : search(rest, second)) {
            if (items_[f.item].id == items_[top.item].id) continue;
            auto same = std::find_if(ranked.begin(), ranked.end(), [&](const Found& r) { return r.item == f.item; });
            // The other record goes second; as found in the first pass if that scored it higher.
            const bool firstPass = same != ranked.end() && same->score >= f.score;
            const Found other = firstPass ? *same : f;
            if (same != ranked.end()) ranked.erase(same);
            ranked.insert(ranked.begin() + 1, other);
            if (!firstPass) hidden = f.item;
            break;
        }
    }
    // The one with more landmarks is not always the louder: a quiet record of clear tones keeps
    // more of its peaks than a loud one of dense sound. Loudness goes by power, between two
    // records heard apart: two that agree on the same peaks are one music (a remaster, say),
    // which power cannot tell apart.
    std::array<double, 4> power[2] = {};  // of ranked[0] and ranked[1], quarter by quarter
    if (levels && ranked.size() >= 2 && !explained.empty()) {
        int shared = 0, all = 0;
        forEachAgreeing(peaks, ranked[1].item, ranked[1].offset, ranked[1].speed, options, [&](const Landmark& lm) {
            ++all;
            shared += explained[lm.anchor] && explained[lm.target];
        });
        const auto loudness = 2 * shared < all ? loudnessOf(*levels, ranked[0], ranked[1]) : std::nullopt;
        if (loudness && (*loudness)[1] > (*loudness)[0]) std::swap(ranked[0], ranked[1]);
        // A stream follows a crossfade by where each one is louder; the fader moves, so each
        // quarter has gains of its own.
        const size_t rows = levels->size() / kLevelBands;
        for (size_t q = 0; loudness && options.timeline && q < 4; ++q)
            if (const auto l = loudnessOf(*levels, ranked[0], ranked[1], q * rows / 4, (q + 1) * rows / 4))
                power[0][q] = (*l)[0], power[1][q] = (*l)[1];
    }
    CatalogueMatch result;
    for (const Found& b : ranked) {
        if (int(result.candidates.size()) >= options.maxCandidates) break;
        if (b.score < trustedScore && !(levels && profileAgreement(*levels, b) >= kProfileAgreement)) continue;
        const CatalogueItem& it = items_[b.item];
        // The same recording in two files is one answer.
        if (std::any_of(result.candidates.begin(), result.candidates.end(),
                        [&](const MatchCandidate& c) { return c.item.id == it.id; }))
            continue;
        result.candidates.push_back({it, b.score, double(b.offset) / kFramesPerSecond, b.speed, {}, {}});
        if (ranked.size() >= 2 && (b.item == ranked[0].item || b.item == ranked[1].item))
            result.candidates.back().power = power[b.item == ranked[0].item ? 0 : 1];
        if (options.timeline)
            result.candidates.back().quarters = quartersOf(b.item == hidden ? rest : peaks, double(peaks.back().frame) + 1,
                                                           b.item, b.offset, b.speed, options);
    }
    return result;
}

bool FingerprintIndex::profileUnder(const Found& f, size_t row, double out[kLevelBands]) const {
    const auto [rows, count] = levelsOf(f.item);
    // Where the middle of the query's row falls among the record's rows.
    const double frame = double(f.offset) + (double(row) + 0.5) * kLevelFrames * f.speed;
    const double at = frame / kLevelFrames - 0.5;
    if (!rows || count == 0 || at < 0 || at > double(count - 1)) return false;
    const size_t i = size_t(at);
    const double w = at - double(i);
    const uint8_t* lo = rows + i * kLevelBands;
    const uint8_t* hi = i + 1 < count ? lo + kLevelBands : lo;
    for (int j = 0; j < kLevelBands; ++j) out[j] = (1 - w) * levelPower(lo[j]) + w * levelPower(hi[j]);
    return true;
}

std::optional<std::array<double, 2>> FingerprintIndex::loudnessOf(const std::vector<uint8_t>& levels, const Found& a,
                                                                 const Found& b, size_t from, size_t to) const {
    // The query's profile as the sum of the two records' own profiles, each at its alignment
    // and speed and scaled by a gain of its own: a least-squares fit of the two gains, each band
    // weighted by the query's power in it so that the bass does not decide alone.
    struct Row {
        double q[kLevelBands], r[2][kLevelBands];
    };
    std::vector<Row> used;
    for (size_t row = from; row < std::min(to, levels.size() / kLevelBands); ++row) {
        Row u;
        if (!profileUnder(a, row, u.r[0]) || !profileUnder(b, row, u.r[1])) continue;
        for (int j = 0; j < kLevelBands; ++j) u.q[j] = levelPower(levels[row * kLevelBands + size_t(j)]);
        used.push_back(u);
    }
    if (used.size() < 4) return std::nullopt;
    double weight[kLevelBands];
    for (int j = 0; j < kLevelBands; ++j) {
        double sum = 0;
        for (const Row& u : used) sum += u.q[j];
        weight[j] = sum > 0 ? 1 / sum : 0;
    }
    double aa = 0, bb = 0, ab = 0, aq = 0, bq = 0, total[2] = {0, 0};
    for (const Row& u : used)
        for (int j = 0; j < kLevelBands; ++j) {
            const double w = weight[j], x = u.r[0][j], y = u.r[1][j], q = u.q[j];
            aa += w * x * x, bb += w * y * y, ab += w * x * y, aq += w * x * q, bq += w * y * q;
            total[0] += x, total[1] += y;
        }
    const double det = aa * bb - ab * ab;
    if (!(aa > 0 && bb > 0 && det > 1e-9 * aa * bb)) return std::nullopt;
    double ga = (aq * bb - bq * ab) / det, gb = (bq * aa - aq * ab) / det;
    // Gains are not negative: one that would be is none, and the other is fitted alone.
    if (ga < 0) ga = 0, gb = std::max(0.0, bq / bb);
    else if (gb < 0) gb = 0, ga = std::max(0.0, aq / aa);
    return std::array<double, 2>{ga * total[0], gb * total[1]};
}

double FingerprintIndex::profileAgreement(const std::vector<uint8_t>& levels, const Found& f) const {
    // Correlation over time of the query's power and the record's, band by band: noise that
    // holds steady adds to the query's power but does not move with the music.
    std::vector<std::array<double, 2 * kLevelBands>> rows;
    for (size_t row = 0; row < levels.size() / kLevelBands; ++row) {
        std::array<double, 2 * kLevelBands> u;
        if (!profileUnder(f, row, u.data())) continue;
        for (int j = 0; j < kLevelBands; ++j) u[size_t(kLevelBands + j)] = levelPower(levels[row * kLevelBands + size_t(j)]);
        rows.push_back(u);
    }
    if (rows.size() < 8) return 0;
    double sum = 0;
    for (int j = 0; j < kLevelBands; ++j) {
        double mr = 0, mq = 0;
        for (const auto& u : rows) mr += u[size_t(j)], mq += u[size_t(kLevelBands + j)];
        mr /= double(rows.size()), mq /= double(rows.size());
        double rr = 0, qq = 0, rq = 0;
        for (const auto& u : rows) {
            const double x = u[size_t(j)] - mr, y = u[size_t(kLevelBands + j)] - mq;
            rr += x * x, qq += y * y, rq += x * y;
        }
        if (rr > 0 && qq > 0) sum += rq / std::sqrt(rr * qq);
    }
    return sum / kLevelBands;
}

template <class Fn>
void FingerprintIndex::forEachAgreeing(const std::vector<SpectralPeak>& peaks, uint32_t item, int64_t offset, double speed,
                                       const MatchOptions& options, Fn&& fn) const {
    const uint32_t limit = options.maxPerHash ? options.maxPerHash : common;
    const int64_t lo = view.starts[item], hi = int64_t(view.starts[item + 1]) - 1;
    std::vector<Landmark> landmarks;
    makeLandmarks(peaks, speed, landmarks, options.fanOut);
    for (const Landmark& lm : landmarks) {
        const uint32_t first = view.table[lm.hash], last = view.table[lm.hash + 1];
        if (last <= first || last > view.entryCount || last - first > limit) continue;
        const uint32_t* begin = view.entries + first;
        const uint32_t* end = view.entries + last;
        const int64_t at = lo + offset + int64_t(lm.frame + 0.5f);
        const int64_t from = std::max(lo, at - 1), to = std::min(hi, at + 1);
        if (from > to) continue;
        const uint32_t* e = std::lower_bound(begin, end, uint32_t(from));
        if (e != end && int64_t(*e) <= to) fn(lm);
    }
}

std::array<int, 4> FingerprintIndex::quartersOf(const std::vector<SpectralPeak>& peaks, double span, uint32_t item,
                                                int64_t offset, double speed, const MatchOptions& options) const {
    std::array<int, 4> quarters{};
    forEachAgreeing(peaks, item, offset, speed, options, [&](const Landmark& lm) {
        // lm.frame is on the recording's scale; the quarter is of the query as heard.
        const double heard = double(lm.frame) / speed;
        ++quarters[size_t(std::clamp(int(4 * heard / span), 0, 3))];
    });
    return quarters;
}

CatalogueMatch matchAnalysed(const FingerprintIndex& index, const float* audio, size_t n, const MatchOptions& options) {
    std::vector<uint8_t> levels;
    CostClock clock(options.cost, &MatchCost::analysis);
    const auto peaks = extractPeaks(audio, n, options.closeMinScore > 0, &levels);
    clock.lap(nullptr);
    return index.match(peaks, options, &levels);
}

CatalogueMatch matchSamples(const FingerprintIndex& index, const float* samples, size_t n, double rate,
                         const MatchOptions& options) {
    CostClock clock(options.cost, &MatchCost::analysis);
    AnalysisResampler resampler(rate);
    std::vector<float> audio;
    audio.reserve(size_t(double(n) * kAnalysisRate / std::max(1.0, rate)) + 64);
    // In pieces, so that the converter never holds a copy of the whole input.
    constexpr size_t kPiece = 16384;
    size_t at = 0;
    do {
        const size_t piece = std::min(kPiece, n - at);
        if (!resampler.push(samples + at, piece, audio)) return {};
        at += piece;
    } while (at < n);
    resampler.finish(audio);
    clock.lap(nullptr);
    return matchAnalysed(index, audio.data(), audio.size(), options);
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
