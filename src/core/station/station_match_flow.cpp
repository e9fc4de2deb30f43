// The match flow: recognizer matches and misses, Serato tracks, and the one gate every
// new track passes (accept).
#include "station/station.h"
#include "station/station_services.h"
#include "discogs/discogs_client.h"
#include "identify/serato_source.h"
#include "publish/live_page.h"

#include "model/loose.h"
#include "platform/platform_words.h"
#include "support/async.h"
#include "support/scrub.h"
#include "support/text.h"

#include <QPointer>

namespace groovra {

namespace {

// Tracks from the recognizer and from Serato end in accept, which refuses what is already playing,
// blocked or recently played, and otherwise adds a row, publishes it and shows it. handleMatch
// first spaces the matches and gives Serato precedence; followUp later adds Discogs details to the
// row. recent holds when a record was last accepted and blocked what was marked wrong, both under
// the track's key and its loose artist-title key. primeFromSet rebuilds the two from the rows of
// the set.
QString trackKey(const Track& t) { return t.key.isEmpty() ? t.defaultKey() : t.key; }

// One record can arrive under different keys, so names are compared too: first exactly apart from
// case, then loosely.
bool sameIdentity(const Track& current, const Track& t, const QString& key) {
    if (current.key == key) return true;
    if (text::lower(current.artist) == text::lower(t.artist) && text::lower(current.title) == text::lower(t.title))
        return true;
    return Loose::same(current, t);
}

// A corrected record is still playing when the recognizer names it as it did at first.
bool sameRecord(const Track& current, const Track& t, const QString& key) {
    if (sameIdentity(current, t, key)) return true;
    if (current.origArtist.isEmpty() && current.origTitle.isEmpty()) return false;
    // After A was corrected to B, a new match for A fails against B but succeeds against this
    // rebuilt A, so no second row is added.
    Track first(current.origArtist, current.origTitle);
    first.key = current.origKey.isEmpty() ? first.defaultKey() : current.origKey;
    return sameIdentity(first, t, key);
}

}  // namespace

void Station::handleMatch(Track track, Instant heardAt, std::vector<Track> others) {
    if (!listening_) return;
    if (settings_.source == u"serato") return;
    const Instant t = now();
    if (!(t - lastHandled >= settings_.matchIntervalSeconds)) return;
    // Set even if the match is refused further down, so refused matches also count for the
    // interval and for the status in handleMiss.
    lastHandled = t;
    missStreak = 0;
    recogStatus = QStringLiteral("matched");
    if (settings_.source == u"auto" && seratoCurrent) {
        // Serato leads in auto: a match for its own track adds nothing, and a different one is
        // dropped until 30 seconds have passed since its last report.
        if (Loose::same(*seratoCurrent, track)) return;
        if (t - lastSerato < 30) return;
    }
    if (!accept(track, heardAt, false)) return;
    // Has to follow accept, which empties alternates for the new row.
    alternates = std::move(others);
    followUp(track, trackKey(track));
}

void Station::followUp(Track match, QString key) {
    // The row this lookup is for, so that a late answer never lands on another one.
    const std::optional<QString> dir = setlog_->dir();
    // The folder, offset and clock identify this one play, as the same key may occur in another
    // set or again in this one.
    const Track row = current_ ? *current_ : Track();
    detached([](QPointer<Station> self, Track match, QString key, std::optional<QString> dir, Track row) -> QCoro::Task<> {
        const std::vector<Release> found = co_await self->services_->discogs->search(match.artist, match.title, 3);
        if (!self || self->stopped || found.empty()) co_return;
        const QList<Track>& rows = self->setlog_->tracks();
        // Searched from the end, so a record played twice gives its later row; if that is not the
        // play the lookup began for, the answer is dropped.
        qsizetype newest = -1;
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            if (rows[i].key == key) {
                newest = i;
                break;
            }
        }
        if (self->setlog_->dir() != dir || newest < 0 || rows[newest].offset != row.offset ||
            rows[newest].clock != row.clock)
            co_return;
        const Release& first = found.front();
        Track details;
        details.album = first.title;
        details.label = first.label;
        details.year = first.year;
        details.catno = first.catno;
        details.country = first.country;
        details.discogsURL = first.url;
        self->setlog_->enrich(key, details);
        self->services_->live->touch();
        self->republishSet();
    }(QPointer<Station>(this), std::move(match), std::move(key), dir, row),
             logger(), QStringLiteral("The Discogs look-up after a match"));
}

void Station::handleMiss(const std::optional<RecognitionError>& error) {
    if (!error) {
        // A plain miss leaves the matched status standing for 30 seconds after the last handled
        // match, so the status does not flicker between two hits.
        if (recogStatus == u"matched" && now() - lastHandled <= 30) return;
        recogStatus = QStringLiteral("no match");
        return;
    }
    const QString detail = error->underlying
                               ? QStringLiteral(" (%1 %2)").arg(error->underlying->domain, QString::number(error->underlying->code))
                               : QString();
    const QString message =
        PlatformWords::adapt(QStringLiteral("Shazam error %1%2. Still trying.").arg(QString::number(error->code), detail));
    ++missErrors;
    ++missStreak;
    // The first error is logged with its scrubbed details, later ones as a running count at most
    // once in 600 seconds, which keeps a long outage from filling the log.
    if (!missDetailLogged) {
        missDetailLogged = true;
        missLogged = now();
        QStringList parts;
        if (!error->domain.isEmpty()) parts << QStringLiteral("domain: ") + error->domain;
        if (!error->description.isEmpty()) parts << QStringLiteral("description: ") + error->description;
        if (!error->details.isEmpty()) parts << error->details;
        log(message + u' ' + scrubbed(QStringLiteral("{") + parts.join(QStringLiteral("; ")) + u'}'));
    } else if (now() - missLogged >= 600) {
        missLogged = now();
        log(message + u' ' + QString::number(missErrors) + QStringLiteral(" so far."));
    }
    // Only the third error without a handled match in between reaches the status, so a brief
    // failure stays out of it.
    if (missStreak >= 3) recogStatus = message;
}

void Station::handleSerato(const Track& track, Instant at) {
    if (settings_.source == u"shazam") return;
    if (!listening_) return;
    // Noted even when accept refuses the track, so repeated reports keep holding the recognizer
    // back.
    lastSerato = now();
    seratoCurrent = track;
    accept(track, at, false);
    // A set started by this very track emptied the memory; Serato's latest is still this one.
    seratoCurrent = track;
}

void Station::configureSerato() {
    services_->serato->settings = settings_.serato;
    if (settings_.source != u"shazam")
        services_->serato->start();
    else
        services_->serato->stop();
}

void Station::primeFromSet() {
    const std::optional<Instant> t0 = setlog_->t0();
    if (!t0) return;
    // A restart mid-record must refuse that record and the ones played within the window,
    // as the running program would have.
    for (const Track& row : setlog_->tracks()) {
        // What was marked wrong in this set stays refused, as it was before the restart.
        if (row.flagged) {
            blocked.insert(trackKey(row));
            blocked.insert(Loose::key(row.artist, row.title));
            continue;
        }
        if (!row.origArtist.isEmpty() || !row.origTitle.isEmpty()) {
            if (!row.origKey.isEmpty()) blocked.insert(row.origKey);
            blocked.insert(Loose::key(row.origArtist, row.origTitle));
        }
        const Instant at = *t0 + row.offset;
        for (const QString& k : {trackKey(row), Loose::key(row.artist, row.title)}) {
            // A record played twice keeps its later time: offsets 100 and 900 leave t0 + 900.
            auto [it, added] = recent.emplace(k, at);
            if (!added && it->second < at) it->second = at;
        }
    }
    const QList<Track>& rows = setlog_->tracks();
    // A flagged last row is not made current, so a record marked wrong does not come back with a
    // restart.
    if (!rows.isEmpty() && !rows.last().flagged) publish(current_, rows.last());
}

bool Station::accept(Track track, Instant heardAt, bool manual) {
    const Instant t = now();
    const QString key = trackKey(track);
    const QString loose = Loose::key(track.artist, track.title);
    if (track.source.isEmpty()) track.source = manual ? QStringLiteral("manual") : QStringLiteral("shazam");
    // A manual track skips all these refusals, so a blocked or just played record can still be
    // entered by hand.
    if (!manual) {
        if (current_ && sameRecord(*current_, track, key)) return false;
        if (blocked.count(key) || blocked.count(loose)) return false;
        // Minutes to seconds: with 60 the window is 3600, so a record accepted at 0 is refused at
        // 3599 and passes at 3600.
        const double window = settings_.ignoreRepeatMinutes * 60;
        for (const QString& k : {key, loose}) {
            const auto it = recent.find(k);
            if (it != recent.end() && t - it->second < window) return false;
        }
    }
    track.key = key;
    if (track.dj.isEmpty()) track.dj = playingDJ();
    recent[key] = t;
    recent[loose] = t;
    log(QStringLiteral("Now playing: %1 - %2 (%3)")
            .arg(track.artist, track.title, PlatformWords::source(track.source)));
    if (!setlog_->active()) {
        startSet(t, QStringLiteral("first track"));
        // Starting a set empties this memory, so the times are written again; otherwise the first
        // track could return within the window once another had played.
        recent[key] = t;
        recent[loose] = t;
    }
    // From here on the stored row is used, so current_, the card and the event agree with the set.
    const Track stored = setlog_->add(track, heardAt);
    publish(current_, stored);
    if (manual) publish(lastManual_, stored);
    alternates.clear();
    publish(pendingFix_, std::nullopt);
    publish(candidates_, QList<Track>());
    // A remembered fix is only offered, not applied, and a manual entry gets none.
    publish(suggestion_, manual ? std::nullopt : corrections_->lookup(key, stored.artist, stored.title));
    publish(repeatText_, repeatNote(stored));
    services_->live->touch();
    republishSet();
    show(stored);
    // Emitted last, so that subscribers find current_ and the set already updated.
    bus_.emit(StationEvent::trackStarted(stored));
    return true;
}

}  // namespace groovra
