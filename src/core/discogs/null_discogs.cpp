/*
 * Implements a collection that holds nothing and an art lookup that finds nothing, and builds the
 * DiscogsSyncError values. A sync ends in one of those errors, while the tracklist and art lookup
 * complete with empty results. Each error factory pairs a Kind, which code can test, with a
 * finished sentence, and some put a name or a status code into it.
 */
#include "discogs/art_lookup.h"
#include "discogs/discogs_client.h"
#include "discogs/discogs_collection.h"
#include "platform/platform_words.h"

namespace groovra {

QCoro::Task<std::int64_t> NullDiscogsCollection::sync(QString username, QString, bool,
                                                      std::function<void(std::int64_t, std::int64_t)>) {
    if (username.isEmpty()) throw DiscogsSyncError::noUsername();
    throw DiscogsSyncError::storage();
    // Never reached, but a co_return makes the function a coroutine, so the errors above travel in
    // the Task and surface when it is awaited, not at the call itself.
    co_return 0;
}

QCoro::Task<std::vector<ReleaseTrack>> NullDiscogsCollection::tracklist(std::int64_t, QString) { co_return {}; }

QCoro::Task<ArtAndAlbum> noArtLookup(QString, QString) { co_return ArtAndAlbum{}; }

DiscogsSyncError DiscogsSyncError::userNotFound(const QString& name) {
    return {Kind::userNotFound, QStringLiteral("Discogs has no user named %1.").arg(name)};
}
DiscogsSyncError DiscogsSyncError::isPrivate(const QString& name) {
    // The sentence puts the argument after "That", so it has to be a noun such as "collection",
    // not a user name.
    return {Kind::isPrivate, QStringLiteral("That %1 is private. Use a token from the account that owns it, or make it "
                                            "public in Discogs privacy settings.")
                                 .arg(name)};
}
DiscogsSyncError DiscogsSyncError::server(int code) {
    return {Kind::server, QStringLiteral("Discogs answered with error %1.").arg(code)};
}
DiscogsSyncError DiscogsSyncError::noUsername() { return {Kind::noUsername, QStringLiteral("Enter your Discogs username.")}; }
DiscogsSyncError DiscogsSyncError::busy() { return {Kind::busy, QStringLiteral("A collection sync is already running.")}; }
DiscogsSyncError DiscogsSyncError::tokenRejected() {
    return {Kind::tokenRejected, QStringLiteral("Discogs didn't accept that token.")};
}
DiscogsSyncError DiscogsSyncError::offline() {
    return {Kind::offline, QStringLiteral("Can't reach Discogs. Check the internet connection.")};
}
DiscogsSyncError DiscogsSyncError::rateLimited() {
    return {Kind::rateLimited, QStringLiteral("Discogs is rate limiting requests. Try again in a minute.")};
}
DiscogsSyncError DiscogsSyncError::badResponse() {
    return {Kind::badResponse, QStringLiteral("Discogs sent an answer Groovra couldn't read.")};
}
DiscogsSyncError DiscogsSyncError::storage() {
    return {Kind::storage, PlatformWords::adapt(QStringLiteral("Couldn't save the collection on this Mac."))};
}

}  // namespace groovra
