#include "platform/platform_words.h"

#include <array>
#include <utility>

namespace groovra::PlatformWords {

namespace {
// Longer phrases come before the shorter ones they contain.
constexpr std::array<std::pair<const char*, const char*>, 22> kTable{{
    // There is no music framework here to allow: the whole sentence says so.
    {"Apple Music access is off for Groovra. Allow it in System Settings, Privacy & Security, Media & Apple Music.",
     "Apple Music isn't available on Linux."},
    {"Apple Music asks for permission the first time you press its export button. Playlists are made in your own "
     "account, after a report of what matched.",
     "Apple Music isn't available on Linux."},
    // No Stream Deck app runs here, so no plugin ships: Companion drives the control API.
    {"The plugin adds Groovra actions to the Stream Deck app, which asks before installing. It changes no profile. "
     "For Bitfocus Companion, see Help.",
     "On Linux a Stream Deck works through Bitfocus Companion, which fires Groovra's actions over the control API: "
     "no plugin to install, and no profile is changed. Help shows how to set it up."},
    // There is no such prompt here: the sentence goes, the one after it stays.
    {"macOS asks for microphone access before any app can hear an audio interface. ", ""},
    {"System Settings > Privacy & Security > Microphone", "the system's sound settings"},
    {"on the Mac that runs", "on the computer that runs"},
    {"on this Mac", "on this computer"},
    {"this Mac", "this computer"},
    {"the Mac", "this computer"},
    {"macOS", "the system"},
    {"Finder", "the file manager"},
    // "your the keyring" otherwise.
    {"your Keychain", "your keyring"},
    {"Keychain", "the keyring"},
    {"the Dock", "the taskbar"},
    {"the menu bar", "the system tray"},
    {"Control, Option or Command", "Ctrl, Alt or Super"},
    // The pause key registers with Super as well: the words say so.
    {"\u2303\u2325\u2318", "Ctrl+Alt+Super+"},
    // Records are named here by the program's own catalogue of reference recordings, not by
    // an outside service: the texts say what it is. Stored values ("shazam") stay.
    {"Auto: Serato and Shazam", "Auto: Serato and audio recognition"},
    {"Shazam only", "Audio recognition only"},
    {"Shazam matches", "records named by audio recognition"},
    {"records Shazam doesn't know", "records Groovra doesn't recognize"},
    {"Shazam error", "Recognition error"},
}};

// Stored sources that name the other platform's service; every other source reads as stored.
constexpr std::array<std::pair<const char*, const char*>, 1> kSources{{
    {"shazam", "audio recognition"},
}};
}  // namespace

QString adapt(const QString& text) {
    QString out = text;
    for (const auto& [from, to] : kTable) out.replace(QString::fromUtf8(from), QString::fromUtf8(to));
    return out;
}

QString adapt(const char* text) { return adapt(QString::fromUtf8(text)); }

QString source(const QString& stored) {
    for (const auto& [from, to] : kSources)
        if (stored == QLatin1String(from)) return QString::fromUtf8(to);
    return stored;
}

}  // namespace groovra::PlatformWords
