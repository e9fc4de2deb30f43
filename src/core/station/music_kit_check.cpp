/*
 * Forwards the self-test to AppleMusic::check with its arguments unchanged, which keeps the
 * streaming header out of the caller's includes.
 */
#include "station/music_kit_check.h"

#include "streaming/apple_music.h"

namespace groovra {

QCoro::Task<int> musicKitCheck(MusicPlatform& platform, QString isrc, bool makePlaylist,
                               std::function<void(const QString&)> print) {
    return AppleMusic::check(platform, std::move(isrc), makePlaylist, std::move(print));
}

}  // namespace groovra
