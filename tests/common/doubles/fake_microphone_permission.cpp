/*
 * Answers microphone requests on the main thread, straight away once the state is decided,
 * otherwise when decide() is called.
 */
#include "doubles/fake_microphone_permission.h"

#include "support/serial_queue.h"

namespace groovra {

void FakeMicrophonePermission::request(QObject* context, AnswerFn answer) {
    ++requests;
    if (state == State::undecided) {
        waiting.emplace_back(context, std::move(answer));
        return;
    }
    postToMain(context, [answer = std::move(answer), granted = state == State::granted] {
        if (answer) answer(granted);
    });
}

void FakeMicrophonePermission::decide(bool granted) {
    state = granted ? State::granted : State::refused;
    // Emptying `waiting` first means a later decide() cannot answer the same request twice.
    for (auto& [context, answer] : std::exchange(waiting, {})) {
        postToMain(context.data(), [answer = std::move(answer), granted] {
            if (answer) answer(granted);
        });
    }
}

}  // namespace groovra
