/*
 * Records the samples that sessions and one-shot matches receive, and lets test scripts produce
 * the answers. Sessions enter the service's list when started and leave it when destroyed, so the
 * service must outlive them. The service lock guards that list and the one-shot samples, and each
 * session has its own lock for its feeds.
 */
#include "doubles/scripted_recognition_service.h"

namespace groovra {

ScriptedRecognitionService::Session::~Session() {
    std::lock_guard guard(service.lock);
    std::erase(service.sessions, this);
}

void ScriptedRecognitionService::Session::feed(std::span<const float> samples, std::int64_t position) {
    // The span is copied because its samples belong to the caller.
    Fed f{position, std::vector<float>(samples.begin(), samples.end())};
    {
        std::lock_guard guard(lock);
        feeds.push_back(f);
    }
    // Called with neither lock held, so the script can use fed(), samplesFed() or live() and
    // report a match from inside the feed.
    if (service.onFeed) service.onFeed(*this, f);
}

void ScriptedRecognitionService::Session::reportMatch(std::vector<MatchedItem> items) {
    if (callbacks.onMatch) callbacks.onMatch(std::move(items));
}

void ScriptedRecognitionService::Session::reportMiss(std::optional<RecognitionError> error) {
    if (callbacks.onMiss) callbacks.onMiss(std::move(error));
}

std::vector<ScriptedRecognitionService::Fed> ScriptedRecognitionService::Session::fed() const {
    std::lock_guard guard(lock);
    return feeds;
}

std::int64_t ScriptedRecognitionService::Session::samplesFed() const {
    std::lock_guard guard(lock);
    std::int64_t n = 0;
    for (const Fed& f : feeds) n += std::int64_t(f.samples.size());
    return n;
}

std::unique_ptr<RecognitionSession> ScriptedRecognitionService::startSession(SessionCallbacks callbacks) {
    auto session = std::make_unique<Session>(*this, std::move(callbacks));
    std::lock_guard guard(lock);
    sessions.push_back(session.get());
    ++started;
    return session;
}

MatchResult ScriptedRecognitionService::match(std::span<const float> samples) {
    {
        std::lock_guard guard(lock);
        // Stored before the script runs, so lastOneShot() already gives these samples inside it.
        oneShotSamples.assign(samples.begin(), samples.end());
    }
    return oneShot ? oneShot(samples) : MatchResult{};
}

int ScriptedRecognitionService::sessionsStarted() const {
    std::lock_guard guard(lock);
    return started;
}

ScriptedRecognitionService::Session* ScriptedRecognitionService::live() const {
    std::lock_guard guard(lock);
    // Sessions are appended as they start, so the last entry is the newest; once it is destroyed,
    // the one before it is returned.
    return sessions.empty() ? nullptr : sessions.back();
}

std::vector<float> ScriptedRecognitionService::lastOneShot() const {
    std::lock_guard guard(lock);
    return oneShotSamples;
}

}  // namespace groovra
