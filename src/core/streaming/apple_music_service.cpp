#include "streaming/apple_music_service.h"

#include "net/api_client.h"
#include "platform/platform_words.h"
#include "streaming/apple_music.h"
#include "streaming/lookup_answer.h"

#include <exception>
#include <optional>

namespace groovra {

namespace {

std::vector<StreamHit> streamHits(const std::vector<AppleMusic::Hit>& hits) {
    std::vector<StreamHit> out;
    out.reserve(hits.size());
    for (const AppleMusic::Hit& h : hits) out.push_back({h.id, h.artist, h.title});
    return out;
}

}  // namespace

QCoro::Task<QString> AppleMusicService::ready() {
    if (!co_await AppleMusic::authorize(platform))
        co_return PlatformWords::adapt(QStringLiteral(
            "Apple Music access is off for Groovra. Allow it in System Settings, Privacy & Security, Media & Apple Music."));
    std::optional<QString> refused;
    try {
        co_await platform.developerToken(true);
    } catch (const std::exception& e) {
        refused = ServiceError::sentence(e);
    }
    if (refused)
        co_return QStringLiteral("Apple Music didn't accept Groovra for playlists (") + *refused + QStringLiteral(").");
    if (storefront.isEmpty()) storefront = co_await AppleMusic::storefront(platform);
    co_return QString();
}

// A failed request to the catalogue says nothing of the record: it is the report's answer.
QCoro::Task<LookupResult> AppleMusicService::byISRC(QString isrc) {
    try {
        co_return streamHits(co_await AppleMusic::byISRC(platform, isrc, storefront));
    } catch (const std::exception&) {
    }
    co_return fail(LookupAnswer::unreachable(QStringLiteral("Apple Music")));
}

QCoro::Task<LookupResult> AppleMusicService::search(QString artist, QString title) {
    try {
        co_return streamHits(co_await AppleMusic::search(platform, artist, title, storefront));
    } catch (const std::exception&) {
    }
    co_return fail(LookupAnswer::unreachable(QStringLiteral("Apple Music")));
}

QCoro::Task<QString> AppleMusicService::create(QString name, QString description, QStringList ids) {
    co_await AppleMusic::createPlaylist(platform, name, description, ids);
    co_return QString();
}

}  // namespace groovra
