#pragma once

#include "platform/midi_backend.h"

#include <mutex>
#include <optional>
#include <vector>

namespace groovra {

// A MIDI service for tests: sources and failures set by hand, deliveries injected from any
// thread as the service's delivery thread would make them.
class FakeMidiBackend : public MidiBackend {
public:
    std::vector<MidiSource> sources() override;
    bool open() override;
    bool connect(const MidiSource& source, Receiver receiver) override;
    void disconnect() override;
    QString missingSystem() override {
        std::lock_guard g(lock);
        return missing;
    }
    // Plays a computer without that MIDI system (empty: it has one).
    void setMissingSystem(const QString& name) {
        std::lock_guard g(lock);
        missing = name;
    }

    void setSources(std::vector<MidiSource> list);
    void setFailOpen(bool fail);
    // Hands bytes to the connected receiver; false when nothing is connected.
    bool deliver(const std::vector<std::uint8_t>& bytes);
    std::optional<MidiSource> connected() const;
    int connections() const;  // successful connect() calls so far
    bool isOpen() const;

private:
    mutable std::mutex lock;
    std::vector<MidiSource> list;
    bool failOpen = false;
    bool opened = false;
    std::optional<MidiSource> current;
    Receiver receiver;
    int connects = 0;
    QString missing;
};

}  // namespace groovra
