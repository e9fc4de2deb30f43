/*
 * Works out the texts and flags of the collection section from its arguments alone, so the same
 * input gives the same view.
 */
#include "settings/collection_view.h"

#include "platform/platform_words.h"

namespace groovra {

CollectionView collectionView(const AppSettings& s, bool syncing, const QString& status, std::int64_t count) {
    CollectionView v;
    v.rows = s.collection.enabled;
    v.button = syncing ? QStringLiteral("Reading...") : QStringLiteral("Refresh now");
    // A refresh needs a username and a token, and no sync may be running.
    v.buttonEnabled = !syncing && !s.collection.username.isEmpty() && !s.discogsToken.isEmpty();
    // A status from the station wins over the count. With no status and a count of 120 it reads
    // "120 records in the local copy."
    v.status = status.isEmpty() ? QString::number(count) + QStringLiteral(" records in the local copy.") : status;
    // The token is checked first, so with both missing the note asks for the token alone.
    if (s.discogsToken.isEmpty())
        v.redNote = QStringLiteral(
            "Refresh needs your Discogs token. Paste it in the Token field under Discogs lookup, above.");
    else if (s.collection.username.isEmpty())
        v.redNote = QStringLiteral("Enter your Discogs username to refresh.");
    return v;
}

QString collectionCaption() {
    return PlatformWords::adapt(QStringLiteral(
        "Uses the token above. The collection is copied to this Mac so search is instant and works offline, and it "
        "refreshes every five hours while Groovra is open, so it is never more than six hours behind Discogs."));
}

}  // namespace groovra
