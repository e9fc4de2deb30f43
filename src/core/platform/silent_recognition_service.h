#pragma once

#include "platform/recognition_service.h"

namespace groovra {

// A recognition service that listens and never names anything; the program runs on it
// while no catalogue service is available.
class SilentRecognitionService final : public RecognitionService {
public:
    bool needsNetwork() const override { return false; }
    std::unique_ptr<RecognitionSession> startSession(SessionCallbacks callbacks) override;
    MatchResult match(std::span<const float> samples) override;
};

}  // namespace groovra
