/*
 * Keeps an index of audio fingerprints in step with a music folder. updateCatalogue compares the
 * files on disk with the old records and returns the new list, decoding a file when no old record
 * can serve for it. FingerprintCatalogue runs that on one worker thread: refresh() asks for a
 * pass, run() loops over pass(), and save() writes the result through catalogue_store and
 * publishes it for readers. `mutex` guards what other threads see, such as `current` and the
 * request flags; `base` and `records` are used by the worker's functions without it and must
 * describe the same index.
 */
#include "identify/fingerprint/fingerprint_catalogue.h"

#include "identify/fingerprint/audio_file.h"
#include "identify/fingerprint/catalogue_store.h"
#include "support/atomic_file.h"
#include "support/serial_queue.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>

namespace groovra {

namespace {

// Lower case, as the caller lowers a file's suffix before the look-up: "Song.FLAC" is found as
// "flac".
const QSet<QString>& audioSuffixes() {
    static const QSet<QString> s{QStringLiteral("wav"), QStringLiteral("wave"), QStringLiteral("flac"),
                                 QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("opus"),
                                 QStringLiteral("mp3"), QStringLiteral("aif"), QStringLiteral("aiff")};
    return s;
}

// Runs fn(0) to fn(n - 1), with threads taking the next index from a shared counter, so that one
// slow item does not hold up a fixed share of the others. The calling thread works too: 10 items
// on 4 threads start 3 new ones. It returns after the join, so `fn` may refer to the caller's
// locals, but calls run at once and must write to separate elements. After `cancel`, items already
// begun finish and the rest are skipped.
void parallelFor(size_t n, int threads, const std::atomic<bool>& cancel, const std::function<void(size_t)>& fn) {
    if (n == 0) return;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; !cancel.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < n;) fn(i);
    };
    const size_t count = std::min<size_t>(n, size_t(std::max(1, threads)));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < count; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
}

qint64 modifiedMs(const QFileInfo& fi) { return fi.lastModified().toMSecsSinceEpoch(); }

}  // namespace

QStringList catalogueFiles(const QString& folder) {
    QStringList files;
    if (folder.isEmpty()) return files;
    QDirIterator it(folder, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        if (fi.fileName().startsWith(QLatin1Char('.'))) continue;
        if (audioSuffixes().contains(fi.suffix().toLower())) files << fi.absoluteFilePath();
    }
    // The records follow this order, and a record's number in the index is its place among them.
    files.sort();
    return files;
}

// Sorts the files into those whose old record still holds, those left alone for now, and jobs. A
// job is first matched by signature with old records that no file has claimed, and decoded if none
// fits. `old` is not changed. After `cancel` the result lacks the files not reached, so the caller
// must not take it for the whole folder.
std::vector<CatalogueRecord> updateCatalogue(const QString& folder, const std::vector<CatalogueRecord>& old, int threads,
                                             const std::atomic<bool>& cancel, CatalogueUpdate& stats, const LogFn& log,
                                             const CatalogueCheckpoint& checkpoint, double checkpointSeconds,
                                             const CatalogueWatch& watch) {
    QElapsedTimer clock;
    clock.start();
    stats = {};
    const QStringList files = catalogueFiles(folder);
    stats.files = int(files.size());

    QHash<QString, size_t> byPath;
    for (size_t i = 0; i < old.size(); ++i) byPath.insert(old[i].item.path, i);
    // Marks old records that a file has claimed. One record thus serves at most one moved file,
    // and what stays unmarked at the end may count as removed.
    std::vector<bool> oldKept(old.size(), false);

    // Per file: 0 not (yet) read, 1 has its record, 2 left alone in this pass. Written from
    // worker threads: not vector<bool>.
    constexpr char kPresent = 1, kLeft = 2;
    std::vector<CatalogueRecord> out(size_t(files.size()));
    std::vector<char> present(out.size(), 0);
    std::vector<size_t> jobs;
    UnreadableFiles stillUnreadable;
    // A copy keeps changing the file; a copy that keeps times sets them last (the change time).
    const qint64 settleMs = qint64(watch.settleSeconds * 1000);
    // With a settle time of 2 s, a file changed 500 ms ago is fresh and one changed 3 s ago is
    // not. A time ahead of the clock gives a negative age and counts as fresh too. A settle time
    // of 0 turns the test off.
    auto fresh = [&](const QFileInfo& fi, qint64 now) {
        return settleMs > 0 && now - std::max(modifiedMs(fi), fi.metadataChangeTime().toMSecsSinceEpoch()) < settleMs;
    };
    // Gives files still being copied a chance to be part of this pass. Each round looks at the
    // disk again and passes over files that match their old record, so unchanged ones cause no
    // delay. What is still fresh when the wait runs out is counted as unsettled below.
    if (settleMs > 0) {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            bool waiting = false;
            for (const QString& path : files) {
                QFileInfo fi(path);
                const auto hit = byPath.constFind(path);
                if (hit != byPath.constEnd() && old[*hit].size == fi.size() && old[*hit].modifiedMs == modifiedMs(fi)) continue;
                if (fresh(fi, now)) waiting = true;
            }
            if (!waiting || cancel.load() || waited.elapsed() >= qint64(watch.waitSeconds * 1000)) break;
            QThread::msleep(100);
        }
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (size_t i = 0; i < out.size(); ++i) {
        const QFileInfo fi(files[qsizetype(i)]);
        CatalogueRecord& r = out[i];
        r.item.path = files[qsizetype(i)];
        // Size and time are noted before the file is read. If it changes during decoding, they no
        // longer match at the next pass and it is read again.
        r.size = fi.size();
        r.modifiedMs = modifiedMs(fi);
        const auto hit = byPath.constFind(r.item.path);
        const bool same = hit != byPath.constEnd() && old[*hit].size == r.size && old[*hit].modifiedMs == r.modifiedMs;
        if (!same && fresh(fi, now)) {
            ++stats.unsettled;
            // A known file keeps its old record, with the old size and time, so that it stays in
            // the index meanwhile and still shows as changed at the next pass. A new one is left
            // out until it settles.
            if (hit != byPath.constEnd()) {
                r = old[*hit];
                oldKept[*hit] = true;
                present[i] = kPresent;
            } else {
                present[i] = kLeft;
            }
            continue;
        }
        if (same) {
            r = old[*hit];
            oldKept[*hit] = true;
            present[i] = kPresent;
            ++stats.reused;
            continue;
        }
        // A file that failed before is not decoded again while its size and time stay the same; a
        // change in either makes it a job. Marked as left, it does not count as a new failure.
        if (watch.unreadable) {
            const auto bad = watch.unreadable->constFind(r.item.path);
            if (bad != watch.unreadable->constEnd() && *bad == FileStamp{r.size, r.modifiedMs}) {
                stillUnreadable.insert(r.item.path, *bad);
                present[i] = kLeft;
                continue;
            }
        }
        jobs.push_back(i);
    }

    // A file whose bytes match a record that lost its file was moved or renamed.
    parallelFor(jobs.size(), threads, cancel, [&](size_t j) { out[jobs[j]].quickSignature = quickFileSignature(out[jobs[j]].item.path); });
    // Several old records can share a signature, as copies of one file do, hence the multi-hash.
    // The matching runs on one thread because it marks `oldKept`, whose packed bits must not be
    // written from several.
    QMultiHash<quint64, size_t> bySignature;
    for (size_t i = 0; i < old.size(); ++i)
        if (!oldKept[i]) bySignature.insert(old[i].quickSignature, i);
    std::vector<size_t> decode;
    for (size_t j : jobs) {
        CatalogueRecord& r = out[j];
        bool moved = false;
        for (auto it = bySignature.find(r.quickSignature); it != bySignature.end() && it.key() == r.quickSignature; ++it) {
            const CatalogueRecord& was = old[it.value()];
            // `oldKept` is tested again because an earlier job may have taken the record: of two
            // new copies of one lost file, the first gets it and the second goes on to the next
            // match or is decoded. The size is compared as well, since the signature covers parts
            // of the file. A file whose time alone changed can match its own old record here and
            // is spared the decoding.
            if (oldKept[it.value()] || was.size != r.size || was.item.id.isEmpty()) continue;
            const QString path = r.item.path;
            const qint64 modified = r.modifiedMs;
            r = was;
            r.item.path = path;
            r.modifiedMs = modified;
            oldKept[it.value()] = true;
            moved = true;
            break;
        }
        if (moved) {
            present[j] = kPresent;
            ++stats.moved;
        } else {
            decode.push_back(j);
        }
    }

    auto readTags = [&](CatalogueRecord& r) {
        const AudioTags tags = readAudioTags(r.item.path);
        r.item.artist = tags.artist;
        r.item.title = tags.title;
        r.tagged = tags.tagged;
    };
    // A moved file may have been renamed: its name may be its artist and title.
    std::vector<size_t> moved;
    // Among the jobs, a mark at this point means moved: decoding, which sets marks too, has not
    // begun.
    for (size_t j : jobs)
        if (present[j]) moved.push_back(j);
    parallelFor(moved.size(), threads, cancel, [&](size_t k) { readTags(out[moved[k]]); });

    // Fingerprint in batches, so that a long first build hands over what it has.
    std::vector<QString> errors(out.size());
    QElapsedTimer sinceCheckpoint;
    sinceCheckpoint.start();
    qint64 lastCheckpointMs = 0;
    std::mutex progressLock;
    int done = 0;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    const int toDo = int(decode.size());
    // Called from the worker threads. The lock guards the count and the timer, and as `progress`
    // is called under it, reports do not overlap and their counts rise. Files that fail count too,
    // so that the total is reached.
    auto fileDone = [&] {
        if (!watch.progress) return;
        std::lock_guard guard(progressLock);
        ++done;
        // A few times a second is enough for a status line.
        if (done == toDo || sinceProgress.elapsed() >= 250) {
            sinceProgress.restart();
            watch.progress(done, toDo);
        }
    };
    if (watch.progress && toDo > 0) watch.progress(0, toDo);
    // With 8 threads a batch is 32 files, and 100 files make batches of 32, 32, 32 and 4. Between
    // batches no worker runs, so a checkpoint can read and change `out` without a lock.
    const size_t batch = size_t(std::max(1, threads)) * 4;
    for (size_t from = 0; from < decode.size() && !cancel.load(); from += batch) {
        const size_t count = std::min(batch, decode.size() - from);
        parallelFor(count, threads, cancel, [&](size_t k) {
            const size_t i = decode[from + k];
            CatalogueRecord& r = out[i];
            FileFingerprint fp = fingerprintFile(r.item.path, &cancel);
            // The mark stays 0, by which the file is counted as failed further down. The reason
            // waits in its own slot and is logged from one thread afterwards.
            if (!fp.ok) {
                errors[i] = fp.error;
                fileDone();
                return;
            }
            r.item.id = fp.id;
            r.item.seconds = fp.seconds;
            // No longer backed by a record of the index in use. landmarksOf turns to `base` when a
            // record has no landmarks and `stored` is 0 or more, so a recording that yields none
            // would otherwise get another one's.
            r.stored = -1;
            r.landmarks = std::move(fp.landmarks);
            r.levels = std::move(fp.levels);
            readTags(r);
            present[i] = kPresent;
            fileDone();
        });
        const bool more = from + count < decode.size();
        // The second time limit follows the cost of saving: after a save of 20 s the next one
        // waits at least 100 s. After the last batch there is no checkpoint, as the caller saves
        // the finished list.
        if (checkpoint && more && !cancel.load() && sinceCheckpoint.elapsed() >= qint64(checkpointSeconds * 1000) &&
            sinceCheckpoint.elapsed() >= 5 * lastCheckpointMs) {
            // `ready` has no gaps, so `at` remembers where its records came from. If files 0, 2
            // and 5 are present, `at` is {0, 2, 5} and file 5 becomes record 2 of the saved index.
            std::vector<CatalogueRecord> ready;
            std::vector<size_t> at;
            for (size_t i = 0; i < out.size(); ++i)
                if (present[i] == kPresent) {
                    ready.push_back(out[i]);
                    at.push_back(i);
                }
            QElapsedTimer took;
            took.start();
            const bool saved = checkpoint(ready);
            // Each save writes the whole index: as it grows, save less often.
            lastCheckpointMs = took.elapsed();
            // The new numbers may be set after the save and not before: while saving, landmarksOf
            // still reads from the previous index by the old ones. If the save was refused, the
            // landmarks stay in memory and the old numbers stay valid.
            if (saved) {
                // Saved: what was fingerprinted so far is read back from there when needed.
                for (size_t k = 0; k < at.size(); ++k) {
                    out[at[k]].stored = qint64(k);
                    out[at[k]].landmarks = {};
                    out[at[k]].levels = {};
                }
            }
            sinceCheckpoint.restart();
        }
    }

    for (size_t j : decode)
        if (present[j] == kPresent) {
            ++stats.indexed;
            stats.indexedSeconds += out[j].item.seconds;
        }
    std::vector<CatalogueRecord> kept;
    kept.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        if (present[i] == kPresent) {
            kept.push_back(std::move(out[i]));
        } else if (present[i] == 0 && !cancel.load()) {
            ++stats.failed;
            stillUnreadable.insert(out[i].item.path, FileStamp{out[i].size, out[i].modifiedMs});
            if (log && !errors[i].isEmpty()) log(QStringLiteral("Catalog: %1").arg(errors[i]));
        }
    }
    // The new list replaces the old one whole, which also drops files that are gone or have
    // changed. A pass cut short has not tried them all and leaves the list as it was.
    if (watch.unreadable && !cancel.load()) *watch.unreadable = std::move(stillUnreadable);
    // A record whose file is still there was replaced by a fresh one, not removed.
    const QSet<QString> current(files.begin(), files.end());
    for (size_t i = 0; i < old.size(); ++i)
        if (!oldKept[i] && !current.contains(old[i].item.path)) ++stats.removed;
    stats.wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    return kept;
}

// ---- FingerprintCatalogue

FingerprintCatalogue::FingerprintCatalogue(const QString& musicFolder, const QString& indexFolder, QObject* parent)
    : QObject(parent),
      folder(musicFolder),
      store(QDir(indexFolder).filePath(QStringLiteral("fingerprints.idx"))),
      current(std::make_shared<const FingerprintIndex>()) {}

// `stopping` is set under the lock so that the worker cannot miss it between testing its condition
// and going to sleep. `cancel` ends a running update early, and the join comes before the members
// the worker uses are destroyed.
FingerprintCatalogue::~FingerprintCatalogue() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    cancel = true;
    wake.notify_all();
    if (worker.joinable()) worker.join();
}

void FingerprintCatalogue::setLog(LogFn log) {
    std::lock_guard lock(mutex);
    log_ = std::move(log);
}

void FingerprintCatalogue::setThreads(int threads) { threads_ = threads; }

QString FingerprintCatalogue::indexFile() const { return store; }

// The caller shares ownership: the index it got stays alive while it is in use, even if another is
// published meanwhile.
std::shared_ptr<const FingerprintIndex> FingerprintCatalogue::index() const {
    std::lock_guard lock(mutex);
    return current;
}

CatalogueUpdate FingerprintCatalogue::lastUpdate() const {
    std::lock_guard lock(mutex);
    return last;
}

// Compares the file's stamp with the one taken when the index was opened; a missing file gives no
// stamp and so counts as changed. The look at the disk is made without the lock, so the state is
// tested again before acting. On a change an empty index takes the place of the old one at once,
// and the worker is asked to open the file again.
void FingerprintCatalogue::checkIndexFile() {
    std::shared_ptr<const FingerprintIndex> in;
    {
        std::lock_guard lock(mutex);
        if (reload || saving) return;
        in = current;
    }
    if (!in || !in->source) return;
    const bool faulted = in->faulted && in->faulted();
    if (!faulted && catalogue_store::stampOf(store) == in->source) return;
    {
        std::lock_guard lock(mutex);
        // A save puts its own new file in place: that is no change under the program.
        if (current != in || saving) return;
        current = std::make_shared<const FingerprintIndex>();
        reload = true;
        requested = true;
        busy = true;
    }
    wake.notify_all();
    postToMain(this, [this] { Q_EMIT indexChanged(); });
}

// The same test as in checkIndexFile, on the worker's own `base`. An index without a stamp, or
// none at all, has no file that could change under it.
bool FingerprintCatalogue::baseChanged() const {
    if (!base || !base->source) return false;
    return (base->faulted && base->faulted()) || catalogue_store::stampOf(store) != base->source;
}

// Returns true when the index has to be rebuilt, which pass() takes as a reason to save even if no
// file changed. When it is false, `base` was kept or opened again, or the program is stopping.
bool FingerprintCatalogue::reopen() {
    using catalogue_store::LoadStatus;
    if (!baseChanged()) {  // the check saw a file that the last save has since replaced
        // checkIndexFile has put an empty index in front of the readers, so the good one must be
        // published again.
        if (base) publish(base);
        return false;
    }
    base.reset();
    // A file being copied over is read once it has been left alone for a moment.
    auto seen = catalogue_store::stampOf(store);
    // Looks every 500 ms until two stamps in a row agree, for at most 20 rounds or about 10 s.
    // Shutdown ends the wait early.
    for (int wait = 0; wait < 20; ++wait) {
        {
            std::unique_lock lock(mutex);
            if (wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping; })) return false;
        }
        const auto now = catalogue_store::stampOf(store);
        if (now == seen) break;
        seen = now;
    }
    LoadStatus status;
    base = catalogue_store::open(store, status);
    if (base) {
        logLine(QStringLiteral("Catalog: fingerprints.idx changed on disk; reopened it"));
        records = base->records();
        publish(base);
        return false;
    }
    QString why = QStringLiteral("could not be read");
    if (status == LoadStatus::missing) {
        why = QStringLiteral("is gone");
    } else if (status == LoadStatus::outdated) {
        why = QStringLiteral("is of another version");
    } else {
        const QString aside = setIndexAside();
        if (!aside.isEmpty()) why += QStringLiteral(" (kept as %1)").arg(aside);
    }
    logLine(QStringLiteral("Catalog: fingerprints.idx changed on disk and %1; rebuilding it").arg(why));
    records.clear();
    return true;
}

QString FingerprintCatalogue::setIndexAside() {
    const QString aside = moveAside(store);
    // Each damaged copy is as large as the index: only the newest few are worth keeping.
    if (!aside.isEmpty()) pruneAside(store, kDamagedCopiesKept);
    return aside;
}

// Requests made during a pass merge into one further pass. The flags are set before the thread
// starts, so its first wait ends at once. `worker` is tested and set outside the lock, so calls
// must not overlap.
void FingerprintCatalogue::refresh() {
    {
        std::lock_guard lock(mutex);
        requested = true;
        busy = true;
    }
    if (!worker.joinable()) worker = std::thread([this] { run(); });
    wake.notify_all();
}

// The function is copied and called outside the lock, so a log function may call back into this
// class without a deadlock.
void FingerprintCatalogue::logLine(const QString& line) const {
    LogFn fn;
    {
        std::lock_guard lock(mutex);
        fn = log_;
    }
    if (fn) fn(line);
}

void FingerprintCatalogue::publish(std::shared_ptr<const FingerprintIndex> next) {
    {
        std::lock_guard lock(mutex);
        current = std::move(next);
    }
    postToMain(this, [this] { Q_EMIT indexChanged(); });
}

void FingerprintCatalogue::run() {
    bool first = true;
    for (;;) {
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return requested || stopping; });
            if (stopping) return;
            // Cleared before the pass, so that a request made while it runs is kept and leads to
            // another.
            requested = false;
        }
        pass(first);
        first = false;
        bool settling;
        {
            std::lock_guard lock(mutex);
            settling = last.unsettled > 0;
            if (!requested && !settling) busy = false;
        }
        postToMain(this, [this] {
            Q_EMIT indexProgress(0, 0);
            Q_EMIT updateFinished();
        });
        // Files left unsettled need another look although nobody asks for one: the worker waits
        // out the settle time and requests a pass itself. `busy` stays set until then.
        if (settling) {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, std::chrono::milliseconds(int(kSettleSeconds * 1000)), [this] { return stopping; });
            requested = true;
        }
    }
}

// Makes `next` the index in use. True means that `base` now holds it, in the saved file or, when
// writing failed, in memory; false means that the old file changed and nothing was replaced. The
// old `base` must stay until the new index is made, since the landmarks of kept records are read
// from it.
bool FingerprintCatalogue::save(const std::vector<CatalogueRecord>& next) {
    // Landmarks of kept records come from the index in use; from a changed file they would be
    // wrong. The next pass opens the file again or rebuilds.
    if (baseChanged()) {
        checkIndexFile();
        return false;
    }
    saving = true;
    QDir().mkpath(QFileInfo(store).absolutePath());
    QString error, replaced;
    std::shared_ptr<const FingerprintIndex> made;
    const bool written =
        catalogue_store::write(store, next, catalogue_store::landmarksOf(next, base), &error, &replaced);
    if (!replaced.isEmpty())
        logLine(QStringLiteral("Catalog: %1.next was %2; it was put out of the way, anything it led to untouched, "
                               "and the index is saved in a new file")
                    .arg(QFileInfo(store).fileName(), replaced));
    if (written) {
        catalogue_store::LoadStatus status;
        made = catalogue_store::open(store, status);
        if (!made) error = QStringLiteral("the new index cannot be read back");
    }
    if (!made) {
        logLine(QStringLiteral("Catalog: cannot save the index: %1").arg(error));
        // Recognition goes on from memory until a save works.
        made = catalogue_store::build(next, catalogue_store::landmarksOf(next, base));
    }
    base = made;
    publish(base);
    saving = false;
    return true;
}

// One round: bring `base` up to date with the file on disk, compare the folder with `records`, and
// save if something changed. `dirty` forces the save when there was no usable index, even if the
// folder holds no files.
void FingerprintCatalogue::pass(bool first) {
    bool dirty = false;
    bool changedOnDisk;
    {
        std::lock_guard lock(mutex);
        changedOnDisk = reload;
        reload = false;
    }
    if (changedOnDisk && !first) dirty = reopen();
    if (first) {
        using catalogue_store::LoadStatus;
        LoadStatus status;
        base = catalogue_store::open(store, status);
        if (status == LoadStatus::damaged) {
            const QString aside = setIndexAside();
            logLine(QStringLiteral("Catalog: the saved index could not be read%1; rebuilding it")
                        .arg(aside.isEmpty() ? QString() : QStringLiteral(" (kept as %1)").arg(aside)));
        } else if (status == LoadStatus::outdated) {
            logLine(QStringLiteral("Catalog: the saved index is of an older version; rebuilding it"));
        }
        dirty = status != LoadStatus::loaded;
        if (base) {
            records = base->records();
            publish(base);
        } else {
            records.clear();
        }
    }
    // A folder on a drive that is not plugged in is not an empty catalogue.
    if (!QFileInfo(folder).isDir()) {
        logLine(QStringLiteral("Catalog: the folder %1 is not there; keeping the index as it is").arg(folder));
        return;
    }
    const int threads = threads_ > 0 ? threads_ : std::max(1, QThread::idealThreadCount());
    CatalogueUpdate stats;
    LogFn fn;
    {
        std::lock_guard lock(mutex);
        fn = log_;
    }
    // A long first build is saved and put to use as it goes, so that quitting halfway
    // keeps what was done and recognition starts before the end.
    auto checkpoint = [this](const std::vector<CatalogueRecord>& ready) { return save(ready); };
    // A long pass says how far it got now and then.
    QElapsedTimer sinceLog;
    sinceLog.start();
    CatalogueWatch watch;
    watch.unreadable = &unreadable;
    watch.settleSeconds = kSettleSeconds;
    watch.waitSeconds = 5;
    // Called from the threads of the update, one at a time, so `sinceLog` needs no lock of its
    // own. The posted call runs later and takes its numbers by value.
    watch.progress = [this, &sinceLog](int done, int total) {
        postToMain(this, [this, done, total] { Q_EMIT indexProgress(done, total); });
        if (sinceLog.elapsed() >= 10000 && done < total) {
            sinceLog.restart();
            logLine(QStringLiteral("Catalog: indexing, %1 of %2 files done").arg(QString::number(done), QString::number(total)));
        }
    };
    std::vector<CatalogueRecord> next = updateCatalogue(folder, records, threads, cancel, stats, fn, checkpoint, 60, watch);
    // A checkpoint may have put a new index in place: the next pass starts from the one in use.
    if (base) records = base->records();
    // `next` may lack files that were not reached, and saving it would drop them from the index.
    // What the checkpoints saved remains.
    if (cancel.load()) return;
    {
        std::lock_guard lock(mutex);
        last = stats;
    }
    const bool changed = stats.changed() || dirty;
    if (stats.changed() || stats.failed)
        logLine(QStringLiteral("Catalog: %1 recordings; %2 added, %3 moved, %4 removed, %5 unreadable (%6 s)")
                    .arg(QString::number(next.size()), QString::number(stats.indexed),
                         QString::number(stats.moved), QString::number(stats.removed),
                         QString::number(stats.failed), QString::number(stats.wallSeconds, 'f', 1)));
    else if (first && stats.files == 0)
        logLine(QStringLiteral("Catalog: no audio files in %1 yet").arg(folder));
    if (!changed) return;
    // `records` must follow `base`: landmarksOf finds a kept record's landmarks by its number in
    // that index, and numbers from an earlier one could lead to another recording.
    if (save(next)) records = base->records();
}

}  // namespace groovra
