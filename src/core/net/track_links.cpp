/*
 * Builds a Bandcamp search address from a track's artist and title, on the base address the given
 * table holds.
 */
#include "net/track_links.h"

#include "support/text.h"

namespace groovra::TrackLinks {

QString searchQuery(const Track& track) { return text::percentEncodeAlnum(track.artist + u' ' + track.title); }

QString bandcampSearch(const Track& track, const ServiceEndpoints& sites) {
    return sites.base(ServiceEndpoints::bandcampSite) + QStringLiteral("/search?q=") + searchQuery(track);
}

}  // namespace groovra::TrackLinks
