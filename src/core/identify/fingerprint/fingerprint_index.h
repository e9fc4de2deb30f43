#pragma once

#include "identify/fingerprint/analysis.h"

#include <QString>

#include <cstdint>
#include <memory>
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

// A recording and its landmarks (hash << 32 | frame), as the catalogue stores it.
struct CatalogueRecord {
    CatalogueItem item;
    qint64 size = 0;        // file size and modification time tell whether the file changed
    qint64 modifiedMs = 0;
    quint64 quickSignature = 0;  // of the file's bytes: recognises a moved file without decoding it
    bool tagged = false;         // artist and title came from tags, not from the file name
    std::vector<uint64_t> landmarks;
};

struct MatchOptions {
    double maxSpeedDeviation = 0.07;         // turntable pitch range searched, either way
    double speedStep = 0.015;                // relative step between the speeds tried
    int minScore = 12;                       // aligned landmarks a match needs
    int fanOut = fingerprint::kIndexFanOut;  // pairs per query peak
    int maxCandidates = 5;                   // the best and up to four alternatives
};

struct MatchCandidate {
    CatalogueItem item;
    int score = 0;              // landmarks that agree on one alignment
    double offsetSeconds = 0;   // where in the recording the query starts
    double speed = 1;           // query speed relative to the recording
};

// Candidates best first; empty for a miss.
struct CatalogueMatch {
    std::vector<MatchCandidate> candidates;
    bool matched() const { return !candidates.empty(); }
};

// An immutable, searchable set of recordings. Shared between threads as
// shared_ptr<const FingerprintIndex>; a new catalogue state is a new index.
class FingerprintIndex {
public:
    FingerprintIndex() = default;  // empty: matches nothing
    explicit FingerprintIndex(const std::vector<CatalogueRecord>& records);

    const std::vector<CatalogueItem>& items() const { return items_; }
    size_t landmarkCount() const { return entries.size(); }
    size_t memoryBytes() const;

    CatalogueMatch match(const std::vector<SpectralPeak>& peaks, const MatchOptions& options = {}) const;

private:
    static constexpr int kTableBits = 20;
    std::vector<CatalogueItem> items_;
    std::vector<uint32_t> table;    // first entry of each top-bits bucket; size 2^kTableBits + 1
    std::vector<uint64_t> entries;  // low hash bits << 48 | item << 24 | frame
};

// Matches audio of any rate (mono float) against an index.
CatalogueMatch matchSamples(const FingerprintIndex& index, const float* samples, size_t n, double rate,
                         const MatchOptions& options = {});

// Matches `seconds` of an audio file from `skip` seconds on; a file too short for that is
// matched on its last `seconds`, or whole. Returns false (with the reason in `error`) when
// the file cannot be read; a file that matches nothing gives true and an empty result.
bool matchFile(const FingerprintIndex& index, const QString& path, double seconds, double skip, CatalogueMatch& result,
               QString* error = nullptr, const MatchOptions& options = {});

}  // namespace groovra
