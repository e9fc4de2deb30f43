#pragma once

#include "platform/music_platform.h"
#include "support/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <vector>

namespace groovra {

// The Apple Music catalogue and library through the platform's music framework, which
// signs every request. Stateless; every failure of the framework is passed on.
namespace AppleMusic {

// One catalogue song.
struct Hit {
    QString id;
    QString artist;
    QString title;
    QString url;
    bool operator==(const Hit&) const = default;
};

// The status word of the current authorization.
QString statusText(const MusicPlatform& platform);
// Asks for access; true when it is granted.
QCoro::Task<bool> authorize(MusicPlatform& platform);
// The length of a freshly fetched developer token.
QCoro::Task<qsizetype> developerTokenLength(MusicPlatform& platform);
// The storefront's country code, or "us" when it cannot be read (and why, to `log`).
QCoro::Task<QString> storefront(MusicPlatform& platform, std::function<void(const QString&)> log);

// One signed GET; an answer that is not a JSON object reads as an empty object.
QCoro::Task<json::Json> get(MusicPlatform& platform, QUrl url);
// The songs of a catalogue answer ("data", else a search's "results" → "songs" → "data").
std::vector<Hit> hits(const json::Json& answer);
QCoro::Task<std::vector<Hit>> byISRC(MusicPlatform& platform, QString isrc, QString storefront);
QCoro::Task<std::vector<Hit>> search(MusicPlatform& platform, QString artist, QString title, QString storefront);
// A new playlist in the user's library; its library id. Throws ServiceError of domain
// "AppleMusic" when the answer names no playlist.
QCoro::Task<QString> createPlaylist(MusicPlatform& platform, QString name, QString description, QStringList songIDs);

// The command-line self-test: access, token, storefront, a look-up by ISRC and, when asked,
// a test playlist, each step one line through `print`. 0 when all passed; 4 without
// access, 3 without a token, 5 when the look-up failed or found nothing, 6 when the
// playlist was not made.
QCoro::Task<int> check(MusicPlatform& platform, QString isrc, bool makePlaylist,
                       std::function<void(const QString&)> print);

}  // namespace AppleMusic

}  // namespace groovra
