#pragma once

#include <QHashFunctions>
#include <QString>

namespace groovra {

// One audio input device as the program sees it. On this platform the sound server's
// source name is both the handle to open (`id`) and the persistent identity the settings
// store (`uid`), so the two hold the same string.
struct InputDevice {
    QString id;
    QString uid;
    QString name;
    int channels = 1;       // always at least 1
    double sampleRate = 0;  // nominal, Hz; 0 when unreadable

    bool operator==(const InputDevice&) const = default;
};

inline size_t qHash(const InputDevice& d, size_t seed = 0) {
    return qHashMulti(seed, d.id, d.uid, d.name, d.channels, d.sampleRate);
}

}  // namespace groovra
