#pragma once

#include "model/settings_records.h"
#include "model/track.h"
#include "support/time.h"

#include <QString>
#include <functional>
#include <optional>

namespace groovra {

// What the Station needs of the service that follows the DJ software. Each callback is set
// by the Station and called on the main thread.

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

// A stand-in while no Serato reader is wired: follows nothing and reports nothing.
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

}  // namespace groovra
