#pragma once

#include "discogs/release.h"
#include "station/station_view.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace groovra {

// What each section of the menu panel shows, made by plain functions of the Station's view,
// so the texts and enabled flags are tested without a window.

// --- Header ------------------------------------------------------------------------------

struct HeaderRowModel {
    QString clock;
    QString setButton;
    QString pauseButton;
    QString pauseTip;
    bool operator==(const HeaderRowModel&) const = default;
};

// "--:--" without a running set, else the set's elapsed time in the short form.
QString setClockText(bool setActive, double elapsed);
HeaderRowModel headerRowModel(const StationView& view);

// --- Now playing ---------------------------------------------------------------------------

// "ON SCREEN m:ss" while the card has time left; empty when it has none, or when the time
// left is not a number or more than a day.
QString countdownText(double secondsLeft);

// The status line without the routine states.
QString quietStatus(const QString& status);

struct LampRowModel {
    QString lamp;
    QString countdown;  // empty: no countdown
    bool operator==(const LampRowModel&) const = default;
};
LampRowModel lampRowModel(const HeaderView& header);

struct NowPlayingModel {
    LampRowModel lampRow;
    QString artist;  // drawn upper-cased
    QString title;
    QString marked;  // "Marked incorrect", or a blank that keeps the line
    QString art;     // the cover address, empty without a current track
    bool redisplay = false;
    bool incorrect = false;
    std::optional<QString> dj;          // the DJ row, in a back-to-back set
    std::optional<QString> repeat;      // the repeat row
    std::optional<QString> suggestion;  // the earlier correction, "artist / title"
    QString status;                     // quietStatus, or a blank
    QString statusTip;
    bool operator==(const NowPlayingModel&) const = default;
};

NowPlayingModel nowPlayingModel(const StationView& view);

// --- Level ---------------------------------------------------------------------------------

struct LevelModel {
    float meter = -120.0f;
    QString text;
    QString input;
    bool operator==(const LevelModel&) const = default;
};
// The level comes on its own feed, ten times a second; the input line from the view.
LevelModel levelModel(float level, const QString& inputLine);

// --- Manual entry --------------------------------------------------------------------------

// The manual-entry section's own state: the two fields, the matches on show and whether a
// search runs.
struct ManualEntryState {
    QString artist;
    QString title;
    std::vector<Release> results;
    bool searching = false;
    bool operator==(const ManualEntryState&) const = default;
};

struct MatchRowModel {
    std::int64_t id = 0;
    QString text;
    QString details;
    bool operator==(const MatchRowModel&) const = default;
};

struct ManualEntryModel {
    QString title;
    // The correction block, while the row awaiting correction is one of the set.
    std::optional<qsizetype> fixRow;
    QString wrong;
    QStringList candidates;
    // The entry row, or the matches block when `matches` is set.
    bool matches = false;
    QString displayLabel;
    bool displayEnabled = false;
    bool fixLater = false;
    QList<MatchRowModel> rows;
    bool operator==(const ManualEntryModel&) const = default;
};

// Label, year, country and catalogue number, those not empty, joined by " · ".
QString releaseDetails(const Release& release);
// The title and "Fix later" follow the pending fix itself; the correction block follows the
// view's fix section, which has one only for a row of the set.
ManualEntryModel manualEntryModel(const ManualEntryState& entry, const StationView& view,
                                  const std::optional<qsizetype>& pendingFix);

// --- Tracklist, phone control, footer ------------------------------------------------------

struct TracklistModel {
    QString count;
    bool copy = false;
    bool open = false;
    QString note;  // a blank keeps the line
    bool operator==(const TracklistModel&) const = default;
};
TracklistModel tracklistModel(const RowsView& rows, const QString& note);

struct PhoneModel {
    QString url;  // empty while no phone can reach this computer: no code, no link to copy
    QString noNetwork;  // said in their place, else empty
    std::optional<QString> portNote;
    bool operator==(const PhoneModel&) const = default;
};
PhoneModel phoneModel(const QString& phoneURL, bool online, const QString& portNote);

}  // namespace groovra
