#pragma once

#include <functional>

namespace groovra {

// Watches whether the network path is usable. Updates reach `onUpdate` on the main thread.
class NetworkPath {
public:
    using UpdateFn = std::function<void(bool usable)>;
    virtual ~NetworkPath() = default;
    // Starts watching; the first update may come at once.
    virtual void start(UpdateFn onUpdate) = 0;
    // No update is delivered after it returns.
    virtual void stop() = 0;
};

// Reports the path usable once and never changes its mind; stands in until the
// reachability monitor is built.
class AlwaysOnlinePath final : public NetworkPath {
public:
    void start(UpdateFn onUpdate) override {
        if (onUpdate) onUpdate(true);
    }
    void stop() override {}
};

}  // namespace groovra
