#include "station/station_services.h"

#include "chat/null_chat.h"
#include "discogs/discogs_collection.h"
#include "platform/silent_recognition_service.h"
#include "streaming/apple_music_service.h"
#include "streaming/null_streaming.h"

namespace groovra {

namespace {
template <class T, class Make>
void fill(std::unique_ptr<T>& slot, Make make) {
    if (!slot) slot = make();
}
}  // namespace

void StationServices::completePlatform() {
    if (!scheduler) scheduler = &QtScheduler::shared();
    if (!audio) audio = &AudioBackend::system();
    if (!microphone) microphone = &MicrophonePermission::system();
    if (!recognition) recognition = std::make_shared<SilentRecognitionService>();
    if (!midiBackend) midiBackend = makeRtMidiBackend();
}

void StationServices::complete(const ControllerContext& context) {
    completePlatform();
    fill(network, [] { return makeSystemNetworkPath(); });
    fill(serato, [this] { return std::make_unique<SeratoSource>(*scheduler); });
    fill(discogs, [&] {
        ServiceContext c;
        c.scheduler = scheduler;
        c.clock = &scheduler->clock();
        c.log = context.log;
        return std::make_unique<DiscogsClient>(std::move(c));
    });
    fill(collection, [] { return std::make_unique<NullDiscogsCollection>(); });
    fill(chat, [] { return std::make_unique<NullChatEngine>(); });
    fill(twitch, [] { return std::make_unique<NullTwitchChat>(); });
    fill(kick, [] { return std::make_unique<NullKickChat>(); });
    fill(appleMusic, [] { return std::make_unique<AppleMusicService>(); });
    fill(tidal, [] { return std::make_unique<NullTidalService>(); });
    fill(spotify, [] {
        return std::make_unique<NullAppSignInService>(QStringLiteral("spotify"), QStringLiteral("Spotify"));
    });
    fill(youtube, [] {
        return std::make_unique<NullAppSignInService>(QStringLiteral("ytplaylist"), QStringLiteral("YouTube"));
    });
    fill(live, [] { return std::make_unique<LivePage>(nullptr); });
    fill(exports, [&] { return std::make_unique<Exports>(context); });
    fill(archive, [&] { return std::make_unique<SetArchive>(context, *live); });
    fill(shouts, [&] { return std::make_unique<Shouts>(context, *live); });
    fill(playlists, [&] {
        return std::make_unique<Playlists>(context, streaming(), [e = exports.get()] { return e->playlistName(); });
    });

    using Redirect = SignInRegistry::Redirect;
    using Callback = SignInRegistry::Callback;
    const auto browser = [](BrowserSignIn* service) {
        return [service](Callback c) { return service->finish(c.code, c.state, c.redirect); };
    };
    signIns.add({QStringLiteral("kick"), QStringLiteral("Kick"), Redirect::localhost,
                 [service = kick.get()](Callback c) { return service->finish(c.code, c.state, c.redirect); }});
    signIns.add({QStringLiteral("tidal"), QStringLiteral("TIDAL"), Redirect::localhost, browser(tidal.get())});
    signIns.add({QStringLiteral("spotify"), QStringLiteral("Spotify"), Redirect::loopbackIP, browser(spotify.get())});
    signIns.add({QStringLiteral("youtube"), QStringLiteral("YouTube"), Redirect::loopbackIP, browser(youtube.get())});
}

std::vector<StreamingService*> StationServices::streaming() const {
    return {appleMusic.get(), tidal.get(), spotify.get(), youtube.get()};
}

}  // namespace groovra
