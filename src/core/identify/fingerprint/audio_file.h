#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

namespace groovra {

struct AudioTags {
    QString artist;
    QString title;
    bool tagged = false;  // at least one came from the file's tags
};

// Artist and title of an audio file: its tags (libsndfile reads RIFF INFO, Vorbis comments
// and ID3), else a file name of the form "Artist - Title", else the bare name as title.
AudioTags readAudioTags(const QString& path);
AudioTags tagsFromFileName(const QString& path);

// What indexing a file yields.
struct FileFingerprint {
    bool ok = false;
    QString error;
    QString id;  // 16 hex digits, a hash of the decoded audio
    double seconds = 0;
    std::vector<uint64_t> landmarks;  // hash << 32 | frame, in frame order
    std::vector<uint8_t> levels;      // loudness profile (PeakExtractor::profile)
};

// Decodes a whole file and makes its landmarks. `cancel` is polled between blocks.
FileFingerprint fingerprintFile(const QString& path, const std::atomic<bool>* cancel = nullptr);

// Reads `seconds` of a file from `startSeconds` as mono at the file's rate. A file shorter
// than start plus length is read from further forward, from its beginning when it is
// shorter than the length. Returns false with a reason when the file cannot be read.
bool readAudioWindow(const QString& path, double startSeconds, double seconds, std::vector<float>& mono,
                     double& rate, QString* error = nullptr);

// A cheap signature of a file's bytes (its size, head, middle and tail).
quint64 quickFileSignature(const QString& path);

}  // namespace groovra
