#pragma once

#include "model/file_locations.h"
#include "model/track.h"
#include "support/async.h"
#include "support/clock.h"
#include "support/json.h"

#include <QString>
#include <map>
#include <optional>

namespace groovra {

// Fixes of records the recognizer names wrongly, remembered by the wrong identification
// and offered again when it returns. Kept in corrections.json, rewritten whole after every
// change. Main thread only.
class CorrectionStore {
public:
    struct Fix {
        QString wrongArtist;
        QString wrongTitle;
        QString artist;
        QString title;
        QString art;
        QString label;
        QString year;
        QString catno;
        QString saved;  // "yyyy-MM-ddTHH:mm:ssZ"

        bool operator==(const Fix&) const = default;

        static auto jsonFields() {
            using json::field;
            return std::tuple{
                field("wrongArtist", &Fix::wrongArtist), field("wrongTitle", &Fix::wrongTitle),
                field("artist", &Fix::artist),           field("title", &Fix::title),
                field("art", &Fix::art),                 field("label", &Fix::label),
                field("year", &Fix::year),               field("catno", &Fix::catno),
                field("saved", &Fix::saved),
            };
        }
    };

    // Reads `file`. A missing file, or one that does not decode whole, starts an empty
    // store; one that exists but cannot be read is moved aside before the first save.
    explicit CorrectionStore(QString file, LogFn log = {}, const Clock& clock = SystemClock::shared());

    // corrections.json in the support folder.
    static QString defaultFile(const FileLocations& locations);

    void setLog(LogFn fn) { log = std::move(fn); }

    // Remembers `right` as the fix of `wrong`, under the wrong track's key (when it has
    // one) and under the loose key of its artist and title; then saves.
    void remember(const Track& wrong, const Track& right);
    // The remembered fix as a track with source "corrected": by exact key first, then by
    // the loose key of `artist` and `title`.
    std::optional<Track> lookup(const QString& key, const QString& artist, const QString& title) const;
    // Drops every fix of that identification (both of its keys); then saves.
    void forget(const QString& artist, const QString& title);

    // Entries, not fixes: a fix usually counts twice, once per key.
    int count() const { return int(fixes.size()); }
    const QString& file() const { return file_; }

private:
    void load();
    void save();

    QString file_;
    LogFn log;
    const Clock& clock;
    std::map<QString, Fix> fixes;
    // Why the file on disk could not be read; set until it has been moved aside.
    std::optional<QString> unreadable;
};

}  // namespace groovra
