#pragma once

#include "net/net.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace groovra::test {

// A transport that answers at once, without a network: from a handler when one is set,
// else the scripted answers in order (no answer, refused, once they run out). Records every
// request. Hand out transport() while the fake lives.
class FakeTransport {
public:
    std::deque<Net::Response> answers;
    std::function<Net::Response(const Net::Request&)> handler;
    std::vector<Net::Request> requests;

    Net::Transport transport() {
        return [this](Net::Request request) -> QCoro::Task<Net::Response> {
            requests.push_back(request);
            if (handler) co_return handler(requests.back());
            if (answers.empty()) co_return Net::Response::failed(Net::Failure::refused);
            Net::Response next = std::move(answers.front());
            answers.pop_front();
            co_return next;
        };
    }
};

}  // namespace groovra::test
