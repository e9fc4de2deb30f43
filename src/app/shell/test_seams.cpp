/*
 * Lets a test run replace recognition and settings with files named in environment variables,
 * which are looked at only when DirectLocations::home() is not empty. testRecognition builds a
 * scripted service that reports matches by the amount of audio fed. testSettingsImport only gives
 * a path, which importTestSettings then reads and applies to the Station. A file that cannot be
 * read is reported and leaves things as they were.
 */
#include "shell/test_seams.h"

#include "doubles/scripted_recognition_service.h"
#include "model/file_locations.h"
#include "model/settings_store.h"
#include "net/service_endpoints.h"
#include "station/station.h"
#include "support/error.h"
#include "support/json.h"
#include "support/regular_file.h"

#include <QtGlobal>
#include <map>
#include <mutex>
#include <vector>

namespace groovra {

namespace {

struct ScriptedRecord {
    std::int64_t after = 0;  // samples fed before it is reported
    MatchedItem item;
};

ScriptedRecord readRecord(const json::Json& doc) {
    const auto text = [&](const char* key) { return json::text(doc, key); };
    const auto after = doc.find("after_seconds");
    // A missing or non-numeric delay counts as 5 seconds.
    const double seconds = after != doc.end() && after->is_number() ? after->get<double>() : 5.0;
    ScriptedRecord record;
    // Time is measured in audio fed, not by the clock, so a match falls at the same sample however
    // fast the audio is delivered.
    record.after = std::int64_t(seconds * kRecognitionRate);
    record.item.id = text("id");
    record.item.artist = text("artist");
    record.item.title = text("title");
    return record;
}

}  // namespace

std::shared_ptr<RecognitionService> testRecognition() {
    if (DirectLocations::home().isEmpty()) return nullptr;
    const QString path = qEnvironmentVariable("GROOVRA_TEST_RECOGNITION");
    if (path.isEmpty()) return nullptr;
    QString why;
    const auto bytes = readRegularFile(path, ServiceEndpoints::seamFileLimit, &why);
    if (!bytes) {
        qWarning("Test recognition: cannot read %s (%s); ignored", qPrintable(path),
                 qPrintable(why.isEmpty() ? QStringLiteral("no such file") : why));
        return nullptr;
    }
    const auto doc = json::parse(*bytes);
    if (!doc || !doc->is_object()) return nullptr;
    std::vector<ScriptedRecord> records;
    const auto list = doc->find("records");
    // Two shapes are accepted: an object with a "records" array, whose non-object entries are
    // skipped, or a single record as the whole document.
    if (list != doc->end() && list->is_array()) {
        for (const auto& entry : *list)
            if (entry.is_object()) records.push_back(readRecord(entry));
    } else {
        records.push_back(readRecord(*doc));
    }

    auto service = std::make_shared<ScriptedRecognitionService>();
    // Sessions live on the recognition queue only; the count needs no more than this lock.
    struct Progress {
        std::mutex lock;
        std::map<ScriptedRecognitionService::Session*, std::int64_t> fed;
    };
    // Shared with the callback, which outlives this function.
    auto progress = std::make_shared<Progress>();
    service->onFeed = [progress, records](ScriptedRecognitionService::Session& session,
                                          const ScriptedRecognitionService::Fed& fed) {
        // Matches are gathered under the lock and reported after it is released, so whatever a
        // report sets off does not run with the lock held.
        std::vector<MatchedItem> due;
        {
            std::lock_guard guard(progress->lock);
            // A session seen for the first time starts at 0, so each one plays the script from its
            // beginning.
            std::int64_t& total = progress->fed[&session];
            const std::int64_t before = total;
            total += std::int64_t(fed.samples.size());
            // A record is due only in the block that crosses its mark. With a mark of 1000 and
            // blocks of 400, the totals are 400, 800 and 1200: it is reported at the third, as 800
            // < 1000 <= 1200, and not again.
            for (const ScriptedRecord& r : records)
                if (before < r.after && total >= r.after) due.push_back(r.item);
        }
        for (const MatchedItem& item : due) session.reportMatch({item});
    };
    return service;
}

void logEndpointNotes(Station& station) {
    for (const QString& note : ServiceEndpoints::shared().notes()) station.log(note);
}

QString testSettingsImport() {
    if (DirectLocations::home().isEmpty()) return {};
    return qEnvironmentVariable("GROOVRA_TEST_SETTINGS_IMPORT");
}

void importTestSettings(Station& station, const QString& path) {
    // Read on the main thread: a FIFO or /dev/zero here must not stop the program.
    QString why;
    const auto bytes = readRegularFile(path, ServiceEndpoints::seamFileLimit, &why);
    if (!bytes) {
        station.log(QStringLiteral("Test settings: cannot open ") + path +
                    (why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')'));
        return;
    }
    try {
        // The import starts from the present settings. If it throws, setSettings is not reached
        // and the Station keeps what it had.
        station.setSettings(SettingsStore::importData(*bytes, station.settings(), station.logger()));
    } catch (const Error& e) {
        station.log(QStringLiteral("Test settings: ") + e.message());
    }
}

}  // namespace groovra
