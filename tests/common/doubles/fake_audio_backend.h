#pragma once

#include "platform/audio_backend.h"

#include <QPointer>
#include <map>
#include <mutex>

namespace groovra {

// A sound server for tests: a device list the test sets, and an input that plays the
// buffers the test gives it, on the capture queue, as the real server would.
class FakeAudioBackend final : public AudioBackend {
public:
    // One buffer of a delivery. Frames are samples.size() / channels; `absent` delivers the
    // buffer without a sample pointer.
    struct Buffer {
        int channels = 1;
        std::vector<float> samples;
        bool absent = false;
    };

    std::vector<Device> inputs() override;
    double sampleRate(const QString& id) override;
    QString unavailable() override { return unavailableText; }
    void onDevicesChanged(QObject* context, std::function<void()> fn) override;
    Opened open(const QString& id, double rate, SerialQueue& queue, DeliverFn deliver) override;

    // Replaces the device list and notifies the listeners on the main thread.
    void setDevices(std::vector<Device> devices);
    // Changes one device's nominal rate without a list notification.
    void setSampleRate(const QString& id, double rate);
    // Makes the next open() fail with this status (0: succeed) and reason, or with a format
    // refusal.
    void failNextOpen(int status, bool unsupportedFormat = false, QString reason = {});

    // Queues one delivery of the given buffers on the open input; false when none is open.
    bool play(std::vector<Buffer> buffers);
    // Interleaved samples as one buffer of `channels` channels.
    bool play(int channels, std::vector<float> interleaved) { return play({Buffer{channels, std::move(interleaved)}}); }
    // Waits until every queued delivery has run.
    void drain();

    // What unavailable() answers.
    QString unavailableText;

    // Runs on the calling thread inside every open(), before it answers.
    std::function<void(const QString& id)> onOpen;

    bool isOpen() const;
    int openCount() const;
    QString openedId() const;
    double openedRate() const;

private:
    class Input;
    friend class Input;

    std::vector<Device> devices;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> listeners;
    int nextStatus = 0;
    QString nextReason;
    bool nextFormatRefusal = false;

    mutable std::mutex lock;  // guards what the capture queue and the test thread share
    Input* current = nullptr;
    int opens = 0;
    QString lastId;
    double lastRate = 0;
};

}  // namespace groovra
