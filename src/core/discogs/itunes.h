#pragma once

#include "discogs/art_lookup.h"
#include "net/service_context.h"

#include <QCoroTask>
#include <QString>

namespace groovra::ITunes {

// A cover (the 600 by 600 picture) and the album name of the first song the iTunes search
// finds for the artist and the title. Never fails: every failure gives two empty texts.
// Waits 5 seconds at most.
QCoro::Task<ArtAndAlbum> lookupWith(ServiceContext context, QString artist, QString title);

}  // namespace groovra::ITunes
