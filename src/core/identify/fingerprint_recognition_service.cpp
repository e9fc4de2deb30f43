#include "identify/fingerprint_recognition_service.h"

#include "identify/fingerprint/fingerprint_catalogue.h"
#include "identify/fingerprint/streaming_matcher.h"
#include "model/file_locations.h"
#include "support/serial_queue.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>

#include <algorithm>
#include <mutex>

namespace groovra {

static_assert(StreamingMatcher::kStreamRate == int(kRecognitionRate), "sessions are fed at the matcher's rate");

namespace {

std::vector<MatchedItem> itemsOf(const CatalogueMatch& match) {
    std::vector<MatchedItem> items;
    items.reserve(match.candidates.size());
    for (const MatchCandidate& c : match.candidates) items.push_back(FingerprintRecognitionService::matchedItem(c.item));
    return items;
}

}  // namespace

// The way from sessions to the current index. Cleared when the service goes.
struct FingerprintRecognitionService::Link {
    mutable std::mutex lock;
    FingerprintCatalogue* catalogue = nullptr;

    // Never a mapping whose file is known to have changed under it.
    std::shared_ptr<const FingerprintIndex> index() const {
        std::lock_guard guard(lock);
        if (!catalogue) return nullptr;
        catalogue->checkIndexFile();
        return catalogue->index();
    }
};

// What lives on the main thread: the catalogue, its rescan timer and the log.
class FingerprintRecognitionService::MainSide : public QObject {
public:
    MainSide(const QString& folder, const QString& indexFolder, LogFn log, Scheduler& scheduler)
        : catalogue(std::make_unique<FingerprintCatalogue>(folder, indexFolder)), scheduler(scheduler),
          log(std::move(log)) {
        // Keep a core for the main thread and the audio while a large catalogue is built.
        catalogue->setThreads(std::max(1, QThread::idealThreadCount() - 1));
        if (this->log)
            catalogue->setLog([this](const QString& line) { postToMain(this, [this, line] { this->log(line); }); });
        connect(catalogue.get(), &FingerprintCatalogue::indexProgress, this, [this](int done, int total) {
            progress = {done, total};
            if (observer) observer(progress);
        });
        connect(&watcher, &QFileSystemWatcher::directoryChanged, this, [this] { changed(); });
        // The saved index changed by something else (a restored backup, a sync tool) is let go of
        // before a query reads it.
        connect(&indexWatcher, &QFileSystemWatcher::fileChanged, this, [this] {
            catalogue->checkIndexFile();
            watchIndex();
        });
        connect(catalogue.get(), &FingerprintCatalogue::indexChanged, this, [this] { watchIndex(); });
    }

    void watchIndex() {
        const QString file = catalogue->indexFile();
        // A file replaced by a rename is a new file to watch.
        if (!indexWatcher.files().isEmpty()) indexWatcher.removePaths(indexWatcher.files());
        if (QFileInfo::exists(file)) indexWatcher.addPath(file);
    }

    ~MainSide() override {
        rescan.cancel();
        settle.cancel();
        // Stops the worker before this object stops taking its log lines.
        catalogue.reset();
    }

    void start() {
        catalogue->refresh();
        watch();
        rescan = scheduler.every(kRescanSeconds, [this] {
            watch();
            catalogue->checkIndexFile();
            if (!catalogue->updating()) catalogue->refresh();
        });
    }

    // Watches the folder and every folder under it; new ones join as they appear.
    void watch() {
        const QString root = catalogue->musicFolder();
        if (!QFileInfo(root).isDir()) return;
        QStringList folders{root};
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) folders << it.next();
        const QStringList watched = watcher.directories();
        QStringList fresh;
        for (const QString& f : folders)
            if (!watched.contains(f)) fresh << f;
        if (!fresh.isEmpty()) watcher.addPaths(fresh);
    }

    void changed() {
        watch();
        // A file still being copied is left for a later pass by the catalogue itself.
        settle = scheduler.after(kSettleSeconds, [this] { catalogue->refresh(); });
    }

    std::unique_ptr<FingerprintCatalogue> catalogue;
    Scheduler& scheduler;
    LogFn log;
    Timer rescan;
    Timer settle;
    QFileSystemWatcher watcher;
    QFileSystemWatcher indexWatcher;
    IndexingProgress progress;
    std::function<void(IndexingProgress)> observer;
};

class FingerprintRecognitionService::Session final : public RecognitionSession {
public:
    Session(std::shared_ptr<Link> link, SessionCallbacks callbacks)
        : callbacks(std::move(callbacks)),
          matcher([link = std::move(link)] { return link->index(); },
                  [this](const CatalogueMatch& match, int64_t) { report(match); }) {}

    void feed(std::span<const float> samples, std::int64_t position) override {
        matcher.feed(samples.data(), samples.size(), position);
    }

private:
    void report(const CatalogueMatch& match) {
        if (match.matched()) {
            if (callbacks.onMatch) callbacks.onMatch(itemsOf(match));
        } else if (callbacks.onMiss) {
            callbacks.onMiss(std::nullopt);
        }
    }

    SessionCallbacks callbacks;
    StreamingMatcher matcher;
};

FingerprintRecognitionService::FingerprintRecognitionService(const QString& catalogueFolder,
                                                             const QString& indexFolder, LogFn log,
                                                             Scheduler& scheduler)
    : link(std::make_shared<Link>()), main(new MainSide(catalogueFolder, indexFolder, std::move(log), scheduler)) {
    link->catalogue = main->catalogue.get();
}

FingerprintRecognitionService::~FingerprintRecognitionService() {
    {
        std::lock_guard guard(link->lock);
        link->catalogue = nullptr;
    }
    // A one-shot match on a worker thread may hold the last reference.
    if (QThread::currentThread() == main->thread())
        delete main;
    else
        main->deleteLater();
}

void FingerprintRecognitionService::start() { main->start(); }

FingerprintCatalogue& FingerprintRecognitionService::catalogue() { return *main->catalogue; }

void FingerprintRecognitionService::setIndexingObserver(std::function<void(IndexingProgress)> observer) {
    main->observer = std::move(observer);
}

IndexingProgress FingerprintRecognitionService::indexingProgress() const { return main->progress; }

std::unique_ptr<RecognitionSession> FingerprintRecognitionService::startSession(SessionCallbacks callbacks) {
    return std::make_unique<Session>(link, std::move(callbacks));
}

MatchResult FingerprintRecognitionService::match(std::span<const float> samples) {
    return *matchAtRate(samples, kRecognitionRate);
}

std::optional<MatchResult> FingerprintRecognitionService::matchAtRate(std::span<const float> samples, double rate) {
    // The analysis converts straight to its own rate: no stop at 48 kHz on the way.
    MatchResult result;
    const auto index = link->index();
    if (!index || samples.empty()) return result;
    result.items = itemsOf(matchSamples(*index, samples.data(), samples.size(), rate));
    return result;
}

MatchedItem FingerprintRecognitionService::matchedItem(const CatalogueItem& item) {
    MatchedItem m;
    m.id = item.id;
    m.artist = item.artist;
    m.title = item.title;
    return m;
}

std::shared_ptr<FingerprintRecognitionService> makeFingerprintRecognitionService(const FileLocations& locations,
                                                                                 LogFn log) {
    const QString support = locations.supportDir();
    const QString folder = QDir(support).filePath(QStringLiteral("Catalog"));
    QDir().mkpath(folder);
    auto service = std::make_shared<FingerprintRecognitionService>(folder, support, std::move(log));
    service->start();
    return service;
}

}  // namespace groovra
