#pragma once

#include "support/time.h"

#include <cmath>
#include <cstdint>

namespace groovra {

// The source of "now" for a service: wall-clock instants for what is stored or shown,
// monotonic time for everything that measures a span.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
    virtual MonoTime monoNow() const = 0;
};

class SystemClock final : public Clock {
public:
    Instant now() const override;
    MonoTime monoNow() const override;
    static SystemClock& shared();
};

// A clock that moves only when told to: both readings advance together. Time is kept in
// whole nanoseconds so that many small steps add up exactly.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Instant start = Instant::fromSecs(1'800'000'000.0), MonoTime mono = MonoTime::fromSecs(1000.0))
        : wallStart(start), monoStart(mono) {}
    Instant now() const override { return wallStart + double(elapsedNs) / 1e9; }
    MonoTime monoNow() const override { return monoStart + double(elapsedNs) / 1e9; }
    void advance(double seconds) { advanceNs(toNs(seconds)); }
    void advanceNs(std::int64_t ns) { elapsedNs += ns > 0 ? ns : 0; }
    std::int64_t elapsedNanoseconds() const { return elapsedNs; }
    // Moves the wall clock only (as a user changing the system time would).
    void setWall(Instant t) { wallStart = t - double(elapsedNs) / 1e9; }

    static std::int64_t toNs(double seconds) {
        if (!(seconds > 0)) return 0;
        return seconds > 9e9 ? std::int64_t(9e18) : std::llround(seconds * 1e9);
    }

private:
    Instant wallStart;
    MonoTime monoStart;
    std::int64_t elapsedNs = 0;
};

}  // namespace groovra
