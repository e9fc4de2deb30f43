#pragma once

#include "support/json.h"

#include <QString>

namespace groovra {

// Where a finished set was published in the set archive; kept as the "archive" member of
// the set's tracklist.json. All six keys are always written, and a stored record that
// lacks one (or holds a non-string) does not decode.
struct ArchiveInfo {
    QString slug;
    QString show;
    QString episode;
    QString title;
    QString recording;
    QString url;

    bool operator==(const ArchiveInfo&) const = default;

    static auto jsonFields() {
        using json::field;
        return std::tuple{
            field("slug", &ArchiveInfo::slug),
            field("show", &ArchiveInfo::show),
            field("episode", &ArchiveInfo::episode),
            field("title", &ArchiveInfo::title),
            field("recording", &ArchiveInfo::recording),
            field("url", &ArchiveInfo::url),
        };
    }
};

}  // namespace groovra
