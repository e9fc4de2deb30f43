// A Station over a temporary folder with fake audio and MIDI, for benchmarks that drive it
// directly; and the millisecond stopwatch they share.
#pragma once

#include "doubles/fake_midi_backend.h"
#include "model/file_locations.h"
#include "model/secret_store.h"
#include "model/settings_store.h"
#include "doubles/fake_audio_backend.h"
#include "platform/midi_backend.h"
#include "station/station.h"
#include "support/scheduler.h"

#include <QTemporaryDir>
#include <chrono>
#include <memory>

namespace groovra::bench {

inline double msSince(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

struct BenchStation {
    QTemporaryDir tmp;
    ManualScheduler scheduler;
    FakeAudioBackend audio;
    Station station;

    BenchStation()
        : station(std::make_shared<SettingsStore>(std::make_shared<FolderLocations>(tmp.path())),
                  std::make_shared<MemorySecrets>(), services(scheduler, audio)) {}
    ~BenchStation() { station.shutdown(); }

private:
    static StationServices services(ManualScheduler& scheduler, FakeAudioBackend& audio) {
        StationServices s;
        s.scheduler = &scheduler;
        s.audio = &audio;
        s.midiBackend = std::make_shared<FakeMidiBackend>();
        return s;
    }
};

}  // namespace groovra::bench
