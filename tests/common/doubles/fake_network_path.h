#pragma once

#include "platform/network_path.h"

namespace groovra {

// A network path for tests: reports what the test sets, at once, on the calling thread.
class FakeNetworkPath final : public NetworkPath {
public:
    explicit FakeNetworkPath(bool usable = true) : usable(usable) {}

    void start(UpdateFn fn) override {
        onUpdate = std::move(fn);
        if (onUpdate) onUpdate(usable);
    }
    void stop() override { onUpdate = nullptr; }

    // Reports `value` when watching; remembered for the next start otherwise.
    void set(bool value) {
        usable = value;
        if (onUpdate) onUpdate(value);
    }
    bool watching() const { return bool(onUpdate); }

private:
    bool usable;
    UpdateFn onUpdate;
};

}  // namespace groovra
