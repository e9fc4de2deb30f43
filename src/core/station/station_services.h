#pragma once

#include "chat/chat_engine.h"
#include "chat/chat_service.h"
#include "discogs/discogs_client.h"
#include "discogs/discogs_collection.h"
#include "identify/serato_source.h"
#include "model/controller_context.h"
#include "net/sign_in_registry.h"
#include "platform/audio_backend.h"
#include "platform/microphone_permission.h"
#include "platform/midi_backend.h"
#include "platform/network_path.h"
#include "platform/recognition_service.h"
#include "publish/exports.h"
#include "publish/live_page.h"
#include "publish/set_archive.h"
#include "publish/shouts.h"
#include "streaming/playlists.h"
#include "streaming/streaming_service.h"
#include "support/scheduler.h"

#include <memory>
#include <vector>

namespace groovra {

// Every service and feature controller the Station runs on: the one place one is added.
// Whatever is left empty gets the program's own from complete(): the Qt scheduler and
// system clock, the machine's sound server and MIDI service, a recognition service that
// never matches, and stand-ins that report themselves off for the services not built yet.
struct StationServices {
    Scheduler* scheduler = nullptr;
    AudioBackend* audio = nullptr;
    MicrophonePermission* microphone = nullptr;
    std::shared_ptr<RecognitionService> recognition;
    std::unique_ptr<NetworkPath> network;
    std::unique_ptr<SeratoSource> serato;
    std::shared_ptr<MidiBackend> midiBackend;
    std::unique_ptr<DiscogsClient> discogs;
    std::unique_ptr<DiscogsCollection> collection;
    std::unique_ptr<ChatEngine> chat;
    std::unique_ptr<TwitchChat> twitch;
    std::unique_ptr<KickChat> kick;
    std::unique_ptr<StreamingService> appleMusic;
    std::unique_ptr<TidalService> tidal;
    std::unique_ptr<AppSignInService> spotify;
    std::unique_ptr<AppSignInService> youtube;
    std::unique_ptr<LivePage> live;
    // Feature controllers, made from the context when not given.
    std::unique_ptr<Exports> exports;
    std::unique_ptr<SetArchive> archive;
    std::unique_ptr<Shouts> shouts;
    std::unique_ptr<Playlists> playlists;

    // The services that sign in through the browser and come back to /auth/<name>.
    SignInRegistry signIns;

    // The scheduler, sound server and microphone first (what the Station's own parts need).
    void completePlatform();
    // Then everything else.
    void complete(const ControllerContext& context);

    // Apple Music, TIDAL, Spotify, YouTube.
    std::vector<StreamingService*> streaming() const;
};

}  // namespace groovra
