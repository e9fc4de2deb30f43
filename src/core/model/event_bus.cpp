#include "model/event_bus.h"

#include <algorithm>

namespace groovra {

std::int64_t EventBus::subscribe(const QString& name, Handler handler) {
    handlers.push_back(Entry{++nextID, name, std::move(handler)});
    return nextID;
}

void EventBus::unsubscribe(std::int64_t id) {
    std::erase_if(handlers, [id](const Entry& e) { return e.id == id; });
}

void EventBus::emit(const StationEvent& event) {
    // A copy, so a handler may change the list (or drop itself) while this event is out.
    const std::vector<Entry> snapshot = handlers;
    for (const Entry& e : snapshot)
        if (e.call) e.call(event);
}

}  // namespace groovra
