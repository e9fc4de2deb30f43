/*
 * Turns the Station's state into plain view values and encodes them as the control page's state
 * message. The section builders work from their arguments alone, with the time passed in, so equal
 * inputs give equal views that can be compared. The rows and fix sections build their entries
 * through rowView() and pickView(). stateJSON() then joins the sections, merges in the
 * integrations' keys and cleans every text as its last step. The account list, the desk section
 * and the support text stay in the view and are not encoded.
 */
#include "station/station_view.h"

#include "model/brand.h"
#include "support/text.h"

#include <algorithm>
#include <cmath>

namespace groovra {

namespace {

// Nothing that is not a number reaches the message.
double finiteOr0(double v) { return std::isfinite(v) ? v : 0.0; }

// The feed goes to pages and phones where people read it: no text in it carries a control
// character or turns its line around.
void cleanTexts(json::Json& j) {
    // Works in place and goes down through nested values, so a title inside a row of the track
    // list is reached too. Looping over an object visits its values, not its keys; numbers,
    // booleans and null are left alone.
    if (j.is_string())
        j.get_ref<std::string&>() = text::cleanUtf8(std::move(j.get_ref<std::string&>()));
    else if (j.is_structured())
        for (json::Json& member : j) cleanTexts(member);
}

}  // namespace

RowView rowView(const Track& t, qsizetype index) {
    RowView r;
    r.i = std::int64_t(index);
    r.time = fmtTS(t.offset, false);
    r.offset = finiteOr0(t.offset);
    r.artist = t.artist;
    r.title = t.title;
    r.source = t.source;
    r.label = t.label;
    r.year = t.year;
    r.catno = t.catno;
    r.art = t.art;
    r.dj = t.dj;
    r.flagged = t.flagged;
    // One half is enough: an original artist "A" with no original title gives "A / ".
    if (!t.origArtist.isEmpty() || !t.origTitle.isEmpty()) r.original = t.origArtist + QStringLiteral(" / ") + t.origTitle;
    return r;
}

PickView pickView(const Track& t, const QString& note) {
    // Filled by position, so this must follow the order of PickView's members. They are all
    // strings, and a swapped pair would still compile.
    return PickView{t.artist, t.title, t.art, t.label, t.year, t.catno, t.key, note};
}

HeaderView headerView(const AppSettings& s, bool listening, const QString& status, bool online, const QString& lamp,
                      bool discogsConfigured, const std::optional<Instant>& onScreenUntil, Instant now) {
    HeaderView h;
    h.show = s.look.line1;
    h.listening = listening;
    h.status = status;
    h.online = online;
    h.lamp = lamp;
    h.theme = s.theme;
    h.discogs = discogsConfigured;
    // An end at 100 read at 97.5 leaves 2.5 seconds. A card past its end, or no end at all, gives
    // 0, never a negative number.
    const double left = onScreenUntil ? *onScreenUntil - now : 0.0;
    h.onScreen = std::isfinite(left) ? std::max(0.0, left) : 0.0;
    return h;
}

InputView inputView(const AppSettings& s, bool captureRunning, float level, const QString& deviceLabel,
                    const QString& inputLine) {
    InputView v;
    // A level of -23.46 becomes -23.5. Rounding also keeps tiny movements from making two views
    // differ. A level that is not finite stays empty, as if capture were off.
    if (captureRunning && std::isfinite(level)) v.level = std::round(double(level) * 10.0) / 10.0;
    v.device = deviceLabel;
    v.input = inputLine;
    v.sourceMode = s.source;
    return v;
}

RowsView rowsView(const SetState& set, const QList<Track>& rows, const std::optional<Track>& current,
                  const QString& repeatText, Instant now) {
    RowsView v;
    v.active = set.active;
    // Elapsed time needs a running set, while the start text below needs only a start time and so
    // can outlast the set.
    v.elapsed = set.active && set.t0 ? finiteOr0(now - *set.t0) : 0.0;
    if (set.t0) v.started = set.t0->localText(QStringLiteral("h:mm AP"));
    v.dir = set.dir;
    v.reviewed = set.reviewed;
    v.saveProblem = set.saveProblem;
    v.rows.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) v.rows.push_back(rowView(rows[i], i));
    // Without rows there is no current view, even when a current track is given.
    if (current && !rows.isEmpty()) {
        const Track& newest = rows.last();
        // With matching keys the row built just above is reused, so it shows what the log holds.
        // Otherwise the current track is shown under the newest row's index. The clock comes from
        // the current track either way.
        v.current = CurrentView{newest.key == current->key ? v.rows.last() : rowView(*current, rows.size() - 1),
                                current->clock};
    }
    v.repeat = repeatText;
    return v;
}

FixView fixView(const QList<Track>& rows, const std::optional<qsizetype>& pendingFix, const QList<Track>& candidates,
                const std::optional<Track>& suggestion) {
    FixView v;
    // An index outside the rows gives no fix section instead of reading past the list.
    if (pendingFix && *pendingFix >= 0 && *pendingFix < rows.size()) {
        const Track& row = rows[*pendingFix];
        FixView::Fix fix;
        fix.i = std::int64_t(*pendingFix);
        // Names the track as it was before any correction, each half on its own: original artist
        // "A", no original title and title "T" give "A / T".
        fix.wrong = (row.origArtist.isEmpty() ? row.artist : row.origArtist) + QStringLiteral(" / ") +
                    (row.origTitle.isEmpty() ? row.title : row.origTitle);
        for (const Track& c : candidates) fix.candidates.push_back(pickView(c, c.source));
        v.fix = std::move(fix);
    }
    // Does not depend on a pending fix: a suggestion can be there alone.
    if (suggestion) v.suggestion = pickView(*suggestion, QStringLiteral("earlier correction"));
    return v;
}

std::optional<B2BView> b2bView(const B2BSettings& b, int activeDJ) {
    // The second DJ's name is required; a missing first name is replaced by "DJ 1".
    if (!b.enabled || b.dj2.isEmpty()) return std::nullopt;
    return B2BView{b.dj1.isEmpty() ? QStringLiteral("DJ 1") : b.dj1, b.dj2, activeDJ};
}

IntegrationsView integrationsView(const AppSettings& s, const QStringList& exportButtons,
                                  const QStringList& playlistKinds, bool lastManual,
                                  const std::optional<ChatState>& chat, const QString& liveStatus, bool qrVisible,
                                  std::int64_t collectionCount, bool collectionSyncing,
                                  const QString& collectionStatus, QList<AccountView> accounts) {
    IntegrationsView v;
    // With exports off the list stays empty, while the playlist kinds are passed on regardless.
    if (s.exportsOn) v.exports = exportButtons;
    v.playlistKinds = playlistKinds;
    v.lastManual = lastManual;
    if (s.chat.enabled) {
        // If chat is on but no state was given, the section still appears, with default values.
        const ChatState c = chat.value_or(ChatState{});
        v.chat = IntegrationsView::Chat{c.twitch, c.kick, c.queued, s.chat.supportOn || !c.supportText.isEmpty(), c.supportText};
    }
    if (s.live.ready()) v.live = IntegrationsView::Live{s.live.pageURL(), liveStatus, s.live.qrOn, qrVisible};
    if (s.collection.enabled) v.collection = IntegrationsView::Collection{collectionCount, collectionSyncing, collectionStatus};
    v.accounts = std::move(accounts);
    return v;
}

// A name not found gives an empty name, but configured is still true, as that is the member's
// default.
AccountView IntegrationsView::account(const QString& name) const {
    for (const AccountView& a : accounts)
        if (a.name == name) return a;
    return AccountView{};
}

json::Json chatJSON(const IntegrationsView::Chat& c) {
    return {{"twitch", c.twitch.twitchJSON()}, {"kick", c.kick.kickJSON()}, {"queued", c.queued}, {"support", c.support}};
}

// A section that is off has no key at all, while last_manual is present in each message.
json::Json integrationsJSON(const IntegrationsView& v) {
    json::Json out = json::Json::object();
    out["last_manual"] = v.lastManual;
    if (v.chat) out["chat"] = chatJSON(*v.chat);
    if (v.live) out["live"] = json::encode(*v.live);
    if (v.collection) out["collection"] = json::encode(*v.collection);
    return out;
}

json::Json stateJSON(const StationView& v) {
    const HeaderView& h = v.header;
    const InputView& in = v.input;
    const RowsView& set = v.rows;
    // The keys in the order the control page has always had them.
    json::Json state = json::Json::object();
    state["type"] = "state";
    state["app"] = Brand::displayName;
    state["show"] = json::utf8(h.show);
    state["listening"] = h.listening;
    state["status"] = json::utf8(h.status);
    state["online"] = h.online;
    state["lamp"] = json::utf8(h.lamp);
    state["theme"] = json::utf8(h.theme);
    state["level"] = json::encode(in.level);
    state["device"] = json::utf8(in.device);
    state["input"] = json::utf8(in.input);
    state["source_mode"] = json::utf8(in.sourceMode);
    state["set_active"] = set.active;
    state["elapsed"] = set.elapsed;
    state["set_started"] = json::utf8(set.started);
    state["set_dir"] = json::encode(set.dir);
    state["reviewed"] = set.reviewed;
    if (!set.saveProblem.isEmpty()) state["save_problem"] = json::utf8(set.saveProblem);
    state["discogs"] = h.discogs;
    state["on_screen"] = h.onScreen;
    state["tracks"] = json::encode(set.rows);
    if (set.current) {
        json::Json cur = json::encode(set.current->row);
        cur["clock"] = json::utf8(set.current->clock);
        state["current"] = std::move(cur);
    } else {
        // Written as null, so the key is there with or without a current track, unlike
        // save_problem above.
        state["current"] = nullptr;
    }
    state["fix"] = json::encode(v.fix.fix);
    state["suggestion"] = json::encode(v.fix.suggestion);
    state["repeat"] = json::utf8(set.repeat);
    state["b2b"] = json::encode(v.b2b);
    state["exports"] = json::encode(v.integrations.exports);
    state["playlist_kinds"] = json::encode(v.integrations.playlistKinds);
    const json::Json extra = integrationsJSON(v.integrations);
    // The integrations' keys land at the top level beside the others, so a key with the same name
    // would overwrite one set above.
    for (auto it = extra.begin(); it != extra.end(); ++it) state[it.key()] = it.value();
    // Must come last: a text added after this would go out uncleaned.
    cleanTexts(state);
    return state;
}

}  // namespace groovra
