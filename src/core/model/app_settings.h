#pragma once

#include "model/chat_settings.h"
#include "model/live_settings.h"
#include "model/look.h"
#include "model/playlist_apps.h"
#include "model/settings_records.h"
#include "support/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>

namespace groovra {

// Every user setting of the program. The settings file is its JSON form (keys are the
// field names at every level); the secrets among the fields never leave the process
// except through the secret store.
struct AppSettings {
    int port = 8787;
    QString token;  // the control key; secret
    QString deviceUID;
    QString deviceName;
    QList<int> channels{1, 2};
    double silenceDBFS = -50.0;
    double matchIntervalSeconds = 12.0;
    double listenSeconds = 10.0;
    double ignoreRepeatMinutes = 20.0;
    Look look;
    QString setsFolder;
    OBSSettings obs;
    QString discogsToken;  // secret
    bool showDockIcon = false;
    bool hotkeyEnabled = true;
    bool onboarded = false;
    QString theme = QStringLiteral("system");
    QString source = QStringLiteral("auto");
    SeratoSettings serato;
    B2BSettings b2b;
    RepeatSettings repeatWarning;
    bool exportsOn = true;
    ChatSettings chat;
    LiveSettings live;
    MidiSettings midi;
    ShortcutSettings shortcuts;
    CollectionSettings collection;
    PlaylistApps playlistApps;

    // A secret field: where it sits in the JSON form and its name in the secret store.
    struct Secret {
        const char* storeName;
        const char* key;     // top-level key
        const char* subKey;  // key inside that object, or nullptr
        QString& (*field)(AppSettings&);
        const QString& value(const AppSettings& s) const { return field(const_cast<AppSettings&>(s)); }
    };
    // token -> control-token, discogsToken -> discogs-token, obs.password -> obs-password.
    static std::span<const Secret> secrets();
    // The top-level keys that are secrets: "token", "discogsToken".
    static const QStringList secretKeys;

    // The JSON form with every secret removed: the only form that goes to a file, an
    // export or any other view. nullopt (and the key in `failedKey`) when a number is not
    // finite.
    std::optional<json::Json> outwardJson(QString* failedKey = nullptr) const;

    // Logo names that are not bare file names become empty. Decoding does this already;
    // whoever sets settings from elsewhere calls it too.
    void sanitize();

    // The saved JSON laid over `defaults` and decoded strictly. `data` must hold an object
    // or an array at the top. Throws Error naming the first key that does not fit.
    static AppSettings decode(const QByteArray& data, const AppSettings& defaults);
    static AppSettings decodeJson(const json::Json& saved, const AppSettings& defaults);
    // Deep merge of a saved value over a default one: objects key by key, everything else
    // replaces; a saved null counts as missing (an unreadable number keeps its default).
    static json::Json merge(const json::Json& defaults, const json::Json& saved);
    // Parses settings bytes: an object or array at the top, otherwise nullopt.
    static std::optional<json::Json> parseTop(const QByteArray& data);

    bool operator==(const AppSettings&) const = default;

    static auto jsonFields() {
        using json::field;
        using S = AppSettings;
        return std::tuple{
            field("port", &S::port),
            field("token", &S::token),
            field("deviceUID", &S::deviceUID),
            field("deviceName", &S::deviceName),
            field("channels", &S::channels),
            field("silenceDBFS", &S::silenceDBFS),
            field("matchIntervalSeconds", &S::matchIntervalSeconds),
            field("listenSeconds", &S::listenSeconds),
            field("ignoreRepeatMinutes", &S::ignoreRepeatMinutes),
            field("look", &S::look),
            field("setsFolder", &S::setsFolder),
            field("obs", &S::obs),
            field("discogsToken", &S::discogsToken),
            field("showDockIcon", &S::showDockIcon),
            field("hotkeyEnabled", &S::hotkeyEnabled),
            field("onboarded", &S::onboarded),
            field("theme", &S::theme),
            field("source", &S::source),
            field("serato", &S::serato),
            field("b2b", &S::b2b),
            field("repeatWarning", &S::repeatWarning),
            field("exportsOn", &S::exportsOn),
            field("chat", &S::chat),
            field("live", &S::live),
            field("midi", &S::midi),
            field("shortcuts", &S::shortcuts),
            field("collection", &S::collection),
            field("playlistApps", &S::playlistApps),
        };
    }
};

}  // namespace groovra
