// The state message the control page reads.
#include "station/station.h"

#include "model/brand.h"
#include "support/text.h"

#include <algorithm>
#include <cmath>

namespace groovra {

json::Json Station::trackJSON(const Track& t, qsizetype index) {
    const QString original = !t.origArtist.isEmpty() || !t.origTitle.isEmpty()
                                 ? t.origArtist + QStringLiteral(" / ") + t.origTitle
                                 : QString();
    return {{"i", std::int64_t(index)},
            {"time", json::utf8(fmtTS(t.offset, false))},
            {"offset", std::isfinite(t.offset) ? t.offset : 0.0},
            {"artist", json::utf8(t.artist)},
            {"title", json::utf8(t.title)},
            {"source", json::utf8(t.source)},
            {"label", json::utf8(t.label)},
            {"year", json::utf8(t.year)},
            {"catno", json::utf8(t.catno)},
            {"art", json::utf8(t.art)},
            {"dj", json::utf8(t.dj)},
            {"flagged", t.flagged},
            {"original", json::utf8(original)}};
}

json::Json Station::pickJSON(const Track& t, const QString& note) {
    return {{"artist", json::utf8(t.artist)}, {"title", json::utf8(t.title)}, {"art", json::utf8(t.art)},
            {"label", json::utf8(t.label)},   {"year", json::utf8(t.year)},   {"catno", json::utf8(t.catno)},
            {"key", json::utf8(t.key)},       {"note", json::utf8(note)}};
}

json::Json Station::stateJSON() {
    const Instant t = now();
    const AppSettings& s = settings_;
    const SetLog& log = *setlog_;
    const QList<Track>& rows = log.tracks();

    json::Json state = json::Json::object();
    state["type"] = "state";
    state["app"] = Brand::displayName;
    state["show"] = json::utf8(s.look.line1);
    state["listening"] = listening_;
    state["status"] = json::utf8(status_);
    state["online"] = online_;
    state["lamp"] = json::utf8(lamp());
    state["theme"] = json::utf8(s.theme);
    if (capture_->running() && std::isfinite(level_))
        state["level"] = std::round(double(level_) * 10.0) / 10.0;
    else
        state["level"] = nullptr;
    state["device"] = json::utf8(deviceLabel_);
    state["input"] = json::utf8(inputLine());
    state["source_mode"] = json::utf8(s.source);
    state["set_active"] = log.active();
    const double elapsed = log.active() && log.t0() ? t - *log.t0() : 0.0;
    state["elapsed"] = std::isfinite(elapsed) ? elapsed : 0.0;
    state["set_started"] = log.t0() ? json::utf8(log.t0()->localText(QStringLiteral("h:mm AP"))) : std::string();
    state["set_dir"] = log.dir() ? json::Json(json::utf8(*log.dir())) : json::Json(nullptr);
    state["reviewed"] = log.reviewed();
    state["discogs"] = discogs_->configured();
    const double left = onScreenUntil_ ? *onScreenUntil_ - t : 0.0;
    state["on_screen"] = std::isfinite(left) ? std::max(0.0, left) : 0.0;
    json::Json list = json::Json::array();
    for (qsizetype i = 0; i < rows.size(); ++i) list.push_back(trackJSON(rows[i], i));
    state["tracks"] = std::move(list);

    if (current_ && !rows.isEmpty()) {
        const Track& newest = rows.last();
        json::Json cur = trackJSON(newest.key == current_->key ? newest : *current_, rows.size() - 1);
        cur["clock"] = json::utf8(current_->clock);
        state["current"] = std::move(cur);
    } else {
        state["current"] = nullptr;
    }
    if (pendingFix_ && *pendingFix_ >= 0 && *pendingFix_ < rows.size()) {
        const Track& row = rows[*pendingFix_];
        json::Json picks = json::Json::array();
        for (const Track& c : candidates_) picks.push_back(pickJSON(c, c.source));
        state["fix"] = {{"i", std::int64_t(*pendingFix_)},
                        {"wrong", json::utf8((row.origArtist.isEmpty() ? row.artist : row.origArtist) +
                                             QStringLiteral(" / ") +
                                             (row.origTitle.isEmpty() ? row.title : row.origTitle))},
                        {"candidates", std::move(picks)}};
    } else {
        state["fix"] = nullptr;
    }
    state["suggestion"] = suggestion_ ? pickJSON(*suggestion_, QStringLiteral("earlier correction")) : json::Json(nullptr);
    state["repeat"] = json::utf8(repeatText_);
    if (s.b2b.enabled && !s.b2b.dj2.isEmpty()) {
        state["b2b"] = {{"dj1", json::utf8(s.b2b.dj1.isEmpty() ? QStringLiteral("DJ 1") : s.b2b.dj1)},
                        {"dj2", json::utf8(s.b2b.dj2)},
                        {"active", activeDJ_}};
    } else {
        state["b2b"] = nullptr;
    }
    json::Json exports = json::Json::array();
    if (s.exportsOn) {
        for (const QString& k : exportButtons()) exports.push_back(json::utf8(k));
    }
    state["exports"] = std::move(exports);
    json::Json kinds = json::Json::array();
    for (const QString& k : playlistKinds()) kinds.push_back(json::utf8(k));
    state["playlist_kinds"] = std::move(kinds);
    const json::Json extra = integrationState();
    for (auto it = extra.begin(); it != extra.end(); ++it) state[it.key()] = it.value();
    return state;
}

StationView Station::view() const {
    const Instant t = now();
    const AppSettings& s = settings_;
    const SetLog& log = *setlog_;
    const QList<Track>& rows = log.tracks();
    StationView v;
    v.header = headerView(s, listening_, status_, online_, lamp(), discogs_->configured(), onScreenUntil_, t);
    v.input = inputView(s, capture_->running(), level_, deviceLabel_, inputLine());
    const SetState set{log.active(), log.t0(), log.dir(), log.reviewed(), QString()};
    v.rows = rowsView(set, rows, current_, repeatText_, t);
    v.fix = fixView(rows, pendingFix_, candidates_, suggestion_);
    v.b2b = b2bView(s.b2b, activeDJ_);
    std::optional<ChatState> chat;
    if (s.chat.enabled) chat = ChatState{twitch_->stateJSON(), kick_->stateJSON(), chat_->queued(), chat_->supportText()};
    v.integrations = integrationsView(s, exportButtons(), playlistKinds(), lastManual_.has_value(), chat,
                                      s.live.ready() ? live_->status() : QString(), qrVisible_,
                                      s.collection.enabled ? collection_->count() : 0, collectionSyncing_,
                                      collectionStatus_);
    return v;
}

json::Json Station::integrationState() {
    json::Json out = json::Json::object();
    out["last_manual"] = lastManual_.has_value();
    const AppSettings& s = settings_;
    if (s.chat.enabled) {
        out["chat"] = {{"twitch", twitch_->stateJSON()},
                       {"kick", kick_->stateJSON()},
                       {"queued", chat_->queued()},
                       {"support", s.chat.supportOn || !chat_->supportText().isEmpty()}};
    }
    if (s.live.ready()) {
        out["live"] = {{"url", json::utf8(s.live.pageURL())},
                       {"status", json::utf8(live_->status())},
                       {"qr", s.live.qrOn},
                       {"qr_visible", qrVisible_}};
    }
    if (s.collection.enabled) {
        out["collection"] = {{"count", collection_->count()},
                             {"syncing", collectionSyncing_},
                             {"status", json::utf8(collectionStatus_)}};
    }
    return out;
}

}  // namespace groovra
