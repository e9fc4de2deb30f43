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

    // relayURL without the "/" and space characters at either end.
    QString base() const {
        qsizetype from = 0, to = relayURL.size();
        while (from < to && (relayURL[from] == u'/' || relayURL[from] == u' ')) ++from;
        while (to > from && (relayURL[to - 1] == u'/' || relayURL[to - 1] == u' ')) --to;
        return relayURL.mid(from, to - from);
    }
    // Enabled, a handle of at least 3 characters and an https relay.
    bool ready() const { return enabled && handle.size() >= 3 && base().startsWith(QLatin1String("https://")); }
    // The public page address while ready, else the empty text.
    QString pageURL() const { return ready() ? base() + QStringLiteral("/live/") + handle : QString(); }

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
