#pragma once

// What the Settings window shows, as plain functions of the settings and the Station's
// state: texts, choices, visibility and enablement. The widgets only copy these out.

#include "common/audio_picker_view.h"
#include "identify/serato_install.h"
#include "model/app_settings.h"
#include "model/track.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace groovra {

// --- Number entry --------------------------------------------------------------------------

// The locale a number field reads and writes in: the given one without group separators, so
// "12.5" typed in a locale whose decimal mark is a comma does not read as 125.
QLocale numberLocale(const QLocale& base = QLocale());
// 0 to 2 fraction digits.
QString formatNumber(double value, const QLocale& locale);
// The typed text as a number, unclamped; none for text that does not read, is not finite
// or (with `whole`) is not a whole number that fits an int.
std::optional<double> parseNumber(const QString& text, const QLocale& locale, bool whole = false);
// One press of the stepper: value ± step kept inside [low, high]; `up` says which way.
double stepNumber(double value, double step, double low, double high, bool up);
// Whether that press could move the value: false once it sits at (or beyond) the bound.
bool canStep(double value, double low, double high, bool up);

// --- Input tab: source and Serato ----------------------------------------------------------

struct SeratoRowsView {
    bool enabled = true;  // off while the source is "shazam"
    QString found;  // the install's label, or that nothing was found
    bool libraryShown = false;
    QString library;
    std::array<bool, 4> decks{};
    bool useDefaultShown = false;
    bool followEnabled = false;
    bool operator==(const SeratoRowsView&) const = default;
};

SeratoRowsView seratoRowsView(const AppSettings& settings, const SeratoInstall& info);
// The ignored decks with deck n added or removed, ascending and without repeats.
QList<int> withDeck(const QList<int>& decks, int n, bool on);
// Whether the address, exactly as stored, begins with a Serato playlist page prefix.
bool isPlaylistAddress(const QString& address);
QString playlistPlaceholder();

struct SourceChoice {
    const char* value;
    const char* label;
};
inline constexpr std::array<SourceChoice, 3> kSourceChoices{{
    {"auto", "Auto: Serato and Shazam"},
    {"serato", "Serato only"},
    {"shazam", "Shazam only"},
}};

// Where reference recordings go (the catalogue folder), under the recognition section.
QString catalogCaption(const QString& supportDir);

// The texts of the Input tab that name this computer.
QString followCaption();
QString followedCaption();

// --- Sets tab ------------------------------------------------------------------------------

struct SetsView {
    QString folder;
    bool useDefaultEnabled = false;
    bool b2bRows = false;
    QString logoButton;  // "Choose a logo" or "Replace"
    bool logoRemove = false;
    QString playingNow;
    bool switchEnabled = false;
    bool repeatRows = false;
    QStringList never;  // one entry per distinct text, in list order
    bool exportsOn = true;
    bool operator==(const SetsView&) const = default;
};

SetsView setsView(const AppSettings& settings, const QString& defaultSetsDir, const QString& playingDJ);
// The never-note list without any entry equal to `entry`.
QStringList withoutNever(const QStringList& never, const QString& entry);

struct TrackRowView {
    QString time;
    QString line;  // artist - title
    QString detail;  // label · year · catalogue number, those present; empty when none
    QString source;
    bool operator==(const TrackRowView&) const = default;
};
TrackRowView trackRowView(const Track& track);

struct ImportView {
    QString button;
    bool enabled = false;
    QString caption;
    bool operator==(const ImportView&) const = default;
};
ImportView importView(const QString& address, const QString& note, bool busy);

}  // namespace groovra
