#pragma once

#include "model/settings_records.h"
#include "model/track.h"
#include "support/time.h"

#include <QString>
#include <functional>
#include <optional>

namespace groovra {

// What the Station needs of the services that follow the DJ software, OBS and MIDI
// controllers. Each callback is set by the Station and called on the main thread.

// Serato DJ as a second source of track names.
class SeratoFeed {
public:
    virtual ~SeratoFeed() = default;

    std::function<void(const Track& track, Instant heardAt)> onTrack;
    std::function<void(const QString& status)> onStatus;

    // Replaces the settings; read at the next detection.
    virtual void configure(const SeratoSettings& settings) = 0;
    virtual void start() = 0;
    // Stops polling and reports the empty status.
    virtual void stop() = 0;
    // Whether its polling timer runs.
    virtual bool polling() const = 0;
};

// The link to OBS over obs-websocket.
class ObsControl {
public:
    virtual ~ObsControl() = default;

    std::function<bool()> setActive = [] { return false; };
    std::function<void(const QString& status)> onStatus;
    std::function<void(Instant at, const QString& reason)> onStart;
    std::function<void(const QString& reason)> onStop;

    virtual void configure(const OBSSettings& settings) = 0;
    virtual void disconnect() = 0;
    // Adds a browser source showing `url`; the completion gets nothing or the sentence why not.
    virtual void addOverlay(const QString& url, std::function<void(std::optional<QString>)> completion) = 0;
};

// MIDI controllers firing commands.
class MidiControl {
public:
    virtual ~MidiControl() = default;

    std::function<void(const QString& command)> onAction;
    std::function<void(const QString& command, const MidiTrigger& trigger)> onLearned;
    std::function<void()> onPortsChanged;

    virtual const MidiSettings& settings() const = 0;
    // Takes new settings (reconnects when the port changed).
    virtual void setSettings(const MidiSettings& settings) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

// Stand-ins while a link is missing: they follow nothing and report themselves off.

class NullSeratoFeed final : public SeratoFeed {
public:
    void configure(const SeratoSettings& s) override { settings = s; }
    void start() override { polling_ = true; }
    void stop() override {
        polling_ = false;
        if (onStatus) onStatus(QString());
    }
    bool polling() const override { return polling_; }

    SeratoSettings settings;

private:
    bool polling_ = false;
};

class NullObsControl final : public ObsControl {
public:
    void configure(const OBSSettings& s) override {
        settings = s;
        if (onStatus) onStatus(QStringLiteral("Off"));
    }
    void disconnect() override {}
    void addOverlay(const QString&, std::function<void(std::optional<QString>)> completion) override {
        if (completion) completion(QStringLiteral("OBS is not linked."));
    }

    OBSSettings settings;
};

class NullMidiControl final : public MidiControl {
public:
    const MidiSettings& settings() const override { return settings_; }
    void setSettings(const MidiSettings& s) override { settings_ = s; }
    void start() override { running_ = true; }
    void stop() override { running_ = false; }
    bool running() const override { return running_; }

private:
    MidiSettings settings_;
    bool running_ = false;
};

}  // namespace groovra
