#pragma once

#include "model/track.h"
#include "support/async.h"
#include "support/time.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

namespace groovra {

// What happened at the station, for the integrations that follow the set.
struct StationEvent {
    enum class Kind { trackStarted, trackCorrected, setStarted, trackCleared, setEnded };

    struct TrackStarted {
        Track track;  // as the set log stored it
        bool operator==(const TrackStarted&) const = default;
    };
    struct TrackCorrected {
        Track old;
        Track new_;
        bool operator==(const TrackCorrected&) const = default;
    };
    struct SetStarted {
        Instant started;
        bool operator==(const SetStarted&) const = default;
    };
    struct TrackCleared {
        bool operator==(const TrackCleared&) const = default;
    };
    struct SetEnded {
        bool operator==(const SetEnded&) const = default;
    };

    // Alternatives in the order of Kind.
    std::variant<TrackStarted, TrackCorrected, SetStarted, TrackCleared, SetEnded> value;

    static StationEvent trackStarted(Track track) { return {TrackStarted{std::move(track)}}; }
    static StationEvent trackCorrected(Track old, Track updated) { return {TrackCorrected{std::move(old), std::move(updated)}}; }
    static StationEvent setStarted(Instant started) { return {SetStarted{started}}; }
    static StationEvent trackCleared() { return {TrackCleared{}}; }
    static StationEvent setEnded() { return {SetEnded{}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    // The payload when the event is of that case, else null.
    template <class T>
    const T* get() const {
        return std::get_if<T>(&value);
    }

    bool operator==(const StationEvent&) const = default;
};

// Named handlers called synchronously, in subscription order, on the poster's thread.
// Main thread only.
class EventBus {
public:
    using Handler = std::function<void(const StationEvent&)>;

    EventBus() = default;
    EventBus(const EventBus&) = delete;
    EventBus& operator=(const EventBus&) = delete;

    // Ids count from 1 and are never reused; names need not be unique.
    std::int64_t subscribe(const QString& name, Handler handler);
    void unsubscribe(std::int64_t id);
    // Delivers to the handlers subscribed when the call began, even if one of them
    // subscribes or unsubscribes meanwhile.
    void emit(const StationEvent& event);

private:
    struct Entry {
        std::int64_t id;
        QString name;
        Handler call;
    };
    std::vector<Entry> handlers;
    std::int64_t nextID = 0;
};

}  // namespace groovra
