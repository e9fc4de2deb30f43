#pragma once

#include "model/archive_info.h"
#include "model/track.h"
#include "model/tracklist_files.h"
#include "support/async.h"
#include "support/clock.h"
#include "support/time.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace groovra {

// The running set: its start, its folder under the sets root and its tracks. Every change
// rewrites the set folder's four tracklist files at once, so a crash loses nothing that
// was logged, and a set that was cut off can be picked up again. Main thread only.
class SetLog {
public:
    using File = SetLogFile;

    SetLog(QString root, const Clock& clock);
    SetLog(const SetLog&) = delete;
    SetLog& operator=(const SetLog&) = delete;

    // Set by the owner at any time; a new root takes effect at the next start or resume.
    QString root;
    LogFn log = [](const QString&) {};
    // Where the loaded set was published; the caller saves after changing it.
    std::optional<ArchiveInfo> archive;
    // Told when saveProblem() changes.
    std::function<void()> onSaveProblem;

    bool active() const { return active_; }
    std::optional<Instant> t0() const { return t0_; }
    std::optional<Instant> started() const { return t0_; }
    // When the loaded set ended; absent while it runs.
    std::optional<Instant> ended() const { return active_ ? std::nullopt : ended_; }
    const std::optional<QString>& dir() const { return dir_; }
    const QList<Track>& tracks() const { return tracks_; }
    bool reviewed() const { return reviewed_; }

    // Ends a running set, then opens a new folder named after `t0` (local time).
    void start(Instant t0, const QString& reason);
    void stop(const QString& reason);
    // Takes over the newest set folder when it never ended and started less than `maxAge`
    // seconds before `now`. A newest set file that is there but cannot be read gets one log line.
    bool resume(double maxAge, Instant now);

    // Appends a track heard at `at`; returns the stored copy with its offset and clock.
    Track add(const Track& track, Instant at);
    // Inserts by time; returns the new index.
    qsizetype insert(Track track, double offset);
    // Each record inserted as insert() does, with one save for them all.
    void insertAll(const QList<std::pair<Track, double>>& records);
    void replace(qsizetype index, const Track& track);
    void setTime(qsizetype index, double offset);
    // Swaps two records while each position keeps its time.
    void move(qsizetype index, qsizetype by);
    void edit(qsizetype index, const QString& artist, const QString& title);
    // Fills the empty release details of the newest track with `key` from `details`.
    void enrich(const QString& key, const Track& details);
    // Drops later repeats of a record (by loose key); returns how many went.
    qsizetype mergeDuplicates();
    void remove(qsizetype index);
    void markReviewed(bool reviewed);
    // The names of the files it wrote.
    QStringList save();

    // The newest failure of the last save, until a save writes every file; empty otherwise.
    const QString& saveProblem() const { return saveProblem_; }
    // The files the last save could not write.
    const QStringList& unsaved() const { return unsaved_; }

    double elapsed(Instant now) const;
    QString stamp(const Track& track) const;

    // Rewrites the archive entry of a saved set's tracklist.json; `folder` must be a set
    // folder directly under `root`. Logs nothing; false on any failure.
    bool setArchive(const std::optional<ArchiveInfo>& info, const QString& folder) const;

    QList<Track> exportTracks() const { return TracklistFiles::exportTracks(tracks_); }
    bool credited() const { return TracklistFiles::credited(tracks_); }
    QString tracklistText() const { return TracklistFiles::tracklistText(tracks_); }
    QString chaptersText() const { return TracklistFiles::chaptersText(tracks_); }
    QString csvText() const { return TracklistFiles::csvText(tracks_); }

    // The set files' timestamps: UTC, ISO 8601 with milliseconds.
    static QString isoText(Instant t) { return TracklistFiles::isoText(t); }
    static std::optional<Instant> parseIso(const QString& text) { return TracklistFiles::parseIso(text); }

    // "yyyy-MM-dd_HHmm" with an optional "-N": the names set folders get.
    static bool isSetFolderName(const QString& name);
    // A folder itself, not a link to one: the only kind a set is kept in.
    static bool isRealFolder(const QString& path);

private:
    const Clock& clock;
    bool active_ = false;
    std::optional<Instant> t0_;
    std::optional<Instant> ended_;
    std::optional<QString> dir_;
    QList<Track> tracks_;
    bool reviewed_ = false;
    QString saveProblem_;
    QStringList unsaved_;

    void note(const QString& line) const;
    void end();
    qsizetype place(Track track, double offset);
    void removeLeftovers(int folder) const;
    // The set folder itself opened for one save's writes (never through a link), made when
    // missing; -1 with the logged line in `failure` when there is none.
    int openFolder(QString* failure);
    // Empty on success, else the line that was logged.
    QString write(int folder, const char* name, const QByteArray& bytes);
    void settle(const QString& problem, QStringList unsaved);
};

}  // namespace groovra
