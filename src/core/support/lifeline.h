#pragma once

#include <memory>

namespace groovra {

// Tells a coroutine whether the object it started on still exists. Take a guard before the
// first co_await and ask it after each one, before touching a member again:
//
//     auto alive = lifeline.guard();
//     auto reply = co_await ...;
//     if (!alive) co_return {};
class Lifeline {
public:
    class Guard {
    public:
        Guard() = default;
        explicit operator bool() const { return !token.expired(); }

    private:
        friend class Lifeline;
        explicit Guard(std::weak_ptr<const int> t) : token(std::move(t)) {}
        std::weak_ptr<const int> token;
    };

    Lifeline() = default;
    // A copy is another object with a life of its own.
    Lifeline(const Lifeline&) : Lifeline() {}
    Lifeline& operator=(const Lifeline&) { return *this; }

    Guard guard() const { return Guard(token); }

private:
    std::shared_ptr<const int> token = std::make_shared<const int>(0);
};

// An object held by another that may outlive it: get() is null once the object is gone.
template <class T>
class Watched {
public:
    Watched() = default;
    Watched(T& object, const Lifeline& life) : ptr(&object), alive(life.guard()) {}

    T* get() const { return alive ? ptr : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }

private:
    T* ptr = nullptr;
    Lifeline::Guard alive;
};

}  // namespace groovra
