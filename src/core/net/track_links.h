#pragma once

#include "model/track.h"
#include "net/service_endpoints.h"

#include <QString>

namespace groovra::TrackLinks {

// A track's artist, one space and its title, percent-encoded for a search query.
QString searchQuery(const Track& track);

// The Bandcamp search for a track: the one link the live page and the chat bot share.
QString bandcampSearch(const Track& track, const ServiceEndpoints& sites = ServiceEndpoints::shared());

}  // namespace groovra::TrackLinks
