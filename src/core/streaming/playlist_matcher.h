#pragma once

#include "model/track.h"
#include "streaming/streaming_service.h"
#include "support/async.h"
#include "support/json.h"
#include "support/lifeline.h"
#include "support/result.h"

#include <QCoroTask>
#include <QList>
#include <vector>

namespace groovra {

// One row of a playlist report: a track of the set and what the service offers for it.
struct PlaylistRow {
    int i = 0;  // the track's position in the matched list
    QString artist;
    QString title;
    QString status = QStringLiteral("missing");  // "matched", "possible" or "missing"
    QString pick;                                 // the chosen hit's id; "" for none
    std::vector<StreamHit> candidates;

    json::Json json() const { return json::encode(*this); }
    bool operator==(const PlaylistRow&) const = default;

    static auto jsonFields() {
        using json::field;
        using R = PlaylistRow;
        return std::tuple{field("i", &R::i),           field("artist", &R::artist), field("title", &R::title),
                          field("status", &R::status), field("pick", &R::pick),     field("candidates", &R::candidates)};
    }
};

namespace PlaylistMatcher {

// One row per track, in order. Asks the service one request at a time: the ISRC first,
// then a search by artist and title, whose first five hits are the candidates. Names
// compare as loose keys. A look-up that could not reach the service ends the match with
// its sentence: rows of a service that was not asked would read as records it lacks.
// Never throws; what a service throws all the same goes to `log`.
QCoro::Task<Result<std::vector<PlaylistRow>>> match(QList<Track> tracks, Watched<StreamingService> service,
                                                    LogFn log = {});

}  // namespace PlaylistMatcher

}  // namespace groovra
