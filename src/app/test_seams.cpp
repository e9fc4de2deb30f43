#include "test_seams.h"

#include "model/file_locations.h"
#include "model/settings_store.h"
#include "platform/scripted_recognition_service.h"
#include "station/station.h"
#include "support/error.h"
#include "support/json.h"

#include <QFile>
#include <map>
#include <mutex>

namespace groovra {

std::shared_ptr<RecognitionService> testRecognition() {
    if (DirectLocations::home().isEmpty()) return nullptr;
    const QString path = qEnvironmentVariable("GROOVRA_TEST_RECOGNITION");
    if (path.isEmpty()) return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    const auto doc = json::parse(file.readAll());
    if (!doc || !doc->is_object()) return nullptr;
    // A missing key or a value that is not a string gives a null QString, so a sparse record still
    // makes an item.
    const auto text = [&](const char* key) {
        const auto it = doc->find(key);
        return it != doc->end() && it->is_string() ? json::str(it->get<std::string>()) : QString();
    };
    const auto after = doc->find("after_seconds");
    const double seconds = after != doc->end() && after->is_number() ? after->get<double>() : 5.0;
    MatchedItem item;
    item.id = text("id");
    item.artist = text("artist");
    item.title = text("title");

    auto service = std::make_shared<ScriptedRecognitionService>();
    // Sessions live on the recognition queue only; the count needs no more than this lock.
    struct Progress {
        std::mutex lock;
        std::map<ScriptedRecognitionService::Session*, std::int64_t> fed;
    };
    // Shared ownership keeps the counts alive as long as the callback, which outlives this
    // function.
    auto progress = std::make_shared<Progress>();
    const auto needed = std::int64_t(seconds * kRecognitionRate);
    service->onFeed = [progress, needed, item](ScriptedRecognitionService::Session& session,
                                               const ScriptedRecognitionService::Fed& fed) {
        bool report = false;
        {
            std::lock_guard guard(progress->lock);
            std::int64_t& total = progress->fed[&session];
            const bool before = total >= needed;
            total += std::int64_t(fed.samples.size());
            // True only for the feed that crosses the threshold: with needed at 100 and feeds of
            // 60, the totals 60, 120 and 180 report once, at 120.
            report = !before && total >= needed;
        }
        // Runs after the lock is released, so a feed set off by the report cannot deadlock on it.
        if (report) session.reportMatch({item});
    };
    return service;
}

QString testSettingsImport() {
    if (DirectLocations::home().isEmpty()) return {};
    return qEnvironmentVariable("GROOVRA_TEST_SETTINGS_IMPORT");
}

void importTestSettings(Station& station, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        station.log(QStringLiteral("Test settings: cannot open ") + path);
        return;
    }
    try {
        // If importData throws, setSettings is not reached and the Station keeps its settings.
        station.setSettings(SettingsStore::importData(file.readAll(), station.settings()));
    } catch (const Error& e) {
        station.log(QStringLiteral("Test settings: ") + e.message());
    }
}

}  // namespace groovra
