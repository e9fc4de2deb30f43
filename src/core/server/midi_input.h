#pragma once

#include "model/settings_records.h"
#include "platform/midi_backend.h"
#include "support/scheduler.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace groovra {

// Fires the program's commands from a MIDI controller: listens to the one source named in
// the settings, turns presses into triggers, and reports the command bound to each (at
// most once per 0.15 seconds per trigger); in learn mode binds the next trigger instead.
// Reconnects by name when sources come and go. MIDI bytes are read on the "groovra.midi"
// queue; everything else, callbacks included, runs on the main thread.
class MidiInput {
public:
    explicit MidiInput(std::shared_ptr<MidiBackend> backend = makeRtMidiBackend(),
                       Scheduler& scheduler = QtScheduler::shared());
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // A bound trigger fired: the command id.
    std::function<void(const QString& command)> onAction;
    // Learning bound `trigger` to `command`; settings() holds the new binding.
    std::function<void(const QString& command, const MidiTrigger& trigger)> onLearned;
    // The list of source names changed.
    std::function<void()> onPortsChanged;

    const MidiSettings& settings() const { return settings_; }
    // A new port or enabled flag reconnects; new bindings take effect with the next trigger.
    void setSettings(const MidiSettings& settings);

    // The command waiting for a trigger; nullopt cancels learning.
    void learn(const std::optional<QString>& command) { learning_ = command; }
    const std::optional<QString>& learning() const { return learning_; }

    void start();
    void stop();
    bool running() const { return running_; }

    // Display names of the sources present now, in the service's order.
    QStringList ports();
    // The MIDI system the computer lacks, empty when it has one.
    QString missingSystem();

    static constexpr double debounceSeconds = 0.15;
    // How often the source list is compared with the last one while running.
    static constexpr double watchSeconds = 1.0;

private:
    class Core;
    void connect(const QString& name, bool watch);
    void connected(std::uint64_t token, const QString& name);
    void delivered(std::uint64_t token, const QList<MidiTrigger>& triggers);
    void sourcesChanged(const QStringList& names);
    void handle(const MidiTrigger& trigger, const QString& port);

    Scheduler& scheduler;
    MidiSettings settings_;
    std::optional<QString> learning_;
    bool running_ = false;
    QHash<MidiTrigger, double> lastFired;  // monotonic seconds
    QStringList lastPorts;
    std::uint64_t liveToken = 0;
    QString livePort;
    Timer watch;
    std::unique_ptr<QObject> ctx;  // results from the queue are posted here
    std::unique_ptr<Core> core;    // after ctx: stopped before ctx goes
};

}  // namespace groovra
