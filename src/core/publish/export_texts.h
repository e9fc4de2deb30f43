#pragma once

#include "model/track.h"
#include "support/json.h"

#include <QList>
#include <QString>

namespace groovra {

// The text exports of a set, made from all its tracks (flagged ones included, because they
// decide whether times take the hours form) and listing the tracks that are not flagged.
namespace ExportTexts {

// "[time] artist - title [LABEL]" per track.
QString tracklists1001(const QList<Track>& tracks);
// "time artist - title" per track.
QString mixcloud(const QList<Track>& tracks);
// [{"artist", "song", "start_time"}] with the start rounded to whole seconds.
json::Json mixcloudSections(const QList<Track>& tracks);
// The playlist-transfer CSV: a header and one quoted row per track, CR LF line ends.
QString playlistCSV(const QList<Track>& tracks, const QString& name);

struct M3U {
    QString text;
    int withFiles = 0;  // tracks written with their file path
};
// An extended M3U playlist; tracks without a usable file path become note lines.
M3U m3u(const QList<Track>& tracks, const QString& name);

}  // namespace ExportTexts

}  // namespace groovra
