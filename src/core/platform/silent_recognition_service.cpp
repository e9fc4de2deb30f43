/*
 * Sessions take in audio and drop it, callbacks included, and a one-shot match returns no items
 * and no error, meaning nothing matched.
 */
#include "platform/silent_recognition_service.h"

namespace groovra {

namespace {
class SilentSession final : public RecognitionSession {
public:
    void feed(std::span<const float>, std::int64_t) override {}
};
}  // namespace

std::unique_ptr<RecognitionSession> SilentRecognitionService::startSession(SessionCallbacks) {
    return std::make_unique<SilentSession>();
}

MatchResult SilentRecognitionService::match(std::span<const float>) { return {}; }

}  // namespace groovra
