#include "platform/midi_backend.h"

#include <QRegularExpression>
#include <rtmidi/RtMidi.h>

namespace groovra {

QString midiDisplayName(const QString& portName) {
    static const QRegularExpression numbers(QStringLiteral("\\s+\\d+:\\d+$"));
    QString name = portName;
    name.remove(numbers);
    return name.trimmed();
}

namespace {

// The ALSA port numbers "client:port" at the end of RtMidi's name: the source's identity.
QString portNumbers(const QString& portName) {
    static const QRegularExpression numbers(QStringLiteral("(\\d+:\\d+)$"));
    const auto m = numbers.match(portName);
    return m.hasMatch() ? m.captured(1) : portName;
}

class RtMidiBackend final : public MidiBackend {
public:
    ~RtMidiBackend() override {
        disconnect();
        in.reset();
    }

    std::vector<MidiSource> sources() override {
        std::vector<MidiSource> list;
        // ALSA lists ports only to a client. After a failure listing does not try again on
        // its own (each try prints ALSA's complaint); the next open() does.
        if (!in && (clientFailed || !createClient())) return list;
        for (const auto& [index, full] : portNames()) {
            const QString name = midiDisplayName(full);
            if (!name.isEmpty()) list.push_back({name, portNumbers(full)});
        }
        return list;
    }

    bool open() override { return in || createClient(); }

    bool connect(const MidiSource& source, Receiver r) override {
        if (!in) return false;
        disconnect();
        for (const auto& [index, full] : portNames()) {
            if (portNumbers(full) != source.id || midiDisplayName(full) != source.name) continue;
            {
                std::lock_guard g(lock);
                receiver = std::move(r);
            }
            try {
                in->openPort(index, "Groovra In");
            } catch (const RtMidiError&) {
            }
            if (in->isPortOpen()) return true;
            std::lock_guard g(lock);
            receiver = nullptr;
            return false;
        }
        return false;
    }

    void disconnect() override {
        {
            std::lock_guard g(lock);
            receiver = nullptr;
        }
        if (in && in->isPortOpen()) in->closePort();
    }

private:
    bool createClient() {
        try {
            auto client = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Groovra", 100);
            // Errors come back as state; nothing throws or prints from here on.
            client->setErrorCallback([](RtMidiError::Type, const std::string&, void*) {}, nullptr);
            client->ignoreTypes(true, true, true);
            client->setCallback(&RtMidiBackend::received, this);
            in = std::move(client);
            clientFailed = false;
            return true;
        } catch (const RtMidiError&) {
            clientFailed = true;
            return false;
        }
    }

    std::vector<std::pair<unsigned, QString>> portNames() {
        std::vector<std::pair<unsigned, QString>> names;
        const unsigned count = in->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            const std::string full = in->getPortName(i);
            if (!full.empty()) names.emplace_back(i, QString::fromStdString(full));
        }
        return names;
    }

    // RtMidi's input thread, once per complete message.
    static void received(double, std::vector<unsigned char>* message, void* self) {
        auto* backend = static_cast<RtMidiBackend*>(self);
        if (!message || message->empty()) return;
        std::lock_guard g(backend->lock);
        if (backend->receiver) backend->receiver(message->data(), message->size());
    }

    std::unique_ptr<RtMidiIn> in;  // the client
    bool clientFailed = false;
    std::mutex lock;  // guards receiver against the input thread
    Receiver receiver;
};

}  // namespace

std::shared_ptr<MidiBackend> makeRtMidiBackend() {
    return std::make_shared<RtMidiBackend>();
}

}  // namespace groovra
