#pragma once

#include "support/json.h"

#include <QString>

namespace groovra {

// The user's choices for the public live tracklist page (AppSettings.live).
struct LiveSettings {
    bool enabled = false;
    QString handle;
    QString relayURL;
    bool qrOn = false;
    double qrSize = 6.0;
    double qrGap = 0.6;
    bool gate = false;
    bool members = false;
    bool shoutouts = true;
    QString blockedWords;

    bool operator==(const LiveSettings&) const = default;
    static auto jsonFields() {
        using json::field;
        return std::tuple{field("enabled", &LiveSettings::enabled),   field("handle", &LiveSettings::handle),
                          field("relayURL", &LiveSettings::relayURL), field("qrOn", &LiveSettings::qrOn),
                          field("qrSize", &LiveSettings::qrSize),     field("qrGap", &LiveSettings::qrGap),
                          field("gate", &LiveSettings::gate),         field("members", &LiveSettings::members),
                          field("shoutouts", &LiveSettings::shoutouts),
                          field("blockedWords", &LiveSettings::blockedWords)};
    }
};

}  // namespace groovra
