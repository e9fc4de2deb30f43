// Prints the time of one settings save (as each slider step of the look editor makes) and
// of one load, in a temporary folder, with the secrets in memory.
#include "model/file_locations.h"
#include "model/settings_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

using namespace groovra;

namespace {
}  // namespace

int main() {
    QTemporaryDir tmp;
    SettingsStore store(std::make_shared<FolderLocations>(tmp.path()));
    store.setSecrets(std::make_shared<MemorySecrets>());
    AppSettings s = store.load();
    for (int i = 0; i < 20; ++i) s.midi.maps["Pad"][QString("cmd%1").arg(i)] = {"cc", 1, i};

    constexpr int kSaves = 500;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSaves; ++i) {
        s.look.size = 0.5 + i * 0.001;
        store.save(s);
    }
    const double save = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kSaves;

    constexpr int kLoads = 500;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLoads; ++i) s = store.load();
    const double load = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kLoads;
    std::printf("bench_settings: save %.3f ms, load %.3f ms (file %lld bytes)\n", save * 1000, load * 1000,
                static_cast<long long>(QFile(store.file()).size()));
    return 0;
}
