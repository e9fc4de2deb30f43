#pragma once

#include "identify/audio_mix.h"
#include "platform/audio_backend.h"
#include "support/clock.h"
#include "support/error.h"
#include "support/serial_queue.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace groovra {

// Why a capture could not start; the message is the sentence shown to the user.
class CaptureError : public Error {
public:
    enum class Kind { start, format };

    // The platform's status (-1 when the device has no usable nominal sample rate) and its
    // reason in words, which the sentence gives in place of the number when there is one.
    static CaptureError start(int status, const QString& reason = {});
    static CaptureError format();

    Kind kind() const { return kind_; }
    int status() const { return status_; }

private:
    CaptureError(Kind kind, int status, const QString& text) : Error(text), kind_(kind), status_(status) {}
    Kind kind_;
    int status_;
};

// Captures one input device: mixes the chosen channels to mono, gathers chunks of at
// least a tenth of a second, meters each chunk and hands it to onAudio on the
// "groovra.audio" queue. start, stop and the plain getters belong to the main thread;
// level() and last() may be read from any thread.
class AudioCapture {
public:
    using AudioFn = std::function<void(std::vector<float> samples, double rate, float level)>;

    explicit AudioCapture(AudioBackend& backend = AudioBackend::system(), const Clock& clock = SystemClock::shared());
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Receives every chunk on the capture queue. Set it before start(): each start takes
    // the callback as it stands then.
    AudioFn onAudio;

    // Opens `device` and captures the given 0-based channel indexes, which run across all
    // input streams of the device. Stops a running capture first. Throws CaptureError; the
    // capture is stopped after a failure.
    void start(const QString& device, std::vector<int> channels);
    // Harmless when nothing runs. No chunk is handed out after it returns.
    void stop();

    bool running() const { return running_; }
    double sampleRate() const { return sampleRate_; }  // of the last start; kept after stop
    const QString& device() const { return device_; }  // of the last start; kept after stop

    // dBFS of the last chunk; -120 initially and after stop.
    float level() const;
    // When the last chunk was handed out, or the last successful start (monotonic).
    MonoTime last() const;

    static float dbfs(std::span<const float> samples) { return groovra::dbfs(samples); }

    SerialQueue& queue() { return queue_; }

private:
    struct Run;
    void deliver(Run& run, std::span<const AudioBuffer> buffers);

    AudioBackend& backend;
    const Clock& clock;
    SerialQueue queue_{QStringLiteral("groovra.audio")};
    std::unique_ptr<AudioInput> input;
    bool running_ = false;
    double sampleRate_ = 0;
    QString device_;

    mutable std::mutex lock;  // guards level_ and last_
    float level_ = kSilentLevel;
    MonoTime last_ = MonoTime::distantPast();
};

}  // namespace groovra
