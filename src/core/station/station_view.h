#pragma once

#include "model/app_settings.h"
#include "model/chat_account_state.h"
#include "model/track.h"
#include "support/json.h"
#include "support/time.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <tuple>

namespace groovra {

// What the windows and the control page show of the Station, as a plain value. Each
// section is made by its own pure function from the inputs it needs, so a reader can tell
// which sections changed by comparing them; the state message is its encoding.

// A row of the set.
struct RowView {
    std::int64_t i = 0;
    QString time;
    double offset = 0;
    QString artist, title, source, label, year, catno, art, dj;
    bool flagged = false;
    QString original;
    bool operator==(const RowView&) const = default;

    static auto jsonFields() {
        using R = RowView;
        return std::tuple{json::field("i", &R::i),           json::field("time", &R::time),
                          json::field("offset", &R::offset), json::field("artist", &R::artist),
                          json::field("title", &R::title),   json::field("source", &R::source),
                          json::field("label", &R::label),   json::field("year", &R::year),
                          json::field("catno", &R::catno),   json::field("art", &R::art),
                          json::field("dj", &R::dj),         json::field("flagged", &R::flagged),
                          json::field("original", &R::original)};
    }
};

// A track offered for a correction.
struct PickView {
    QString artist, title, art, label, year, catno, key, note;
    bool operator==(const PickView&) const = default;

    static auto jsonFields() {
        using R = PickView;
        return std::tuple{json::field("artist", &R::artist), json::field("title", &R::title),
                          json::field("art", &R::art),       json::field("label", &R::label),
                          json::field("year", &R::year),     json::field("catno", &R::catno),
                          json::field("key", &R::key),       json::field("note", &R::note)};
    }
};

struct HeaderView {
    QString show;
    bool listening = true;
    QString status;
    bool online = true;
    QString lamp;
    QString theme;
    bool discogs = false;
    double onScreen = 0;  // seconds the overlay card has left
    bool operator==(const HeaderView&) const = default;
};

struct InputView {
    std::optional<double> level;  // dBFS to a tenth, while capture runs
    QString device;
    QString input;
    QString sourceMode;
    bool operator==(const InputView&) const = default;
};

// The newest row, or the current track itself when it is not that row, with its clock.
struct CurrentView {
    RowView row;
    QString clock;
    bool operator==(const CurrentView&) const = default;
};

struct RowsView {
    bool active = false;
    double elapsed = 0;
    QString started;  // "h:mm AM", empty before the first set
    std::optional<QString> dir;
    bool reviewed = false;
    QString saveProblem;  // the newest failure while the set's files cannot be written
    QList<RowView> rows;
    std::optional<CurrentView> current;
    QString repeat;
    bool operator==(const RowsView&) const = default;
};

struct FixView {
    struct Fix {
        std::int64_t i = 0;
        QString wrong;
        QList<PickView> candidates;
        bool operator==(const Fix&) const = default;

        static auto jsonFields() {
            return std::tuple{json::field("i", &Fix::i), json::field("wrong", &Fix::wrong),
                              json::field("candidates", &Fix::candidates)};
        }
    };
    std::optional<Fix> fix;
    std::optional<PickView> suggestion;
    bool operator==(const FixView&) const = default;
};

struct B2BView {
    QString dj1;
    QString dj2;
    int active = 1;
    bool operator==(const B2BView&) const = default;

    static auto jsonFields() {
        return std::tuple{json::field("dj1", &B2BView::dj1), json::field("dj2", &B2BView::dj2),
                          json::field("active", &B2BView::active)};
    }
};

// A signed-in account (a chat account or a streaming service) as the windows show it.
struct AccountView {
    QString name;   // "twitch", "kick", "tidal", "spotify", "youtube"
    QString label;  // "Twitch", ...
    QString status;
    bool connected = false;
    bool signedIn = false;
    bool configured = true;  // a sign-in can start (a client id is set, ...)
    bool browser = false;    // signs in through the browser, back to this server
    // A device sign-in waiting for the user: the code and the address to enter it at.
    QString code;
    QString url;
    bool operator==(const AccountView&) const = default;
};

struct IntegrationsView {
    // Each account's status, sign-in, pending code and title permission, and the posts
    // waiting: what the control page and the Chat tab read of chat.
    struct Chat {
        ChatAccountState twitch;
        ChatAccountState kick;
        int queued = 0;
        bool support = false;
        QString supportText;  // the support message as it would be posted; not in the message
        bool operator==(const Chat&) const = default;
    };
    struct Live {
        QString url;
        QString status;
        bool qr = false;
        bool qrVisible = true;
        bool operator==(const Live&) const = default;

        static auto jsonFields() {
            return std::tuple{json::field("url", &Live::url), json::field("status", &Live::status),
                              json::field("qr", &Live::qr), json::field("qr_visible", &Live::qrVisible)};
        }
    };
    struct Collection {
        std::int64_t count = 0;
        bool syncing = false;
        QString status;
        bool operator==(const Collection&) const = default;

        static auto jsonFields() {
            return std::tuple{json::field("count", &Collection::count), json::field("syncing", &Collection::syncing),
                              json::field("status", &Collection::status)};
        }
    };
    QStringList exports;
    QStringList playlistKinds;
    bool lastManual = false;
    std::optional<Chat> chat;
    std::optional<Live> live;
    std::optional<Collection> collection;
    // Every account, in the Station's order; not in the state message.
    QList<AccountView> accounts;
    bool operator==(const IntegrationsView&) const = default;

    // The account of that name; an empty one for a name not listed.
    AccountView account(const QString& name) const;
};

// What only the desktop windows read: the program's folders, the MIDI learn waiting and the
// OBS connection. The state message leaves it out.
struct DeskView {
    QString supportFolder;
    QString defaultSetsFolder;
    QString setsRoot;  // where sets are saved now
    std::optional<QString> midiLearning;
    bool obsConnected = false;
    bool operator==(const DeskView&) const = default;
};

struct StationView {
    HeaderView header;
    InputView input;
    RowsView rows;
    FixView fix;
    std::optional<B2BView> b2b;
    IntegrationsView integrations;
    DeskView desk;
    bool operator==(const StationView&) const = default;
};

// --- The pure functions the sections are made by -----------------------------------------

RowView rowView(const Track& track, qsizetype index);
PickView pickView(const Track& track, const QString& note);

// The card's seconds left are read at `now`.
HeaderView headerView(const AppSettings& settings, bool listening, const QString& status, bool online,
                      const QString& lamp, bool discogsConfigured, const std::optional<Instant>& onScreenUntil,
                      Instant now);
// `level` counts only while `captureRunning`.
InputView inputView(const AppSettings& settings, bool captureRunning, float level, const QString& deviceLabel,
                    const QString& inputLine);

// What the set log holds, as the rows section reads it.
struct SetState {
    bool active = false;
    std::optional<Instant> t0;
    std::optional<QString> dir;
    bool reviewed = false;
    QString saveProblem;
};
// The time since the start is read at `now`.
RowsView rowsView(const SetState& set, const QList<Track>& rows, const std::optional<Track>& current,
                  const QString& repeatText, Instant now);
FixView fixView(const QList<Track>& rows, const std::optional<qsizetype>& pendingFix, const QList<Track>& candidates,
                const std::optional<Track>& suggestion);
std::optional<B2BView> b2bView(const B2BSettings& b2b, int activeDJ);

// What the chat services report, read only while chat is on.
struct ChatState {
    ChatAccountState twitch;
    ChatAccountState kick;
    int queued = 0;
    QString supportText;
};
// Each of chat, live page and collection is there only while its feature is on.
IntegrationsView integrationsView(const AppSettings& settings, const QStringList& exportButtons,
                                  const QStringList& playlistKinds, bool lastManual,
                                  const std::optional<ChatState>& chat, const QString& liveStatus, bool qrVisible,
                                  std::int64_t collectionCount, bool collectionSyncing,
                                  const QString& collectionStatus, QList<AccountView> accounts = {});

// --- Encoding ------------------------------------------------------------------------------

// The state message.
json::Json stateJSON(const StationView& view);
// The chat section's object in the state message.
json::Json chatJSON(const IntegrationsView::Chat& chat);
// The integrations' keys of the state message.
json::Json integrationsJSON(const IntegrationsView& view);

}  // namespace groovra
