/*
 * Builds a table of the latest play of each record from the saved set folders, then words a note
 * when a track turns up in it. load() must run before last() or repeatNote() can find anything,
 * and it replaces the earlier contents. Lookups and the never list go through Loose::key, so
 * spelling variants meet in one entry.
 */
#include "model/play_history.h"

#include "model/loose.h"
#include "model/set_log.h"
#include "model/tracklist_files.h"

#include <QDir>
#include <algorithm>
#include <cmath>

namespace groovra {

void PlayHistory::load(const QString& root, int sets, int days, const std::optional<QString>& excluding, Instant now) {
    // Cleared before the folder check, so a missing root leaves an empty history.
    plays.clear();
    QDir dir(root);
    if (!dir.exists()) return;
    QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return n.startsWith('.'); }),
                names.end());
    // Set names start with their date and time, so name order is time order and the backward walk
    // meets the newest first.
    std::sort(names.begin(), names.end());
    const QString skip = excluding ? QDir::cleanPath(QDir(*excluding).absolutePath()) : QString();
    int counted = 0;
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        const QString folder = dir.filePath(*it);
        if (!skip.isEmpty() && QDir::cleanPath(QDir(folder).absolutePath()) == skip) continue;
        if (!SetLog::isRealFolder(folder)) continue;  // a link is no set of this folder
        const auto file = TracklistFiles::readFile(folder);
        if (!file || file->tracks.isEmpty()) continue;
        const auto started = TracklistFiles::parseIso(file->started);
        if (!started) continue;
        ++counted;
        // Unreadable and empty sets are not counted. With 3 sets and 7 days, a fourth set from 5
        // days ago is still read; one from 8 days ago ends the walk, as those after it are older.
        if (counted > sets && now - *started > double(days) * 86400.0) break;
        const QString label = it->left(10);
        for (const Track& t : file->tracks) {
            if (t.flagged) continue;
            const QString key = Loose::key(t.artist, t.title);
            // The first entry wins: the newest set's, and within a set the one listed first.
            if (!plays.contains(key)) plays.insert(key, Play{*started + t.offset, label});
        }
    }
}

std::optional<PlayHistory::Play> PlayHistory::last(const QString& artist, const QString& title) const {
    auto it = plays.constFind(Loose::key(artist, title));
    if (it == plays.constEnd()) return std::nullopt;
    return *it;
}

bool neverEntryMatches(const QString& entry, const QString& looseKey) {
    const QStringList pieces = entry.split(QStringLiteral(" / "));
    if (pieces.size() < 2) return false;
    // Only the first " / " separates: "a / b / c" means artist "a" and title "b / c".
    return Loose::key(pieces.first(), pieces.mid(1).join(QStringLiteral(" / "))) == looseKey;
}

QString repeatNote(const PlayHistory& history, const RepeatSettings& settings, const Track& track, Instant now) {
    if (!settings.enabled) return QString();
    const auto play = history.last(track.artist, track.title);
    if (!play) return QString();
    const QString key = Loose::key(track.artist, track.title);
    for (const QString& entry : settings.never)
        if (neverEntryMatches(entry, key)) return QString();
    const double span = (now - play->date) / 86400.0;
    // A date too far off to count in days (only a hand-edited file holds one) gives no note.
    if (!std::isfinite(span) || std::fabs(span) > 1e15) return QString();
    // Counts full 24-hour spans, not calendar dates: 47 hours give 1. A play dated after now falls
    // under "earlier today".
    const auto days = static_cast<long long>(std::trunc(span));
    QString words;
    if (days < 1)
        words = QStringLiteral("earlier today");
    else if (days == 1)
        words = QStringLiteral("1 day ago");
    else
        words = QString::number(days) + QStringLiteral(" days ago");
    return QStringLiteral("Played ") + words + QStringLiteral(", set ") + play->set + QLatin1Char('.');
}

}  // namespace groovra
