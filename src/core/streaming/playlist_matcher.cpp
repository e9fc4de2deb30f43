#include "streaming/playlist_matcher.h"

#include "model/loose.h"

#include <algorithm>
#include <exception>

namespace groovra::PlaylistMatcher {

namespace {

constexpr size_t kCandidates = 5;

// The service promises not to throw; one that does anyway counts as finding nothing.
QCoro::Task<std::vector<StreamHit>> tolerant(QCoro::Task<std::vector<StreamHit>> call) {
    try {
        co_return co_await std::move(call);
    } catch (const std::exception&) {
    }
    co_return std::vector<StreamHit>{};
}

}  // namespace

QCoro::Task<std::vector<PlaylistRow>> match(QList<Track> tracks, StreamingService& service) {
    std::vector<PlaylistRow> rows;
    rows.reserve(size_t(tracks.size()));
    for (qsizetype n = 0; n < tracks.size(); ++n) {
        const Track& track = tracks[n];
        PlaylistRow row;
        row.i = int(n);
        row.artist = track.artist;
        row.title = track.title;
        if (!track.isrc.isEmpty()) {
            std::vector<StreamHit> hits = co_await tolerant(service.byISRC(track.isrc));
            if (!hits.empty()) {
                row.status = QStringLiteral("matched");
                row.pick = hits.front().id;
                row.candidates = {hits.front()};
                rows.push_back(std::move(row));
                continue;
            }
        }
        std::vector<StreamHit> hits = co_await tolerant(service.search(track.artist, track.title));
        if (hits.size() > kCandidates) hits.resize(kCandidates);
        row.candidates = std::move(hits);
        if (!row.candidates.empty()) {
            const QString key = Loose::key(track.artist, track.title);
            const auto same = std::find_if(row.candidates.begin(), row.candidates.end(), [&](const StreamHit& hit) {
                return hit.exact || Loose::key(hit.artist, hit.title) == key;
            });
            if (same != row.candidates.end()) {
                row.status = QStringLiteral("matched");
                row.pick = same->id;
            } else {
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
