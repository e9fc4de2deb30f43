#pragma once

#include "platform/audio_backend.h"

class QMediaDevices;

namespace groovra {

// Audio inputs through Qt Multimedia (PulseAudio or PipeWire underneath).
//
// Qt reports a channel maximum of 32 for every Pulse source, so a device's channel count
// and rate are taken from its preferred format. Monitor sources are not listed: a monitor
// is captured through a remap source over it.
class QtAudioBackend final : public AudioBackend {
public:
    QtAudioBackend();  // on the main thread
    ~QtAudioBackend() override;

    std::vector<Device> inputs() override;
    double sampleRate(const QString& id) override;
    void onDevicesChanged(QObject* context, std::function<void()> fn) override;
    Opened open(const QString& id, double rate, SerialQueue& queue, DeliverFn deliver) override;

private:
    QMediaDevices* devices;
};

}  // namespace groovra
