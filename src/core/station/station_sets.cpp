// Sets, manual entry and the overlay's show and hide messages.
#include "station/station.h"
#include "station/station_services.h"
#include "discogs/release.h"
#include "publish/live_page.h"

#include "support/text.h"

#include <QPointer>

namespace groovra {

// Builds the overlay's show message without sending it, so show() can both send it and keep it in
// onScreen. Artist, title and DJ go through text::clean first; the art goes out as it stands.
json::Json Station::showMessage(const Track& track) const {
    return {{"type", "show"},
            {"artist", json::utf8(text::clean(track.artist))},
            {"title", json::utf8(text::clean(track.title))},
            {"art", json::utf8(track.art)},
            {"dj", json::utf8(text::clean(track.dj))},
            {"seconds", double(settings_.look.displaySeconds)}};
}

void Station::show(const Track& track) {
    onScreen = showMessage(track);
    sendAll(*onScreen);
    // The end is stored as a moment, not a countdown: with displaySeconds at 10 it is ten seconds
    // from now, and headerView() works out what is left each time the state is built.
    publish(onScreenUntil_, now() + settings_.look.displaySeconds);
    sendState();
}

// Undoes show() but leaves current_ alone, so showAgain() can bring the same card back.
void Station::hide() {
    onScreen.reset();
    sendAll({{"type", "hide"}});
    publish(onScreenUntil_, std::nullopt);
    sendState();
    bus_.emit(StationEvent::trackCleared());
}

void Station::showAgain() {
    if (current_ && !current_->flagged) show(*current_);
}

// Goes straight to the overlay: onScreen, onScreenUntil_ and the set stay as they were, so the
// control page does not count this card down.
void Station::test() {
    sendAll({{"type", "show"},
             {"artist", "Groovra"},
             {"title", "Test Pressing"},
             {"art", ""},
             {"seconds", double(settings_.look.displaySeconds)}});
}

void Station::togglePause() {
    publish(listening_, !listening_);
    updateGate();
    refreshStatus();
    sendState();
}

void Station::startSet(std::optional<Instant> t0, const QString& reason) {
    setlog_->start(t0.value_or(now()), reason);
    // What belonged to the last set goes before the new state is sent. A pendingFix_ of 3 left
    // here would point at the new set's fourth row once there is one.
    recent.clear();
    blocked.clear();
    publish(current_, std::nullopt);
    publish(pendingFix_, std::nullopt);
    publish(candidates_, QList<Track>());
    publish(suggestion_, std::nullopt);
    alternates.clear();
    seratoCurrent.reset();
    publish(repeatText_, QString());
    reloadHistory();
    services_->live->touch();
    republishSet();
    sendState();
    bus_.emit(StationEvent::setStarted(t0 ? *t0 : now()));
}

void Station::endSet(const QString& reason) {
    // With no set running nothing is sent or emitted. Unlike startSet(), ending a set keeps the
    // current track and the pending fix.
    if (!setlog_->active()) return;
    setlog_->stop(reason);
    services_->live->touch();
    republishSet();
    sendState();
    bus_.emit(StationEvent::setEnded());
}

void Station::remove(qsizetype index) {
    const qsizetype count = setlog_->tracks().size();
    if (index < 0 || index >= count) return;
    // An empty pendingFix_ equals no index, so this needs no separate check.
    if (pendingFix_ == index) {
        publish(pendingFix_, std::nullopt);
        publish(candidates_, QList<Track>());
    } else if (pendingFix_ && *pendingFix_ > index) {
        // The rows after the removed one move up by one: a fix waiting on row 5 waits on row 4
        // once row 2 is gone.
        publish(pendingFix_, *pendingFix_ - 1);
    }
    // Uses the count from before the removal: of four rows only index 3 is the newest. When that
    // row goes, the current track and its card go with it.
    const bool newestShown = count == index + 1 && current_;
    setlog_->remove(index);
    if (newestShown) {
        publish(current_, std::nullopt);
        hide();
    }
    services_->live->touch();
    republishSet();
    sendState();
}

void Station::edit(qsizetype index, const QString& artist, const QString& title) {
    const QList<Track>& rows = setlog_->tracks();
    if (index < 0 || index >= rows.size() || artist.isEmpty() || title.isEmpty()) return;
    // Decided before the edit, while the row still has the key that current_ was taken with.
    const bool refresh = current_ && index == rows.size() - 1 && rows[index].key == current_->key;
    setlog_->edit(index, artist, title);
    if (refresh) publish(current_, setlog_->tracks()[index]);
    services_->live->touch();
    republishSet();
    sendState();
}

// Adds a typed or picked track, or corrects row `fix` with it. The arguments are taken by value
// because they must outlive the wait for the cover.
QCoro::Task<> Station::manual(QString artist, QString title, std::optional<Release> release,
                              std::optional<qsizetype> fix, bool display) {
    // Turns null if the Station is destroyed during the wait, so it is tested before any member is
    // used again.
    const QPointer<Station> self(this);
    Track track(artist, title);
    if (!release) {
        track.source = QStringLiteral("manual");
    } else {
        track.source = QStringLiteral("discogs");
        track.art = release->cover.isEmpty() ? release->thumb : release->cover;
        track.album = release->title;
        track.label = release->label;
        track.year = release->year;
        track.catno = release->catno;
        track.country = release->country;
        track.discogsURL = release->url;
        track.key = QStringLiteral("discogs:") + QString::number(release->id) + u'|' +
                    text::lower(artist + u'|' + title);
    }
    // The row to fix as it stands now: the cover lookup below takes a while, and the fix
    // must not land on another row or in another set.
    std::optional<Track> target;
    const std::optional<QString> targetSet = setlog_->dir();
    // An index outside the set leaves target empty, and the entry is then accepted as a new track.
    if (fix && *fix >= 0 && *fix < setlog_->tracks().size()) target = setlog_->tracks()[*fix];
    if (track.art.isEmpty()) {
        // A copy of its own, so the look-up does not depend on services_ while it runs.
        const ArtLookup lookup = services_->artLookup;
        ArtAndAlbum found;
        if (lookup) found = co_await lookup(artist, title);
        if (!self || stopped) co_return;
        track.art = found.art;
        if (track.album.isEmpty()) track.album = found.album;
    }
    if (!target) {
        accept(track, now(), true);
        co_return;
    }
    const QList<Track>& rows = setlog_->tracks();
    // The range is tested before the row is read. If a row above was removed meanwhile, index 3
    // holds another track and the correction is dropped, not moved to index 2. *fix has a value
    // here because target was filled from it.
    const bool same = setlog_->dir() == targetSet && *fix < rows.size() && rows[*fix].key == target->key &&
                      rows[*fix].artist == target->artist && rows[*fix].title == target->title &&
                      rows[*fix].offset == target->offset && rows[*fix].clock == target->clock;
    if (!same) {
        log(QStringLiteral("Correction dropped: the set changed while the cover of %1 - %2 was looked up")
                .arg(artist, title));
        co_return;
    }
    review_.correct(*fix, track, display);
}

}  // namespace groovra
