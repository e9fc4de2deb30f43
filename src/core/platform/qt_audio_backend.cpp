/*
 * Captures audio through Qt Multimedia. The backend compares the device list with the last known
 * one on a timer and on Qt's own signal, and calls its listeners when they differ. open() settles
 * the format, then starts the source on the caller's SerialQueue and waits for the outcome. From
 * then on arriving bytes are gathered into whole float frames and handed to the callback.
 */
#include "platform/qt_audio_backend.h"

#include "support/serial_queue.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>
#include <cstring>

namespace groovra {

namespace {

// Compares ids as raw bytes, the reverse of the UTF-8 conversion in inputs(). Empty when the
// device has gone.
std::optional<QAudioDevice> findInput(const QString& id) {
    const QByteArray raw = id.toUtf8();
    for (const QAudioDevice& d : QMediaDevices::audioInputs())
        if (d.id() == raw) return d;
    return std::nullopt;
}

// Lives on the capture queue: the QAudioSource is created, read and destroyed there.
class QtAudioInput final : public AudioInput {
public:
    QtAudioInput(SerialQueue& queue, AudioBackend::DeliverFn deliver) : queue(queue), deliver(std::move(deliver)) {}

    // Waits for the queue, so the source is gone before the members its reads use. The queue must
    // still be alive here.
    ~QtAudioInput() override {
        // Qt's Pulse source must be stopped before it is destroyed.
        queue.sync([this] {
            if (!source) return;
            source->stop();
            delete source;
            source = nullptr;
        });
    }

    // On the queue. Returns 0 or the Qt error code.
    int start(const QAudioDevice& device, const QAudioFormat& format) {
        channels = format.channelCount();
        source = new QAudioSource(device, format);
        QIODevice* io = source->start();
        if (!io || source->error() != QAudio::NoError) {
            // Without a device to read but also without a Qt error the status is -1, so that 0 can
            // mean success alone.
            const int status = source->error() != QAudio::NoError ? int(source->error()) : -1;
            source->stop();
            delete source;
            source = nullptr;
            return status;
        }
        // With the source as context, deleting it also ends this connection and the captured
        // pointers are not used again.
        QObject::connect(io, &QIODevice::readyRead, source, [this, io] { read(io); });
        return 0;
    }

private:
    // Reads what arrived and delivers whole frames; a partial frame waits for the rest.
    void read(QIODevice* io) {
        const QByteArray in = io->readAll();
        if (in.isEmpty() || channels < 1) return;
        // Example with 2 channels, 8 bytes a frame: 4 bytes carried and 18 arriving make 22, so 2
        // frames go out and 6 bytes are carried on.
        const std::size_t have = carryBytes + std::size_t(in.size());
        // Rounded up to whole floats: 22 bytes need 6. The storage only grows, and resizing keeps
        // the carried bytes at its start.
        if (storage.size() * sizeof(float) < have) storage.resize((have + sizeof(float) - 1) / sizeof(float));
        auto* bytes = reinterpret_cast<char*>(storage.data());
        std::memcpy(bytes + carryBytes, in.constData(), std::size_t(in.size()));
        const std::size_t frameBytes = sizeof(float) * std::size_t(channels);
        const std::size_t frames = have / frameBytes;
        carryBytes = have - frames * frameBytes;
        if (frames > 0) {
            const AudioBuffer buffer{channels, frames, storage.data()};
            deliver(std::span<const AudioBuffer>(&buffer, 1));
            // Only after the delivery, which reads the same storage. The two ranges may overlap,
            // hence memmove.
            if (carryBytes > 0) std::memmove(bytes, bytes + frames * frameBytes, carryBytes);
        }
    }

    SerialQueue& queue;
    AudioBackend::DeliverFn deliver;
    QAudioSource* source = nullptr;
    int channels = 0;
    std::vector<float> storage;
    std::size_t carryBytes = 0;
};

}  // namespace

QtAudioBackend::QtAudioBackend() : devices(new QMediaDevices), poll(new QTimer) {
    // An unplugged input should show within a second, status refresh included.
    poll->setInterval(250);
    QObject::connect(poll, &QTimer::timeout, [this] { checkForChanges(); });
    QObject::connect(devices, &QMediaDevices::audioInputsChanged, poll, [this] { checkForChanges(); });
}

QtAudioBackend::~QtAudioBackend() {
    // Goes first: it is the sender of one connection and the context of the other, so no check can
    // run after it.
    delete poll;
    delete devices;
}

void QtAudioBackend::checkForChanges() {
    std::vector<Device> now = inputs();
    if (now == known) return;
    // Stored before the handlers run, so a check made from within one does not report the same
    // change again.
    known = std::move(now);
    std::erase_if(listeners, [](const auto& l) { return l.first.isNull(); });
    // A handler may add listeners; call a copy.
    const auto current = listeners;
    for (const auto& [context, fn] : current)
        if (context) fn();
}

std::vector<AudioBackend::Device> QtAudioBackend::inputs() {
    std::vector<Device> out;
    for (const QAudioDevice& d : QMediaDevices::audioInputs()) {
        // maximumChannelCount() is 32 for every Pulse source; the preferred format is real.
        const QAudioFormat pf = d.preferredFormat();
        if (pf.channelCount() < 1) continue;
        out.push_back({QString::fromUtf8(d.id()), d.description(), pf.channelCount(), double(pf.sampleRate())});
    }
    return out;
}

// Gives 0 for a device that is gone or has no usable rate.
double QtAudioBackend::sampleRate(const QString& id) {
    const auto d = findInput(id);
    if (!d) return 0;
    const int rate = d->preferredFormat().sampleRate();
    return rate > 0 ? double(rate) : 0;
}

void QtAudioBackend::onDevicesChanged(QObject* context, std::function<void()> fn) {
    listeners.emplace_back(context, std::move(fn));
    if (!poll->isActive()) {
        // Taken when the first listener arrives, so devices already present are not reported as a
        // change. Until then no timer runs.
        known = inputs();
        poll->start();
    }
}

AudioBackend::Opened QtAudioBackend::open(const QString& id, double rate, SerialQueue& queue, DeliverFn deliver) {
    Opened result;
    const auto device = findInput(id);
    // The negated range refuses NaN as well.
    if (!device || !(rate >= 1 && rate <= 1'000'000)) {
        result.status = -1;
        return result;
    }
    // Keeps the device's preferred channel count and changes only the sample type and rate, since
    // read() counts in floats.
    QAudioFormat format = device->preferredFormat();
    format.setSampleFormat(QAudioFormat::Float);
    format.setSampleRate(int(rate));
    if (format.channelCount() < 1 || !device->isFormatSupported(format)) {
        result.unsupportedFormat = true;
        return result;
    }
    auto input = std::make_unique<QtAudioInput>(queue, std::move(deliver));
    int status = 0;
    // The source must be created on the queue it will live on. Capturing by reference works
    // because sync() returns after the call has run.
    queue.sync([&] { status = input->start(*device, format); });
    if (status != 0) {
        result.status = status;
        return result;
    }
    result.input = std::move(input);
    return result;
}

// The first call creates the timer and the device watcher, so it belongs on a thread with a Qt
// event loop.
AudioBackend& AudioBackend::system() {
    // Kept for the life of the process: the device listener is never removed.
    static auto* backend = new QtAudioBackend;
    return *backend;
}

}  // namespace groovra
