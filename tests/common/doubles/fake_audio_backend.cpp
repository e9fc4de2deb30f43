/*
 * Plays a sound server from memory. open() hands out an Input that becomes `current`, and play()
 * posts buffers to that input's queue, where its deliver callback receives them. `lock` covers
 * `current` and the record of opens, while the device list, the listeners and the scripted failure
 * are used without it. Closing an input lowers a flag on its queue, which stops deliveries posted
 * earlier from touching it.
 */
#include "doubles/fake_audio_backend.h"

#include "support/serial_queue.h"

namespace groovra {

class FakeAudioBackend::Input final : public AudioInput {
public:
    Input(FakeAudioBackend& backend, SerialQueue& queue, DeliverFn deliver)
        : backend(backend), queue(queue), deliver(std::move(deliver)), alive(std::make_shared<bool>(true)) {}

    ~Input() override {
        {
            // A second open() may already have replaced `current`, so an input being closed clears
            // it only when it still points here.
            std::lock_guard guard(backend.lock);
            if (backend.current == this) backend.current = nullptr;
        }
        // Deliveries already queued find the flag down and do nothing.
        queue.sync([a = alive] { *a = false; });
    }

    FakeAudioBackend& backend;
    SerialQueue& queue;
    DeliverFn deliver;
    std::shared_ptr<bool> alive;  // read and written on the queue only
};

std::vector<AudioBackend::Device> FakeAudioBackend::inputs() { return devices; }

double FakeAudioBackend::sampleRate(const QString& id) {
    // An unknown id and a rate of zero or below both answer 0.
    for (const Device& d : devices)
        if (d.id == id) return d.sampleRate > 0 ? d.sampleRate : 0;
    return 0;
}

void FakeAudioBackend::onDevicesChanged(QObject* context, std::function<void()> fn) {
    listeners.emplace_back(context, std::move(fn));
}

AudioBackend::Opened FakeAudioBackend::open(const QString& id, double rate, SerialQueue& queue, DeliverFn deliver) {
    Opened result;
    {
        std::lock_guard guard(lock);
        ++opens;
        lastId = id;
        lastRate = rate;
    }
    // Runs without the lock, so the hook can call openCount(), which already includes this
    // attempt, or failNextOpen() to make this very open fail.
    if (onOpen) onOpen(id);
    if (nextStatus != 0 || nextFormatRefusal) {
        result.status = nextStatus;
        result.reason = nextReason;
        result.unsupportedFormat = nextFormatRefusal;
        // The scripted failure serves one open; the next one succeeds unless another is set.
        nextStatus = 0;
        nextReason.clear();
        nextFormatRefusal = false;
        return result;
    }
    auto input = std::make_unique<Input>(*this, queue, std::move(deliver));
    {
        std::lock_guard guard(lock);
        current = input.get();
    }
    result.input = std::move(input);
    return result;
}

void FakeAudioBackend::setDevices(std::vector<Device> list) {
    devices = std::move(list);
    // A listener whose context has been destroyed stays in the list but is skipped.
    for (auto& [context, fn] : listeners)
        if (context) postToMain(context.data(), fn);
}

void FakeAudioBackend::setSampleRate(const QString& id, double rate) {
    for (Device& d : devices)
        if (d.id == id) d.sampleRate = rate;
}

void FakeAudioBackend::failNextOpen(int status, bool unsupportedFormat, QString reason) {
    nextStatus = status;
    nextReason = std::move(reason);
    nextFormatRefusal = unsupportedFormat;
}

bool FakeAudioBackend::play(std::vector<Buffer> buffers) {
    std::lock_guard guard(lock);
    if (!current) return false;
    // Posting under the lock puts the delivery ahead of the destructor's flag change. The task
    // holds its own share of the flag, so it can test it before using the raw input pointer.
    current->queue.post([input = current, alive = current->alive, buffers = std::move(buffers)] {
        if (!*alive) return;
        std::vector<AudioBuffer> list;
        for (const Buffer& b : buffers) {
            // Six samples in 2 channels make 3 frames. An absent buffer keeps its frame count and
            // loses only the pointer.
            const std::size_t frames = b.channels > 0 ? b.samples.size() / std::size_t(b.channels) : 0;
            list.push_back({b.channels, frames, b.absent ? nullptr : b.samples.data()});
        }
        input->deliver(list);
    });
    return true;
}

void FakeAudioBackend::drain() {
    SerialQueue* queue = nullptr;
    {
        std::lock_guard guard(lock);
        if (current) queue = &current->queue;
    }
    // Waits with the lock released, because a queued delivery may itself call something that takes
    // it.
    if (queue) queue->sync([] {});
}

bool FakeAudioBackend::isOpen() const {
    std::lock_guard guard(lock);
    return current != nullptr;
}

int FakeAudioBackend::openCount() const {
    std::lock_guard guard(lock);
    return opens;
}

QString FakeAudioBackend::openedId() const {
    std::lock_guard guard(lock);
    return lastId;
}

double FakeAudioBackend::openedRate() const {
    std::lock_guard guard(lock);
    return lastRate;
}

}  // namespace groovra
