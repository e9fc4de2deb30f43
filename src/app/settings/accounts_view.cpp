/*
 * Works out what the account, chat and live page settings show, as functions from current state to
 * view structs. They store and send nothing; the caller hands in the state and applies the result.
 * A field that a function does not set keeps the default of its struct, which is what the early
 * returns rely on.
 */
#include "settings/accounts_view.h"

#include "publish/exports.h"

#include <QUrl>

namespace groovra {

// The second text is the stored value that chatView() looks for, and the position is the index it
// reports. Its loop counts to 3, so it must change along with this array.
const BuyLinkChoice kBuyLinkChoices[3] = {
    {"Bandcamp search", "bandcamp"},
    {"Discogs release, then Bandcamp", "discogs"},
    {"Apple Music, then Discogs", "streaming"},
};

QString signInPortCaption(bool redirectOK, quint16 port) {
    if (redirectOK) return {};
    return QStringLiteral("Sign-in needs Groovra on port 8788. It is on %1.").arg(port);
}

// Being signed in wins over a pending code: the function returns before the address is looked at.
TwitchView twitchView(const QString& statusText, bool signedIn, const std::optional<QString>& pendingURL) {
    TwitchView v;
    v.status = statusText;
    if (signedIn) {
        v.button = QStringLiteral("Disconnect");
        v.disconnects = true;
        return v;
    }
    v.button = pendingURL ? QStringLiteral("New code") : QStringLiteral("Connect Twitch");
    if (pendingURL) {
        // Only a web page of its own is offered to the browser, never another kind of address.
        const QUrl url(*pendingURL, QUrl::StrictMode);
        // QUrl lower-cases the scheme, so "HTTPS" passes as well. Any other scheme, or a missing
        // host, leaves label and address unset. The label names just the host, while the full
        // address is what gets opened.
        if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()) {
            v.openLabel = QStringLiteral("Open ") + url.host();
            v.openAddress = *pendingURL;
        }
    }
    return v;
}

KickView kickView(const QString& statusText, bool connected, bool redirectOK, quint16 port) {
    KickView v;
    v.status = statusText;
    // Returns before the port matters: a wrong port stops a new sign-in, not disconnecting.
    if (connected) {
        v.button = QStringLiteral("Disconnect");
        v.disconnects = true;
        return v;
    }
    v.button = QStringLiteral("Connect Kick");
    v.enabled = redirectOK;
    v.portCaption = signInPortCaption(redirectOK, port);
    return v;
}

ChatView chatView(const ChatSettings& chat, bool twitchSignedIn, bool twitchTitlePermission, const QString& supportText) {
    ChatView v;
    v.sections = chat.enabled;
    v.commandFields = chat.commandsOn;
    v.postFields = chat.autoPost;
    v.supportTimer = chat.supportOn;
    v.titleField = chat.titleOn;
    // Shown just for the one gap the user can close: titles are on and Twitch is signed in, but
    // without the title permission.
    v.permissionCaption = chat.titleOn && twitchSignedIn && !twitchTitlePermission;
    v.postNow = !supportText.isEmpty();
    // A stored value that matches no choice leaves the default index.
    for (int i = 0; i < 3; ++i)
        if (chat.buyLink == QLatin1String(kBuyLinkChoices[i].stored)) v.buyLink = i;
    return v;
}

LiveView liveView(const LiveSettings& live, const QString& pageStatus, const QString& contactNote, bool contactBusy) {
    LiveView v;
    // Notes a relay that is set but whose base does not start with https; an empty relay gets no
    // note.
    v.relayNote = !live.relayURL.isEmpty() && !live.base().startsWith(QLatin1String("https://"));
    v.pageRows = live.enabled;
    v.ready = live.ready();
    // The address is asked for only once the settings are ready.
    if (v.ready) v.pageURL = live.pageURL();
    v.status = pageStatus;
    v.memberRows = live.members;
    v.contactNote = contactNote.isEmpty()
                        ? QStringLiteral("Sign-ups are kept on the relay for 90 days after the last one. Download "
                                         "saves a CSV in your sets folder.")
                        : contactNote;
    v.contactsEnabled = !contactBusy;
    return v;
}

QString storedRelay(const QString& typed) { return typed.trimmed(); }

ServiceRowView serviceRow(const QString& label, const QString& statusText, bool connected, bool canConnect) {
    ServiceRowView v;
    v.status = statusText;
    v.disconnects = connected;
    v.button = connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect ") + label;
    // A connected row stays enabled even when connecting is not possible, so the account can still
    // be disconnected.
    v.enabled = connected || canConnect;
    return v;
}

QString appsIntroText() {
    return QStringLiteral("Spotify and YouTube keep new apps small, so these two work through an app you register "
                          "yourself, free. Without one, the Spotify button writes a file to import at ") +
           QString::fromLatin1(kTransfer) + QStringLiteral(".");
}

QString spotifyPrompt() {
    return QStringLiteral("Paste the Client ID from https://developer.spotify.com/dashboard");
}

}  // namespace groovra
