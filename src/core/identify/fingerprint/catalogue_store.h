#pragma once

#include "identify/fingerprint/fingerprint_index.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace groovra {

// The saved form of a catalogue is the index itself, laid out for lookup: a header (with a
// version and its own checksum), the recordings, and the landmarks bucketed by hash as 32-bit
// positions on one timeline of all recordings (see IndexView). It is mapped read-only when opened; a new state is written beside
// it and renamed over it, so a reader keeps the file it opened.
namespace catalogue_store {

enum class LoadStatus {
    loaded,
    missing,   // no saved index yet
    outdated,  // made by another version of the fingerprint or layout: rebuild, nothing to keep
    damaged,   // unreadable: move aside and rebuild
};

// Where a new index gets its landmarks: hash, record number (in the order of the records
// written) and frame. It is run twice, and must give the same landmarks both times.
class LandmarkSink {
public:
    virtual void add(uint32_t hash, uint32_t record, uint32_t frame) = 0;
    // A record's loudness profile (kLevelBands bytes a row), once per record at most.
    virtual void levels(uint32_t record, const uint8_t* rows, size_t bytes) = 0;

protected:
    ~LandmarkSink() = default;
};
using LandmarkSource = std::function<void(LandmarkSink& sink)>;

// The landmarks and loudness profiles of `records`: those a record holds, else (when it has no
// landmarks and `base` is given) those of record `stored` of `base`.
LandmarkSource landmarksOf(const std::vector<CatalogueRecord>& records, std::shared_ptr<const FingerprintIndex> base);

// Writes the index of `records` (their landmarks are not written as such) to `file`,
// atomically. Returns false with the reason when it cannot. `replaced` names what stood in the
// way of the new file when it was not a file of the program's own (a link, a FIFO, ...).
bool write(const QString& file, const std::vector<CatalogueRecord>& records, const LandmarkSource& source,
           QString* error = nullptr, QString* replaced = nullptr);
// The same index in memory.
std::shared_ptr<const FingerprintIndex> build(const std::vector<CatalogueRecord>& records, const LandmarkSource& source);

// Opens a saved index: mapped, its recordings read, its landmarks left on disk.
std::shared_ptr<const FingerprintIndex> open(const QString& file, LoadStatus& status);

// The file's identity, size and modification time now; nothing when it is not there.
std::optional<IndexFileStamp> stampOf(const QString& file);

// Header bytes; an index file is never smaller.
size_t headerSize();

}  // namespace catalogue_store

}  // namespace groovra
