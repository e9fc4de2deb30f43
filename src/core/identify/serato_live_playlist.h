#pragma once

// Serato's public live-playlist page: the address check, the page reader and the text
// helpers the live follow and the playlist import share. A page is outside input: the
// download is capped and kept on Serato's host, and every pattern runs under a time limit.

#include "support/time.h"

#include <QList>
#include <QString>
#include <QTimeZone>
#include <cstdint>
#include <optional>

namespace groovra::SeratoLivePlaylist {

// Serato's web host, and the two beginnings of a public playlist address on it.
inline constexpr const char* kHost = "serato.com";
inline constexpr const char* kPrefix = "https://serato.com/playlists/";
inline constexpr const char* kPrefixWww = "https://www.serato.com/playlists/";

// The largest page that is read; a bigger answer counts as unreadable.
inline constexpr qint64 kMaxPageBytes = 4 * 1024 * 1024;

struct TrackName {
    QString artist;
    QString title;
    bool operator==(const TrackName&) const = default;
};

struct PageTrack {
    QString artist;
    QString title;
    double offset = 0;  // seconds from the playlist's start
    bool operator==(const PageTrack&) const = default;
};

struct Page {
    QString name;                    // the first heading, as plain text
    std::optional<Instant> started;  // when the title is a date and a start time is shown
    QList<PageTrack> tracks;         // in page order
    QList<std::int64_t> ids;         // the page's id of each track, same positions
    bool operator==(const Page&) const = default;
};

// Whether the address begins with one of the two playlist prefixes, exactly as given.
bool valid(const QString& address);

// A fragment of HTML as plain text: tags removed, the common entities decoded, runs of
// white space made one space, trimmed.
QString plain(const QString& html);

// "Artist - Title" into its parts; a line without " - " is all title. None for an empty
// title. An artist of "." is no artist.
std::optional<TrackName> split(const QString& text);

// Reads a whole page. Dates and times of day on the page are taken in `zone`.
Page page(const QString& html, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The newest track of a live page: the one the end marker names, else the first on the page.
std::optional<TrackName> newest(const QString& html);

}  // namespace groovra::SeratoLivePlaylist
