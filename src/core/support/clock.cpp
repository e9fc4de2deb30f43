/*
 * Reads wall time and monotonic time from the standard clocks, each as seconds in a double.
 */
#include "support/clock.h"

#include <chrono>

namespace groovra {

Instant SystemClock::now() const {
    using namespace std::chrono;
    auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return Instant{static_cast<double>(us) / 1e6};
}

// Only differences between two readings mean anything, as steady_clock's starting point is
// unspecified.
MonoTime SystemClock::monoNow() const {
    using namespace std::chrono;
    auto ns = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    return MonoTime{static_cast<double>(ns) / 1e9};
}

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

}  // namespace groovra
