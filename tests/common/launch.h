#pragma once

#include "support/error.h"
#include "support/result.h"
#include "test_support.h"

#include <QCoroTask>
#include <exception>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <type_traits>

namespace groovra::test {

// What a launched task came to: its value, or the Error it threw.
template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::optional<Error> error;
    std::exception_ptr thrown;  // the same, for a look at its own type

    template <typename E>
    std::optional<E> errorAs() const {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

// Starts a task nobody awaits and keeps its outcome; run the event loop (or advance the
// scheduler) until `done`.
template <typename T>
std::shared_ptr<Outcome<T>> launch(QCoro::Task<T> task) {
    auto out = std::make_shared<Outcome<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<Outcome<T>> o) -> QCoro::Task<> {
        try {
            o->value = co_await std::move(t);
        } catch (const Error& e) {
            o->error = e;
            o->thrown = std::current_exception();
        }
        o->done = true;
    }(std::move(task), out);
    return out;
}

// The value a task gave, or a stand-in when it gave none: T{}, or a failure for a Result.
template <typename T>
T given(const std::optional<T>& value) {
    if (value) return *value;
    if constexpr (std::is_default_constructible_v<T>)
        return T{};
    else
        return T(Failure{QStringLiteral("(no value)")});
}

// Runs the event loop until the task ends and gives its value, as given() does; a task that
// has not ended within `timeoutMs` or threw fails the test.
template <typename T>
T finish(QCoro::Task<T> task, int timeoutMs = 30000) {
    auto out = launch(std::move(task));
    EXPECT_TRUE(runUntil([&] { return out->done; }, timeoutMs));
    EXPECT_FALSE(out->error) << (out->error ? out->error->message().toStdString() : std::string());
    return given(out->value);
}

}  // namespace groovra::test
