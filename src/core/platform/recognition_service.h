#pragma once

#include "support/error.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace groovra {

// The rate and layout of every buffer a recognition service is given: mono, 32-bit float.
inline constexpr double kRecognitionRate = 48000.0;

// One recording a service matched. Absent texts are empty; absent addresses are empty URLs.
struct MatchedItem {
    QString id;          // the service's identifier of the recording
    QString artist;
    QString title;
    QUrl artworkURL;
    QUrl webURL;         // the recording's page
    QUrl appleMusicURL;
    QString isrc;
    QStringList genres;

    bool operator==(const MatchedItem&) const = default;
};

// A failure of the service (or of reading audio for it). The match flow words it from the
// domain and code; `details` is free text for the log.
struct RecognitionError {
    struct Cause {
        QString domain;
        std::int64_t code = 0;
        bool operator==(const Cause&) const = default;
    };

    QString domain;
    std::int64_t code = 0;
    QString description;              // one readable sentence
    QString details;                  // e.g. "path: /x.wav"; may be empty
    std::optional<Cause> underlying;  // the lower-level error, when there is one

    bool operator==(const RecognitionError&) const = default;
};

// Thrown by operations that fail with a RecognitionError.
class RecognitionFailure : public Error {
public:
    explicit RecognitionFailure(RecognitionError e) : Error(e.description), error(std::move(e)) {}
    RecognitionError error;
};

// The result of a one-shot match: the items best first (empty: no match), or an error.
struct MatchResult {
    std::vector<MatchedItem> items;
    std::optional<RecognitionError> error;
};

// Where a streaming session sends its results. The service may call these on any thread
// (its own, or the recognition queue from inside feed), any number of times, until the
// session is destroyed.
struct SessionCallbacks {
    // A match: the items best first. An empty list reports nothing.
    std::function<void(std::vector<MatchedItem> items)> onMatch;
    // An attempt without a match; the error is absent when nothing matched.
    std::function<void(std::optional<RecognitionError> error)> onMiss;
};

// A streaming matching session over one continuous stream of 48 kHz mono samples.
// It is created, fed and destroyed on the recognition queue only. Once the destructor
// has returned, no callback is made any more.
class RecognitionSession {
public:
    virtual ~RecognitionSession() = default;
    // `position` is the 48 kHz sample time of samples[0] in the session's stream. It grows
    // by samples.size() from one call to the next, or jumps ahead over a pause in the audio.
    virtual void feed(std::span<const float> samples, std::int64_t position) = 0;
};

// How far a service is in building its reference index: files done of those it has to read
// in the running pass. Both 0 when it is idle.
struct IndexingProgress {
    int done = 0;
    int total = 0;
    bool idle() const { return total == 0; }
    bool operator==(const IndexingProgress&) const = default;
};

// A music-recognition service.
class RecognitionService {
public:
    virtual ~RecognitionService() = default;
    // Whether matching goes through the network. A service that answers from this computer
    // keeps recognising while the network is down.
    virtual bool needsNetwork() const { return true; }
    // Called on the main thread as indexing goes on, and with an idle progress when a pass
    // ends. A service without an index of its own never calls it.
    virtual void setIndexingObserver(std::function<void(IndexingProgress)> observer) { (void)observer; }
    // The latest progress; main thread only.
    virtual IndexingProgress indexingProgress() const { return {}; }
    // A new streaming session reporting to `callbacks`. Called on the recognition queue.
    virtual std::unique_ptr<RecognitionSession> startSession(SessionCallbacks callbacks) = 0;
    // Matches one 48 kHz mono buffer once. Blocking; called on a worker thread, possibly
    // while sessions run on the recognition queue.
    virtual MatchResult match(std::span<const float> samples) = 0;
    // The same at the samples' own `rate`, for a service that converts for itself (the caller
    // then saves a conversion); nullopt from one that takes 48 kHz only.
    virtual std::optional<MatchResult> matchAtRate(std::span<const float> samples, double rate) {
        (void)samples;
        (void)rate;
        return std::nullopt;
    }
};

}  // namespace groovra
