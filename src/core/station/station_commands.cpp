// The shared command table and the control page's actions.
#include "station/station.h"
#include "station/station_services.h"
#include "chat/chat_engine.h"
#include "chat/chat_service.h"
#include "publish/exports.h"
#include "streaming/streaming_service.h"

#include "model/field_lengths.h"
#include "platform/platform_words.h"
#include "station/action_request.h"
#include "station/command_registry.h"

#include <QFileInfo>
#include <map>

namespace groovra {

const std::vector<StationCommand>& Station::actions() { return CommandRegistry::station().listed(); }

bool Station::perform(const QString& id) {
    const CommandRegistry::Command* command = CommandRegistry::station().find(id);
    if (!command) return false;
    command->run(*this);
    return true;
}

void Station::setQRVisible(bool visible) {
    publish(qrVisible_, visible);
    pushConfig();
}

namespace {

// An action answers {"ok": true} unless it gives an answer of its own.
using Action = std::function<std::optional<HTTPResponse>(Station&, const ActionRequest&, const HTTPRequest&)>;

HTTPResponse fail(const QString& message) {
    return HTTPResponse::json({{"ok", false}, {"error", json::utf8(message)}}, 400);
}

template <class F>
Action plain(F f) {
    return [f](Station& s, const ActionRequest& a, const HTTPRequest&) -> std::optional<HTTPResponse> {
        f(s, a);
        return std::nullopt;
    };
}

std::optional<HTTPResponse> signIn(Station& s, const HTTPRequest& request, bool kick) {
    if (!request.loopback)
        return fail(PlatformWords::adapt(QStringLiteral("Start the sign-in on the Mac that runs Groovra.")));
    if (!s.redirectOK()) return fail(QStringLiteral("Sign-in needs Groovra on port 8788. It is on %1.").arg(s.port()));
    const QString redirect =
        s.services().signIns.redirectAddress(kick ? QStringLiteral("kick") : QStringLiteral("tidal"), s.port());
    const std::optional<QString> url = kick ? s.services().kick->connectURL(redirect) : s.services().tidal->connectURL(redirect);
    if (!url) return fail(kick ? s.services().kick->statusText() : s.services().tidal->statusText());
    s.openURL(*url);
    return std::nullopt;
}

// The actions of POST /api/action that are not plain commands; every other name is run as a
// command of the shared table.
const std::map<QString, Action>& actionTable() {
    static const std::map<QString, Action> table{
        {QStringLiteral("incorrect"), plain([](Station& s, const ActionRequest& a) { s.incorrect(a.i); })},
        {QStringLiteral("switch_dj"), plain([](Station& s, const ActionRequest& a) { s.switchDJ(a.dj); })},
        {QStringLiteral("never_warn"), plain([](Station& s, const ActionRequest&) { s.neverWarn(); })},
        {QStringLiteral("export"),
         [](Station& s, const ActionRequest& a, const HTTPRequest& request) -> std::optional<HTTPResponse> {
             const ExportResult result = s.services().exports->run(a.kind);
             // Only a request from this machine may open a folder on it.
             if (request.loopback && result.ok && !result.files.isEmpty() && a.reveal)
                 s.openFolder(QFileInfo(result.files.first()).absolutePath());
             return HTTPResponse::json(result.json());
         }},
        {QStringLiteral("skip_fix"), plain([](Station& s, const ActionRequest&) { s.skipFix(); })},
        {QStringLiteral("unflag"), plain([](Station& s, const ActionRequest& a) { s.unflag(a.index()); })},
        {QStringLiteral("apply_suggestion"), plain([](Station& s, const ActionRequest&) { s.applySuggestion(); })},
        {QStringLiteral("dismiss_suggestion"), plain([](Station& s, const ActionRequest&) { s.dismissSuggestion(); })},
        {QStringLiteral("review_edit"),
         plain([](Station& s, const ActionRequest& a) { s.reviewEdit(a.index(), a.artist, a.title, a.time); })},
        {QStringLiteral("review_add"),
         [](Station& s, const ActionRequest& a, const HTTPRequest&) -> std::optional<HTTPResponse> {
             // A time past the set's end (or 1e308, or below zero) is no time of this set.
             if (!a.time || !s.withinSet(*a.time)) return fail(QStringLiteral("Time must look like 12:04 or 1:02:33"));
             s.reviewAdd(a.artist, a.title, *a.time);
             return std::nullopt;
         }},
        {QStringLiteral("review_move"), plain([](Station& s, const ActionRequest& a) { s.reviewMove(a.index(), a.by); })},
        {QStringLiteral("review_merge"),
         [](Station& s, const ActionRequest&, const HTTPRequest&) -> std::optional<HTTPResponse> {
             const qsizetype removed = s.reviewMerge();
             return HTTPResponse::json({{"ok", true}, {"removed", std::int64_t(removed)}});
         }},
        {QStringLiteral("review_done"), plain([](Station& s, const ActionRequest& a) { s.reviewDone(a.on); })},
        {QStringLiteral("open_folder"),
         [](Station& s, const ActionRequest&, const HTTPRequest& request) -> std::optional<HTTPResponse> {
             if (request.loopback && s.setlog().dir()) s.openFolder(*s.setlog().dir());
             return std::nullopt;
         }},
        {QStringLiteral("pick"), plain([](Station& s, const ActionRequest& a) {
             if (s.pendingFix() && a.n && *a.n >= 0 && *a.n < s.candidates().size())
                 s.correct(*s.pendingFix(), s.candidates()[*a.n], a.display);
         })},
        {QStringLiteral("delete"), plain([](Station& s, const ActionRequest& a) { s.remove(a.index()); })},
        {QStringLiteral("edit"), plain([](Station& s, const ActionRequest& a) { s.edit(a.index(), a.artist, a.title); })},
        {QStringLiteral("test"), plain([](Station& s, const ActionRequest&) { s.test(); })},
        {QStringLiteral("twitch_connect"), plain([](Station& s, const ActionRequest&) { s.services().twitch->connect(); })},
        {QStringLiteral("twitch_disconnect"), plain([](Station& s, const ActionRequest&) { s.services().twitch->disconnect(); })},
        {QStringLiteral("kick_disconnect"), plain([](Station& s, const ActionRequest&) { s.services().kick->disconnect(); })},
        {QStringLiteral("tidal_disconnect"), plain([](Station& s, const ActionRequest&) { s.services().tidal->disconnect(); })},
        {QStringLiteral("kick_connect"),
         [](Station& s, const ActionRequest&, const HTTPRequest& r) { return signIn(s, r, true); }},
        {QStringLiteral("tidal_connect"),
         [](Station& s, const ActionRequest&, const HTTPRequest& r) { return signIn(s, r, false); }},
        {QStringLiteral("collection_sync"), plain([](Station& s, const ActionRequest&) { s.syncCollection(); })},
    };
    return table;
}

}  // namespace

HTTPResponse Station::action(const HTTPRequest& request) {
    const ActionRequest a = ActionRequest::read(request.json());
    // Held here for every action that takes a typed track (edit, review_edit, review_add).
    if (const auto tooLong = FieldLength::trackError(a.artist, a.title)) return fail(*tooLong);
    const auto& table = actionTable();
    if (const auto it = table.find(a.action); it != table.end()) {
        if (std::optional<HTTPResponse> answer = it->second(*this, a, request)) return std::move(*answer);
    } else if (!perform(a.action)) {
        return fail(QStringLiteral("Unknown action"));
    }
    return HTTPResponse::json({{"ok", true}});
}

}  // namespace groovra
