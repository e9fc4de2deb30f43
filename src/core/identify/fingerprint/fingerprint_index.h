#pragma once

#include "identify/fingerprint/analysis.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace groovra {

// One reference recording of the catalogue, as a match reports it.
struct CatalogueItem {
    QString id;      // from the audio content: survives renaming and moving the file
    QString artist;
    QString title;
    QString path;    // where the file was when it was indexed
    double seconds = 0;

    bool operator==(const CatalogueItem&) const = default;
};

// A recording and its landmarks (hash << 32 | frame), as the catalogue keeps it. Landmarks are
// held only between fingerprinting a file and writing the index; a record read from an index
// has none and names its place there instead.
struct CatalogueRecord {
    CatalogueItem item;
    qint64 size = 0;        // file size and modification time tell whether the file changed
    qint64 modifiedMs = 0;
    quint64 quickSignature = 0;  // of the file's bytes: recognises a moved file without decoding it
    bool tagged = false;         // artist and title came from tags, not from the file name
    qint64 stored = -1;          // its record number in the index it came from
    std::vector<uint64_t> landmarks;
    std::vector<uint8_t> levels;  // its loudness profile, held like the landmarks
};

// CPU time a query spent in each step, in milliseconds, for the benchmarks (MatchOptions::cost).
struct MatchCost {
    double analysis = 0;     // to the analysis rate, the peaks and the loudness profile
    double search = 0;       // the search on the strong peaks
    double secondPass = 0;   // the search for another record among the peaks left over, and loudness
    double closeListen = 0;  // the search again with the weaker peaks too
    int closeListens = 0;
    void add(const MatchCost& o) {
        analysis += o.analysis, search += o.search, secondPass += o.secondPass, closeListen += o.closeListen;
        closeListens += o.closeListens;
    }
};

struct MatchOptions {
    double maxSpeedDeviation = 0.07;         // turntable pitch range searched, either way
    double speedStep = 0.015;                // relative step between the speeds tried
    int minScore = 12;                       // aligned landmarks a match needs
    // When the strong peaks match nothing and the query has weaker ones (extractPeaks' close),
    // it is searched again on all of them. Chance finds more among more peaks: a match of that
    // search needs this many, or minScore and a loudness profile that moves with the query's
    // (0: no second search).
    int closeMinScore = 16;
    int fanOut = fingerprint::kIndexFanOut;  // pairs per query peak
    int maxCandidates = 5;                   // the best and up to four alternatives
    uint32_t maxPerHash = 0;                 // skip hashes with more landmarks (0: the index's limit)
    // Landmarks a query reads per speed to find its candidates, rarest hashes first (0: all).
    uint32_t scanBudget = 1u << 18;
    // The same for the close listen, which pairs more peaks and runs on every query that
    // matched nothing (0: scanBudget; never more than scanBudget).
    uint32_t closeScanBudget = 3u << 16;
    int verified = 4;                        // candidate alignments checked per speed
    // Also count where in the query each candidate's landmarks agree (MatchCandidate::quarters):
    // a stream uses it to tell which of two blended records is rising.
    bool timeline = false;
    MatchCost* cost = nullptr;  // adds the query's costs there when set
};

struct MatchCandidate {
    CatalogueItem item;
    int score = 0;              // landmarks that agree on one alignment
    double offsetSeconds = 0;   // where in the recording the query starts
    double speed = 1;           // query speed relative to the recording
    // Agreeing landmarks in each quarter of the query, oldest first (with MatchOptions::timeline).
    std::array<int, 4> quarters{};
    // With MatchOptions::timeline, for the first two of a blend: the power each adds to each
    // quarter of the query, fitted from the loudness profiles (all 0: not known).
    std::array<double, 4> power{};
};

// Candidates best first; empty for a miss.
struct CatalogueMatch {
    std::vector<MatchCandidate> candidates;
    bool matched() const { return !candidates.empty(); }
};

// Where the landmarks of an index are. The recordings lie one after the other on a timeline of
// frames (record r from starts[r] to starts[r + 1]); a landmark is one 32-bit position on it,
// exact to the frame. `table` holds 2^kHashBits + 1 bucket starts, one bucket per hash, its
// positions in ascending order.
struct IndexView {
    const uint32_t* table = nullptr;
    const uint32_t* entries = nullptr;
    const uint32_t* starts = nullptr;  // recordCount + 1
    uint64_t entryCount = 0;
    uint32_t recordCount = 0;
    // Loudness profiles: record r's rows are levelStarts[r] .. levelStarts[r + 1] (of
    // kLevelBands bytes each) in `levels`; null when the index has none.
    const uint32_t* levelStarts = nullptr;
    const uint8_t* levels = nullptr;
};

// The saved file an index was opened from, as it was then: another identity, size or time
// means the file was replaced or changed under the mapping.
struct IndexFileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const IndexFileStamp&) const = default;
};

// An immutable, searchable set of recordings. Shared between threads as
// shared_ptr<const FingerprintIndex>; a new catalogue state is a new index. Its landmarks sit
// in a saved file mapped read-only, or in memory for one built on the spot.
class FingerprintIndex {
public:
    // A hash that more than this share of all landmarks carry is skipped by queries (beyond a
    // floor of kCommonFloor): it says little and would cost the most.
    static constexpr double kCommonShare = 1.0 / 65536;
    static constexpr uint32_t kCommonFloor = 256;

    FingerprintIndex() = default;  // empty: matches nothing
    explicit FingerprintIndex(const std::vector<CatalogueRecord>& records);  // built in memory
    FingerprintIndex(std::vector<CatalogueRecord> records, IndexView view, std::shared_ptr<const void> storage,
                     size_t storageBytes, bool mapped);

    const std::vector<CatalogueItem>& items() const { return items_; }
    // The recordings, without landmarks; `stored` is each one's own number.
    const std::vector<CatalogueRecord>& records() const { return records_; }
    size_t landmarkCount() const { return size_t(view.entryCount); }
    size_t memoryBytes() const;  // held in memory: a mapped file does not count
    size_t mappedBytes() const { return mapped ? storageBytes : 0; }
    // Hashes with more landmarks than this are skipped.
    uint32_t commonLimit() const { return common; }
    const IndexView& layout() const { return view; }

    // Every landmark of the index (hash, record, frame), by hash.
    void forEachLandmark(const std::function<void(uint32_t hash, uint32_t record, uint32_t frame)>& fn) const;

    // `levels`, the query's loudness profile, puts the louder of two blended records first.
    CatalogueMatch match(const std::vector<SpectralPeak>& peaks, const MatchOptions& options = {},
                         const std::vector<uint8_t>* levels = nullptr) const;
    // Record `record`'s loudness profile: its first row and the number of rows.
    std::pair<const uint8_t*, size_t> levelsOf(uint32_t record) const;

    // Set for an index opened from a file: that file as it was then, and whether part of the
    // mapping had to be replaced by zeros because the file was cut short under it.
    std::optional<IndexFileStamp> source;
    std::function<bool()> faulted;

private:
    // A recording's best alignment found by a search.
    struct Found {
        uint32_t item = 0;
        int score = 0;
        int64_t offset = 0;  // frames into the recording where the query starts
        double speed = 1;
    };
    // A candidate scoring under `trustedScore` must also move with the query's loudness.
    // `speeds` (steps of speedStep), when given, receives the speeds besides the nominal one
    // that the search found most promising; when it already holds some, only those are searched.
    CatalogueMatch matchPeaks(const std::vector<SpectralPeak>& peaks, const MatchOptions& options,
                              const std::vector<uint8_t>* levels, int trustedScore = 0,
                              std::vector<int>* speeds = nullptr) const;
    // How much each of two records adds to the query's power over its rows `from` to `to`, or
    // nothing when it cannot tell.
    std::optional<std::array<double, 2>> loudnessOf(const std::vector<uint8_t>& levels, const Found& a, const Found& b,
                                                    size_t from = 0, size_t to = SIZE_MAX) const;
    // The record's loudness profile under the query's row `row` (false: outside the recording).
    bool profileUnder(const Found& f, size_t row, double out[fingerprint::kLevelBands]) const;
    // How well the query's profile moves with the record's: -1 to 1.
    double profileAgreement(const std::vector<uint8_t>& levels, const Found& f) const;
    std::vector<Found> search(const std::vector<SpectralPeak>& peaks, const MatchOptions& options,
                              std::vector<int>* speeds = nullptr) const;
    template <class Fn>
    void forEachAgreeing(const std::vector<SpectralPeak>& peaks, uint32_t item, int64_t offset, double speed,
                         const MatchOptions& options, Fn&& fn) const;
    // `span` is the query's length in frames: `peaks` may be only part of it.
    std::array<int, 4> quartersOf(const std::vector<SpectralPeak>& peaks, double span, uint32_t item, int64_t offset,
                                  double speed, const MatchOptions& options) const;

    std::vector<CatalogueItem> items_;
    std::vector<CatalogueRecord> records_;
    IndexView view;
    std::shared_ptr<const void> storage;
    size_t storageBytes = 0;
    bool mapped = false;
    uint32_t common = 0;
};

// Matches mono audio at the analysis rate against an index: its peaks (the weaker ones too when
// the options allow a close listen) and its loudness profile.
CatalogueMatch matchAnalysed(const FingerprintIndex& index, const float* audio, size_t n, const MatchOptions& options = {});

// Matches audio of any rate (mono float) against an index.
CatalogueMatch matchSamples(const FingerprintIndex& index, const float* samples, size_t n, double rate,
                         const MatchOptions& options = {});

// Matches `seconds` of an audio file from `skip` seconds on; a file too short for that is
// matched on its last `seconds`, or whole. Returns false (with the reason in `error`) when
// the file cannot be read; a file that matches nothing gives true and an empty result.
bool matchFile(const FingerprintIndex& index, const QString& path, double seconds, double skip, CatalogueMatch& result,
               QString* error = nullptr, const MatchOptions& options = {});

}  // namespace groovra
