#pragma once

#include "platform/audio_backend.h"

#include <QPointer>
#include <memory>

namespace groovra {

// Audio inputs through the PulseAudio client library (PulseAudio, or PipeWire's Pulse
// server). Qt Multimedia 6.4 keeps one Pulse connection per process and never makes a new
// one once the server has gone away, so capture could not come back after a server
// restart; this layer owns its connection and makes a new one twice a second until the
// server answers again.
//
// The device list is kept current from the server's source events; monitor sources are
// left out (a monitor is captured through a remap source over it). While no server
// answers, the list is empty.
class PulseAudioBackend final : public AudioBackend {
public:
    // `server` is a Pulse server address ("unix:/path/native"); empty for the default one.
    // Waits up to two seconds for the first answer, so that the first list is real.
    explicit PulseAudioBackend(const QString& server = {});  // on the main thread
    ~PulseAudioBackend() override;

    std::vector<Device> inputs() override;
    double sampleRate(const QString& id) override;
    void onDevicesChanged(QObject* context, std::function<void()> fn) override;
    Opened open(const QString& id, double rate, SerialQueue& queue, DeliverFn deliver) override;

    QString unavailable() override;
    // Whether a server answers now.
    bool connected();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

}  // namespace groovra
