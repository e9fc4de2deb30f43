/*
 * Keeps a hand-set source list and at most one receiver, with one lock over all of it. A
 * connection needs open() to have succeeded and the source to be in the list; deliver() then
 * passes bytes to the receiver on the caller's thread.
 */
#include "doubles/fake_midi_backend.h"

namespace groovra {

std::vector<MidiSource> FakeMidiBackend::sources() {
    std::lock_guard g(lock);
    std::vector<MidiSource> named;
    for (const auto& s : list)
        if (!s.name.isEmpty()) named.push_back(s);
    return named;
}

bool FakeMidiBackend::open() {
    std::lock_guard g(lock);
    // Once open it stays open, so setFailOpen(true) matters only before the first success.
    opened = opened || !failOpen;
    return opened;
}

bool FakeMidiBackend::connect(const MidiSource& source, Receiver r) {
    std::lock_guard g(lock);
    if (!opened) return false;
    bool present = false;
    for (const auto& s : list) present = present || s == source;
    if (!present) return false;
    current = source;
    receiver = std::move(r);
    ++connects;
    return true;
}

void FakeMidiBackend::disconnect() {
    std::lock_guard g(lock);
    current.reset();
    receiver = nullptr;
}

void FakeMidiBackend::setSources(std::vector<MidiSource> sources) {
    std::lock_guard g(lock);
    list = std::move(sources);
}

void FakeMidiBackend::setFailOpen(bool fail) {
    std::lock_guard g(lock);
    failOpen = fail;
}

bool FakeMidiBackend::deliver(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard g(lock);
    if (!receiver) return false;
    // The receiver runs under the lock: disconnect() waits for it to return, and it must not call
    // back into this object.
    receiver(bytes.data(), bytes.size());
    return true;
}

std::optional<MidiSource> FakeMidiBackend::connected() const {
    std::lock_guard g(lock);
    return current;
}

int FakeMidiBackend::connections() const {
    std::lock_guard g(lock);
    return connects;
}

bool FakeMidiBackend::isOpen() const {
    std::lock_guard g(lock);
    return opened;
}

}  // namespace groovra
