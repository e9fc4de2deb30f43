/*
 * Turns the settings and the site's base address into what the Discogs tab shows, without touching
 * a widget.
 */
#include "settings/discogs_view.h"

#include <QUrl>

namespace groovra {

DiscogsView discogsView(const AppSettings& settings, const QString& site) {
    DiscogsView v;
    v.linkAddress = site + QStringLiteral("/settings/developers");
    const QUrl url(v.linkAddress);
    // RemoveScheme leaves the two slashes in front of the host; mid(2) cuts them.
    v.linkLabel = QStringLiteral("Get a free token at ") + url.toString(QUrl::RemoveScheme).mid(2);
    v.checkEnabled = !settings.discogsToken.isEmpty();
    return v;
}

QString signedInNote(const QString& username) {
    return QStringLiteral("Works. Signed in as ") + username + u'.';
}

}  // namespace groovra
