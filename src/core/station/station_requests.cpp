// What the windows ask of the services: they reach them only through the Station.
#include "station/station.h"
#include "station/station_services.h"
#include "streaming/streaming_service.h"

#include "discogs/discogs_client.h"
#include "identify/serato_source.h"

namespace groovra {

SeratoInstall Station::detectSerato() {
    SeratoSource& source = *services_->serato;
    source.settings = settings_.serato;
    return source.detect();
}

QCoro::Task<QString> Station::verifyDiscogs() { return services_->discogs->verify(); }

QCoro::Task<std::vector<Release>> Station::searchReleases(QString artist, QString title, int limit) {
    return services_->discogs->search(std::move(artist), std::move(title), limit);
}

void Station::learnMidi(const std::optional<QString>& command) { midi_->learn(command); }

QStringList Station::midiPorts() { return midi_->ports(); }
QString Station::midiMissingSystem() { return midi_->missingSystem(); }

void Station::addOverlayToOBS(OBSLink::Completion done) { obs_->addOverlay(overlayURL(), std::move(done)); }

}  // namespace groovra
