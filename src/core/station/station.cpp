/*
 * Builds and wires the services, runs start, shutdown and destruction, and applies changes of the
 * settings. The constructor connects the parts and loads the settings; start() then brings up the
 * server, audio, the network watch and the timer, and shutdown() stops them. Services report
 * through callbacks that mostly hold a QPointer to the Station, and state meant for the windows is
 * set with publish(), which schedules one changed() for a burst. A settings change waits its turn
 * in changeSettings(), which publishes and saves it before apply() updates the parts whose values
 * differ.
 */
#include "station/station.h"

#include "station/route_table.h"
#include "station/station_services.h"
#include "chat/chat_engine.h"
#include "chat/chat_service.h"
#include "streaming/streaming_service.h"
#include "identify/serato_source.h"
#include "platform/midi_backend.h"
#include "platform/network_path.h"
#include "platform/recognition_service.h"
#include "publish/exports.h"
#include "publish/live_page.h"
#include "publish/set_archive.h"
#include "publish/shouts.h"

#include "discogs/discogs_client.h"
#include "discogs/discogs_collection.h"
#include "publish/tracklist_card.h"
#include "server/web_folder.h"
#include "identify/audio_devices.h"
#include "model/brand.h"
#include "platform/keyring.h"
#include "support/app_log.h"
#include "support/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <cstdio>

namespace groovra {

namespace {

// The station clock for services that take a Clock: wall time from the Station's `now`
// hook, spans from the system clock.
class StationClock final : public Clock {
public:
    StationClock(const Station& station, const Clock& system) : station(station), system(system) {}
    // The hook is looked up at each call, so a `now` replaced after construction also reaches the
    // services that were given this clock earlier.
    Instant now() const override { return station.now ? station.now() : system.now(); }
    MonoTime monoNow() const override { return system.monoNow(); }

private:
    const Station& station;
    const Clock& system;
};

}  // namespace

Station::Station(std::shared_ptr<SettingsStore> store, std::shared_ptr<SecretStore> secrets)
    : Station(std::move(store), std::move(secrets), StationServices{}) {}

Station::Station(std::shared_ptr<SettingsStore> store, std::shared_ptr<SecretStore> secrets, StationServices services)
    : services_(std::make_unique<StationServices>(std::move(services))), store_(std::move(store)) {
    // services_ is declared ahead of capture_, obs_ and midi_, so it is destroyed after them; they
    // are handed the audio backend and scheduler taken from it here.
    services_->completePlatform();
    scheduler_ = services_->scheduler;
    audio_ = services_->audio;
    microphone_ = services_->microphone;
    now = [clock = &scheduler_->clock()] { return clock->now(); };
    logFile = QDir(store_->locations().supportDir()).filePath(QStringLiteral("app.log"));
    // Turns null once the Station is gone, so a callback that arrives late does nothing.
    const QPointer<Station> self(this);
    const LogFn weakLog = [self](const QString& line) {
        if (self) self->log(line);
    };

    server_ = std::make_unique<WebServer>();
    server_->log = weakLog;
    capture_ = std::make_unique<AudioCapture>(*audio_, systemClock());
    recognizer_ = std::make_unique<Recognizer>(services_->recognition, systemClock());
    obs_ = std::make_unique<OBSLink>(*scheduler_);
    obs_->log = weakLog;
    midi_ = std::make_unique<MidiInput>(services_->midiBackend, *scheduler_);

    // What the loading below has to say (a damaged file moved aside) follows the starting line.
    const LogFn earlyLog = [self](const QString& line) {
        if (!self) return;
        if (self->logOpen)
            self->log(line);
        else
            self->earlyLines << line;
    };
    secrets_ = secrets ? std::move(secrets) : openSecretStore(earlyLog);

    store_->setSecrets(secrets_);
    // Set before load(), so that a line written while loading reaches earlyLog and is held until
    // start().
    store_->setLog(earlyLog);
    settings_ = store_->load();
    noteForeignLogos(nullptr, earlyLog);

    // Made before the correction store and the set log, which are handed a reference to it, and
    // before controllerContext(), which takes its address. The header declares it ahead of those
    // two, so it also outlives them.
    stationClock = std::make_unique<StationClock>(*this, systemClock());
    corrections_ = std::make_unique<CorrectionStore>(CorrectionStore::defaultFile(store_->locations()), earlyLog,
                                                     *stationClock);
    const QString root = settings_.setsFolder.isEmpty() ? store_->locations().defaultSetsDir() : settings_.setsFolder;
    setlog_ = std::make_unique<SetLog>(root, *stationClock);
    setlog_->log = weakLog;
    setlog_->onSaveProblem = [self] {
        // The problem is kept in the set log and not in a published field, so this asks for
        // changed() without raising the revision.
        if (self) self->scheduleChanged();
    };

    const ControllerContext context = controllerContext(weakLog);
    // The outside services log like the loading (a damaged copy moved aside): after the
    // starting line.
    services_->complete(context, secrets_, earlyLog,
                        QDir(store_->locations().supportDir()).filePath(QStringLiteral("collection.sqlite")));
    services_->archive->setlog = [this]() -> SetLog& { return *setlog_; };
    wireExports();

    // apply() sets the token again after a change, but it does not run for the settings just
    // loaded.
    services_->discogs->token = settings_.discogsToken;
}

ControllerContext Station::controllerContext(LogFn log) {
    const QPointer<Station> self(this);
    ControllerContext context;
    // This getter and the one for the set log return references, so they have no harmless answer
    // once the Station is gone. They capture `this` and must not be called after its destruction,
    // unlike changeSettings, which then does nothing.
    context.settings = [this]() -> const AppSettings& { return settings_; };
    context.changeSettings = [self](std::function<void(AppSettings&)> edit) {
        if (self) self->changeSettings(std::move(edit));
    };
    context.setlog = [this]() -> const SetLog& { return *setlog_; };
    context.bus = &bus_;
    context.log = std::move(log);
    context.scheduler = scheduler_;
    context.clock = stationClock.get();
    return context;
}

// A QPointer turns null only in the QObject destructor, after this body has run and the members
// are destroyed. The guard in the callbacks therefore does not help during destruction, and those
// below are cleared by hand.
Station::~Station() {
    timer.cancel();
    obsDebounce.cancel();
    deviceListener.reset();
    // False after shutdown(), which has already stopped the network watch.
    if (monitoring) services_->network->stop();
    // Nothing may call back into a half-destroyed station.
    capture_->stop();
    capture_->onAudio = nullptr;
    recognizer_->onMatch = nullptr;
    recognizer_->onMiss = nullptr;
    server_->route = nullptr;
    server_->wsRole = nullptr;
    server_->onOpen = nullptr;
    server_->stop();
    services_->serato->onTrack = nullptr;
    services_->serato->onStatus = nullptr;
}

const Clock& Station::systemClock() const { return scheduler_->clock(); }

void Station::scheduleChanged() {
    // Three publish() calls in one handler raise the revision by 3 but queue one changed(): the
    // first sets the flag and the other two return here.
    if (changePending) return;
    changePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so a slot that publishes something queues another
            // changed() and its change is not lost.
            changePending = false;
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

// --- Lifecycle ------------------------------------------------------------------------

void Station::start() {
    log(QStringLiteral("Groovra %1 starting").arg(QLatin1String(Brand::version)));
    // From here the early loggers write straight to the file; the lines held so far follow in the
    // order they came.
    logOpen = true;
    for (const QString& line : std::exchange(earlyLines, {})) log(line);
    startServer();
    TracklistCard::registerFonts(WebFolder::dir());

    if (setlog_->resume(21600, now())) {
        primeFromSet();
        services_->live->touch();
        // Resuming fills the set log, not the published copies, so the windows would show no rows
        // without this.
        republishSet();
    }
    reloadHistory();
    recognizer_->listenSeconds = settings_.listenSeconds;

    const QPointer<Station> self(this);
    recognizer_->onMatch = [self](Track track, Instant heardAt, std::vector<Track> others) {
        if (self) self->handleMatch(std::move(track), heardAt, std::move(others));
    };
    services_->serato->onTrack = [self](const Track& track, Instant at) {
        if (self) self->handleSerato(track, at);
    };
    services_->serato->log = logger();
    services_->serato->onStatus = [self](const QString& text) {
        // A repeated text is dropped here, so it neither raises the revision nor wakes the
        // windows.
        if (self && self->seratoStatus_ != text) self->publish(self->seratoStatus_, text);
    };
    configureSerato();
    services_->recognition->setIndexingObserver([self](IndexingProgress progress) {
        if (!self) return;
        self->indexing = progress;
        self->refreshStatus();
    });
    recognizer_->onMiss = [self](std::optional<RecognitionError> error) {
        if (self) self->handleMiss(error);
    };

    wireOBS();
    // Comes after wireOBS(), so a status reported during configure() already finds its callback.
    obs_->configure(settings_.obs);

    // Tells shutdown() and the destructor that there is a network watch to stop.
    monitoring = true;
    services_->network->start([self](bool usable) {
        if (self && !self->stopped) self->setOnline(usable);
    });
    deviceListener = std::make_unique<QObject>();
    AudioDevices::onChange(
        deviceListener.get(),
        [self] {
            if (self && !self->stopped) self->devicesChanged();
        },
        *audio_);
    // Read after the subscription above, so a device plugged in between the two is not missed.
    publish(devices_, AudioDevices::inputs(*audio_));
    publish(micAllowed_, microphone_->authorized());
    startAudio();

    timer = scheduler_->every(0.1, [self] {
        if (self) self->onTick();
    });
    startIntegrations();
}

// The OBS link starts and ends sets and reports its state through the station.
void Station::wireOBS() {
    const QPointer<Station> self(this);
    obs_->setActive = [self] { return self && self->setlog_->active(); };
    obs_->onStatus = [self](const QString& text) {
        if (self) self->publish(self->obsStatus_, text);
    };
    obs_->onStart = [self](Instant at, const QString& reason) {
        if (self) self->startSet(at, reason);
    };
    obs_->onStop = [self](const QString& reason) {
        if (self) self->endSet(reason);
    };
}

void Station::shutdown() {
    // The Station lives on after shutdown(), so a QPointer alone would still let callbacks
    // through. Those that could reopen something, such as the network, device and OBS ones, test
    // `stopped` as well.
    if (stopped) return;
    stopped = true;
    // First what could reopen audio or reach the network later.
    timer.cancel();
    obsDebounce.cancel();
    if (monitoring) services_->network->stop();
    monitoring = false;
    deviceListener.reset();

    setlog_->save();
    // Whoever quits should hear that the set lives on only in memory.
    if (!setlog_->unsaved().isEmpty() && setlog_->dir())
        std::fprintf(stderr, "%s\n",
                     qPrintable(QLatin1String(Brand::displayName) + QStringLiteral(": the set in ") + *setlog_->dir() +
                                QStringLiteral(" is not saved: ") + setlog_->unsaved().join(QStringLiteral(", ")) +
                                QStringLiteral(" could not be written (") + setlog_->saveProblem() + u')'));
    capture_->stop();
    services_->collection->cancel();
    services_->serato->stop();
    services_->twitch->stop();
    services_->kick->stop();
    midi_->stop();
    server_->stop();
    obs_->disconnect();
}

// A writer is made for each line, so log() works before start() and after shutdown() alike.
void Station::log(const QString& message) { AppLog(logFile, systemClock()).write(message); }

LogFn Station::logger() const {
    // logger() is const but log() is not, hence the cast; the sink must not be used on a Station
    // that was created const.
    return [self = QPointer<Station>(const_cast<Station*>(this))](const QString& line) {
        if (self) self->log(line);
    };
}

LogFn Station::earlyLogger() const {
    return [self = QPointer<Station>(const_cast<Station*>(this))](const QString& line) {
        if (!self) return;
        // Tested for each line and not when the sink is made, so a sink handed out before start()
        // stops holding lines back once the log is open.
        if (self->logOpen)
            self->log(line);
        else
            self->earlyLines << line;
    };
}

// --- Settings -----------------------------------------------------------------------------

void Station::setSettings(AppSettings next) {
    // Replaces the settings as a whole. If `next` was copied before another queued edit ran, that
    // edit is overwritten, so a change of a single field belongs in changeSettings().
    changeSettings([next = std::move(next)](AppSettings& s) { s = next; });
}

void Station::changeSettings(std::function<void(AppSettings&)> edit) {
    settingsQueue.push_back(std::move(edit));
    // An assignment made while one is applied (a device name found by the audio restart, a
    // MIDI learn) waits: applying it inside the other would let the outer application
    // compare against a value that has moved on and restart things twice.
    if (applyingSettings) return;
    applyingSettings = true;
    // Runs on an exception too. Without it a throw from an edit, the save or apply() would leave
    // the flag set, and later changes would queue up without being applied. Edits still waiting at
    // that point are dropped.
    struct Done {
        Station* s;
        ~Done() {
            s->applyingSettings = false;
            s->settingsQueue.clear();
        }
    } done{this};
    while (!settingsQueue.empty()) {
        // Taken off the queue before it runs, so an edit added by step() or apply() lands behind
        // it and is handled by this same loop.
        const auto step = std::move(settingsQueue.front());
        settingsQueue.pop_front();
        AppSettings next = settings_;
        step(next);
        // Comes before the comparison: a value that is corrected back to the one in force counts
        // as no change and is neither saved nor applied.
        next.sanitize();
        if (next == settings_) {
            // Still published although equal, so changed() goes out and a window can put back an
            // entry that was corrected away.
            publish(settings_, std::move(next));
            continue;
        }
        // Copied before publish() overwrites it. apply() needs both sides: the old values here and
        // the new ones in settings_.
        const AppSettings old = settings_;
        publish(settings_, std::move(next));
        store_->save(settings_);
        apply(old);
    }
}

void Station::apply(const AppSettings& old) {
    const AppSettings& s = settings_;
    const auto b2bShown = [](const B2BSettings& b) {
        // std::tie holds references, so this compares the listed fields without copying them. A
        // change in another back-to-back field does not send the overlay its configuration on this
        // account.
        return std::tie(b.enabled, b.dj1, b.dj2, b.logo2File, b.showPlayedBy);
    };
    noteForeignLogos(&old, [this](const QString& line) { log(line); });
    if (s.look != old.look || b2bShown(s.b2b) != b2bShown(old.b2b))
        sendAll({{"type", "config"}, {"config", overlayConfig()}});
    if (s.setsFolder != old.setsFolder)
        setlog_->root = s.setsFolder.isEmpty() ? store_->locations().defaultSetsDir() : s.setsFolder;
    if (s.repeatWarning != old.repeatWarning || s.setsFolder != old.setsFolder) reloadHistory();
    if (s.port != old.port) startServer();
    // Open control pages keep the role they were given; a new key must lock them out.
    if (s.token != old.token) server_->closeClients(QStringLiteral("control"));
    if (s.deviceUID != old.deviceUID) {
        // A device chosen by mistake (a scroll, a stray click) must leave a trace.
        const auto label = [this](const QString& uid) {
            if (uid.isEmpty()) return QStringLiteral("None");
            for (const InputDevice& d : devices_)
                if (d.uid == uid) return d.name.isEmpty() ? uid : d.name;
            // A device that has been unplugged is no longer in the list, so its identifier stands
            // in for the name.
            return uid;
        };
        log(QStringLiteral("Input device changed from %1 to %2.").arg(label(old.deviceUID), label(s.deviceUID)));
    }
    // One condition for both fields, so changing the device and its channels together restarts the
    // audio once.
    if (s.deviceUID != old.deviceUID || s.channels != old.channels) startAudio();
    if (s.obs != old.obs) {
        const QPointer<Station> self(this);
        obsDebounce = scheduler_->after(0.8, [self] {
            // Reads the settings when the timer fires, not when it is set, so after several quick
            // changes the link gets the latest values.
            if (self && !self->stopped) self->obs_->configure(self->settings_.obs);
        });
    }
    services_->discogs->token = settings_.discogsToken;
    recognizer_->listenSeconds = settings_.listenSeconds;
    if (settings_.source != old.source || settings_.serato != old.serato) configureSerato();
    if (settings_.theme != old.theme) sendState();
    applyIntegrations(old);
    updateGate();
}

// --- Derived values and helpers ------------------------------------------------------------

std::optional<QString> Station::setFolder() const { return setlog_->dir(); }
QString Station::tracklistText() const { return setlog_->tracklistText(); }
QString Station::chaptersText() const { return setlog_->chaptersText(); }

// tracks_ and setActive_ are copies of what the set log holds. After a change made in the log, the
// getters and windows keep the old rows until this runs.
void Station::republishSet() {
    publish(tracks_, setlog_->tracks());
    publish(setActive_, setlog_->active());
}

void Station::sendAll(const json::Json& message) { server_->broadcast(message); }

}  // namespace groovra
