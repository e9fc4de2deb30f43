// Putting wrong identifications right: flagging a row, the candidates for it, correcting
// it (and remembering the fix), and the remembered fix offered when a record returns.
#include "station/station.h"
#include "station/station_services.h"
#include "publish/live_page.h"

#include "model/loose.h"

namespace groovra {

// Flagging marks a row of the set as wrong, blocks its key and its loose artist-title key, and
// publishes candidates. Correcting rewrites the row, remembers the fix in corrections_ and blocks
// the first identification. pendingFix_ holds the index of the row whose fix is open; correcting
// or unflagging that row clears it together with candidates_. blocked and recent are what accept
// consults, so each change to them here decides which matches it refuses later.
void Station::refresh() {
    services_->live->touch();
    republishSet();
    sendState();
}

// Without an index the last row is meant, and only while a track is current; an index outside the
// rows is ignored.
void SetReview::incorrect(std::optional<qsizetype> index) {
    const QList<Track>& rows = station.setlog_->tracks();
    qsizetype i = 0;
    if (!index) {
        if (!station.current_ || rows.isEmpty()) return;
        i = rows.size() - 1;
    } else {
        if (*index < 0 || *index >= rows.size()) return;
        i = *index;
    }
    // A row already flagged only has its fix reopened; the blocking, the hiding and the log line
    // are not repeated.
    if (rows[i].flagged) {
        station.publish(station.pendingFix_, i);
        station.sendState();
        return;
    }
    Track row = rows[i];
    row.flagged = true;
    station.setlog_->replace(i, row);
    if (!row.key.isEmpty()) station.blocked.insert(row.key);
    station.blocked.insert(Loose::key(row.artist, row.title));

    const bool newest = i == station.setlog_->tracks().size() - 1;
    if (newest) {
        station.sendAll({{"type", "hide"}});
        station.publish(station.onScreenUntil_, std::nullopt);
        station.publish(station.current_, row);
        station.bus_.emit(StationEvent::trackCleared());
    }

    // The remembered fix comes first. Alternates are added only for the newest row, because accept
    // empties them for each new track. For a flagged A with B remembered and alternates A, B and
    // C, the picks are B and C.
    QList<Track> picks;
    const std::optional<Track> remembered = station.corrections_->lookup(row.key, row.artist, row.title);
    if (remembered) picks.append(*remembered);
    if (newest) {
        const QString own = Loose::key(row.artist, row.title);
        const QString fix = remembered ? Loose::key(remembered->artist, remembered->title) : QString();
        for (const Track& other : station.alternates) {
            const QString loose = Loose::key(other.artist, other.title);
            if (loose != own && (!remembered || loose != fix)) picks.append(other);
        }
    }
    station.publish(station.candidates_, std::move(picks));
    station.publish(station.pendingFix_, i);
    station.publish(station.suggestion_, std::nullopt);
    station.log(QStringLiteral("Flagged incorrect: ") + row.artist + QStringLiteral(" - ") + row.title);
    station.refresh();
}

// Lifts the flag and both blocks; the repeat times in recent stay, so the ordinary window still
// applies to the record.
void SetReview::unflag(qsizetype index) {
    const QList<Track>& rows = station.setlog_->tracks();
    if (index < 0 || index >= rows.size() || !rows[index].flagged) return;
    Track row = rows[index];
    row.flagged = false;
    station.setlog_->replace(index, row);
    station.blocked.erase(row.key);
    station.blocked.erase(Loose::key(row.artist, row.title));
    if (station.pendingFix_ == index) {
        station.publish(station.pendingFix_, std::nullopt);
        station.publish(station.candidates_, QList<Track>());
    }
    if (index == station.setlog_->tracks().size() - 1) station.publish(station.current_, row);
    station.refresh();
}

// Closes the open fix only: the row stays flagged and its keys stay blocked.
void SetReview::skipFix() {
    station.publish(station.pendingFix_, std::nullopt);
    station.publish(station.candidates_, QList<Track>());
    station.sendState();
}

void SetReview::correct(qsizetype index, const Track& with, bool display) {
    const QList<Track>& rows = station.setlog_->tracks();
    if (index < 0 || index >= rows.size()) return;
    if (with.artist.isEmpty() && with.title.isEmpty()) return;
    const Track old = rows[index];

    Track row = old;
    // The first identification of the row is kept through every later correction.
    if (old.origArtist.isEmpty() && old.origTitle.isEmpty()) {
        row.origArtist = old.artist;
        row.origTitle = old.title;
        row.origKey = old.key;
        row.origSource = old.source;
    }
    row.artist = with.artist;
    row.title = with.title;
    row.art = with.art;
    row.album = with.album;
    row.label = with.label;
    row.year = with.year;
    row.catno = with.catno;
    row.country = with.country;
    row.discogsURL = with.discogsURL;
    // These describe the record that was wrong, so they are emptied instead of being carried over
    // to the new one.
    row.shazamURL.clear();
    row.appleMusicURL.clear();
    row.isrc.clear();
    row.genres.clear();
    row.key = with.key.isEmpty() ? with.defaultKey() : with.key;
    row.source = QStringLiteral("corrected");
    row.flagged = false;
    station.setlog_->replace(index, row);
    row = station.setlog_->tracks()[index];  // as stored, so the card shows what the row and the files hold

    // The fix is filed under the first identification, since that is what the recognizer will name
    // again: A corrected to B and later to C is remembered as A to C.
    Track wrong(row.origArtist, row.origTitle);
    wrong.key = row.origKey;
    station.corrections_->remember(wrong, row);

    if (!row.origKey.isEmpty()) station.blocked.insert(row.origKey);
    station.blocked.insert(Loose::key(row.origArtist, row.origTitle));
    // The corrected record counts as just played for the repeat filter.
    station.recent[row.key] = station.now();
    station.recent[Loose::key(row.artist, row.title)] = station.now();

    if (station.pendingFix_ == index) {
        station.publish(station.pendingFix_, std::nullopt);
        station.publish(station.candidates_, QList<Track>());
    }
    station.publish(station.suggestion_, std::nullopt);
    station.log(QStringLiteral("Corrected: %1 - %2 is %3 - %4").arg(row.origArtist, row.origTitle, row.artist, row.title));

    // Correcting an older row changes neither current_ nor the card, so display matters only for
    // the last one.
    const bool newest = index == station.setlog_->tracks().size() - 1;
    if (newest) station.publish(station.current_, row);
    station.services_->live->touch();
    station.republishSet();
    if (newest && display)
        station.show(row);
    else
        station.sendState();
    station.bus_.emit(StationEvent::trackCorrected(old, row));
}

void SetReview::applySuggestion() {
    if (!station.suggestion_ || station.setlog_->tracks().isEmpty()) return;
    // Copied first, because correct takes a reference and empties suggestion_ itself.
    const Track fix = *station.suggestion_;
    correct(station.setlog_->tracks().size() - 1, fix, true);
}

void SetReview::dismissSuggestion() {
    station.publish(station.suggestion_, std::nullopt);
    station.sendState();
}


}  // namespace groovra
