#pragma once

#include "model/controller_context.h"
#include "publish/export_result.h"
#include "streaming/streaming_service.h"
#include "support/json.h"

#include <QCoroTask>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace groovra {

// Streaming playlists made from the set: a report of what each exported track matched on
// a service, then the playlist made from the picks. Nothing throws to the caller: every
// failure is a report or a result with a sentence. Main thread only.
class Playlists {
public:
    // `services` in the order a kind is looked up (Apple Music, TIDAL, Spotify, YouTube); one
    // that goes away first is no longer offered. `playlistName` names every new playlist.
    Playlists(ControllerContext context, const std::vector<StreamingService*>& services,
              std::function<QString()> playlistName);
    virtual ~Playlists() = default;

    // The first service of that kind (exact), or none.
    Watched<StreamingService> streaming(const QString& kind) const;

    // {"ok": true, "service", "kind", "name", "rows", "matched", "possible", "missing"}, or
    // {"ok": false, "error"} with "connect": kind when the service wants a sign-in first.
    virtual QCoro::Task<json::Json> report(QString kind);
    // Makes the playlist from the non-empty ids, in order, repeats kept. A playlist made
    // without all its tracks is a failure that carries the playlist's link.
    virtual QCoro::Task<ExportResult> create(QString kind, QStringList ids);

    // One line per exported track ("time artist - title"), whole lines up to 900
    // characters, then "and N more" for the lines left out.
    QString playlistDescription() const;

protected:
    ControllerContext context;

private:
    std::vector<Watched<StreamingService>> services;
    std::function<QString()> playlistName;
    // Tasks still running when this goes check it before touching it again.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace groovra
