/*
 * Assembles the services a station works with. Whatever the caller has already supplied is kept
 * and only empty slots get the standard implementation, so parts can be swapped one at a time. The
 * network services are built around one shared context, which is therefore filled in first. Once
 * all of them exist, the accounts are gathered into one list, and those with a redirect are
 * registered for sign-in callbacks.
 */
#include "station/station_services.h"
#include "chat/chat_engine.h"
#include "chat/chat_service.h"
#include "net/account.h"
#include "discogs/discogs_client.h"
#include "identify/serato_source.h"
#include "platform/midi_backend.h"
#include "platform/network_path.h"
#include "platform/recognition_service.h"
#include "publish/exports.h"
#include "publish/live_page.h"
#include "publish/set_archive.h"
#include "publish/shouts.h"
#include "streaming/playlists.h"
#include "streaming/streaming_service.h"

#include "chat/chat_bot.h"
#include "chat/kick_chat_account.h"
#include "chat/twitch_account.h"
#include "discogs/discogs_collection.h"
#include "platform/audio_backend.h"
#include "platform/microphone_permission.h"
#include "discogs/itunes.h"
#include "platform/silent_recognition_service.h"
#include "streaming/apple_music_service.h"
#include "streaming/spotify_service.h"
#include "streaming/tidal_account.h"
#include "streaming/youtube_service.h"

namespace groovra {

namespace {
// Takes a maker instead of a finished object, so nothing is constructed for a slot that is already
// filled.
template <class T, class Make>
void fill(std::unique_ptr<T>& slot, Make make) {
    if (!slot) slot = make();
}
}  // namespace

// Defaulted here rather than in the header because destroying a unique_ptr needs the complete
// type, which the includes above provide.
StationServices::StationServices() = default;
StationServices::~StationServices() = default;
StationServices::StationServices(StationServices&&) noexcept = default;
StationServices& StationServices::operator=(StationServices&&) noexcept = default;

// The scheduler, audio and microphone slots take the address of shared objects that are not owned
// here. Calling this again changes nothing, as filled slots are skipped.
void StationServices::completePlatform() {
    if (!scheduler) scheduler = &QtScheduler::shared();
    if (!audio) audio = &AudioBackend::system();
    if (!microphone) microphone = &MicrophonePermission::system();
    if (!recognition) recognition = std::make_shared<SilentRecognitionService>();
    if (!midiBackend) midiBackend = makeRtMidiBackend();
}

// The order of the steps matters: the platform parts come first because the context takes its
// scheduler and clock from them, and the context comes before the services that receive it.
void StationServices::complete(const ControllerContext& context, std::shared_ptr<SecretStore> secrets,
                               LogFn serviceLog, const QString& collectionFile) {
    completePlatform();
    fill(network, [] { return makeSystemNetworkPath(); });
    ServiceContext& service = context_.emplace(std::move(secrets));
    service.scheduler = scheduler;
    // The controller's clock wins when there is one; otherwise time comes from the scheduler, so
    // both agree.
    service.clock = context.clock ? context.clock : &scheduler->clock();
    service.log = std::move(serviceLog);
    service.networkPath = network.get();
    if (endpoints) service.endpoints = *endpoints;
    // A supplied transport wins over one built from supplied endpoints. With neither, the context
    // keeps its default transport.
    if (transport)
        service.transport = *transport;
    else if (endpoints)
        service.transport = Net::transport(service.endpoints);

    fill(serato, [this] { return std::make_unique<SeratoSource>(*scheduler); });
    fill(discogs, [&] { return std::make_unique<DiscogsClient>(service); });
    fill(collection, [&] { return std::make_unique<LocalDiscogsCollection>(collectionFile, service); });
    // Captures a copy of the context, so the lookup doesn't depend on context_ staying in place.
    // The copy must be made after the transport and log are set, as later changes don't reach it.
    if (!artLookup)
        artLookup = [service](QString artist, QString title) {
            return ITunes::lookupWith(service, std::move(artist), std::move(title));
        };
    fill(chat, [] { return std::make_unique<ChatBot>(); });
    fill(twitch, [&] { return std::make_unique<TwitchAccount>(service); });
    fill(kick, [&] { return std::make_unique<KickChatAccount>(service); });
    fill(appleMusic, [&] {
        auto apple = std::make_unique<AppleMusicService>();
        // This service is built without the context, so the log has to be handed over separately.
        apple->log = service.log;
        return apple;
    });
    fill(tidal, [&] { return std::make_unique<TidalAccount>(service); });
    fill(spotify, [&] { return std::make_unique<SpotifyService>(service); });
    fill(youtube, [&] { return std::make_unique<YouTubeService>(service); });
    fill(live, [&] { return std::make_unique<LivePage>(service); });
    fill(exports, [&] { return std::make_unique<Exports>(context); });
    // Both the archive and the shouts dereference live, so it must be filled before them.
    fill(archive, [&] { return std::make_unique<SetArchive>(context, *live); });
    fill(shouts, [&] { return std::make_unique<Shouts>(context, *live); });
    // streaming() is read here, so its four services must already be made. The name is asked for
    // at call time through a plain pointer, so exports must not be replaced while playlists is in
    // use.
    fill(playlists, [&] {
        return std::make_unique<Playlists>(context, streaming(), [e = exports.get()] { return e->playlistName(); });
    });

    // The accounts, which the sign-in routes, connect and disconnect and the view loop over.
    // A new account takes its member (declared in the header, made above) and its place in
    // this list; a new streaming service also its endpoints (net/service_endpoints), its entry
    // in streaming(), its playlist kind and label (Exports, the control page) and its rows in
    // the Settings window's Streaming section.
    accounts_ = {twitch.get(), kick.get(), tidal.get(), spotify.get(), youtube.get()};
    // Accounts without a redirect are left out, so authCallback() answers 404 for them. The stored
    // function keeps a plain pointer, so each account must outlive its entry in signIns.
    for (Account* account : accounts_)
        if (const auto redirect = account->redirect())
            signIns.add({account->name(), account->label(), *redirect, [account](SignInRegistry::Callback c) {
                             // Only the code, state and redirect address are passed on; the
                             // callback's error text stops here.
                             return account->finish(c.code, c.state, c.redirect);
                         }});
}

std::vector<StreamingService*> StationServices::streaming() const {
    return {appleMusic.get(), tidal.get(), spotify.get(), youtube.get()};
}

// Searches the accounts only. Apple Music is a streaming service but not in that list, so asking
// for it gives nullptr, as does an unknown name.
Account* StationServices::account(const QString& name) const {
    for (Account* a : accounts_)
        if (a->name() == name) return a;
    return nullptr;
}

}  // namespace groovra
