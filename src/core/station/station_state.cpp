// The state message the control page reads, and who gets it.
#include "station/station.h"
#include "station/station_services.h"
#include "chat/chat_engine.h"
#include "chat/chat_service.h"
#include "net/account.h"
#include "discogs/discogs_client.h"
#include "discogs/discogs_collection.h"
#include "publish/exports.h"
#include "publish/live_page.h"

#include <algorithm>

namespace groovra {

namespace {

// The control page takes a link that stays quiet for six seconds for a dead one, so an
// unchanged state goes out again after this long.
constexpr double keepAliveSeconds = 2.0;

}  // namespace

// Keeps the order of services_->accounts(). The code and address stay empty unless a device
// sign-in is pending.
QList<AccountView> Station::accountViews() const {
    QList<AccountView> out;
    for (const Account* a : services_->accounts()) {
        AccountView v;
        v.name = a->name();
        v.label = a->label();
        v.status = a->statusText();
        v.connected = a->connected();
        v.signedIn = a->signedIn();
        v.configured = a->configured();
        v.browser = a->redirect().has_value();
        if (const auto code = a->pending()) {
            v.code = code->code;
            v.url = code->url;
        }
        out.push_back(std::move(v));
    }
    return out;
}

StationView Station::view() const {
    // One reading of the clock for the whole view, so the card's seconds left and the set's
    // elapsed time belong to the same moment.
    const Instant t = now();
    const AppSettings& s = settings_;
    const SetLog& log = *setlog_;
    const QList<Track>& rows = log.tracks();
    StationView v;
    v.header = headerView(s, listening_, status_, online_, lamp(), services_->discogs->configured(), onScreenUntil_, t);
    v.input = inputView(s, capture_->running(), level_, deviceLabel_, inputLine());
    const SetState set{log.active(), log.t0(), log.dir(), log.reviewed(), log.saveProblem()};
    v.rows = rowsView(set, rows, current_, repeatText_, t);
    v.fix = fixView(rows, pendingFix_, candidates_, suggestion_);
    v.b2b = b2bView(s.b2b, activeDJ_);
    std::optional<ChatState> chat;
    // The chat services are asked only while chat is on. The live status and collection count
    // below follow the same rule, and integrationsView() leaves those sections out when they are
    // off.
    if (s.chat.enabled) chat = ChatState{services_->twitch->state(), services_->kick->state(), services_->chat->queued(), services_->chat->supportText()};
    v.integrations = integrationsView(s, services_->exports->buttons(), services_->exports->playlistKinds(), lastManual_.has_value(), chat,
                                      s.live.ready() ? services_->live->status() : QString(), qrVisible_,
                                      s.collection.enabled ? services_->collection->count() : 0, collectionSyncing_,
                                      collectionStatus_, accountViews());
    v.desk = DeskView{store_->locations().supportDir(), store_->locations().defaultSetsDir(), log.root,
                      midi_->learning(), obs_->connected()};
    return v;
}

json::Json Station::stateJSON() { return groovra::stateJSON(view()); }

bool Station::controlClientsOpen() {
    // Asking also tidies: closed and destroyed clients leave the list on each call. The weak
    // pointers mean the list never keeps a connection alive.
    std::erase_if(controlClients, [](const std::weak_ptr<WSClient>& c) {
        const auto client = c.lock();
        return !client || !client->isOpen();
    });
    return !controlClients.empty();
}

void Station::sendState() {
    // With no control page open nothing is built.
    if (!controlClientsOpen()) {
        // Forgetting the last view makes the next send with a page open build its text afresh.
        sentView.reset();
        return;
    }
    StationView v = view();
    // The monotonic clock, so setting the system time neither holds back nor hurries the
    // keep-alive.
    const MonoTime at = systemClock().monoNow();
    if (sentView && *sentView == v) {
        // An unchanged view 1.5 seconds after the last send is skipped; at 2 seconds the kept
        // sentText goes out again without new encoding. While a set runs, its elapsed time moves
        // with the clock, so the views differ and the text is rebuilt.
        if (at - sentAt < keepAliveSeconds) return;
    } else {
        sentText = jsonString(groovra::stateJSON(v));
        sentView = std::move(v);
    }
    sentAt = at;
    if (!sentText.isEmpty()) server_->broadcast(sentText, QStringLiteral("control"));
}

// A new page gets the full state at once, to itself, without waiting for the next sendState().
void Station::controlOpened(const std::shared_ptr<WSClient>& client) {
    StationView v = view();
    const QString text = jsonString(groovra::stateJSON(v));
    client->send(text);
    // Pages open already may hold an older state; then the next send goes to them all.
    if (!controlClientsOpen()) {
        // With no other page open, this counts as the last send, so sendState() does not repeat
        // the same state right away.
        sentView = std::move(v);
        sentText = text;
        sentAt = systemClock().monoNow();
    }
    // Added only after the check above; otherwise the new page would itself count as one already
    // open.
    controlClients.push_back(client);
}

}  // namespace groovra
