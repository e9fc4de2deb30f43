#pragma once

#include "support/json.h"

#include <QString>

namespace groovra {

// The user's own app identifiers for streaming playlists (AppSettings.playlistApps). The
// Google client secret is not here: it lives in the secret store.
struct PlaylistApps {
    QString spotifyClientID;
    QString googleClientID;
    bool show = false;

    bool operator==(const PlaylistApps&) const = default;
    static auto jsonFields() {
        using json::field;
        return std::tuple{field("spotifyClientID", &PlaylistApps::spotifyClientID),
                          field("googleClientID", &PlaylistApps::googleClientID),
                          field("show", &PlaylistApps::show)};
    }
};

}  // namespace groovra
