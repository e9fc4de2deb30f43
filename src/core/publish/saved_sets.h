#pragma once

#include "model/archive_info.h"

#include <QString>
#include <optional>

namespace groovra::SavedSets {

// What the saved-set listing and the duplicate check read of a set's tracklist.json.
struct Summary {
    QString started;
    qint64 count = 0;  // tracks not flagged
    std::optional<ArchiveInfo> archive;
};

// The folder's set file read and decoded, or none when it is missing or does not decode.
// Kept while the file stays the same one (device, inode, size and change time), so an
// unchanged set is not decoded again for every listing. Main thread only.
std::optional<Summary> read(const QString& folder);

}  // namespace groovra::SavedSets
