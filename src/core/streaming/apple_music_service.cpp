/*
 * Wraps the AppleMusic functions as a streaming service, turning their exceptions into failures
 * with a sentence for the user. ready() has to come before the look-ups: it fills `storefront`,
 * which they put into their addresses. Look-up failures send their details to `log` and give the
 * general "couldn't reach" sentence, while create() passes on the error's own sentence or the
 * privacy notice.
 */
#include "streaming/apple_music_service.h"

#include "net/api_client.h"
#include "platform/platform_words.h"
#include "streaming/apple_music.h"
#include "streaming/lookup_answer.h"

#include <exception>
#include <optional>

namespace groovra {

namespace {

// The song's address is dropped here; StreamHit gets the id, artist and title.
std::vector<StreamHit> streamHits(const std::vector<AppleMusic::Hit>& hits) {
    std::vector<StreamHit> out;
    out.reserve(hits.size());
    for (const AppleMusic::Hit& h : hits) out.push_back({h.id, h.artist, h.title});
    return out;
}

}  // namespace

const QString AppleMusicService::privacyNotice = QStringLiteral("Apple Music needs you to accept its privacy notice first.");

QCoro::Task<Done> AppleMusicService::ready() {
    const Lifeline::Guard alive = lifetime();
    // Taken before the first co_await, so the later steps reach the platform without reading a
    // member of a service that may be gone by then.
    MusicPlatform& music = platform;
    if (!co_await AppleMusic::authorize(music))
        co_return fail(PlatformWords::adapt(QStringLiteral(
            "Apple Music access is off for Groovra. Allow it in System Settings, Privacy & Security, Media & Apple Music.")));
    std::optional<QString> refused;
    try {
        // The token itself is not used; the request only shows whether one is issued.
        co_await music.developerToken(true);
    } catch (const std::exception& e) {
        refused = ServiceError::sentence(e);
    }
    if (refused) co_return fail(QStringLiteral("Apple Music didn't accept Groovra for playlists (") + *refused + QStringLiteral(")."));
    // `alive` is tested first because `storefront` is a member. A later ready() asks for access
    // and a token again but stops here once a code is stored, even if that code is the "us"
    // fallback.
    if (!alive || !storefront.isEmpty()) co_return Done();
    const QString code = co_await AppleMusic::storefront(music, log);
    if (alive) storefront = code;
    co_return Done();
}

// A failed request to the catalogue says nothing of the record: it is the report's answer.
QCoro::Task<LookupResult> AppleMusicService::byISRC(QString isrc) {
    // A copy, since the handler below runs after a suspension and should not depend on the member.
    const LogFn tell = log;
    try {
        co_return streamHits(co_await AppleMusic::byISRC(platform, isrc, storefront));
    } catch (const std::exception& e) {
        tell(QStringLiteral("Apple Music: look-up by ISRC failed, ") + ServiceError::description(e));
    }
    co_return fail(LookupAnswer::unreachable(QStringLiteral("Apple Music")));
}

QCoro::Task<LookupResult> AppleMusicService::search(QString artist, QString title) {
    const LogFn tell = log;
    try {
        co_return streamHits(co_await AppleMusic::search(platform, artist, title, storefront));
    } catch (const std::exception& e) {
        tell(QStringLiteral("Apple Music: search failed, ") + ServiceError::description(e));
    }
    co_return fail(LookupAnswer::unreachable(QStringLiteral("Apple Music")));
}

QCoro::Task<Result<MadePlaylist>> AppleMusicService::create(QString name, QString description, QStringList ids) {
    try {
        co_await AppleMusic::createPlaylist(platform, name, description, ids);
    } catch (const std::exception& e) {
        // This one refusal is recognised by a word in the error's description, because the user
        // can resolve it by accepting the notice.
        if (ServiceError::description(e).contains(QLatin1String("privacyAcknowledgementRequired"))) co_return fail(privacyNotice);
        co_return fail(ServiceError::sentence(e));
    }
    // The library id from createPlaylist() is not passed on, as it is no link to open.
    co_return MadePlaylist::whole({});
}

}  // namespace groovra
