// What the windows ask of the services: they reach them only through the Station.
#include "station/station.h"
#include "station/station_services.h"
#include "streaming/streaming_service.h"

#include "discogs/discogs_client.h"
#include "identify/serato_source.h"
#include "support/atomic_file.h"

#include <QFile>
#include <QFileInfo>

namespace groovra {

Done Station::setPreviewBackground(const QString& imagePath) {
    const QString target = previewBackground();
    QFile::remove(target);
    const QString unreadable = QStringLiteral("That file couldn't be read.");
    QFile source(imagePath);
    if (QFileInfo(imagePath).isDir() || !source.open(QIODevice::ReadOnly)) return fail(unreadable);
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError) return fail(unreadable);
    // Whole or not at all: the server never hands the page half a picture.
    QString error;
    if (!writeFileAtomic(target, bytes, 0644, &error)) return fail(QStringLiteral("The screenshot couldn't be saved: ") + error);
    return {};
}

void Station::clearPreviewBackground() { QFile::remove(previewBackground()); }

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
