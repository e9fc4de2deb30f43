// Putting wrong identifications right: flagging a row, the candidates for it, correcting
// it (and remembering the fix), and the remembered fix offered when a record returns.
#include "station/station.h"
#include "station/station_services.h"
#include "publish/live_page.h"

#include "model/loose.h"

namespace groovra {

void Station::refresh() {
    services_->live->touch();
    republishSet();
    sendState();
}

void Station::incorrect(std::optional<qsizetype> index) {
    const QList<Track>& rows = setlog_->tracks();
    qsizetype i = 0;
    if (!index) {
        if (!current_ || rows.isEmpty()) return;
        i = rows.size() - 1;
    } else {
        if (*index < 0 || *index >= rows.size()) return;
        i = *index;
    }
    if (rows[i].flagged) {
        publish(pendingFix_, i);
        sendState();
        return;
    }
    Track row = rows[i];
    row.flagged = true;
    setlog_->replace(i, row);
    if (!row.key.isEmpty()) blocked.insert(row.key);
    blocked.insert(Loose::key(row.artist, row.title));

    const bool newest = i == setlog_->tracks().size() - 1;
    if (newest) {
        sendAll({{"type", "hide"}});
        publish(onScreenUntil_, std::nullopt);
        publish(current_, row);
        bus_.emit(StationEvent::trackCleared());
    }

    QList<Track> picks;
    const std::optional<Track> remembered = corrections_->lookup(row.key, row.artist, row.title);
    if (remembered) picks.append(*remembered);
    if (newest) {
        const QString own = Loose::key(row.artist, row.title);
        const QString fix = remembered ? Loose::key(remembered->artist, remembered->title) : QString();
        for (const Track& other : alternates) {
            const QString loose = Loose::key(other.artist, other.title);
            if (loose != own && (!remembered || loose != fix)) picks.append(other);
        }
    }
    publish(candidates_, std::move(picks));
    publish(pendingFix_, i);
    publish(suggestion_, std::nullopt);
    log(QStringLiteral("Flagged incorrect: ") + row.artist + QStringLiteral(" - ") + row.title);
    refresh();
}

void Station::unflag(qsizetype index) {
    const QList<Track>& rows = setlog_->tracks();
    if (index < 0 || index >= rows.size() || !rows[index].flagged) return;
    Track row = rows[index];
    row.flagged = false;
    setlog_->replace(index, row);
    blocked.erase(row.key);
    blocked.erase(Loose::key(row.artist, row.title));
    if (pendingFix_ == index) {
        publish(pendingFix_, std::nullopt);
        publish(candidates_, QList<Track>());
    }
    if (index == setlog_->tracks().size() - 1) publish(current_, row);
    refresh();
}

void Station::skipFix() {
    publish(pendingFix_, std::nullopt);
    publish(candidates_, QList<Track>());
    sendState();
}

void Station::correct(qsizetype index, const Track& with, bool display) {
    const QList<Track>& rows = setlog_->tracks();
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
    row.shazamURL.clear();
    row.appleMusicURL.clear();
    row.isrc.clear();
    row.genres.clear();
    row.key = with.key.isEmpty() ? with.defaultKey() : with.key;
    row.source = QStringLiteral("corrected");
    row.flagged = false;
    setlog_->replace(index, row);
    row = setlog_->tracks()[index];  // as stored, so the card shows what the row and the files hold

    Track wrong(row.origArtist, row.origTitle);
    wrong.key = row.origKey;
    corrections_->remember(wrong, row);

    if (!row.origKey.isEmpty()) blocked.insert(row.origKey);
    blocked.insert(Loose::key(row.origArtist, row.origTitle));
    // The corrected record counts as just played for the repeat filter.
    recent[row.key] = now();
    recent[Loose::key(row.artist, row.title)] = now();

    if (pendingFix_ == index) {
        publish(pendingFix_, std::nullopt);
        publish(candidates_, QList<Track>());
    }
    publish(suggestion_, std::nullopt);
    log(QStringLiteral("Corrected: %1 - %2 is %3 - %4").arg(row.origArtist, row.origTitle, row.artist, row.title));

    const bool newest = index == setlog_->tracks().size() - 1;
    if (newest) publish(current_, row);
    services_->live->touch();
    republishSet();
    if (newest && display)
        show(row);
    else
        sendState();
    bus_.emit(StationEvent::trackCorrected(old, row));
}

void Station::applySuggestion() {
    if (!suggestion_ || setlog_->tracks().isEmpty()) return;
    const Track fix = *suggestion_;
    correct(setlog_->tracks().size() - 1, fix, true);
}

void Station::dismissSuggestion() {
    publish(suggestion_, std::nullopt);
    sendState();
}

void SetReview::incorrect(std::optional<qsizetype> index) { station.incorrect(index); }
void SetReview::unflag(qsizetype index) { station.unflag(index); }
void SetReview::skipFix() { station.skipFix(); }
void SetReview::correct(qsizetype index, const Track& with, bool display) { station.correct(index, with, display); }
void SetReview::applySuggestion() { station.applySuggestion(); }
void SetReview::dismissSuggestion() { station.dismissSuggestion(); }

}  // namespace groovra
