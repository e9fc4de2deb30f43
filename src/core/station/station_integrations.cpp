// The integrations: chat, the live page, MIDI, the collection copy and sign-in services.
#include "station/station.h"
#include "station/station_services.h"
#include "chat/chat_engine.h"
#include "chat/chat_service.h"
#include "discogs/discogs_client.h"
#include "discogs/discogs_collection.h"
#include "publish/live_page.h"
#include "net/account.h"
#include "publish/shouts.h"
#include "streaming/streaming_service.h"

#include "discogs/discogs_token.h"
#include "support/async.h"
#include "support/text.h"

#include <QPointer>

namespace groovra {

// Connects the chat engine, accounts, live page, shout-outs and MIDI to the station through
// callbacks, then hands them their settings in applyIntegrations, which also starts or stops chat
// and MIDI. The callbacks hold a QPointer and test it, so one that runs after the station is gone
// does nothing or returns a fallback. integrationsTick drives the periodic work and starts the
// collection copy when it is due, with collectionSyncing_ keeping a second copy from starting
// meanwhile.
void Station::startIntegrations() {
    const QPointer<Station> self(this);
    const LogFn weakLog = [self](const QString& line) {
        if (self) self->log(line);
    };
    const auto notify = [self] {
        if (!self) return;
        self->sendState();
        self->scheduleChanged();
    };
    const auto notifyObservers = [self] {
        if (self) self->scheduleChanged();
    };

    wireChatEngine();
    for (Account* account : services_->accounts()) {
        account->log = weakLog;
        account->onChange = notify;
    }

    services_->live->log = weakLog;
    services_->live->now = [self] { return self ? self->now() : SystemClock::shared().now(); };
    services_->live->online = [self] { return self ? self->online_ : true; };
    services_->live->snapshot = [self] { return self ? self->liveSnapshot() : json::Json::object(); };
    services_->live->onStatus = [notifyObservers](const QString&) { notifyObservers(); };
    services_->shouts->online = [self] { return self ? self->online_ : true; };
    services_->shouts->broadcast = [self](const json::Json& message) {
        if (self) self->sendAll(message);
    };
    services_->shouts->say = [self](const QString& line) {
        if (self) self->services_->chat->say(line);
    };

    midi_->onAction = [self](const QString& command) {
        if (self) self->perform(command);
    };
    midi_->onLearned = [self](const QString& command, const MidiTrigger& trigger) {
        if (!self) return;
        // A learned trigger is already in the settings midi_ holds, so they are copied back into
        // the station's. applyIntegrations then finds no difference and does not set them again.
        self->changeSettings([self](AppSettings& s) {
            if (self) s.midi = self->midi_->settings();
        });
        self->log(QStringLiteral("MIDI: ") + trigger.label() + QStringLiteral(" now fires ") + command);
    };
    midi_->onPortsChanged = notifyObservers;

    services_->chat->add(services_->twitch.get());
    services_->chat->add(services_->kick.get());
    bus_.subscribe(QStringLiteral("chat"), [self](const StationEvent& event) {
        if (self) self->services_->chat->handle(event);
    });
    bus_.subscribe(QStringLiteral("live"), [self](const StationEvent&) {
        if (self) self->services_->live->touch();
    });
    // With no old settings everything counts as changed, so the state and the overlay config are
    // both sent at the start.
    applyIntegrations(std::nullopt);
}

// What the chat engine reads of the station, each read while the station exists.
void Station::wireChatEngine() {
    const QPointer<Station> self(this);
    ChatEngine& engine = *services_->chat;
    engine.log = logger();
    engine.now = [self] { return self ? self->now() : SystemClock::shared().now(); };
    engine.current = [self] { return self ? self->current_ : std::nullopt; };
    engine.previous = [self]() -> std::optional<Track> { return self ? self->previousTrack() : std::nullopt; };
    engine.show = [self] { return self ? self->settings_.look.line1 : QString(); };
    // The DJ playing now comes first; the second line of the look stands in when there is no name.
    engine.djName = [self] {
        if (!self) return QString();
        const QString dj = self->playingDJ();
        return dj.isEmpty() ? self->settings_.look.line2 : dj;
    };
    engine.liveURL = [self] { return self ? self->settings_.live.pageURL() : QString(); };
    engine.online = [self] { return self ? self->online_ : true; };
}

// Searches from the end, so when a record was played twice the later play counts, and returns the
// row before it: rows A, B, C with C current give B. If the current key is not among the rows, or
// nothing is current, the second to last row is taken. Fewer than two rows give nothing.
std::optional<Track> Station::previousTrack() const {
    const QList<Track> rows = setlog_->exportTracks();
    if (current_) {
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            if (rows[i].key != current_->key) continue;
            if (i > 0) return rows[i - 1];
            break;
        }
    }
    if (rows.size() < 2) return std::nullopt;
    return rows[rows.size() - 2];
}

void Station::applyIntegrations(const std::optional<AppSettings>& old) {
    const AppSettings& s = settings_;
    services_->spotify->clientID = s.playlistApps.spotifyClientID;
    services_->youtube->clientID = s.playlistApps.googleClientID;
    if (!old || old->playlistApps != s.playlistApps) sendState();
    services_->chat->settings = s.chat;
    services_->kick->relay = s.live.base();
    services_->twitch->wantTitle = s.chat.titleOn;
    if (s.chat.enabled) {
        services_->twitch->start();
        services_->kick->start();
    } else {
        // stop(), not closeSocket() alone: a running flag left set would make the next
        // start() do nothing, and chat would never come back.
        services_->twitch->stop();
        services_->kick->stop();
    }
    services_->live->settings = s.live;
    // The overlay config is resent only when the live settings differ, so an unrelated settings
    // change does not send it again.
    if (!old || old->live != s.live) {
        services_->live->touch();
        sendAll({{"type", "config"}, {"config", overlayConfig()}});
    }
    const MidiSettings& m = midi_->settings();
    // Compared first, so that a settings change elsewhere leaves MIDI undisturbed.
    if (m.enabled != s.midi.enabled || m.port != s.midi.port || m.maps != s.midi.maps) midi_->setSettings(s.midi);
    if (s.midi.enabled)
        midi_->start();
    else if (midi_->running())
        midi_->stop();
}

void Station::integrationsTick() {
    services_->chat->tick();
    services_->live->tick();
    services_->shouts->tick();
    const AppSettings& s = settings_;
    // A blank name would start an hourly sync that can only fail.
    if (!s.collection.enabled || s.collection.username.trimmed().isEmpty() || !normalizedDiscogsToken(s.discogsToken) ||
        collectionSyncing_ || !online_)
        return;
    if (!services_->collection->needsSync(now())) return;
    // Attempts are spaced by more than 3600 seconds, counted from the last start whether it
    // succeeded or not. Without this a failing sync would be tried again on each tick.
    if (now() - lastCollectionTry > 3600) syncCollection();
}

// Missing settings give a status text here, while the tick passes over them silently. A call
// during a running sync does nothing.
void Station::syncCollection() {
    if (collectionSyncing_) return;
    const AppSettings& s = settings_;
    const std::optional<QString> token = normalizedDiscogsToken(s.discogsToken);
    if (!s.collection.enabled || s.collection.username.trimmed().isEmpty() || !token) {
        publish(collectionStatus_, QStringLiteral("Add your Discogs username and token first."));
        return;
    }
    // The flag and the time are set before the coroutine starts, so a tick that comes while it
    // waits cannot start another.
    publish(collectionSyncing_, true);
    lastCollectionTry = now();
    publish(collectionStatus_, QStringLiteral("Reading your collection."));
    // What the coroutine needs is passed as parameters, which are kept in its frame. Captures
    // would belong to the temporary lambda, which is gone by the time a suspended sync resumes.
    detached([](QPointer<Station> self, QString username, QString token, bool wantlist) -> QCoro::Task<> {
        const auto progress = [self](std::int64_t done, std::int64_t total) {
            // The station is tested again inside the posted call, since it can go away between the
            // posting and the run.
            postToMain(self.data(), [self, done, total] {
                if (self)
                    self->publish(self->collectionStatus_,
                                  QStringLiteral("Reading your collection, %1 of %2.").arg(QString::number(done), QString::number(total)));
            });
        };
        QString failure;
        std::int64_t count = 0;
        // Failures are turned into text here so that the code below still clears
        // collectionSyncing_; left set, it would refuse each later sync.
        try {
            count = co_await self->services_->collection->sync(username, token, wantlist, progress);
        } catch (const Error& e) {
            failure = e.message();
        } catch (...) {
            failure = QStringLiteral("The collection copy failed.");
        }
        // The station may have been destroyed during the wait, so nothing of it is touched before
        // this test.
        if (!self) co_return;
        self->publish(self->collectionSyncing_, false);
        if (failure.isEmpty()) {
            self->publish(self->collectionStatus_, QStringLiteral("%1 records in the local copy.").arg(count));
            self->log(QStringLiteral("Discogs collection: %1 records").arg(count));
        } else {
            self->publish(self->collectionStatus_, failure);
            self->log(QStringLiteral("Discogs collection: ") + failure);
        }
    }(QPointer<Station>(this), s.collection.username, *token, s.collection.wantlist),
             logger(), QStringLiteral("The collection sync"));
}

// While the collection is switched off the answer is an empty array, even if a local copy exists.
json::Json Station::collectionSearch(const QString& query) {
    json::Json out = json::Json::array();
    if (!settings_.collection.enabled) return out;
    for (const Release& r : services_->collection->search(query, 8)) {
        json::Json item = r.json();
        item["wanted"] = services_->collection->isWanted(r.id);
        out.push_back(std::move(item));
    }
    return out;
}

// Serves changes that applyIntegrations does not send, such as the visibility of the QR code,
// which is held outside the settings.
void Station::pushConfig() {
    sendAll({{"type", "config"}, {"config", overlayConfig()}});
    sendState();
}

}  // namespace groovra
