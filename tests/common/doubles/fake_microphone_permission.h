#pragma once

#include "platform/microphone_permission.h"

#include <QPointer>
#include <vector>

namespace groovra {

// Microphone access for tests: granted, refused or not decided yet. A request while
// undecided waits for decide(); otherwise it is answered at the next turn of the loop.
class FakeMicrophonePermission final : public MicrophonePermission {
public:
    enum class State { granted, refused, undecided };

    explicit FakeMicrophonePermission(State state = State::granted) : state(state) {}

    bool authorized() const override { return state == State::granted; }
    void request(QObject* context, AnswerFn answer) override;

    // The user's answer: recorded, and given to every request that waits.
    void decide(bool granted);

    State state;
    int requests = 0;

private:
    std::vector<std::pair<QPointer<QObject>, AnswerFn>> waiting;
};

}  // namespace groovra
