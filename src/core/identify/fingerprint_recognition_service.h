#pragma once

#include "platform/recognition_service.h"
#include "support/async.h"
#include "support/scheduler.h"

#include <QString>

#include <memory>

namespace groovra {

class FileLocations;
class FingerprintCatalogue;
struct CatalogueItem;

// Recognition over the DJ's own reference recordings: the audio files of a catalogue folder,
// fingerprinted into an index that is saved next to the settings and kept up to date in the
// background. Streaming sessions try a match over the last seconds of their stream every few
// seconds of it; one-shot matches answer at once from the index as it stands.
//
// Create and destroy it on the main thread (the last reference may also go elsewhere: the
// parts that belong to the main thread are then deleted there). Sessions and match() may
// run on any thread; an index that is being rebuilt never holds them up.
class FingerprintRecognitionService final : public RecognitionService {
public:
    // How often the folder is looked over again for added, changed and removed files, in
    // case the file-system watch missed something (a network drive, too many folders).
    static constexpr double kRescanSeconds = 60;
    // A burst of changes in the folder makes one pass, this long after the last change.
    static constexpr double kSettleSeconds = 1;

    // `log` is called on the main thread.
    FingerprintRecognitionService(const QString& catalogueFolder, const QString& indexFolder, LogFn log = {},
                                  Scheduler& scheduler = QtScheduler::shared());
    ~FingerprintRecognitionService() override;
    FingerprintRecognitionService(const FingerprintRecognitionService&) = delete;
    FingerprintRecognitionService& operator=(const FingerprintRecognitionService&) = delete;

    // Loads the saved index and brings it up to date, then again kSettleSeconds after files
    // change in the folder or its subfolders, and every kRescanSeconds. Returns at once.
    void start();

    // The catalogue is on this computer.
    bool needsNetwork() const override { return false; }
    std::unique_ptr<RecognitionSession> startSession(SessionCallbacks callbacks) override;
    MatchResult match(std::span<const float> samples) override;
    std::optional<MatchResult> matchAtRate(std::span<const float> samples, double rate) override;
    void setIndexingObserver(std::function<void(IndexingProgress)> observer) override;
    IndexingProgress indexingProgress() const override;

    // The catalogue behind the service: its index, whether a pass is running, its signals.
    FingerprintCatalogue& catalogue();

    // A catalogue recording as the recognizer sees it: identifier, artist and title.
    static MatchedItem matchedItem(const CatalogueItem& item);

private:
    class Session;
    struct Link;
    class MainSide;

    std::shared_ptr<Link> link;  // shared with sessions, so that one outliving the service is harmless
    MainSide* main;              // deleted on its own thread
};

// The program's recognition service: the folder "Catalog" of the support folder, the index
// saved in the support folder. Creates the catalogue folder so the user finds where recordings
// go, and starts loading and updating the index in the background.
std::shared_ptr<FingerprintRecognitionService> makeFingerprintRecognitionService(const FileLocations& locations,
                                                                                 LogFn log = {});

}  // namespace groovra
