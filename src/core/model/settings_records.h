#pragma once

// The small records nested in AppSettings: the OBS link, shortcuts, the collection copy,
// the repeat note, Serato, back-to-back DJs and MIDI bindings.

#include "support/json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <map>

namespace groovra {

struct OBSSettings {
    bool enabled = false;
    QString host = QStringLiteral("localhost");
    int port = 4455;
    QString password;  // secret: kept in the secret store, never in a file
    QString trigger = QStringLiteral("stream");

    bool operator==(const OBSSettings&) const = default;
    static auto jsonFields() {
        using json::field;
        return std::tuple{field("enabled", &OBSSettings::enabled), field("host", &OBSSettings::host),
                          field("port", &OBSSettings::port), field("password", &OBSSettings::password),
                          field("trigger", &OBSSettings::trigger)};
    }
};

struct ShortcutCombo {
    int keyCode = 0;
    int modifiers = 0;  // control 4096, option 2048, shift 512, command 256; 0 is never registered
    QString label;

    bool operator==(const ShortcutCombo&) const = default;
    static auto jsonFields() {
        using json::field;
        return std::tuple{field("keyCode", &ShortcutCombo::keyCode), field("modifiers", &ShortcutCombo::modifiers),
                          field("label", &ShortcutCombo::label)};
    }
};

struct ShortcutSettings {
    bool enabled = false;
    std::map<QString, ShortcutCombo> map;  // command id -> combination

    bool operator==(const ShortcutSettings&) const = default;
    static auto jsonFields() {
        using json::field;
        return std::tuple{field("enabled", &ShortcutSettings::enabled), field("map", &ShortcutSettings::map)};
    }
};

struct CollectionSettings {
    bool enabled = false;
    QString username;
    bool wantlist = false;

    bool operator==(const CollectionSettings&) const = default;
    static auto jsonFields() {
        using json::field;
        return std::tuple{field("enabled", &CollectionSettings::enabled),
                          field("username", &CollectionSettings::username),
                          field("wantlist", &CollectionSettings::wantlist)};
    }
};

struct RepeatSettings {
    bool enabled = true;
    int sets = 3;
    int days = 14;
    QStringList never;  // "artist / title"

    bool operator==(const RepeatSettings&) const = default;
    static auto jsonFields() {
        using json::field;
        return std::tuple{field("enabled", &RepeatSettings::enabled), field("sets", &RepeatSettings::sets),
                          field("days", &RepeatSettings::days), field("never", &RepeatSettings::never)};
    }
};

struct SeratoSettings {
    QString folder;  // empty: ~/Music/_Serato_
    QList<int> ignoredDecks;
    QString remoteURL;
    bool followWeb = false;

    bool operator==(const SeratoSettings&) const = default;
    static auto jsonFields() {
        using json::field;
        return std::tuple{field("folder", &SeratoSettings::folder),
                          field("ignoredDecks", &SeratoSettings::ignoredDecks),
                          field("remoteURL", &SeratoSettings::remoteURL),
                          field("followWeb", &SeratoSettings::followWeb)};
    }
};

struct B2BSettings {
    bool enabled = false;
    QString dj1;
    QString dj2;
    QString logo2File;  // bare file name in the support folder
    bool showPlayedBy = true;

    void afterJsonDecode();

    bool operator==(const B2BSettings&) const = default;
    static auto jsonFields() {
        using json::field;
        return std::tuple{field("enabled", &B2BSettings::enabled), field("dj1", &B2BSettings::dj1),
                          field("dj2", &B2BSettings::dj2), field("logo2File", &B2BSettings::logo2File),
                          field("showPlayedBy", &B2BSettings::showPlayedBy)};
    }
};

struct MidiTrigger {
    QString kind;  // "note" or "cc"
    int channel = 0;  // 1 to 16
    int number = 0;   // 0 to 127

    // "CC 7, channel 1" or "Note 36, channel 10".
    QString label() const;

    bool operator==(const MidiTrigger&) const = default;
    // A trigger is kept whole or dropped: half a binding would fire the wrong control.
    static constexpr auto jsonDecoding = json::Decoding::strict;
    static auto jsonFields() {
        using json::field;
        return std::tuple{field("kind", &MidiTrigger::kind), field("channel", &MidiTrigger::channel),
                          field("number", &MidiTrigger::number)};
    }
};

inline size_t qHash(const MidiTrigger& t, size_t seed = 0) { return qHashMulti(seed, t.kind, t.channel, t.number); }

struct MidiSettings {
    bool enabled = false;
    QString port;
    // source display name -> command id -> trigger
    std::map<QString, std::map<QString, MidiTrigger>> maps;

    bool operator==(const MidiSettings&) const = default;
    // Each key is read on its own, and a malformed trigger drops only itself, so one bad
    // binding never costs the others (they would be erased at the next save).
    static constexpr auto jsonDecoding = json::Decoding::lenient;
    static auto jsonFields() {
        using json::field;
        return std::tuple{field("enabled", &MidiSettings::enabled), field("port", &MidiSettings::port),
                          field("maps", &MidiSettings::maps)};
    }
};

}  // namespace groovra
