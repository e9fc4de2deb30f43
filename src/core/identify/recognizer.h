#pragma once

#include "model/track.h"
#include "platform/recognition_service.h"
#include "support/clock.h"
#include "support/serial_queue.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace groovra {

class Resampler;

// Names the record that is playing: feeds the captured chunks, converted to 48 kHz, as
// one continuous stream with sample positions to a streaming session of the recognition
// service, and reports each match dated back to when the record was heard.
//
// All stream state lives on the "groovra.shazam" queue. onMatch and onMiss are called on
// the main thread; create and destroy the recognizer there.
class Recognizer {
public:
    using MatchFn = std::function<void(Track track, Instant heardAt, std::vector<Track> alternatives)>;
    using MissFn = std::function<void(std::optional<RecognitionError> error)>;

    explicit Recognizer(std::shared_ptr<RecognitionService> service, const Clock& clock = SystemClock::shared());
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    MatchFn onMatch;
    MissFn onMiss;
    // How far a match is dated back, in seconds. Read on the queue when a match is dated.
    std::atomic<double> listenSeconds{10};

    // Queues one mono chunk at `rate` Hz; returns at once. Called from the capture queue.
    void feed(std::vector<float> samples, double rate);
    // A fresh session at position 0; the next chunk starts a new run without a jump.
    void reset();

    // A matched item as a track (source left empty for the match flow to set).
    static Track track(const MatchedItem& item);

    // Recognises `seconds` of an audio file starting `skip` seconds in (moved back so the
    // window ends inside the file). Absent when nothing matched; throws RecognitionFailure
    // when the file cannot be read or the service fails.
    static QCoro::Task<std::optional<Track>> matchFile(std::shared_ptr<RecognitionService> service, QString path,
                                                       double seconds, double skip);

    // The frames matchFile reads of a file of `length` frames at `rate`.
    struct FileWindow {
        std::int64_t start = 0;
        std::int64_t frames = 0;
        bool operator==(const FileWindow&) const = default;
    };
    static FileWindow fileWindow(double rate, std::int64_t length, double seconds, double skip);

    // Room for the 48 kHz output of a chunk of `frames` at `rate`; nullopt when unusable.
    static std::optional<std::size_t> outputCapacity(std::size_t frames, double rate);

    // The stream's state as the queue sees it once every queued chunk is done.
    struct StreamState {
        std::int64_t position = 0;
        bool idle = true;        // no chunk since creation or reset
        Instant streamStart;
        double inRate = 0;
        bool hasConverter = false;
        int convertersBuilt = 0;
    };
    StreamState streamState();

    SerialQueue& queue() { return *queue_; }

private:
    struct Link;
    void process(std::vector<float> samples, double rate, Instant wallNow, MonoTime monoNow);
    void startSession();

    std::shared_ptr<RecognitionService> service;
    const Clock& clock;
    std::unique_ptr<QObject> mainContext;  // results reach the main thread through it
    std::shared_ptr<Link> link;            // lets service threads reach this object while it lives
    std::unique_ptr<SerialQueue> queue_;

    // On the queue only.
    std::unique_ptr<RecognitionSession> session;
    std::unique_ptr<Resampler> converter;
    double inRate = 0;
    std::int64_t position = 0;
    std::optional<MonoTime> lastFeed;  // absent: idle
    Instant streamStart;
    std::vector<float> out;
    int convertersBuilt = 0;
};

}  // namespace groovra
