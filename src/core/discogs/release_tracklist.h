#pragma once

#include "discogs/discogs_collection.h"
#include "support/async.h"
#include "support/json.h"

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace groovra::collection {

class CollectionDb;

// The entries of a Discogs release answer in order: sub-tracks flattened in place, depth
// first; headings and untitled items left out; a track without artists of its own gets
// the release's.
std::vector<ReleaseTrack> tracklistEntries(const json::Json& release);

// The stored form: a compact array of [position, title, artist]. None when it cannot be
// written.
std::optional<QString> encodeTracklist(const std::vector<ReleaseTrack>& entries);
// Anything but an array of arrays of strings gives nothing; inner arrays of another length
// than three are left out.
std::vector<ReleaseTrack> decodeTracklist(const QString& stored);

// One paced, signed GET of the Discogs API: the status and the answer's object. Throws on
// failure.
using ReleaseGet = std::function<QCoro::Task<std::pair<int, json::Json>>(QString path)>;

// A release's tracks: the stored row when there is one (whatever it decodes to), else one
// request, whose entries are stored when the answer had a tracklist. Never fails: every
// failure gives an empty list and stores nothing; a request that threw is told to `log`.
QCoro::Task<std::vector<ReleaseTrack>> releaseTracklist(std::shared_ptr<CollectionDb> db, std::int64_t releaseID,
                                                        ReleaseGet get, LogFn log = [](const QString&) {});

}  // namespace groovra::collection
