#pragma once

#include "identify/input_device.h"
#include "platform/audio_backend.h"

#include <functional>
#include <vector>

namespace groovra {

// Operations on the machine's list of input devices; no state of their own.
namespace AudioDevices {

// The input devices in the platform's order; empty when the list cannot be read.
std::vector<InputDevice> inputs(AudioBackend& backend = AudioBackend::system());

// A device's nominal sample rate in Hz, 0 when it cannot be read.
double sampleRate(const QString& id, AudioBackend& backend = AudioBackend::system());

// Calls handler on the main thread each time the device list changes, for as long as
// `context` lives.
void onChange(QObject* context, std::function<void()> handler, AudioBackend& backend = AudioBackend::system());

}  // namespace AudioDevices

}  // namespace groovra
