/*
 * Carries MIDI bytes from the backend's delivery thread to commands on the main thread. The
 * receiver copies them to the core's queue, where the parser makes triggers; these are posted to
 * the main thread, where handle() binds one in learn mode or looks up its command. Each connection
 * has a token, and both the queue and the main thread drop deliveries whose token is out of date.
 * A periodic check compares the source list, and a change leads to a new connect by name.
 */
#include "server/midi_input.h"

#include "server/midi_parser.h"
#include "support/serial_queue.h"

#include <QByteArray>
#include <algorithm>

namespace groovra {

// The part that talks to the MIDI service. Its state is touched only on its queue; its
// callbacks run there too and post onwards to the main thread.
class MidiInput::Core {
public:
    explicit Core(std::shared_ptr<MidiBackend> backend) : backend(std::move(backend)) {}
    ~Core() {
        // Deliveries stop here, before the queue (and what its tasks touch) goes away.
        queue.sync([this] {
            backend->disconnect();
            source.reset();
        });
    }

    std::function<void(std::uint64_t token, const QString& name)> onConnect;
    std::function<void(std::uint64_t token, const QList<MidiTrigger>& triggers)> onTriggers;
    std::function<void(const QStringList& names)> onNotify;

    void connect(const QString& name, bool watch) {
        queue.post([this, name, watch] { connectNow(name, watch); });
    }
    void check() {
        queue.post([this] { checkNow(); });
    }
    QStringList ports() {
        QStringList names;
        // Capturing the local by reference works because sync() returns only after the task has
        // run.
        queue.sync([&] { names = namesOf(backend->sources()); });
        return names;
    }
    QString missingSystem() {
        QString name;
        queue.sync([&] { name = backend->missingSystem(); });
        return name;
    }

private:
    static QStringList namesOf(const std::vector<MidiSource>& list) {
        QStringList names;
        for (const auto& s : list) names.append(s.name);
        return names;
    }

    void connectNow(const QString& name, bool watch) {
        // A failed open is tried again by the next connect that watches; a plain disconnect does
        // not open the service.
        if (watch && !opened) opened = backend->open();
        std::optional<MidiSource> found;
        if (!name.isEmpty()) {
            for (const auto& s : backend->sources()) {
                if (s.name == name) {
                    found = s;
                    break;
                }
            }
        }
        // Already on this source: the token and the parser state stay. So sourcesChanged() can ask
        // for a connect every time without breaking a live one.
        if (found && source == found) return;
        // Also reached with an empty name or one that is not present, which is how stop()
        // disconnects.
        if (source) {
            backend->disconnect();
            source.reset();
        }
        if (!found || !opened) return;
        // The token goes out before any byte of the new connection can, and the parser
        // starts afresh: no running status or controller value leaks between connections.
        ++token;
        parser = MidiParser();
        onConnect(token, name);
        // `source` stays empty when the connection fails, so the next request for the same name
        // tries again.
        if (backend->connect(*found, receiver(token))) source = found;
    }

    MidiBackend::Receiver receiver(std::uint64_t connection) {
        return [this, connection](const std::uint8_t* bytes, std::size_t size) {
            // The service's delivery thread: drop what cannot matter, copy the rest away.
            if (std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b >= 0xf8; })) return;
            QByteArray copy(reinterpret_cast<const char*>(bytes), qsizetype(size));
            queue.post([this, connection, copy] {
                // The connection may have changed after this task was posted; old bytes must not
                // reach the new parser.
                if (connection != token) return;
                const auto* data = reinterpret_cast<const std::uint8_t*>(copy.constData());
                const auto found = parser.feed({data, size_t(copy.size())});
                if (!found.isEmpty()) onTriggers(connection, found);
            });
        };
    }

    void checkNow() {
        auto list = backend->sources();
        // `checked` lets the first check through even when the list is empty and so equals the
        // initial `seen`.
        if (checked && list == seen) return;
        checked = true;
        seen = list;
        // Forgets a source that has gone, or connectNow() would take its return for a connection
        // still alive.
        if (source && std::find(list.begin(), list.end(), *source) == list.end()) {
            backend->disconnect();
            source.reset();
        }
        onNotify(namesOf(list));
    }

    std::shared_ptr<MidiBackend> backend;
    bool opened = false;
    std::optional<MidiSource> source;
    std::uint64_t token = 0;
    MidiParser parser;
    std::vector<MidiSource> seen;
    bool checked = false;
    SerialQueue queue{QStringLiteral("groovra.midi")};  // last: its thread ends first
};

MidiInput::MidiInput(std::shared_ptr<MidiBackend> backend, Scheduler& scheduler)
    : scheduler(scheduler), ctx(std::make_unique<QObject>()), core(std::make_unique<Core>(std::move(backend))) {
    // The hooks below run on the core's queue. They read no member there and only post copies,
    // which is why the context is taken as a local.
    QObject* context = ctx.get();
    core->onConnect = [this, context](std::uint64_t token, const QString& name) {
        postToMain(context, [this, token, name] { connected(token, name); });
    };
    core->onTriggers = [this, context](std::uint64_t token, const QList<MidiTrigger>& triggers) {
        postToMain(context, [this, token, triggers] { delivered(token, triggers); });
    };
    core->onNotify = [this, context](const QStringList& names) {
        postToMain(context, [this, names] { sourcesChanged(names); });
    };
}

MidiInput::~MidiInput() {
    // The timer goes first because its callback uses `core`.
    watch.cancel();
    core.reset();
}

void MidiInput::connect(const QString& name, bool watchSources) {
    core->connect(name, watchSources);
}

void MidiInput::start() {
    if (running_) return;
    running_ = true;
    // The baseline for sourcesChanged(): the first check always notifies, but onPortsChanged runs
    // only if the names differ from these.
    lastPorts = ports();
    connect(settings_.enabled ? settings_.port : QString(), settings_.enabled);
    watch = scheduler.every(watchSeconds, [this] { core->check(); });
}

void MidiInput::stop() {
    if (!running_) return;
    // Cleared before disconnecting, so triggers already posted to the main thread are dropped in
    // delivered().
    running_ = false;
    watch.cancel();
    connect(QString(), false);
}

void MidiInput::setSettings(const MidiSettings& settings) {
    // Must be worked out before the old settings are overwritten.
    const bool reconnect = settings.enabled != settings_.enabled || settings.port != settings_.port;
    settings_ = settings;
    if (!reconnect) return;
    const bool on = settings_.enabled && running_;
    connect(on ? settings_.port : QString(), on);
}

QStringList MidiInput::ports() {
    return core->ports();
}

QString MidiInput::missingSystem() {
    return core->missingSystem();
}

void MidiInput::connected(std::uint64_t token, const QString& name) {
    // The name is kept with the token, so handle() can refuse triggers of a port that the settings
    // have since left.
    liveToken = token;
    livePort = name;
}

void MidiInput::delivered(std::uint64_t token, const QList<MidiTrigger>& triggers) {
    for (const MidiTrigger& t : triggers) {
        // A callback may stop the input or change its connection between two triggers.
        if (!running_ || token != liveToken) return;
        handle(t, livePort);
    }
}

void MidiInput::sourcesChanged(const QStringList& names) {
    if (!running_) return;
    // Done even when the names are the same: a source that was replaced under its old name still
    // needs a new connection.
    connect(settings_.enabled ? settings_.port : QString(), settings_.enabled);
    if (names == lastPorts) return;
    lastPorts = names;
    if (onPortsChanged) onPortsChanged();
}

void MidiInput::handle(const MidiTrigger& trigger, const QString& port) {
    if (!settings_.enabled || port.isEmpty() || port != settings_.port) return;
    const double now = scheduler.clock().monoNow().secs;

    if (learning_) {
        // Taken out first, so that one trigger ends learning and onLearned may ask for the next
        // command.
        const QString command = *std::exchange(learning_, std::nullopt);
        auto bindings = settings_.maps[port];
        // A trigger belongs to one command per port. If the learned note was bound to another
        // command, that command loses it; the learning command's own earlier trigger is
        // overwritten below.
        std::erase_if(bindings, [&](const auto& entry) { return entry.second == trigger; });
        bindings[command] = trigger;
        settings_.maps[port] = std::move(bindings);
        // A quick second press must not fire the new binding at once.
        lastFired[trigger] = now;
        if (onLearned) onLearned(command, trigger);
        return;
    }

    const auto source = settings_.maps.find(port);
    if (source == settings_.maps.end()) return;
    const auto bound = std::find_if(source->second.begin(), source->second.end(),
                                    [&](const auto& entry) { return entry.second == trigger; });
    if (bound == source->second.end()) return;
    // A hair under 0.15 s, so that a gap of exactly 0.15 s passes despite rounding.
    if (auto last = lastFired.constFind(trigger); last != lastFired.constEnd() && now - *last < debounceSeconds - 1e-9)
        return;
    // Only a press that fires moves the time. With presses at 0, 0.10 and 0.16 s, the first and
    // the third fire.
    lastFired[trigger] = now;
    const QString command = bound->first;
    if (onAction) onAction(command);
}

}  // namespace groovra
