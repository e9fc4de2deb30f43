#pragma once

#include "model/track.h"
#include "support/time.h"

#include <QString>
#include <functional>

namespace groovra {

// A source of track names other than recognition (the DJ software). Callbacks are set by
// the owner before start() and are called on the main thread.
class TrackSource {
public:
    using TrackFn = std::function<void(const Track& track, Instant heardAt)>;
    using StatusFn = std::function<void(const QString& status)>;

    virtual ~TrackSource() = default;

    virtual QString name() const = 0;
    // Each newly played track, once, in the order played.
    TrackFn onTrack;
    // A one-line status; the empty text when there is nothing to say.
    StatusFn onStatus;
    // Where a failure the source cannot show otherwise is written.
    std::function<void(const QString& line)> log = [](const QString&) {};

    virtual void start() = 0;
    virtual void stop() = 0;
};

}  // namespace groovra
