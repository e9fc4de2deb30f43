// The router of the web server: who may call what, the pages and files, and the JSON API.
#include "station/station.h"

#include "discogs/release.h"
#include "publish/qr_code.h"
#include "station/request_fields.h"
#include "support/async.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace groovra {

namespace {

const QString kLocked = QStringLiteral("Unauthorized. Open the link or scan the code shown in Groovra.");

HTTPResponse notFound(int status = 404) { return HTTPResponse::text(QStringLiteral("Not found"), status); }

QString queryValue(const HTTPRequest& r, const QString& name) {
    const auto it = r.query.find(name);
    return it == r.query.end() ? QString() : it->second;
}

QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// An image from the user's files (an SVG logo among them) opened on its own must not run
// or fetch anything, nor be taken for another type.
HTTPResponse lockedImage(HTTPResponse response) {
    response.headers.emplace_back(QStringLiteral("Content-Security-Policy"),
                                  QStringLiteral("default-src 'none'; style-src 'unsafe-inline'; img-src data:"));
    response.headers.emplace_back(QStringLiteral("X-Content-Type-Options"), QStringLiteral("nosniff"));
    return response;
}

json::Json okJSON() { return {{"ok", true}}; }
json::Json errorJSON(const QString& message) { return {{"ok", false}, {"error", json::utf8(message)}}; }

// Runs a route's task, answering through `reply` whatever happens inside it.
void answerLater(QCoro::Task<HTTPResponse> task, WebServer::Reply reply) {
    detached([](QCoro::Task<HTTPResponse> task, WebServer::Reply reply) -> QCoro::Task<> {
        HTTPResponse response = HTTPResponse::text(QStringLiteral("Server error"), 500);
        try {
            response = co_await std::move(task);
        } catch (...) {
        }
        reply(std::move(response));
    }(std::move(task), std::move(reply)));
}

}  // namespace

bool Station::hasToken(const HTTPRequest& request) const {
    QString presented;
    if (const auto it = request.query.find(QStringLiteral("k")); it != request.query.end())
        presented = it->second;
    else if (const auto h = request.headers.find(QStringLiteral("x-groovra-key")); h != request.headers.end())
        presented = h->second;
    const QByteArray expected = settings_.token.toUtf8();
    if (expected.isEmpty()) return false;
    const QByteArray given = presented.toUtf8();
    if (given.size() != expected.size()) return false;
    // Every byte is looked at, so the time taken tells nothing about where they differ.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return diff == 0;
}

HTTPResponse Station::file(const QString& path, const QString& type) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || QFileInfo(path).isDir()) return notFound();
    return HTTPResponse{200, type, f.readAll(), {}};
}

QString Station::previewBackground() const {
    return QDir(store_->locations().supportDir()).filePath(QStringLiteral("preview-bg"));
}

HTTPResponse Station::page(const QString& name) const {
    const QDir web(webDir());
    QFile f(web.filePath(name));
    if (!f.open(QIODevice::ReadOnly)) return notFound();
    QString html = QString::fromUtf8(f.readAll());
    html.replace(QStringLiteral("/*TOKENS*/"), readText(web.filePath(QStringLiteral("tokens.css"))));
    html.replace(QStringLiteral("<!--LOGO-->"), readText(web.filePath(QStringLiteral("brand/logo-primary.svg"))));
    const QString& theme = settings_.theme;
    const QString safeTheme = theme == u"light" || theme == u"dark" ? theme : QStringLiteral("system");
    html.replace(QStringLiteral("data-theme=\"system\""), QStringLiteral("data-theme=\"%1\"").arg(safeTheme));
    HTTPResponse response{200, QStringLiteral("text/html; charset=utf-8"), html.toUtf8(), {}};
    // The page's address carries the key: it must not travel on in a Referer.
    response.headers.emplace_back(QStringLiteral("Referrer-Policy"), QStringLiteral("no-referrer"));
    return response;
}

void Station::handle(const HTTPRequest& request, WebServer::Reply reply) {
    const bool key = hasToken(request);
    const bool local = request.loopback || key;
    const QString& method = request.method;
    const QString& path = request.path;
    const QDir web(webDir());

    if (method == u"GET") {
        if (path == u"/overlay") {
            if (!local) return reply(HTTPResponse::text(QStringLiteral("Unauthorized"), 401));
            return reply(file(web.filePath(QStringLiteral("overlay.html")), QStringLiteral("text/html; charset=utf-8")));
        }
        if (path == u"/api/config") {
            if (!local) return reply(HTTPResponse::text(QStringLiteral("Unauthorized"), 401));
            return reply(HTTPResponse::json(overlayConfig()));
        }
        if (path == u"/logo-image") {
            if (!local) return reply(notFound(401));
            const auto logo = djLogoURL(queryValue(request, QStringLiteral("dj")) == u"2" ? 2 : 1);
            if (!logo) return reply(notFound());
            const QString ext = QFileInfo(*logo).suffix().toLower();
            const QString type = ext == u"svg"   ? QStringLiteral("image/svg+xml")
                                 : ext == u"png" ? QStringLiteral("image/png")
                                                 : QStringLiteral("image/jpeg");
            return reply(lockedImage(file(*logo, type)));
        }
        if (path == u"/qr.png") {
            if (!local) return reply(notFound(401));
            const auto png = QRCode::png(settings_.live.pageURL(), 10);
            if (!png) return reply(notFound());
            return reply(HTTPResponse{200, QStringLiteral("image/png"), *png, {}});
        }
        for (const char* service : {"kick", "tidal", "spotify", "youtube"}) {
            if (path == QStringLiteral("/auth/") + QLatin1String(service))
                return authCallback(QString::fromLatin1(service), request, std::move(reply));
        }
        if (path == u"/preview-bg") {
            if (!local) return reply(HTTPResponse::text(QStringLiteral("Unauthorized"), 401));
            return reply(lockedImage(file(previewBackground(), QStringLiteral("image/*"))));
        }
        if (path.startsWith(u"/fonts/")) {
            if (!local) return reply(HTTPResponse::text(QStringLiteral("Unauthorized"), 401));
            const QString name = path.mid(path.lastIndexOf(u'/') + 1);
            if (!text::isBareFileName(name)) return reply(notFound());
            const QString folder = QFileInfo(web.filePath(QStringLiteral("fonts"))).canonicalFilePath();
            const QString resolved = QFileInfo(QDir(folder).filePath(name)).canonicalFilePath();
            if (folder.isEmpty() || resolved.isEmpty() || !resolved.startsWith(folder + u'/')) return reply(notFound());
            const QString type = name.endsWith(QStringLiteral(".woff2")) ? QStringLiteral("font/woff2") : QStringLiteral("font/ttf");
            return reply(file(resolved, type));
        }
    }

    if (!key) return reply(HTTPResponse::text(kLocked, 401));

    const bool get = method == u"GET";
    const bool post = method == u"POST";
    if ((get || post) && path.startsWith(u"/api/do/")) {
        if (perform(path.mid(8))) return reply(HTTPResponse::json(okJSON()));
        return reply(HTTPResponse::json(errorJSON(QStringLiteral("Unknown action")), 400));
    }
    if (get && path == u"/") return reply(page(QStringLiteral("control.html")));

    const QPointer<Station> self(this);
    if (post && path == u"/api/playlist/report") {
        const QString kind = fields::text(request.json(), "kind");
        return answerLater(
            [](QPointer<Station> self, QString kind) -> QCoro::Task<HTTPResponse> {
                const json::Json report = co_await self->playlistReport(kind);
                if (!self) co_return HTTPResponse::text(QStringLiteral("Gone"), 500);
                const auto ok = report.find("ok");
                if (kind == u"apple" && ok != report.end() && ok->is_boolean() && !ok->get<bool>() &&
                    report.contains("connect")) {
                    json::Json fallback = self->playlistFile(QStringLiteral("Apple Music")).json();
                    fallback["fallback"] = true;
                    co_return HTTPResponse::json(fallback);
                }
                co_return HTTPResponse::json(report);
            }(self, kind),
            std::move(reply));
    }
    if (post && path == u"/api/playlist/create") {
        const json::Json body = request.json();
        return answerLater(
            [](QPointer<Station> self, QString kind, QStringList ids) -> QCoro::Task<HTTPResponse> {
                const ExportResult result = co_await self->playlistCreate(kind, ids);
                co_return HTTPResponse::json(result.json());
            }(self, fields::text(body, "kind"), fields::texts(body, "ids")),
            std::move(reply));
    }
    if (get && path == u"/api/sets") {
        const LiveSettings& live = settings_.live;
        const bool ready = live.handle.size() >= 3 && live.base().startsWith(QLatin1String("https://"));
        return reply(HTTPResponse::json({{"ok", true},
                                         {"ready", ready},
                                         {"show", json::utf8(settings_.look.line1)},
                                         {"sets", savedSets(300)}}));
    }
    if (get && path == u"/api/sets/qr") {
        const auto png = archiveQR(queryValue(request, QStringLiteral("id")));
        if (!png) return reply(notFound());
        return reply(HTTPResponse{200, QStringLiteral("image/png"), *png, {}});
    }
    if (post && path == u"/api/sets/publish") {
        const json::Json b = request.json();
        return answerLater(
            [](QPointer<Station> self, QString id, QString show, QString episode, QString title,
               QString recording) -> QCoro::Task<HTTPResponse> {
                const PublishOutcome out = co_await self->publishSet(id, show, episode, title, recording);
                co_return HTTPResponse::json(
                    {{"ok", out.ok}, {"url", json::utf8(out.url)}, {"message", json::utf8(out.message)}},
                    out.ok ? 200 : 400);
            }(self, fields::text(b, "id"), fields::text(b, "show"), fields::text(b, "episode"), fields::text(b, "title"),
              fields::text(b, "recording")),
            std::move(reply));
    }
    if (post && (path == u"/api/sets/unpublish" || path == u"/api/serato/import")) {
        const bool unpublish = path == u"/api/sets/unpublish";
        const QString arg = fields::text(request.json(), unpublish ? "id" : "url");
        return answerLater(
            [](QPointer<Station> self, bool unpublish, QString arg) -> QCoro::Task<HTTPResponse> {
                OkMessage out;
                if (unpublish)
                    out = co_await self->unpublishSet(arg);
                else
                    out = co_await self->importSeratoPlaylist(arg);
                co_return HTTPResponse::json({{"ok", out.ok}, {"message", json::utf8(out.message)}}, out.ok ? 200 : 400);
            }(self, unpublish, arg),
            std::move(reply));
    }
    if (post && path == u"/api/collection/search") {
        return reply(HTTPResponse::json(
            {{"ok", true}, {"results", collectionSearch(fields::text(request.json(), "q"))}}));
    }
    if (post && path == u"/api/collection/tracks") {
        const std::int64_t id = fields::integer(request.json(), "id").value_or(0);
        return answerLater(
            [](QPointer<Station> self, std::int64_t id, QString token) -> QCoro::Task<HTTPResponse> {
                const std::vector<ReleaseTrack> tracks = co_await self->collection_->tracklist(id, token);
                json::Json list = json::Json::array();
                for (const ReleaseTrack& t : tracks)
                    list.push_back({{"position", json::utf8(t.position)},
                                    {"title", json::utf8(t.title)},
                                    {"artist", json::utf8(t.artist)}});
                co_return HTTPResponse::json({{"ok", true}, {"tracks", list}});
            }(self, id, text::trimHorizontal(settings_.discogsToken)),
            std::move(reply));
    }
    if (get && path == u"/api/chapters") return reply(HTTPResponse::text(chaptersText()));
    if (get && path == u"/api/state") return reply(HTTPResponse::json(stateJSON()));
    if (post && path == u"/api/action") return reply(action(request));
    if (post && (path == u"/api/search" || path == u"/api/manual")) {
        const json::Json b = request.json();
        const QString artist = fields::trimmed(b, "artist");
        const QString title = fields::trimmed(b, "title");
        if (artist.isEmpty() || title.isEmpty())
            return reply(HTTPResponse::json(errorJSON(QStringLiteral("Need artist and title")), 400));
        if (path == u"/api/search") {
            return answerLater(
                [](QPointer<Station> self, QString artist, QString title) -> QCoro::Task<HTTPResponse> {
                    const std::vector<Release> found = co_await self->discogs_->search(artist, title, 8);
                    if (!self) co_return HTTPResponse::text(QStringLiteral("Gone"), 500);
                    json::Json results = json::Json::array();
                    for (const Release& r : found) results.push_back(r.json());
                    co_return HTTPResponse::json(
                        {{"ok", true}, {"configured", self->discogs_->configured()}, {"results", results}});
                }(self, artist, title),
                std::move(reply));
        }
        const auto release = b.find("release");
        std::optional<Release> picked;
        if (release != b.end() && release->is_object()) picked = Release::fromJson(*release);
        std::optional<qsizetype> fix;
        if (const auto i = fields::integer(b, "fix")) fix = qsizetype(*i);
        const bool display = fields::boolean(b, "display").value_or(true);
        return answerLater(
            [](QPointer<Station> self, QString artist, QString title, std::optional<Release> release,
               std::optional<qsizetype> fix, bool display) -> QCoro::Task<HTTPResponse> {
                co_await self->manual(artist, title, release, fix, display);
                co_return HTTPResponse::json(okJSON());
            }(self, artist, title, picked, fix, display),
            std::move(reply));
    }
    reply(notFound());
}

}  // namespace groovra
