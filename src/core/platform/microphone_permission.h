#pragma once

#include <QObject>
#include <functional>

namespace groovra {

// Whether the program may capture audio input, and asking the user for it.
class MicrophonePermission {
public:
    using AnswerFn = std::function<void(bool granted)>;
    virtual ~MicrophonePermission() = default;

    // Whether access is granted now; never asks.
    virtual bool authorized() const = 0;
    // Asks the user when they have not decided yet. `answer` runs on the main thread after
    // request() has returned, and not at all once `context` (a main-thread object) is gone.
    virtual void request(QObject* context, AnswerFn answer) = 0;

    // This machine's: capture needs no permission here, so access is always granted.
    static MicrophonePermission& system();
};

}  // namespace groovra
