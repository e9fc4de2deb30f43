#pragma once

#include "support/clock.h"

#include <QCoroTask>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>

namespace groovra {

namespace detail {
struct TimerState;
}

// Handle of a scheduled callback. Move-only; cancels the timer when destroyed, so a timer
// never outlives the object that holds its handle.
class Timer {
public:
    Timer() = default;
    explicit Timer(std::shared_ptr<detail::TimerState> s) : state(std::move(s)) {}
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { cancel(); }

    void cancel();
    bool active() const;

private:
    std::shared_ptr<detail::TimerState> state;
};

// All timers go through a scheduler, so tests can advance time instead of sleeping.
// Callbacks run on the thread that owns the scheduler (the main thread in the program).
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual const Clock& clock() const = 0;
    // Runs fn once after `seconds` (0 or less: at the next turn of the loop).
    [[nodiscard]] virtual Timer after(double seconds, std::function<void()> fn) = 0;
    // Runs fn every `seconds` until the handle is cancelled or destroyed.
    [[nodiscard]] virtual Timer every(double seconds, std::function<void()> fn) = 0;

    // co_await scheduler.sleep(s): resumes the coroutine after s seconds.
    QCoro::Task<> sleep(double seconds);
};

// The program's scheduler: QTimer on the thread that created it, clocks from the system.
class QtScheduler final : public Scheduler {
public:
    explicit QtScheduler(const Clock& clock = SystemClock::shared()) : clock_(clock) {}
    const Clock& clock() const override { return clock_; }
    Timer after(double seconds, std::function<void()> fn) override;
    Timer every(double seconds, std::function<void()> fn) override;
    static QtScheduler& shared();

private:
    const Clock& clock_;
};

// A scheduler for tests: nothing fires until advance() moves its clock past a due time.
class ManualScheduler final : public Scheduler {
public:
    ManualScheduler() = default;
    explicit ManualScheduler(Instant start) : clock_(start) {}
    const ManualClock& clock() const override { return clock_; }
    ManualClock& manualClock() { return clock_; }
    Timer after(double seconds, std::function<void()> fn) override;
    Timer every(double seconds, std::function<void()> fn) override;

    // Moves the clock forward by `seconds`, firing every timer that falls due on the way,
    // each with the clock set to its due time, in order of due time (then of creation).
    void advance(double seconds);
    // Fires timers already due (delay 0) without moving the clock.
    void runDue() { advance(0); }
    size_t pending() const;

private:
    struct Entry {
        std::weak_ptr<detail::TimerState> state;
    };
    Timer schedule(double seconds, double repeat, std::function<void()> fn);

    ManualClock clock_;
    uint64_t nextSeq = 0;
    // (due time in nanoseconds of the manual clock, sequence) -> timer
    std::map<std::pair<std::int64_t, uint64_t>, Entry> queue;
    friend struct detail::TimerState;
};

}  // namespace groovra
