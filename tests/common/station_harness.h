#pragma once

#include "doubles/fake_midi_backend.h"
#include "model/file_locations.h"
#include "model/loose.h"
#include "model/secret_store.h"
#include "model/settings_store.h"
#include "doubles/fake_audio_backend.h"
#include "doubles/fake_microphone_permission.h"
#include "doubles/fake_network_path.h"
#include "doubles/scripted_recognition_service.h"
#include "station/station.h"
#include "station/station_services.h"
// Every service, so a test reaches any of them through the harness.
#include "chat/chat_engine.h"
#include "chat/chat_service.h"
#include "discogs/discogs_client.h"
#include "discogs/discogs_collection.h"
#include "discogs/release.h"
#include "identify/serato_source.h"
#include "publish/exports.h"
#include "publish/live_page.h"
#include "publish/outcome.h"
#include "publish/set_archive.h"
#include "publish/shouts.h"
#include "streaming/playlists.h"
#include "streaming/streaming_service.h"
#include "support/scheduler.h"
#include "builders.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <coroutine>
#include <functional>
#include <memory>

namespace groovra {

// Reaches the Station's private state for the cases that need a precondition no public
// operation makes: the setters write a field as it stands (no change signal), the rest read.
struct StationTestAccess {
    static void setCurrent(Station& s, std::optional<Track> track) { s.current_ = std::move(track); }
    static void setPendingFix(Station& s, std::optional<qsizetype> row) { s.pendingFix_ = row; }
    static void setCandidates(Station& s, QList<Track> tracks) { s.candidates_ = std::move(tracks); }
    static void setSuggestion(Station& s, std::optional<Track> track) { s.suggestion_ = std::move(track); }
    static void setLastManual(Station& s, std::optional<Track> track) { s.lastManual_ = std::move(track); }
    static void setLevel(Station& s, float level) { s.level_ = level; }
    static void setPort(Station& s, quint16 port) { s.port_ = port; }

    static const std::set<QString>& blocked(Station& s) { return s.blocked; }
    static float gateSilence(Station& s) { return s.gate.silence; }
};

namespace test {


// Discogs with canned answers; an answer can be held back for `delay` seconds of the
// manual scheduler.
class FakeDiscogs final : public DiscogsClient {
public:
    explicit FakeDiscogs(ManualScheduler& scheduler)
        : DiscogsClient(ServiceContext(std::make_shared<MemorySecrets>())), scheduler(scheduler) {}
    QCoro::Task<std::vector<Release>> search(QString artist, QString title, int limit) override {
        ++calls;
        lastQuery = artist + u'|' + title;
        lastLimit = limit;
        if (delay > 0) co_await scheduler.sleep(delay);
        std::vector<Release> out = results;
        if (int(out.size()) > limit) out.resize(size_t(limit));
        co_return out;
    }
    ManualScheduler& scheduler;
    std::vector<Release> results;
    double delay = 0;
    int calls = 0;
    int lastLimit = 0;
    QString lastQuery;
};

class FakeCollection final : public DiscogsCollection {
public:
    std::int64_t count() const override { return std::int64_t(owned.size()); }
    Stats stats() const override { return {std::int64_t(owned.size()), 0, last}; }
    std::vector<Release> search(const QString&, int limit) const override {
        ++searches;
        std::vector<Release> out = owned;
        if (int(out.size()) > limit) out.resize(size_t(limit));
        return out;
    }
    bool isWanted(std::int64_t id) const override { return wanted.count(id) > 0; }
    QCoro::Task<std::int64_t> sync(QString, QString, bool, std::function<void(std::int64_t, std::int64_t)>) override {
        ++syncs;
        if (hold) co_await Gate{this};
        co_return std::int64_t(owned.size());
    }
    // Lets a held sync finish.
    void release() {
        hold = false;
        if (auto waiting = std::exchange(held, {})) waiting.resume();
    }
    QCoro::Task<std::vector<ReleaseTrack>> tracklist(std::int64_t id, QString) override {
        askedRelease = id;
        co_return std::vector<ReleaseTrack>{{"A1", "Side", "Someone"}};
    }
    std::vector<Release> owned;
    std::set<std::int64_t> wanted;
    std::optional<Instant> last;
    int syncs = 0;
    mutable int searches = 0;
    bool hold = false;  // a sync waits for release()
    std::int64_t askedRelease = -1;

private:
    struct Gate {
        FakeCollection* owner;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { owner->held = h; }
        void await_resume() const noexcept {}
    };
    std::coroutine_handle<> held;
};

// A transport that refuses every request in the process.
inline Net::Transport refusingTransport() {
    return [](Net::Request) -> QCoro::Task<Net::Response> { co_return Net::Response::failed(Net::Failure::refused); };
}

// The endpoints table with every service at the discard port of loopback.
inline ServiceEndpoints closedEndpoints() {
    std::map<QString, QString> entries;
    for (const QString& service : ServiceEndpoints::services()) entries[service] = QStringLiteral("http://127.0.0.1:9");
    return ServiceEndpoints().withTestEntries(entries);
}

// A Station over temporary folders, an in-memory secret store, a manual scheduler, a fake
// sound server, microphone and network, and scripted recognition. `prepare` edits the
// settings saved before the Station loads them; `wire` may replace services.
struct Harness {
    explicit Harness(const std::function<void(AppSettings&)>& prepare = {},
                     const std::function<void(StationServices&)>& wire = {}) {
        locations = std::make_shared<FolderLocations>(dir.path());
        secrets = std::make_shared<MemorySecrets>();
        AppSettings initial;
        initial.token = kControlKey;
        initial.deviceUID = QStringLiteral("mic");
        initial.deviceName = QStringLiteral("Mixer");
        if (prepare) prepare(initial);
        {
            SettingsStore seed(locations);
            seed.setSecrets(secrets);
            seed.save(initial);
        }
        audio.setDevices({{QStringLiteral("mic"), QStringLiteral("Mixer"), 2, 48000}});
        make(wire);
    }
    ~Harness() {
        if (station) station->shutdown();
    }

    // The program stopped and started again over the same folders, settings and secrets.
    void restart(const std::function<void(StationServices&)>& wire = {}) {
        station->shutdown();
        station.reset();
        events.clear();
        make(wire);
    }

    void make(const std::function<void(StationServices&)>& wire) {
        recognition = std::make_shared<ScriptedRecognitionService>();
        StationServices services;
        services.scheduler = &scheduler;
        services.audio = &audio;
        services.recognition = recognition;
        midiBackend = std::make_shared<FakeMidiBackend>();
        services.midiBackend = midiBackend;
        auto d = std::make_unique<FakeDiscogs>(scheduler);
        discogs = d.get();
        services.discogs = std::move(d);
        auto c = std::make_unique<FakeCollection>();
        collection = c.get();
        services.collection = std::move(c);
        auto s = std::make_unique<SeratoSource>(scheduler);
        s->places = SeratoPlaces::under(dir.filePath(QStringLiteral("Serato")));
        serato = s.get();
        services.serato = std::move(s);
        services.microphone = &microphone;
        auto n = std::make_unique<FakeNetworkPath>();
        network = n.get();
        services.network = std::move(n);
        // The default cover search goes off the machine; a test that wants covers sets its own.
        services.artLookup = noArtLookup;
        // The real outside-service clients are the defaults: nothing they send leaves the
        // process, and every address they build names a closed loopback port.
        services.transport = refusingTransport();
        services.endpoints = closedEndpoints();
        if (wire) wire(services);
        store = std::make_shared<SettingsStore>(locations);
        station = std::make_unique<Station>(store, secrets, std::move(services));
        bus = station->bus().subscribe(QStringLiteral("test"), [this](const StationEvent& e) { events.push_back(e); });
    }

    Station& operator*() { return *station; }
    Station* operator->() { return station.get(); }

    ManualClock& clock() { return scheduler.manualClock(); }
    Instant now() { return scheduler.clock().now(); }
    QString support() const { return locations->supportDir(); }
    QString logText() const {
        QFile f(locations->supportDir() + QStringLiteral("/app.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    std::vector<StationEvent::Kind> kinds() const {
        std::vector<StationEvent::Kind> out;
        for (const auto& e : events) out.push_back(e.kind());
        return out;
    }
    void change(const std::function<void(AppSettings&)>& edit) {
        AppSettings next = station->settings();
        edit(next);
        station->setSettings(next);
    }
    // A fix under way at `row`, as the review makes one: the row marked wrong, and the fix
    // the corrections remember for its record offered as the one candidate.
    void fixUnderWay(qsizetype row, const Track& fix = Track(QStringLiteral("C"), QStringLiteral("Candidate"))) {
        station->corrections().remember(station->tracks().at(row), fix);
        station->review().incorrect(row);
    }

    QTemporaryDir dir;
    std::shared_ptr<FolderLocations> locations;
    std::shared_ptr<MemorySecrets> secrets;
    std::shared_ptr<SettingsStore> store;
    ManualScheduler scheduler{Instant::fromSecs(1'800'000'000.0)};
    FakeAudioBackend audio;
    FakeMicrophonePermission microphone;
    FakeNetworkPath* network = nullptr;
    std::shared_ptr<ScriptedRecognitionService> recognition;
    std::shared_ptr<FakeMidiBackend> midiBackend;
    FakeDiscogs* discogs = nullptr;
    FakeCollection* collection = nullptr;
    SeratoSource* serato = nullptr;
    std::unique_ptr<Station> station;
    std::vector<StationEvent> events;
    std::int64_t bus = 0;
};


}  // namespace test
}  // namespace groovra

#include "ws_peer.h"

namespace groovra::test {

// A WebSocket client of the Station's server that keeps every JSON message it receives.
class Listener {
public:
    // `target` with ?k=<key> makes a control client; without it, an overlay client.
    Listener(quint16 port, const QByteArray& target) : client(port) {
        status = client.upgrade(target);
    }
    // Reads what has arrived within `ms`.
    void poll(int ms = 300) {
        ws::Frame frame;
        while (client.nextFrame(frame, ms)) {
            if (frame.opcode != ws::text) continue;
            if (auto j = json::parse(frame.payload)) messages.push_back(*j);
        }
    }
    // The messages of one type, after polling until one arrives or `ms` passes.
    std::vector<json::Json> ofType(const std::string& type, int ms = 1000) {
        runUntil([&] {
            poll(20);
            for (const auto& m : messages)
                if (m.value("type", "") == type) return true;
            return false;
        }, ms);
        std::vector<json::Json> out;
        for (const auto& m : messages)
            if (m.value("type", "") == type) out.push_back(m);
        return out;
    }
    RawClient client;
    QByteArray status;
    std::vector<json::Json> messages;
};

// A free port in the settings, for the cases that start the server.
inline void freePort(AppSettings& s) { s.port = somePort(); }

// Matches from recognition alone, at most one per 5 s, a repeat ignored for 15 minutes.
inline void matchSettings(AppSettings& s) {
    s.matchIntervalSeconds = 5;
    s.ignoreRepeatMinutes = 15;
    s.source = QStringLiteral("shazam");
}

}  // namespace groovra::test
