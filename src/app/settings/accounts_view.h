#pragma once

// What the Chat tab, the live page section and the streaming section show, as plain
// functions of the settings and of what the accounts and services report.

#include "model/chat_settings.h"
#include "model/live_settings.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace groovra {

// "Sign-in needs Groovra on port 8788. It is on <port>.", or empty on port 8788.
QString signInPortCaption(bool redirectOK, quint16 port);

struct TwitchView {
    QString status;
    QString button;       // "Disconnect", "New code" or "Connect Twitch"
    bool disconnects = false;
    QString openLabel;    // "Open <host>"; empty: no Open button
    QString openAddress;  // what it opens
    bool operator==(const TwitchView&) const = default;
};
// `pendingURL`: the verification address of a device sign-in waiting for the user, if any.
TwitchView twitchView(const QString& statusText, bool signedIn, const std::optional<QString>& pendingURL);

struct KickView {
    QString status;
    QString button;  // "Disconnect" or "Connect Kick"
    bool disconnects = false;
    bool enabled = true;
    QString portCaption;  // empty: none
    bool operator==(const KickView&) const = default;
};
KickView kickView(const QString& statusText, bool connected, bool redirectOK, quint16 port);

struct ChatView {
    bool sections = false;    // everything below the first section
    bool commandFields = false;
    bool postFields = false;  // message, cooldown, correction
    bool supportTimer = false;
    bool titleField = false;
    bool permissionCaption = false;
    bool postNow = false;
    int buyLink = -1;  // the picker's row; -1: none of the choices
    bool operator==(const ChatView&) const = default;
};
ChatView chatView(const ChatSettings& chat, bool twitchSignedIn, bool twitchTitlePermission, const QString& supportText);

// The "Where {buy_link} goes" choices: shown text and stored value, in the picker's order.
struct BuyLinkChoice {
    const char* shown;
    const char* stored;
};
extern const BuyLinkChoice kBuyLinkChoices[3];

struct LiveView {
    bool relayNote = false;  // the red "has to start with https://" note
    bool pageRows = false;   // what shows while the page is on
    bool ready = false;      // the page's address and options, else the not-ready caption
    QString pageURL;
    QString status;          // the live page's, empty: no line
    bool memberRows = false;
    QString contactNote;     // the note, or the 90-day explanation
    bool contactsEnabled = true;
    bool operator==(const LiveView&) const = default;
};
LiveView liveView(const LiveSettings& live, const QString& pageStatus, const QString& contactNote, bool contactBusy);
// The relay address as stored from the typed text: white space trimmed from both ends.
QString storedRelay(const QString& typed);

struct ServiceRowView {
    QString status;
    QString button;  // "Disconnect" or "Connect <label>"
    bool disconnects = false;
    bool enabled = true;
    bool operator==(const ServiceRowView&) const = default;
};
// `canConnect`: the web server is on 8788 and the service is configured.
ServiceRowView serviceRow(const QString& label, const QString& statusText, bool connected, bool canConnect);

// The texts of the streaming section that name other sites.
QString appsIntroText();
QString spotifyPrompt();

}  // namespace groovra
