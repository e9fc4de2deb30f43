/*
 * Grants microphone access without prompting: request() posts its answer to the main thread
 * instead of calling back directly.
 */
#include "platform/microphone_permission.h"

#include "support/serial_queue.h"

namespace groovra {

namespace {

class OpenMicrophone final : public MicrophonePermission {
public:
    bool authorized() const override { return true; }
    void request(QObject* context, AnswerFn answer) override {
        // An empty `answer` is allowed and skipped when the posted call runs.
        postToMain(context, [answer = std::move(answer)] {
            if (answer) answer(true);
        });
    }
};

}  // namespace

MicrophonePermission& MicrophonePermission::system() {
    static OpenMicrophone permission;
    return permission;
}

}  // namespace groovra
