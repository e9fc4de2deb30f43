#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

namespace groovra {

// A cover address and an album name; each empty when nothing was found.
struct ArtAndAlbum {
    QString art;
    QString album;
    bool operator==(const ArtAndAlbum&) const = default;
};

// Looks up the cover and album of a record by artist and title. Never fails.
using ArtLookup = std::function<QCoro::Task<ArtAndAlbum>(QString artist, QString title)>;

// Stands in until the cover lookup is built: finds nothing.
QCoro::Task<ArtAndAlbum> noArtLookup(QString artist, QString title);

}  // namespace groovra
