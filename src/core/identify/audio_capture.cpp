/*
 * Runs one input device from open to stop and turns its raw deliveries into metered mono chunks.
 * start puts the settings of one capture into a Run held by the device callback; deliver then
 * mixes, gathers, meters and passes the chunk on. The lock covers the level and time that other
 * threads read, and stop destroys the input before it resets the level.
 */
#include "identify/audio_capture.h"

#include <cmath>

namespace groovra {

CaptureError CaptureError::start(int status, const QString& reason) {
    if (!reason.isEmpty())
        return CaptureError(Kind::start, status, QStringLiteral("Couldn't open the input device: %1.").arg(reason));
    return CaptureError(Kind::start, status,
                        QStringLiteral("Couldn't open the input device (error %1).").arg(status));
}

CaptureError CaptureError::format() {
    return CaptureError(Kind::format, 0, QStringLiteral("This device doesn't deliver 32-bit float audio."));
}

// What one started capture needs on the queue; it dies with the input that delivers to it.
struct AudioCapture::Run {
    std::vector<int> channels;
    double rate;
    ChunkGatherer gatherer;
    AudioFn onAudio;
};

AudioCapture::AudioCapture(AudioBackend& backend, const Clock& clock) : backend(backend), clock(clock) {}

// Ends deliveries while the members that deliver uses still exist.
AudioCapture::~AudioCapture() { stop(); }

void AudioCapture::start(const QString& device, std::vector<int> channels) {
    stop();
    // NaN fails both comparisons below, so a rate that isn't a number is refused too.
    const double rate = backend.sampleRate(device);
    // Far beyond any real device; keeps the chunk size a sane integer.
    if (!(rate > 0 && rate <= 10'000'000)) throw CaptureError::start(-1);
    sampleRate_ = rate;
    device_ = device;

    // At 48000 Hz the gatherer gets 4800 frames, a tenth of a second.
    auto run = std::make_shared<Run>(Run{std::move(channels), rate, ChunkGatherer(std::size_t(rate / 10)), onAudio});
    // The input, and with it this function, is destroyed in stop() before the capture goes.
    auto opened = backend.open(device, rate, queue_, [this, run](std::span<const AudioBuffer> buffers) {
        deliver(*run, buffers);
    });
    if (opened.unsupportedFormat) throw CaptureError::format();
    if (!opened.input) throw CaptureError::start(opened.status, opened.reason);

    input = std::move(opened.input);
    running_ = true;
    std::lock_guard guard(lock);
    last_ = clock.monoNow();
}

void AudioCapture::stop() {
    input.reset();
    running_ = false;
    // The level is reset after the input is gone, or a late delivery could put an old one back.
    std::lock_guard guard(lock);
    level_ = kSilentLevel;
}

float AudioCapture::level() const {
    std::lock_guard guard(lock);
    return level_;
}

MonoTime AudioCapture::last() const {
    std::lock_guard guard(lock);
    return last_;
}

void AudioCapture::deliver(Run& run, std::span<const AudioBuffer> buffers) {
    MonoMix mix = mixToMono(buffers, run.channels);
    if (mix.usedChannels == 0) return;
    std::vector<float> chunk;
    if (!run.gatherer.push(mix.samples, chunk)) return;
    const float level = dbfs(chunk);
    {
        std::lock_guard guard(lock);
        level_ = level;
        last_ = clock.monoNow();
    }
    // Called after the lock is released, so the callback can read level() or last() without a
    // deadlock.
    if (run.onAudio) run.onAudio(std::move(chunk), run.rate, level);
}

}  // namespace groovra
