#pragma once

#include "model/archive_info.h"
#include "model/track.h"
#include "support/json.h"
#include "support/time.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace groovra {

// The document in a set's tracklist.json (SetLog::File): the one set file the program
// reads back.
struct SetLogFile {
    QString started;                  // the set's start, in the set-file timestamp form
    std::optional<QString> ended;     // only once the set has ended
    std::optional<bool> reviewed;     // absent reads as false
    std::optional<ArchiveInfo> archive;
    QList<Track> tracks;              // every track, flagged ones included

    bool operator==(const SetLogFile&) const = default;

    static auto jsonFields() {
        using json::field;
        return std::tuple{
            field("started", &SetLogFile::started),
            field("ended", &SetLogFile::ended, json::omitIfAbsent),
            field("reviewed", &SetLogFile::reviewed, json::omitIfAbsent),
            field("archive", &SetLogFile::archive, json::omitIfAbsent),
            field("tracks", &SetLogFile::tracks),
        };
    }
};

// The four files of a set folder and the texts they hold. The texts list the tracks that
// are not flagged; every time in them takes the hours form once any track of the set,
// flagged or not, reaches an hour.
namespace TracklistFiles {

inline constexpr const char* jsonName = "tracklist.json";
inline constexpr const char* textName = "tracklist.txt";
inline constexpr const char* chaptersName = "youtube_chapters.txt";
inline constexpr const char* csvName = "tracklist.csv";

// Set-file timestamps: UTC, ISO 8601 with milliseconds ("2025-03-14T20:30:05.123Z").
QString isoText(Instant t);
std::optional<Instant> parseIso(const QString& text);

// The record with control characters gone from every text member (a tab or line break
// becomes a blank): outside text is stored this way, so the files and the rows shown agree.
// An archive record, only ever written out, loses the direction controls too.
Track withoutControls(Track track);
ArchiveInfo withoutControls(ArchiveInfo info);
// The record as the set files hold it: every text but the file path through text::clean,
// so no direction override turns a line around in a file someone reads or pastes.
Track cleaned(const Track& track);

QList<Track> exportTracks(const QList<Track>& tracks);
// More than one distinct, non-empty DJ among the export tracks.
bool credited(const QList<Track>& tracks);
bool longForm(const QList<Track>& tracks);

// The texts of the set files, their track texts cleaned as cleaned() does.
QString tracklistText(const QList<Track>& tracks);
QString chaptersText(const QList<Track>& tracks);
QString csvText(const QList<Track>& tracks);

// Pretty-printed JSON ending in a line feed, its tracks and archive cleaned; nullopt (with
// the failing key) when the document cannot be encoded.
std::optional<QByteArray> encodeFile(const SetLogFile& file, QString* failedKey = nullptr);
// Fails when the top level is not an object, "started" is not text, "tracks" is not an
// array of objects, or "ended", "reviewed" or "archive" are present with the wrong form.
// Inside a track every key is optional, so older and newer files keep their tracks.
std::optional<SetLogFile> decodeFile(const QByteArray& bytes);
// decodeFile of `folder`/tracklist.json; nullopt when it is missing or unreadable too.
std::optional<SetLogFile> readFile(const QString& folder);

}  // namespace TracklistFiles

}  // namespace groovra
