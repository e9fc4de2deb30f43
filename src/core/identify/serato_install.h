#pragma once

#include "model/settings_records.h"

#include <QString>

namespace groovra {

// The folders detection looks in. On this platform there are no application bundles, so
// each is the local counterpart of where Serato keeps things on the machine it runs on.
struct SeratoPlaces {
    QString home;          // the user's home folder
    QString music;         // the Music folder, where Serato's library "_Serato_" lies
    QString applications;  // holds "<app name>.app/Contents/Info.plist" of a Serato install
    QString appData;       // the per-user application data folder ("Application Support")

    // The user's folders: home, the XDG music folder (home/Music when unset), home/Applications
    // and the XDG data folder (~/.local/share). With GROOVRA_HOME set, the same layout under it.
    static SeratoPlaces system();
    // home = base, base/Music, base/Applications and base/.local/share.
    static SeratoPlaces under(const QString& base);

    bool operator==(const SeratoPlaces&) const = default;
};

// How Serato can be read on this machine.
struct SeratoInstall {
    QString app;      // "Serato DJ Pro", "Serato DJ Lite", a name for the web page, or empty
    QString version;  // the application's short version, or empty
    QString library;  // the database file, the sessions folder or the page address
    QString mode = QStringLiteral("none");  // "database", "sessions", "remote" or "none"

    // app and version, trimmed; empty when no app is known.
    QString label() const;

    bool operator==(const SeratoInstall&) const = default;

    // Finds the installed application and the best way to follow it.
    static SeratoInstall detect(const SeratoSettings& settings, const SeratoPlaces& places);
};

// Reads the top-level dictionary of an XML property list and returns the text value of
// `key`: nullopt when the file does not read as a dictionary, an empty text when the key
// is absent or not a text.
std::optional<QString> readPlistText(const QString& path, const QString& key);

}  // namespace groovra
