// What the windows ask of the services: they reach them only through the Station.
#include "station/station.h"
#include "station/station_services.h"
#include "streaming/streaming_service.h"

#include "discogs/discogs_client.h"
#include "discogs/discogs_collection.h"
#include "net/api_client.h"
#include "identify/serato_source.h"

namespace groovra {

SeratoInstall Station::detectSerato() {
    SeratoSource& source = *services_->serato;
    source.settings = settings_.serato;
    return source.detect();
}

QCoro::Task<Result<QString>> Station::verifyDiscogs() {
    DiscogsClient& discogs = *services_->discogs;
    try {
        co_return co_await discogs.verify();
    } catch (const ApiError& e) {
        // No answer at all: said as the collection says it, not in the network layer's words.
        const bool noAnswer = e.status() == 0 && e.failure() != Net::Failure::cancelled &&
                              e.failure() != Net::Failure::tooLarge;
        co_return fail(noAnswer ? DiscogsSyncError::offline().message() : e.message());
    } catch (const Error& e) {
        co_return fail(e.message());
    } catch (const std::exception& e) {
        co_return fail(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<std::vector<Release>> Station::searchReleases(QString artist, QString title, int limit) {
    return services_->discogs->search(std::move(artist), std::move(title), limit);
}

void Station::learnMidi(const std::optional<QString>& command) { midi_->learn(command); }

QStringList Station::midiPorts() { return midi_->ports(); }
QString Station::midiMissingSystem() { return midi_->missingSystem(); }

void Station::addOverlayToOBS(OBSLink::Completion done) { obs_->addOverlay(overlayURL(), std::move(done)); }

}  // namespace groovra
