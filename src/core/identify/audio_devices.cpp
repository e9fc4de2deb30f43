/*
 * Passes on the audio backend's device list, sample rates and change notices, leaving out devices
 * without input channels and turning an unusable rate into 0.
 */
#include "identify/audio_devices.h"

#include <cmath>

namespace groovra::AudioDevices {

std::vector<InputDevice> inputs(AudioBackend& backend) {
    std::vector<InputDevice> out;
    for (const AudioBackend::Device& d : backend.inputs()) {
        if (d.channels < 1) continue;  // output-only devices
        // NaN fails the first comparison and infinity the second, so the rate is either 0 or
        // finite and positive.
        const double rate = d.sampleRate > 0 && std::isfinite(d.sampleRate) ? d.sampleRate : 0;
        out.push_back(InputDevice{d.id, d.id, d.name, d.channels, rate});
    }
    return out;
}

double sampleRate(const QString& id, AudioBackend& backend) {
    const double rate = backend.sampleRate(id);
    return rate > 0 && std::isfinite(rate) ? rate : 0;
}

void onChange(QObject* context, std::function<void()> handler, AudioBackend& backend) {
    backend.onDevicesChanged(context, std::move(handler));
}

}  // namespace groovra::AudioDevices
