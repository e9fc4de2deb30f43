// What the exports read of the station: the streaming services' state, the Serato library,
// the overlay logo, the web folder and the appearance.
#include "station/station.h"
#include "station/station_services.h"
#include "identify/serato_source.h"
#include "publish/exports.h"
#include "streaming/streaming_service.h"

#include "server/web_folder.h"

#include <QDir>
#include <QPointer>

namespace groovra {

void Station::wireExports() {
    const QPointer<Station> self(this);
    Exports::Hooks& h = services_->exports->hooks;
    h.youtubeConfigured = [self] { return self && self->services_->youtube->configured(); };
    h.spotifyConfigured = [self] { return self && self->services_->spotify->configured(); };
    h.seratoLibrary = [self] {
        return self ? QDir(self->services_->serato->places.music).filePath(QStringLiteral("_Serato_")) : QString();
    };
    h.logo = [self]() -> std::optional<QString> { return self ? self->images().logo(1) : std::nullopt; };
    h.webDir = [] { return WebFolder::dir(); };
    h.darkTheme = [self] { return self && self->darkTheme(); };
    h.saveSet = [self] { return self ? self->setlog_->save() : QStringList(); };
}

}  // namespace groovra
