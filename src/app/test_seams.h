#pragma once

#include "platform/recognition_service.h"

#include <memory>

namespace groovra {

// A scripted recognition service for end-to-end tests, only while GROOVRA_HOME is set:
// GROOVRA_TEST_RECOGNITION names a JSON file {"after_seconds", "id", "artist", "title"};
// each session reports that record once it has been fed that much audio. Null otherwise.
std::shared_ptr<RecognitionService> testRecognition();

}  // namespace groovra
