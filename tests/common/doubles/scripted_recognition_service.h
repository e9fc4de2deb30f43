#pragma once

#include "platform/recognition_service.h"

#include <mutex>

namespace groovra {

// A recognition service for tests. Sessions record what they are fed; the test makes
// them report matches and misses (from its own thread, as a service thread would), or
// installs a script that reacts to each feed on the recognition queue. One-shot matches
// answer from a script as well.
class ScriptedRecognitionService final : public RecognitionService {
public:
    struct Fed {
        std::int64_t position = 0;
        std::vector<float> samples;
    };

    class Session final : public RecognitionSession {
    public:
        Session(ScriptedRecognitionService& service, SessionCallbacks callbacks)
            : service(service), callbacks(std::move(callbacks)) {}
        ~Session() override;
        void feed(std::span<const float> samples, std::int64_t position) override;

        // Reports from the calling thread, as the service's own thread would.
        void reportMatch(std::vector<MatchedItem> items);
        void reportMiss(std::optional<RecognitionError> error = std::nullopt);

        std::vector<Fed> fed() const;
        std::int64_t samplesFed() const;

    private:
        ScriptedRecognitionService& service;
        SessionCallbacks callbacks;
        mutable std::mutex lock;
        std::vector<Fed> feeds;
    };

    std::unique_ptr<RecognitionSession> startSession(SessionCallbacks callbacks) override;
    bool needsNetwork() const override { return networked; }
    void setIndexingObserver(std::function<void(IndexingProgress)> observer) override { indexing = std::move(observer); }
    // Reports indexing progress to the observer, as the service's main-thread delivery would.
    void reportIndexing(IndexingProgress progress) {
        if (indexing) indexing(progress);
    }
    MatchResult match(std::span<const float> samples) override;

    // Whether it plays a service that matches over the network (the gate closes offline).
    bool networked = true;
    // Runs after every feed, on the recognition queue, with the session and what it got.
    std::function<void(Session&, const Fed&)> onFeed;
    // Answers one-shot matches; without it every one-shot is a plain miss.
    std::function<MatchResult(std::span<const float>)> oneShot;

    // How many sessions were started so far.
    int sessionsStarted() const;
    // The newest session that is still alive, or null.
    Session* live() const;
    // The samples of the last one-shot match.
    std::vector<float> lastOneShot() const;

private:
    std::function<void(IndexingProgress)> indexing;
    mutable std::mutex lock;
    std::vector<Session*> sessions;
    int started = 0;
    std::vector<float> oneShotSamples;
};

}  // namespace groovra
