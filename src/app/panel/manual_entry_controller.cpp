/*
 * Runs manual entry as a small state machine over two typed fields, a searching flag and a list of
 * matches. submit() either enters the track directly or starts search(); an empty result goes on
 * to put(), while a filled one waits for the user to choose. The controller reaches the Station
 * only through the target interface, which StationEntryTarget forwards. changed() follows changes
 * to the state, and the listener reads state() again.
 */
#include "panel/manual_entry_controller.h"

#include "station/station.h"
#include "discogs/discogs_client.h"
#include "support/text.h"

#include <QPointer>

namespace groovra {

std::optional<qsizetype> StationEntryTarget::pendingFix() const { return station.pendingFix(); }

bool StationEntryTarget::discogsConfigured() const { return station.view().header.discogs; }

// Hands back the Station's own task instead of awaiting it, so no coroutine frame here refers to
// this adapter.
QCoro::Task<std::vector<Release>> StationEntryTarget::searchReleases(QString artist, QString title, int limit) {
    return station.searchReleases(std::move(artist), std::move(title), limit);
}

void StationEntryTarget::manual(QString artist, QString title, std::optional<Release> release,
                                std::optional<qsizetype> fix, bool display) {
    detached(station.manual(std::move(artist), std::move(title), std::move(release), fix, display), station.logger(),
             QStringLiteral("Manual entry"));
}

void StationEntryTarget::correct(qsizetype index, const Track& with, bool display) {
    station.review().correct(index, with, display);
}

void StationEntryTarget::skipFix() { station.review().skipFix(); }

ManualEntryController::ManualEntryController(ManualEntryTarget& target, QObject* parent)
    : QObject(parent), target(target) {}

ManualEntryController::Mode ManualEntryController::mode() const {
    // Matches win over the flag: Return in the title field while matches are up starts another
    // search, and the mode stays matches.
    if (!state_.results.empty()) return Mode::matches;
    return state_.searching ? Mode::searching : Mode::entry;
}

void ManualEntryController::setArtist(const QString& text) {
    if (state_.artist == text) return;
    state_.artist = text;
    Q_EMIT changed();
}

void ManualEntryController::setTitle(const QString& text) {
    if (state_.title == text) return;
    state_.title = text;
    Q_EMIT changed();
}

void ManualEntryController::submit() {
    const QString a = text::trimHorizontal(state_.artist);
    const QString t = text::trimHorizontal(state_.title);
    if (a.isEmpty() || t.isEmpty() || state_.searching) return;
    if (!target.discogsConfigured()) {
        put(std::nullopt);
        return;
    }
    // Set before the task starts, because search() clears the flag and may finish at once. Until
    // then the check above turns further submits away.
    state_.searching = true;
    Q_EMIT changed();
    detached(search(a, t), log, QStringLiteral("Release search"));
}

QCoro::Task<> ManualEntryController::search(QString artist, QString title) {
    const QPointer<ManualEntryController> self(this);
    std::vector<Release> found;
    try {
        found = co_await target.searchReleases(artist, title, 8);
    } catch (...) {
        // The client promises an empty list for every failure; one that throws counts the same.
        found.clear();
    }
    // The object may have gone during the await, so no member is touched before this test.
    if (!self) co_return;
    state_.searching = false;
    if (found.empty()) {
        Q_EMIT changed();
        // Nothing was found, so the track is entered as typed. put() reads the fields as they are
        // now, including edits made while the search ran.
        put(std::nullopt);
        co_return;
    }
    state_.results = std::move(found);
    Q_EMIT changed();
}

void ManualEntryController::put(const std::optional<Release>& release) {
    const QString a = text::trimHorizontal(state_.artist);
    const QString t = text::trimHorizontal(state_.title);
    if (a.isEmpty() || t.isEmpty()) return;
    // Read before the state is cleared and changed() runs its listeners, so the entry is tied to
    // the row pending at the moment of the call. The optional holds its own Release, so emptying
    // results does not disturb a chosen match.
    const std::optional<qsizetype> fix = target.pendingFix();
    state_.results.clear();
    state_.artist.clear();
    state_.title.clear();
    Q_EMIT changed();
    target.manual(a, t, release, fix, true);
}

void ManualEntryController::cancel() {
    // With no matches up there is nothing to announce. A running search is not stopped by this.
    if (state_.results.empty()) return;
    state_.results.clear();
    Q_EMIT changed();
}

void ManualEntryController::select(qsizetype index, const Track& candidate) { target.correct(index, candidate, true); }

void ManualEntryController::fixLater() { target.skipFix(); }

}  // namespace groovra
