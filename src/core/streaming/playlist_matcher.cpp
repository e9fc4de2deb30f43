/*
 * Walks the tracks one by one and builds a report row for each from the service's look-ups. A hit
 * by ISRC settles a row at once; otherwise a search supplies candidates, which are compared by
 * name. The service may disappear during a co_await, so it is tested again after each one. The
 * first failed look-up ends the whole match, and the rows built so far are dropped.
 */
#include "streaming/playlist_matcher.h"

#include "model/loose.h"
#include "streaming/lookup_answer.h"

#include <algorithm>
#include <exception>

namespace groovra::PlaylistMatcher {

namespace {

constexpr size_t kCandidates = 5;

// The service promises not to throw; one that does anyway could not be asked.
QCoro::Task<LookupResult> guarded(QCoro::Task<LookupResult> call, QString label, LogFn log) {
    // Stays empty when the call throws, which the last line turns into the "couldn't reach"
    // failure.
    std::optional<LookupResult> out;
    try {
        out = co_await std::move(call);
    } catch (const std::exception& e) {
        if (log) log(label + QStringLiteral(": a look-up failed, ") + QString::fromUtf8(e.what()));
    }
    co_return out ? std::move(*out) : LookupResult(fail(LookupAnswer::unreachable(label)));
}

}  // namespace

QCoro::Task<Result<std::vector<PlaylistRow>>> match(QList<Track> tracks, Watched<StreamingService> service, LogFn log) {
    if (!service) co_return fail(QStringLiteral("Unknown service."));
    // The label and the failure are made now, because neither can be had from the service once it
    // is gone.
    const QString label = service->label();
    const Failure gone = fail(LookupAnswer::unreachable(label));
    std::vector<PlaylistRow> rows;
    rows.reserve(size_t(tracks.size()));
    for (qsizetype n = 0; n < tracks.size(); ++n) {
        const Track& track = tracks[n];
        PlaylistRow row;
        row.i = int(n);
        row.artist = track.artist;
        row.title = track.title;
        if (!track.isrc.isEmpty()) {
            if (!service) co_return gone;
            LookupResult found = co_await guarded(service->byISRC(track.isrc), label, log);
            if (!service) co_return gone;
            if (!found) co_return found.failure();
            // An ISRC names one recording, so the first hit is taken without comparing names and
            // becomes the only candidate. An empty answer falls through to the search.
            if (!found->empty()) {
                row.status = QStringLiteral("matched");
                row.pick = found->front().id;
                row.candidates = {found->front()};
                rows.push_back(std::move(row));
                continue;
            }
        }
        if (!service) co_return gone;
        LookupResult found = co_await guarded(service->search(track.artist, track.title), label, log);
        if (!service) co_return gone;
        if (!found) co_return found.failure();
        std::vector<StreamHit> hits = std::move(found).value();
        // Cut before the comparison, so a matching sixth hit does not count.
        if (hits.size() > kCandidates) hits.resize(kCandidates);
        row.candidates = std::move(hits);
        // Without candidates the row keeps its defaults, "missing" and no pick.
        if (!row.candidates.empty()) {
            const QString key = Loose::key(track.artist, track.title);
            const auto same = std::find_if(row.candidates.begin(), row.candidates.end(), [&](const StreamHit& hit) {
                return hit.exact || Loose::key(hit.artist, hit.title) == key;
            });
            // If only the third hit has the track's key or is marked exact, the row is "matched"
            // with the third id, although other hits rank higher.
            if (same != row.candidates.end()) {
                row.status = QStringLiteral("matched");
                row.pick = same->id;
            } else {
                // If no hit matches but the second has the same artist, its id is the pick. If no
                // artist agrees either, the row is still "possible" with an empty pick, which
                // leaves the choice open.
                row.status = QStringLiteral("possible");
                const QString artist = Loose::clean(track.artist);
                for (const StreamHit& hit : row.candidates) {
                    if (Loose::clean(hit.artist) == artist) {
                        row.pick = hit.id;
                        break;
                    }
                }
            }
        }
        rows.push_back(std::move(row));
    }
    co_return rows;
}

}  // namespace groovra::PlaylistMatcher
