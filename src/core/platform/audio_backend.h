#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace groovra {

class SerialQueue;

// One buffer of a delivery of input data: `frames` frames of `channels` interleaved
// 32-bit float samples. `data` may be null (nothing to read) and `channels` 0.
struct AudioBuffer {
    int channels = 0;
    std::size_t frames = 0;
    const float* data = nullptr;
};

// A running input. Destroying it stops the device; once the destructor has returned,
// the delivery function is never called again.
class AudioInput {
public:
    virtual ~AudioInput() = default;
};

// The machine's audio inputs as the sound server presents them.
class AudioBackend {
public:
    struct Device {
        QString id;            // stable across runs (the sound server's source name)
        QString name;          // human-readable description
        int channels = 0;      // input channels the device delivers natively
        double sampleRate = 0; // nominal rate in Hz
        bool operator==(const Device&) const = default;
    };

    // Called on the queue given to open(), once per delivery, buffers in stream order.
    using DeliverFn = std::function<void(std::span<const AudioBuffer> buffers)>;

    struct Opened {
        std::unique_ptr<AudioInput> input;  // null when opening failed
        int status = 0;                     // the platform's status when opening failed
        QString reason;                     // the failure in words, where the platform gives it
        bool unsupportedFormat = false;     // the device cannot deliver 32-bit float
    };

    virtual ~AudioBackend() = default;

    // Input devices in the platform's order; empty when the list cannot be read.
    virtual std::vector<Device> inputs() = 0;
    // Nominal rate of a device in Hz, 0 when it is unknown or cannot be read.
    virtual double sampleRate(const QString& id) = 0;
    // Why no input can be listed, in words ("the sound server is not running"); empty while
    // the platform answers.
    virtual QString unavailable() { return {}; }
    // Calls fn on the main thread whenever the list of inputs changes, until `context`
    // (an object of the main thread) is destroyed.
    virtual void onDevicesChanged(QObject* context, std::function<void()> fn) = 0;
    // Opens a device for 32-bit float capture at `rate` with all its channels; deliveries
    // arrive on `queue`. Call from any thread but the queue's own.
    virtual Opened open(const QString& id, double rate, SerialQueue& queue, DeliverFn deliver) = 0;

    // The sound server of this machine (PulseAudio or PipeWire). Create it on the main thread.
    static AudioBackend& system();
};

}  // namespace groovra
