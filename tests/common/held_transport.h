#pragma once

#include "net/net.h"
#include "net/service_context.h"
#include "support/json.h"

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace groovra::test {

// A service context over `transport` and `secrets`, with no built-in address redirected.
inline ServiceContext contextWith(std::shared_ptr<SecretStore> secrets, Net::Transport transport,
                                  ServiceEndpoints endpoints = ServiceEndpoints()) {
    ServiceContext c(std::move(secrets));
    c.transport = std::move(transport);
    c.endpoints = std::move(endpoints);
    return c;
}

// A transport whose requests wait until the test answers them, one by one, so a test can
// look at what is in flight and decide when and how each call ends.
class HeldTransport {
public:
    struct Call {
        Net::Request request;
        std::optional<Net::Response> answer;
        std::coroutine_handle<> waiter;
    };

    Net::Transport transport() {
        return [this](Net::Request request) -> QCoro::Task<Net::Response> {
            auto call = std::make_shared<Call>();
            call->request = std::move(request);
            calls.push_back(call);
            // A named awaiter: GCC 12 destroys a temporary one twice.
            Wait wait{call};
            co_await wait;
            co_return *call->answer;
        };
    }

    // Ends call `i` (in order of sending) with the answer; the caller's continuation runs now.
    void answer(size_t i, Net::Response response) {
        auto& call = *calls.at(i);
        call.answer = std::move(response);
        if (auto waiter = std::exchange(call.waiter, {})) waiter.resume();
    }
    void answer(size_t i, int status, const json::Json& body) {
        answer(i, Net::Response(status, body.is_null() ? QByteArray() : json::dumpCompact(body)));
    }
    // The newest call.
    void answerLast(int status, const json::Json& body = nullptr) { answer(calls.size() - 1, status, body); }

    size_t waiting() const {
        size_t n = 0;
        for (const auto& c : calls) n += c->answer ? 0 : 1;
        return n;
    }
    const Net::Request& last() const { return calls.back()->request; }
    // The body of call `i` as JSON.
    json::Json body(size_t i) const { return json::parse(calls.at(i)->request.body.value_or(QByteArray())).value_or(nullptr); }

    std::vector<std::shared_ptr<Call>> calls;

private:
    struct Wait {
        std::shared_ptr<Call> call;
        bool await_ready() const noexcept { return call->answer.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { call->waiter = h; }
        void await_resume() const noexcept {}
    };
};

}  // namespace groovra::test
