#pragma once

#include "identify/fingerprint/fingerprint_index.h"
#include "support/async.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace groovra {

// What one pass over the catalogue folder did.
struct CatalogueUpdate {
    int files = 0;     // audio files in the folder
    int reused = 0;    // unchanged since the saved index
    int moved = 0;     // renamed or moved: kept without decoding again
    int indexed = 0;   // decoded and fingerprinted
    int failed = 0;    // could not be read (newly: files that failed before and did not change are not counted)
    int removed = 0;   // gone from the folder
    int unsettled = 0; // still being written after the pass waited: left for a later pass
    double indexedSeconds = 0;  // audio decoded in this pass
    double wallSeconds = 0;
    bool changed() const { return moved || indexed || removed; }
};

// The audio files under a folder (WAV, FLAC, OGG/Opus, MP3, AIFF), sorted by path.
QStringList catalogueFiles(const QString& folder);

// Hands over the records that are ready while a long update is still going. Returns true
// when it wrote them into a new index whose record k is ready[k]: the pass then lets go of
// their landmarks and names them by those numbers.
using CatalogueCheckpoint = std::function<bool(const std::vector<CatalogueRecord>& ready)>;

// Files fingerprinted so far of those the pass has to fingerprint.
using CatalogueProgress = std::function<void(int done, int total)>;

// A file as it was when it could not be read: it is not tried again until it changes.
struct FileStamp {
    qint64 size = 0;
    qint64 modifiedMs = 0;
    bool operator==(const FileStamp&) const = default;
};
using UnreadableFiles = QHash<QString, FileStamp>;

struct CatalogueWatch {
    CatalogueProgress progress;          // called from the pass's threads, one call at a time
    UnreadableFiles* unreadable = nullptr;  // read and kept up to date by the pass
    // A file written to less than this long ago may be half copied: the pass waits up to
    // `waitSeconds` for it to be left alone that long, else leaves it for a later pass.
    double settleSeconds = 0;
    double waitSeconds = 0;
};

// Brings `records` up to date with the files in `folder`: unchanged files keep their
// records, moved files are recognised by their bytes, new and changed files are
// fingerprinted on `threads` threads. Returns the records in path order: kept ones as they
// were (with their landmarks, or their number in the index they came from), fingerprinted
// ones with their landmarks. While files are
// being fingerprinted, `checkpoint` (if set) gets the records ready so far at most every
// `checkpointSeconds`.
std::vector<CatalogueRecord> updateCatalogue(const QString& folder, const std::vector<CatalogueRecord>& records,
                                             int threads, const std::atomic<bool>& cancel, CatalogueUpdate& stats,
                                             const LogFn& log = {}, const CatalogueCheckpoint& checkpoint = {},
                                             double checkpointSeconds = 60, const CatalogueWatch& watch = {});

// The DJ's reference recordings: the audio files of a folder, fingerprinted into an index
// that is saved in another folder and loaded again at start. Loading and updating run on a
// worker thread; the main thread only ever swaps in a finished index.
class FingerprintCatalogue : public QObject {
    Q_OBJECT
public:
    FingerprintCatalogue(const QString& musicFolder, const QString& indexFolder, QObject* parent = nullptr);
    ~FingerprintCatalogue() override;  // stops a running pass and waits for it

    void setLog(LogFn log);
    void setThreads(int threads);  // 0 (the default): every core

    // Loads the saved index on the first call, then brings it up to date with the folder,
    // all in the background. A call during a pass asks for one more pass after it.
    // Files still being written are picked up by a pass of their own once they settle.
    void refresh();

    // How long a file must have been left alone before it is read.
    static constexpr double kSettleSeconds = 1.5;
    // Damaged indexes kept aside (fingerprints.idx.bad-*), the newest ones.
    static constexpr int kDamagedCopiesKept = 2;

    // The current index; never null. Safe from any thread.
    std::shared_ptr<const FingerprintIndex> index() const;
    // Whether the saved index in use is still the file on disk. One that was changed, cut
    // short or replaced under the program is let go of at once (queries miss meanwhile), then
    // opened again, or rebuilt from the folder when it cannot be read, with one log line.
    // Any thread; one stat of the file.
    void checkIndexFile();
    bool updating() const { return busy.load(); }
    CatalogueUpdate lastUpdate() const;
    QString indexFile() const;
    const QString& musicFolder() const { return folder; }

Q_SIGNALS:
    void indexChanged();    // a new index is in place (loaded or updated)
    void updateFinished();  // a pass is over; lastUpdate() tells what it did
    // Files fingerprinted of those the running pass has to fingerprint; (0, 0) once idle.
    void indexProgress(int done, int total);

private:
    void run();
    void pass(bool first);
    void publish(std::shared_ptr<const FingerprintIndex> next);
    void logLine(const QString& line) const;

    QString folder;
    QString store;
    LogFn log_;
    int threads_ = 0;

    mutable std::mutex mutex;  // guards current, last, requested, stopping, log_
    std::condition_variable wake;
    std::shared_ptr<const FingerprintIndex> current;
    CatalogueUpdate last;
    bool requested = false;
    bool stopping = false;
    std::atomic<bool> cancel{false};
    std::atomic<bool> busy{false};
    // Writes the index of `next` and puts it in use (from memory when it cannot be saved).
    // Returns false (writing nothing) when the index the records are in changed under it.
    bool save(const std::vector<CatalogueRecord>& next);
    // Opens the saved index again after it changed on disk; true when it has to be rebuilt.
    bool reopen();
    bool baseChanged() const;
    // Moves a damaged index aside as fingerprints.idx.bad-<time>, keeping the newest copies.
    QString setIndexAside();
    bool reload = false;              // guarded by mutex: the saved index changed under the program
    std::atomic<bool> saving{false};  // a new index is being written and put in place

    std::shared_ptr<const FingerprintIndex> base;  // worker thread only: the index the records are in
    std::vector<CatalogueRecord> records;          // worker thread only: base's records
    UnreadableFiles unreadable;            // worker thread only
    std::thread worker;
};

}  // namespace groovra
