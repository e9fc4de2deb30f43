#pragma once

#include "model/app_settings.h"
#include "station/station.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace groovra {

// Follows one field of the Station's settings: delivers its value at once, then after each
// change signal only when the value differs from the last one delivered.
class SettingsWatch : public QObject {
public:
    template <class Map, class Deliver>
    static SettingsWatch* follow(Station& station, Map map, Deliver deliver, QObject* parent) {
        using T = std::decay_t<decltype(map(std::declval<const AppSettings&>()))>;
        auto last = std::make_shared<std::optional<T>>();
        QPointer<Station> guard(&station);
        return new SettingsWatch(
            station,
            [guard, map = std::move(map), deliver = std::move(deliver), last] {
                if (!guard) return;
                T now = map(guard->settings());
                if (*last && **last == now) return;
                *last = now;
                deliver(now);
            },
            parent);
    }

private:
    SettingsWatch(Station& station, std::function<void()> check, QObject* parent) : QObject(parent) {
        connect(&station, &Station::changed, this, check);
        check();
    }
};

}  // namespace groovra
