#include "platform/midi_backend.h"

#include "support/text.h"

#include <QRegularExpression>
#include <cerrno>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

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

    QString missingSystem() override {
        return in || ::access(kSequencer, R_OK | W_OK) == 0 ? QString() : QStringLiteral("ALSA sequencer");
    }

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

    explicit RtMidiBackend(LogFn log) : log(std::move(log)) {}

private:
    bool createClient() {
        // Without the ALSA sequencer, RtMidi and ALSA would each print their complaint on the
        // terminal at every try: the device is looked for first, and its absence logged once.
        if (::access(kSequencer, R_OK | W_OK) != 0) {
            const int error = errno;
            clientFailed = true;
            if (!unavailableLogged && log)
                log(QStringLiteral("MIDI is unavailable: no ALSA sequencer (%1: %2). MIDI remotes are off.")
                        .arg(QLatin1String(kSequencer), text::systemError(error)));
            unavailableLogged = true;
            return false;
        }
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

    static constexpr const char* kSequencer = "/dev/snd/seq";

    LogFn log;
    bool unavailableLogged = false;
    std::unique_ptr<RtMidiIn> in;  // the client
    bool clientFailed = false;
    std::mutex lock;  // guards receiver against the input thread
    Receiver receiver;
};

}  // namespace

std::shared_ptr<MidiBackend> makeRtMidiBackend(LogFn log) {
    return std::make_shared<RtMidiBackend>(std::move(log));
}

}  // namespace groovra
