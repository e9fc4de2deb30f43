#pragma once

#include "platform/audio_backend.h"

#include <QPointer>

class QMediaDevices;
class QTimer;

namespace groovra {

// Audio inputs through Qt Multimedia (PulseAudio or PipeWire underneath).
//
// Qt reports a channel maximum of 32 for every Pulse source, so a device's channel count
// and rate are taken from its preferred format. Monitor sources are not listed: a monitor
// is captured through a remap source over it. Qt 6.4 keeps its Pulse device list current
// but does not emit audioInputsChanged, so changes are found by comparing the list four
// times a second (and on the signal, where a Qt version sends it).
class QtAudioBackend final : public AudioBackend {
public:
    QtAudioBackend();  // on the main thread
    ~QtAudioBackend() override;

    std::vector<Device> inputs() override;
    double sampleRate(const QString& id) override;
    void onDevicesChanged(QObject* context, std::function<void()> fn) override;
    Opened open(const QString& id, double rate, SerialQueue& queue, DeliverFn deliver) override;

private:
    void checkForChanges();

    QMediaDevices* devices;
    QTimer* poll;
    std::vector<Device> known;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> listeners;
};

}  // namespace groovra
