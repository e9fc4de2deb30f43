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
#include "station/station_services.h"
#include "support/scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>

namespace groovra::bench {

inline double msSince(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// A loopback port nobody listens on now.
inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct BenchStation {
    using Seed = std::function<void(AppSettings&)>;

    QTemporaryDir tmp;
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
    ManualScheduler scheduler;
    FakeAudioBackend audio;
    Station station;

    BenchStation() : station(store(tmp.path(), nullptr, {}), secrets, services(scheduler, audio)) {}
    // Over a folder made in `parent`, with settings saved before the Station reads them:
    // a free port, no input device, then whatever `seed` changes.
    BenchStation(const QString& parent, const Seed& seed)
        : tmp(parent + QStringLiteral("/groovra-bench-XXXXXX")),
          station(store(tmp.path(), secrets, seed), secrets, services(scheduler, audio)) {}
    ~BenchStation() { station.shutdown(); }

private:
    static std::shared_ptr<SettingsStore> store(const QString& folder, const std::shared_ptr<MemorySecrets>& secrets,
                                                const Seed& seed) {
        auto locations = std::make_shared<FolderLocations>(folder);
        if (seed) {
            AppSettings initial;
            initial.port = freePort();
            initial.deviceUID.clear();
            seed(initial);
            SettingsStore first(locations);
            first.setSecrets(secrets);
            first.save(initial);
        }
        return std::make_shared<SettingsStore>(locations);
    }
    static StationServices services(ManualScheduler& scheduler, FakeAudioBackend& audio) {
        StationServices s;
        s.scheduler = &scheduler;
        s.audio = &audio;
        s.midiBackend = std::make_shared<FakeMidiBackend>();
        return s;
    }
};

}  // namespace groovra::bench
