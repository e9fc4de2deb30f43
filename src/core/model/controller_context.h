#pragma once

#include "model/app_settings.h"
#include "model/event_bus.h"
#include "model/set_log.h"
#include "support/async.h"
#include "support/clock.h"
#include "support/scheduler.h"

#include <functional>

namespace groovra {

// What a feature controller beside the Station gets: the settings in force and the one way
// to change them, the set log to read, the bus to follow the set on, the log, the
// scheduler and the station clock. Nothing here lets a controller reach into the Station.
struct ControllerContext {
    std::function<const AppSettings&()> settings;
    std::function<void(std::function<void(AppSettings&)>)> changeSettings;
    std::function<const SetLog&()> setlog;
    EventBus* bus = nullptr;
    LogFn log;
    Scheduler* scheduler = nullptr;
    const Clock* clock = nullptr;
};

}  // namespace groovra
