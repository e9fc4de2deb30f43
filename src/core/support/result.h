#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace groovra {

// Why an operation gave no value: the sentence the user sees.
struct Failure {
    QString sentence;
    bool operator==(const Failure&) const = default;
};

inline Failure fail(QString sentence) { return Failure{std::move(sentence)}; }

// A value, or the failure that stands in its place. The one way a service call, an export
// or a Station operation tells its caller that it did not work.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(state); }
    T& value() & { return std::get<0>(state); }
    T&& value() && { return std::get<0>(std::move(state)); }
    const T* operator->() const { return &value(); }
    const T& operator*() const& { return value(); }

    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }
    // The sentence; empty when there is a value.
    QString error() const { return ok() ? QString() : std::get<1>(state).sentence; }
    Failure failure() const { return ok() ? Failure{} : std::get<1>(state); }

    bool operator==(const Result&) const = default;

private:
    std::variant<T, Failure> state;
};

// Done, or the failure.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed(std::move(failure)) {}

    bool ok() const { return !failed.has_value(); }
    explicit operator bool() const { return ok(); }
    QString error() const { return failed ? failed->sentence : QString(); }
    Failure failure() const { return failed.value_or(Failure{}); }

    bool operator==(const Result&) const = default;

private:
    std::optional<Failure> failed;
};

using Done = Result<void>;

}  // namespace groovra
