// libFuzzer target: a live-playlist page is downloaded from the web. The reader must never
// crash, and a page always gives as many ids as tracks.
#include "identify/serato_live_playlist.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace groovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const SeratoLivePlaylist::Page page = SeratoLivePlaylist::page(html, QTimeZone::utc());
    if (page.ids.size() != page.tracks.size()) std::abort();
    for (const auto& t : page.tracks)
        if (t.title.isEmpty() || t.offset < 0) std::abort();
    if (auto n = SeratoLivePlaylist::newest(html); n && n->title.isEmpty()) std::abort();
    (void)SeratoLivePlaylist::plain(html);
    (void)SeratoLivePlaylist::split(html);
    return 0;
}
