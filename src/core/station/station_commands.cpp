// The shared command table and the control page's actions.
#include "station/station.h"
#include "station/station_services.h"
#include "net/account.h"
#include "publish/exports.h"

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

namespace {

// An action answers {"ok": true} unless it gives an answer of its own.
using Action = std::function<std::optional<HTTPResponse>(Station&, const ActionRequest&, const HTTPRequest&)>;

const QString kTimeRefused = QStringLiteral("Time must look like 12:04 or 1:02:33");

HTTPResponse refusal(const QString& message) {
    return HTTPResponse::json({{"ok", false}, {"error", json::utf8(message)}}, 400);
}

template <class F>
Action plain(F f) {
    return [f](Station& s, const ActionRequest& a, const HTTPRequest&) -> std::optional<HTTPResponse> {
        f(s, a);
        return std::nullopt;
    };
}

// "<account>_connect" and "<account>_disconnect" for every account. A browser sign-in opens
// the browser here, so only a request from this machine may start one.
std::optional<std::optional<HTTPResponse>> accountAction(Station& s, const QString& action, const HTTPRequest& request) {
    for (const Account* account : s.services().accounts()) {
        const QString name = account->name();
        if (action == name + QStringLiteral("_disconnect")) {
            s.accounts().disconnect(name);
            return std::optional<HTTPResponse>();
        }
        if (action != name + QStringLiteral("_connect")) continue;
        if (account->redirect() && !request.loopback)
            return refusal(PlatformWords::adapt(QStringLiteral("Start the sign-in on the Mac that runs Groovra.")));
        const Result<QString> address = s.accounts().connect(name);
        // A device sign-in shows why it cannot start in its status, as it always has.
        if (!address) return account->redirect() ? refusal(address.error()) : std::optional<HTTPResponse>();
        if (!address->isEmpty()) s.openURL(*address);
        return std::optional<HTTPResponse>();
    }
    return std::nullopt;
}

// The actions of POST /api/action that are not plain commands; every other name is run as a
// command of the shared table.
const std::map<QString, Action>& actionTable() {
    static const std::map<QString, Action> table{
        {QStringLiteral("incorrect"), plain([](Station& s, const ActionRequest& a) { s.review().incorrect(a.i); })},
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
        {QStringLiteral("skip_fix"), plain([](Station& s, const ActionRequest&) { s.review().skipFix(); })},
        {QStringLiteral("unflag"), plain([](Station& s, const ActionRequest& a) { s.review().unflag(a.index()); })},
        {QStringLiteral("apply_suggestion"), plain([](Station& s, const ActionRequest&) { s.review().applySuggestion(); })},
        {QStringLiteral("dismiss_suggestion"), plain([](Station& s, const ActionRequest&) { s.review().dismissSuggestion(); })},
        {QStringLiteral("review_edit"),
         [](Station& s, const ActionRequest& a, const HTTPRequest&) -> std::optional<HTTPResponse> {
             // A time that is given must be one of this set; without one the row keeps its time.
             if (a.timeGiven && (!a.time || !s.review().withinSet(*a.time))) return refusal(kTimeRefused);
             s.review().edit(a.index(), a.artist, a.title, a.time);
             return std::nullopt;
         }},
        {QStringLiteral("review_add"),
         [](Station& s, const ActionRequest& a, const HTTPRequest&) -> std::optional<HTTPResponse> {
             // A time past the set's end (or 1e308, or below zero) is no time of this set.
             if (!a.time || !s.review().withinSet(*a.time)) return refusal(kTimeRefused);
             s.review().add(a.artist, a.title, *a.time);
             return std::nullopt;
         }},
        {QStringLiteral("review_move"), plain([](Station& s, const ActionRequest& a) { s.review().move(a.index(), a.by); })},
        {QStringLiteral("review_merge"),
         [](Station& s, const ActionRequest&, const HTTPRequest&) -> std::optional<HTTPResponse> {
             const qsizetype removed = s.review().merge();
             return HTTPResponse::json({{"ok", true}, {"removed", std::int64_t(removed)}});
         }},
        {QStringLiteral("review_done"), plain([](Station& s, const ActionRequest& a) { s.review().done(a.on); })},
        {QStringLiteral("open_folder"),
         [](Station& s, const ActionRequest&, const HTTPRequest& request) -> std::optional<HTTPResponse> {
             if (request.loopback && s.setlog().dir()) s.openFolder(*s.setlog().dir());
             return std::nullopt;
         }},
        {QStringLiteral("pick"), plain([](Station& s, const ActionRequest& a) {
             if (s.pendingFix() && a.n && *a.n >= 0 && *a.n < s.candidates().size())
                 s.review().correct(*s.pendingFix(), s.candidates()[*a.n], a.display);
         })},
        {QStringLiteral("delete"), plain([](Station& s, const ActionRequest& a) { s.remove(a.index()); })},
        {QStringLiteral("edit"), plain([](Station& s, const ActionRequest& a) { s.edit(a.index(), a.artist, a.title); })},
        {QStringLiteral("test"), plain([](Station& s, const ActionRequest&) { s.test(); })},
        {QStringLiteral("collection_sync"), plain([](Station& s, const ActionRequest&) { s.syncCollection(); })},
    };
    return table;
}

}  // namespace

HTTPResponse Station::action(const HTTPRequest& request) {
    const ActionRequest a = ActionRequest::read(request.json());
    // Held here for every action that takes a typed track (edit, review_edit, review_add).
    if (const auto tooLong = FieldLength::trackError(a.artist, a.title)) return refusal(*tooLong);
    const auto& table = actionTable();
    if (const auto it = table.find(a.action); it != table.end()) {
        if (std::optional<HTTPResponse> answer = it->second(*this, a, request)) return std::move(*answer);
    } else if (std::optional<std::optional<HTTPResponse>> done = accountAction(*this, a.action, request)) {
        if (*done) return std::move(**done);
    } else if (!perform(a.action)) {
        return refusal(QStringLiteral("Unknown action"));
    }
    return HTTPResponse::json({{"ok", true}});
}

}  // namespace groovra
