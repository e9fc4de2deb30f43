#pragma once

#include "model/settings_records.h"
#include "model/track.h"
#include "support/time.h"

#include <QHash>
#include <QString>
#include <optional>

namespace groovra {

// Where each record was last played in the recent earlier sets, rebuilt from their
// tracklist.json files; feeds the quiet repeat note.
class PlayHistory {
public:
    struct Play {
        Instant date;  // the set's start plus the track's offset
        QString set;   // the first ten characters of the set folder's name
        bool operator==(const Play&) const = default;
    };

    // Walks the set folders newest first; a set counts while it is among the newest `sets`
    // non-empty sets or started within `days` days. `excluding` is the running set's folder.
    void load(const QString& root, int sets, int days, const std::optional<QString>& excluding, Instant now);
    std::optional<Play> last(const QString& artist, const QString& title) const;
    int count() const { return int(plays.size()); }

private:
    QHash<QString, Play> plays;  // loose key -> play
};

// "Played 3 days ago, set 2025-03-11." for a track found in the history, or the empty text
// (switched off, never played, or silenced by an entry of the never list).
QString repeatNote(const PlayHistory& history, const RepeatSettings& settings, const Track& track, Instant now);

// Whether a never-list entry ("artist / title") names the record with that loose key.
bool neverEntryMatches(const QString& entry, const QString& looseKey);

}  // namespace groovra
