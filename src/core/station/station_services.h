#pragma once

#include "discogs/art_lookup.h"
#include "model/controller_context.h"
#include "model/secret_store.h"
#include "net/service_context.h"
#include "net/sign_in_registry.h"
#include "support/scheduler.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace groovra {

// Declared only: a file that reaches a service includes that service's header, so a change
// of one service rebuilds only its users.
class Account;
class AppSignInService;
class AudioBackend;
class ChatEngine;
class DiscogsClient;
class DiscogsCollection;
class Exports;
class KickChat;
class LivePage;
class MicrophonePermission;
class MidiBackend;
class NetworkPath;
class Playlists;
class RecognitionService;
class SeratoSource;
class SetArchive;
class Shouts;
class StreamingService;
class TwitchChat;

// Every service and feature controller the Station runs on: the one place one is added.
// Whatever is left empty gets the program's own from complete(): the Qt scheduler and
// system clock, the machine's sound server and MIDI service, a recognition service that
// never matches, and the chat bot with its Twitch and Kick accounts. Every client of an
// outside service is built here on the one service context.
struct StationServices {
    StationServices();
    ~StationServices();
    StationServices(StationServices&&) noexcept;
    StationServices& operator=(StationServices&&) noexcept;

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
    std::unique_ptr<AppSignInService> tidal;
    std::unique_ptr<AppSignInService> spotify;
    std::unique_ptr<AppSignInService> youtube;
    std::unique_ptr<LivePage> live;
    ArtLookup artLookup;  // the cover look-up of a manual entry
    // What the outside-service clients send through and the addresses they reach; the
    // program's own when empty. Tests give ones that never leave the machine.
    std::optional<Net::Transport> transport;
    std::optional<ServiceEndpoints> endpoints;
    // Feature controllers, made from the context when not given.
    std::unique_ptr<Exports> exports;
    std::unique_ptr<SetArchive> archive;
    std::unique_ptr<Shouts> shouts;
    std::unique_ptr<Playlists> playlists;

    // The services that sign in through the browser and come back to /auth/<name>.
    SignInRegistry signIns;

    // The scheduler, sound server and microphone first (what the Station's own parts need).
    void completePlatform();
    // Then everything else. The service context holds the Station's secret store, the
    // scheduler and station clock of `context`, `serviceLog`, the network path, the
    // endpoints and the transport; the collection's copy is `collectionFile`.
    void complete(const ControllerContext& context, std::shared_ptr<SecretStore> secrets, LogFn serviceLog,
                  const QString& collectionFile);

    // The one context of the outside-service clients; made by complete().
    const ServiceContext& serviceContext() const { return *context_; }

    // Apple Music, TIDAL, Spotify, YouTube.
    std::vector<StreamingService*> streaming() const;

    // Every signed-in account, chat and streaming alike, in the order the windows list
    // them; made by complete().
    const std::vector<Account*>& accounts() const { return accounts_; }
    // The account of that name, or none.
    Account* account(const QString& name) const;

private:
    std::optional<ServiceContext> context_;
    std::vector<Account*> accounts_;
};

}  // namespace groovra
