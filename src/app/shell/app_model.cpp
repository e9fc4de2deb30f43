/*
 * Wires the settings store, recognition, MIDI and hot keys to one Station and publishes the
 * finished model through shared(). Log callbacks reach the Station through a shared pointer that
 * is filled in after it is built.
 */
#include "shell/app_model.h"

#include "hotkeys/hotkeys.h"
#include "identify/fingerprint_recognition_service.h"
#include "model/file_locations.h"
#include "model/settings_store.h"
#include "platform/midi_backend.h"
#include "shell/test_seams.h"
#include "station/station.h"
#include "station/station_services.h"

#include <QPointer>

namespace groovra {

namespace {
AppModel* instance = nullptr;
}

AppModel::AppModel(std::shared_ptr<FileLocations> locations) : locations_(std::move(locations)) {
    auto store = std::make_shared<SettingsStore>(locations_);
    // The catalogue logs through the station, which does not exist yet when it is made.
    auto logTo = std::make_shared<QPointer<Station>>();
    StationServices services;
    // A recognition service from the test seam wins; the fingerprint service is made only when
    // there is none.
    services.recognition = testRecognition();
    if (!services.recognition)
        services.recognition = makeFingerprintRecognitionService(*locations_, [logTo](const QString& line) {
            if (*logTo) (*logTo)->log(line);
        });
    // Until the Station is constructed the guarded pointer is null and such lines are dropped; it
    // becomes null again when the Station is destroyed.
    services.midiBackend = makeRtMidiBackend([logTo](const QString& line) {
        if (*logTo) (*logTo)->earlyLogger()(line);
    });
    station_ = std::make_unique<Station>(store, nullptr, std::move(services));
    *logTo = station_.get();
    logEndpointNotes(*station_);
    hotkeys_ = std::make_unique<Hotkeys>(station_->earlyLogger());
    // Set last, so shared() never returns a half-built model.
    instance = this;
}

AppModel::~AppModel() {
    if (instance == this) instance = nullptr;
}

AppModel* AppModel::shared() { return instance; }

}  // namespace groovra
