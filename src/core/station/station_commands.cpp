// The shared command table and the control page's actions.
#include "station/station.h"

#include "platform/platform_words.h"
#include "station/action_request.h"

#include <QFileInfo>

namespace groovra {

const std::vector<StationCommand>& Station::actions() {
    static const std::vector<StationCommand> table{
        {QStringLiteral("display_last"), QStringLiteral("DISPLAY last manual entry")},
        {QStringLiteral("redisplay"), QStringLiteral("REDISPLAY")},
        {QStringLiteral("clear"), QStringLiteral("CLEAR")},
        {QStringLiteral("pause"), QStringLiteral("PAUSE DETECTION / RESUME DETECTION")},
        {QStringLiteral("set_toggle"), QStringLiteral("START SET / END SET")},
        {QStringLiteral("incorrect"), QStringLiteral("INCORRECT")},
        {QStringLiteral("switch_dj"), QStringLiteral("SWITCH DJ")},
        {QStringLiteral("support"), QStringLiteral("SUPPORT message")},
    };
    return table;
}

bool Station::perform(const QString& id) {
    const QString manualReason = QStringLiteral("manual");
    if (id == u"display_last") {
        if (lastManual_) show(*lastManual_);
    } else if (id == u"redisplay" || id == u"show_again") {
        showAgain();
    } else if (id == u"clear" || id == u"hide") {
        hide();
    } else if (id == u"pause") {
        togglePause();
    } else if (id == u"start_set" || id == u"set_start") {
        startSet(std::nullopt, manualReason);
    } else if (id == u"end_set" || id == u"set_end") {
        endSet(manualReason);
    } else if (id == u"set_toggle") {
        if (setlog_->active())
            endSet(manualReason);
        else
            startSet(std::nullopt, manualReason);
    } else if (id == u"incorrect") {
        incorrect(std::nullopt);
    } else if (id == u"switch_dj") {
        switchDJ(std::nullopt);
    } else if (id == u"support") {
        chat_->postSupport();
    } else if (id == u"qr_show" || id == u"qr_hide") {
        publish(qrVisible_, id == u"qr_show");
        pushConfig();
    } else {
        return false;
    }
    return true;
}

HTTPResponse Station::action(const HTTPRequest& request) {
    const ActionRequest a = ActionRequest::read(request.json());
    const QString& name = a.action;
    const auto fail = [](const QString& message) {
        return HTTPResponse::json({{"ok", false}, {"error", json::utf8(message)}}, 400);
    };
    const QString manualReason = QStringLiteral("manual");

    if (name == u"show_again" || name == u"redisplay") {
        showAgain();
    } else if (name == u"hide" || name == u"clear") {
        hide();
    } else if (name == u"pause") {
        togglePause();
    } else if (name == u"incorrect") {
        incorrect(a.i);
    } else if (name == u"switch_dj") {
        switchDJ(a.dj);
    } else if (name == u"never_warn") {
        neverWarn();
    } else if (name == u"export") {
        const ExportResult result = export_(a.kind);
        // Only a request from this machine may open a folder on it.
        if (request.loopback && result.ok && !result.files.isEmpty() && a.reveal)
            openFolder(QFileInfo(result.files.first()).absolutePath());
        return HTTPResponse::json(result.json());
    } else if (name == u"skip_fix") {
        skipFix();
    } else if (name == u"unflag") {
        unflag(a.index());
    } else if (name == u"apply_suggestion") {
        applySuggestion();
    } else if (name == u"dismiss_suggestion") {
        dismissSuggestion();
    } else if (name == u"review_edit") {
        reviewEdit(a.index(), a.artist, a.title, a.time);
    } else if (name == u"review_add") {
        if (!a.time) return fail(QStringLiteral("Time must look like 12:04 or 1:02:33"));
        reviewAdd(a.artist, a.title, *a.time);
    } else if (name == u"review_move") {
        reviewMove(a.index(), a.by);
    } else if (name == u"review_merge") {
        const qsizetype removed = reviewMerge();
        return HTTPResponse::json({{"ok", true}, {"removed", std::int64_t(removed)}});
    } else if (name == u"review_done") {
        reviewDone(a.on);
    } else if (name == u"open_folder") {
        if (request.loopback && setlog_->dir()) openFolder(*setlog_->dir());
    } else if (name == u"pick") {
        if (pendingFix_ && a.n && *a.n >= 0 && *a.n < candidates_.size())
            correct(*pendingFix_, candidates_[*a.n], a.display);
    } else if (name == u"start_set") {
        startSet(std::nullopt, manualReason);
    } else if (name == u"end_set") {
        endSet(manualReason);
    } else if (name == u"delete") {
        remove(a.index());
    } else if (name == u"edit") {
        edit(a.index(), a.artist, a.title);
    } else if (name == u"test") {
        test();
    } else if (name == u"twitch_connect") {
        twitch_->connect();
    } else if (name == u"twitch_disconnect") {
        twitch_->disconnect();
    } else if (name == u"kick_disconnect") {
        kick_->disconnect();
    } else if (name == u"tidal_disconnect") {
        tidal_->disconnect();
    } else if (name == u"kick_connect" || name == u"tidal_connect") {
        if (!request.loopback)
            return fail(PlatformWords::adapt(QStringLiteral("Start the sign-in on the Mac that runs Groovra.")));
        if (!redirectOK())
            return fail(QStringLiteral("Sign-in needs Groovra on port 8788. It is on %1.").arg(port_));
        const bool kick = name == u"kick_connect";
        const QString redirect = redirectBase() + (kick ? QStringLiteral("/auth/kick") : QStringLiteral("/auth/tidal"));
        const std::optional<QString> url = kick ? kick_->connectURL(redirect) : tidal_->connectURL(redirect);
        if (!url) return fail(kick ? kick_->statusText() : tidal_->statusText());
        openURL(*url);
    } else if (name == u"collection_sync") {
        syncCollection();
    } else if (!perform(name)) {
        return fail(QStringLiteral("Unknown action"));
    }
    return HTTPResponse::json({{"ok", true}});
}

}  // namespace groovra
