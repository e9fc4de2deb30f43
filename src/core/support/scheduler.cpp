/*
 * Turns delays into callbacks for two schedulers, one built on QTimer and one on a map ordered by
 * due time that moves only when advance() is called. In both, the Timer handle owns the
 * TimerState, while the timeout lambda and the map hold weak references, so dropping the handle is
 * enough to stop the callback. sleep() lets a coroutine wait through the same kind of handle.
 */
#include "support/scheduler.h"

#include <QPointer>
#include <QTimer>
#include <cmath>

namespace groovra {

namespace detail {
struct TimerState {
    std::function<void()> fn;
    bool cancelled = false;
    bool repeating = false;
    double interval = 0;
    QPointer<QTimer> qtimer;  // only for the Qt scheduler

    ~TimerState() {
        if (qtimer) {
            qtimer->stop();
            // The timer may be inside its own timeout signal right now.
            qtimer->deleteLater();
        }
    }
    // The flag is needed besides stopping the QTimer: manual timers have no QTimer, and a callback
    // that is running keeps the state alive after its handle has gone.
    void cancel() {
        cancelled = true;
        if (qtimer) qtimer->stop();
    }
};
}  // namespace detail

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        cancel();
        state = std::move(other.state);
    }
    return *this;
}

void Timer::cancel() {
    if (state) {
        state->cancel();
        state.reset();
    }
}

// A one-shot timer is marked cancelled just before its callback runs, so it already reads inactive
// inside that callback.
bool Timer::active() const {
    if (!state || state->cancelled) return false;
    if (state->qtimer) return state->qtimer->isActive();
    return true;
}

namespace {
// The awaiter lives in the coroutine's frame and holds the handle, so destroying a suspended
// coroutine cancels its wake-up instead of resuming a dead frame.
struct SleepAwaiter {
    Scheduler& scheduler;
    double seconds;
    Timer timer;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        timer = scheduler.after(seconds, [h] { h.resume(); });
    }
    void await_resume() noexcept {}
};

// Rounds up so that a timer is not set shorter than asked: 0.0015 s gives 1.5 and then 2 ms.
// Infinity and NaN give 0, and the cap keeps the cast within int.
int toMsec(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    double ms = std::ceil(seconds * 1000.0);
    return ms > 2e9 ? 2000000000 : static_cast<int>(ms);
}
}  // namespace

QCoro::Task<> Scheduler::sleep(double seconds) {
    co_await SleepAwaiter{*this, seconds, {}};
}

static Timer makeQtTimer(double seconds, bool repeating, std::function<void()> fn) {
    auto state = std::make_shared<detail::TimerState>();
    state->fn = std::move(fn);
    state->repeating = repeating;
    auto* t = new QTimer();
    t->setTimerType(Qt::PreciseTimer);
    t->setSingleShot(!repeating);
    t->setInterval(toMsec(seconds));
    // A strong capture would keep the state alive through its own timer, and the destructor that
    // removes the timer would never run.
    std::weak_ptr<detail::TimerState> weak = state;
    QObject::connect(t, &QTimer::timeout, t, [weak] {
        auto s = weak.lock();  // keeps the callback alive while it runs
        if (!s || s->cancelled) return;
        if (!s->repeating) s->cancelled = true;
        s->fn();
    });
    state->qtimer = t;
    t->start();
    return Timer(std::move(state));
}

Timer QtScheduler::after(double seconds, std::function<void()> fn) {
    return makeQtTimer(seconds, false, std::move(fn));
}

Timer QtScheduler::every(double seconds, std::function<void()> fn) {
    return makeQtTimer(seconds, true, std::move(fn));
}

QtScheduler& QtScheduler::shared() {
    static QtScheduler scheduler;
    return scheduler;
}

Timer ManualScheduler::schedule(double seconds, double repeat, std::function<void()> fn) {
    auto state = std::make_shared<detail::TimerState>();
    state->fn = std::move(fn);
    state->repeating = repeat > 0;
    state->interval = repeat;
    queue.emplace(std::make_pair(clock_.elapsedNanoseconds() + ManualClock::toNs(seconds), nextSeq++), Entry{state});
    return Timer(std::move(state));
}

Timer ManualScheduler::after(double seconds, std::function<void()> fn) {
    return schedule(seconds, 0, std::move(fn));
}

Timer ManualScheduler::every(double seconds, std::function<void()> fn) {
    // A repeating timer needs a positive period, or advance() would never end.
    double period = std::isfinite(seconds) && seconds > 0.001 ? seconds : 0.001;
    return schedule(period, period, std::move(fn));
}

void ManualScheduler::advance(double seconds) {
    // The target is fixed before any callback runs, and timers that callbacks add fire in this
    // call too if due by then. With every(1) from time 0, advance(2.5) fires at 1 and 2, queues 3
    // and leaves the clock at 2.5.
    const std::int64_t target = clock_.elapsedNanoseconds() + ManualClock::toNs(seconds);
    while (!queue.empty()) {
        auto it = queue.begin();
        const std::int64_t due = it->first.first;
        if (due > target) break;
        auto state = it->second.state.lock();
        queue.erase(it);
        if (!state || state->cancelled) continue;
        clock_.advanceNs(due - clock_.elapsedNanoseconds());
        // The next round counts from the due time and is queued before fn runs; if fn cancels the
        // timer, that entry is skipped when its turn comes.
        if (state->repeating) {
            queue.emplace(std::make_pair(due + ManualClock::toNs(state->interval), nextSeq++), Entry{state});
        } else {
            state->cancelled = true;
        }
        state->fn();
    }
    clock_.advanceNs(target - clock_.elapsedNanoseconds());
}

// Cancelled timers stay in the map until advance() reaches them, so the map's size would count too
// many.
size_t ManualScheduler::pending() const {
    size_t n = 0;
    for (const auto& [k, e] : queue) {
        auto s = e.state.lock();
        if (s && !s->cancelled) ++n;
    }
    return n;
}

}  // namespace groovra
