/*
 * Fills a route table with the overlay's resources, the control page and its JSON API. Rows
 * answered at once compute a response inside the handler and reply before it returns. Rows that
 * wait for a service first copy what they need out of the request, then hand a coroutine to the
 * table's later() together with the reply. Immediate handlers reach the station by reference,
 * waiting ones through a pointer that turns null when the station is destroyed.
 */
#include "station/control_routes.h"

#include "discogs/release.h"
#include "model/field_lengths.h"
#include "publish/qr_code.h"
#include "server/web_folder.h"
#include "station/request_fields.h"
#include "station/route_table.h"
#include "station/station.h"
#include "station/station_services.h"
#include "discogs/discogs_client.h"
#include "discogs/discogs_collection.h"
#include "publish/exports.h"
#include "publish/set_archive.h"
#include "streaming/playlists.h"
#include "support/text.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace groovra {

namespace {

using Access = RouteTable::Access;
using Reply = RouteTable::Reply;
constexpr int get = RouteTable::get;
constexpr int post = RouteTable::post;

HTTPResponse notFound() { return HTTPResponse::text(QStringLiteral("Not found"), 404); }

// A missing parameter and an empty one both come back as an empty string, so callers can't tell
// them apart.
QString queryValue(const HTTPRequest& r, const QString& name) {
    const auto it = r.query.find(name);
    return it == r.query.end() ? QString() : it->second;
}

// An image from the user's files (an SVG logo among them) opened on its own must not run
// or fetch anything, nor be taken for another type.
HTTPResponse lockedImage(HTTPResponse response) {
    // Nothing may load by default; the two exceptions let an SVG keep its inline styles and its
    // embedded data: images.
    response.headers.emplace_back(QStringLiteral("Content-Security-Policy"),
                                  QStringLiteral("default-src 'none'; style-src 'unsafe-inline'; img-src data:"));
    response.headers.emplace_back(QStringLiteral("X-Content-Type-Options"), QStringLiteral("nosniff"));
    return response;
}

// No image turns into a 404, so callers can pass an optional straight through.
HTTPResponse png(const std::optional<QByteArray>& image) {
    if (!image) return notFound();
    return HTTPResponse{200, QStringLiteral("image/png"), *image, {}};
}

json::Json okJSON() { return {{"ok", true}}; }
json::Json errorJSON(const QString& message) { return {{"ok", false}, {"error", json::utf8(message)}}; }

// The outcome is told twice, in the "ok" field and in the status: a failure goes out as 400 with
// its message.
HTTPResponse okMessage(const OkMessage& out) {
    return HTTPResponse::json({{"ok", out.ok}, {"message", json::utf8(out.message)}}, out.ok ? 200 : 400);
}

// The answer of a task that finds the station destroyed when it resumes.
const QString kGone = QStringLiteral("Gone");

// Adds rows to a table: `add` for any handler, `now` for an answer made at once.
struct Rows {
    // A reference, so the copies of Rows handed to the functions below all fill the same table.
    RouteTable& table;
    void add(int methods, const char* path, Access access, RouteTable::Handler handler, bool prefix = false,
             const char* refusal = "Unauthorized") {
        table.add({methods, QString::fromLatin1(path), prefix, access, std::move(handler), QString::fromLatin1(refusal)});
    }
    void now(int methods, const char* path, Access access, std::function<HTTPResponse(const HTTPRequest&)> f,
             bool prefix = false, const char* refusal = "Unauthorized") {
        // Adapts a plain function to the handler form: its result goes to `reply` before the
        // handler returns. `f` is captured by value because the row outlives this call.
        add(methods, path, access, [f](const HTTPRequest& r, Reply reply) { reply(f(r)); }, prefix, refusal);
    }
};

// What the overlay loads: this machine, or the key. And the sign-in callbacks, which check
// for themselves.
void overlayRows(Rows rows, Station& s) {
    rows.now(get, "/overlay", Access::loopbackOrKey, [](const HTTPRequest&) {
        return WebFolder::file(QDir(WebFolder::dir()).filePath(QStringLiteral("overlay.html")),
                               QStringLiteral("text/html; charset=utf-8"));
    });
    rows.now(get, "/api/config", Access::loopbackOrKey, [&s](const HTTPRequest&) { return HTTPResponse::json(s.overlayConfig()); });
    rows.now(get, "/logo-image", Access::loopbackOrKey, [&s](const HTTPRequest& r) {
        // Only exactly "2" selects the second logo; a missing, empty or different value gives the
        // first.
        const auto logo = s.images().logo(queryValue(r, QStringLiteral("dj")) == u"2" ? 2 : 1);
        if (!logo) return notFound();
        // The type follows from the file's extension alone, in any case: "Logo.SVG" is served as
        // image/svg+xml, and whatever is neither svg nor png as image/jpeg.
        const QString ext = QFileInfo(*logo).suffix().toLower();
        const QString type = ext == u"svg"   ? QStringLiteral("image/svg+xml")
                             : ext == u"png" ? QStringLiteral("image/png")
                                             : QStringLiteral("image/jpeg");
        return lockedImage(WebFolder::file(*logo, type));
    }, false, "Not found");
    rows.now(get, "/qr.png", Access::loopbackOrKey,
        [&s](const HTTPRequest&) { return png(QRCode::png(s.settings().live.pageURL(), 10)); }, false, "Not found");
    // The names are read once, here, so a sign-in has to be known to the services before the
    // routes are added. Each handler keeps its own copy of the name, since the loop variable is
    // gone by the time a request comes. The reply is moved on to the station, which may answer
    // after the handler has returned.
    for (const QString& name : s.services().signIns.names()) {
        rows.table.add({get, QStringLiteral("/auth/") + name, false, Access::open,
                   [&s, name](const HTTPRequest& r, Reply reply) { s.authCallback(name, r, std::move(reply)); }});
    }
    rows.now(get, "/preview-bg", Access::loopbackOrKey, [&s](const HTTPRequest&) {
        return lockedImage(WebFolder::file(s.images().previewBackground(), QStringLiteral("image/*")));
    });
    // A prefix row: the path is passed on whole, with "/fonts/" still in front of the name.
    rows.now(get, "/fonts/", Access::loopbackOrKey, [](const HTTPRequest& r) { return WebFolder::font(r.path); }, true);
}

// The control page and the answers it gets at once.
void controlRows(Rows rows, Station& s) {
    rows.now(get | post, "/api/do/", Access::key, [&s](const HTTPRequest& r) {
        // "/api/do/" is 8 characters long, so "/api/do/pause" performs "pause". Changing the path
        // means changing this number too.
        if (s.perform(r.path.mid(8))) return HTTPResponse::json(okJSON());
        return HTTPResponse::json(errorJSON(QStringLiteral("Unknown action")), 400);
    }, true);
    rows.now(get, "/", Access::key,
        [&s](const HTTPRequest&) { return WebFolder::page(QStringLiteral("control.html"), s.settings().theme); });
    rows.now(get, "/api/sets", Access::key, [&s](const HTTPRequest&) {
        // "ready" travels with the list, so the page can tell an archive that is not ready from
        // one without sets.
        return HTTPResponse::json({{"ok", true},
                                   {"ready", s.services().archive->ready()},
                                   {"show", json::utf8(s.settings().look.line1)},
                                   {"sets", s.services().archive->savedSets(300)}});
    });
    rows.now(get, "/api/sets/qr", Access::key,
        [&s](const HTTPRequest& r) { return png(s.services().archive->qr(queryValue(r, QStringLiteral("id")))); });
    rows.now(post, "/api/collection/search", Access::key, [&s](const HTTPRequest& r) {
        return HTTPResponse::json({{"ok", true}, {"results", s.collectionSearch(fields::text(r.json(), "q"))}});
    });
    rows.now(get, "/api/chapters", Access::key, [&s](const HTTPRequest&) { return HTTPResponse::text(s.chaptersText()); });
    rows.now(get, "/api/state", Access::key, [&s](const HTTPRequest&) { return HTTPResponse::json(s.stateJSON()); });
    // The handler passes the whole request on and the station builds the response, status
    // included.
    rows.now(post, "/api/action", Access::key, [&s](const HTTPRequest& r) { return s.action(r); });
}

// The answers that wait for a service, each in a task of the table's.
void taskRows(Rows rows, Station& s) {
    // Turns null when the station is destroyed. A coroutine can resume after that, so it has to
    // test this pointer before it uses the station again after a wait.
    const QPointer<Station> self(&s);
    // `rows` is a local copy that ends with this function, while the handlers run later; they
    // therefore capture the address of the table itself.
    RouteTable* routes = &rows.table;
    rows.add(post, "/api/playlist/report", Access::key, [self, routes](const HTTPRequest& r, Reply reply) {
        // The coroutine lambda captures nothing and takes its values as parameters on purpose. The
        // lambda object is a temporary that dies at the end of this statement, and captures would
        // die with it, but by-value parameters are copied into the coroutine's frame and last
        // across the wait. The other tasks below follow the same pattern.
        routes->later(r, [](QPointer<Station> self, QString kind) -> QCoro::Task<HTTPResponse> {
            const json::Json report = co_await self->services().playlists->report(kind);
            // Needed because the fallback below goes back to the station's services after the
            // wait.
            if (!self) co_return HTTPResponse::text(kGone, 500);
            const auto ok = report.find("ok");
            // The fallback needs all three: kind "apple", "ok" present as a boolean false, and a
            // "connect" field. Then a playlist file is exported and its result is marked
            // "fallback": true. Other reports, failed ones included, go out unchanged.
            if (kind == u"apple" && ok != report.end() && ok->is_boolean() && !ok->get<bool>() &&
                report.contains("connect")) {
                json::Json fallback = self->services().exports->playlistFile(QStringLiteral("Apple Music")).json();
                fallback["fallback"] = true;
                co_return HTTPResponse::json(fallback);
            }
            co_return HTTPResponse::json(report);
        }(self, fields::text(r.json(), "kind")), std::move(reply));
    });
    rows.add(post, "/api/playlist/create", Access::key, [self, routes](const HTTPRequest& r, Reply reply) {
        // Parsed once for both fields. The body ends with the handler, so the task gets copies of
        // the values and no reference into it.
        const json::Json body = r.json();
        routes->later(r, [](QPointer<Station> self, QString kind, QStringList ids) -> QCoro::Task<HTTPResponse> {
            const ExportResult result = co_await self->services().playlists->create(kind, ids);
            co_return HTTPResponse::json(result.json());
        }(self, fields::text(body, "kind"), fields::texts(body, "ids")), std::move(reply));
    });
    rows.add(post, "/api/sets/publish", Access::key, [self, routes](const HTTPRequest& r, Reply reply) {
        const json::Json b = r.json();
        routes->later(r, [](QPointer<Station> self, QString id, QString show, QString episode, QString title,
                            QString recording) -> QCoro::Task<HTTPResponse> {
            // After the wait only the local outcome is used, so the station need not be tested
            // again.
            const PublishOutcome out = co_await self->services().archive->publish(id, show, episode, title, recording);
            co_return HTTPResponse::json(
                {{"ok", out.ok}, {"url", json::utf8(out.url)}, {"message", json::utf8(out.message)}}, out.ok ? 200 : 400);
        }(self, fields::text(b, "id"), fields::text(b, "show"), fields::text(b, "episode"), fields::text(b, "title"),
          fields::text(b, "recording")), std::move(reply));
    });
    rows.add(post, "/api/sets/unpublish", Access::key, [self, routes](const HTTPRequest& r, Reply reply) {
        routes->later(r, [](QPointer<Station> self, QString id) -> QCoro::Task<HTTPResponse> {
            co_return okMessage(co_await self->services().archive->unpublish(id));
        }(self, fields::text(r.json(), "id")), std::move(reply));
    });
    rows.add(post, "/api/serato/import", Access::key, [self, routes](const HTTPRequest& r, Reply reply) {
        routes->later(r, [](QPointer<Station> self, QString url) -> QCoro::Task<HTTPResponse> {
            co_return okMessage(co_await self->importSeratoPlaylist(url));
        }(self, fields::text(r.json(), "url")), std::move(reply));
    });
    rows.add(post, "/api/collection/tracks", Access::key, [self, routes](const HTTPRequest& r, Reply reply) {
        // A missing or unusable id becomes 0 and is still passed to the lookup.
        const std::int64_t id = fields::integer(r.json(), "id").value_or(0);
        routes->later(r, [](QPointer<Station> self, std::int64_t id, QString token) -> QCoro::Task<HTTPResponse> {
            const std::vector<ReleaseTrack> tracks = co_await self->services().collection->tracklist(id, token);
            // Built from the local track list alone. An empty list stays a JSON array, where a
            // default Json would be null.
            json::Json list = json::Json::array();
            for (const ReleaseTrack& t : tracks)
                list.push_back({{"position", json::utf8(t.position)},
                                {"title", json::utf8(t.title)},
                                {"artist", json::utf8(t.artist)}});
            co_return HTTPResponse::json({{"ok", true}, {"tracks", list}});
        }(self, id, text::trimHorizontal(self->settings().discogsToken)), std::move(reply));
    });
    rows.add(post, "/api/search", Access::key, [self, routes](const HTTPRequest& r, Reply reply) {
        const json::Json b = r.json();
        const QString artist = fields::trimmed(b, "artist");
        const QString title = fields::trimmed(b, "title");
        // Checked before a task is made: blank input is answered with 400 at once and no search
        // starts. The values are already trimmed, so a title of spaces counts as empty.
        if (artist.isEmpty() || title.isEmpty())
            return reply(HTTPResponse::json(errorJSON(QStringLiteral("Need artist and title")), 400));
        routes->later(r, [](QPointer<Station> self, QString artist, QString title) -> QCoro::Task<HTTPResponse> {
            const std::vector<Release> found = co_await self->services().discogs->search(artist, title, 8);
            // Needed because the answer below asks the services once more whether the search is
            // configured.
            if (!self) co_return HTTPResponse::text(kGone, 500);
            json::Json results = json::Json::array();
            for (const Release& rel : found) results.push_back(rel.json());
            co_return HTTPResponse::json({{"ok", true}, {"configured", self->services().discogs->configured()}, {"results", results}});
        }(self, artist, title), std::move(reply));
    });
    rows.add(post, "/api/manual", Access::key, [self, routes](const HTTPRequest& r, Reply reply) {
        const json::Json b = r.json();
        const QString artist = fields::trimmed(b, "artist");
        const QString title = fields::trimmed(b, "title");
        if (artist.isEmpty() || title.isEmpty())
            return reply(HTTPResponse::json(errorJSON(QStringLiteral("Need artist and title")), 400));
        // Holds an error message only when a field is too long; the request then ends here, before
        // anything reaches the station.
        if (const auto tooLong = FieldLength::trackError(artist, title))
            return reply(HTTPResponse::json(errorJSON(*tooLong), 400));
        const auto release = b.find("release");
        std::optional<Release> picked;
        // Anything but a JSON object, null included, leaves the choice empty and the entry goes on
        // without a release.
        if (release != b.end() && release->is_object()) picked = Release::fromJson(*release);
        std::optional<qsizetype> fix;
        // Without a usable "fix" the value stays empty, which keeps "no row named" apart from row
        // 0.
        if (const auto i = fields::integer(b, "fix")) fix = qsizetype(*i);
        const bool display = fields::boolean(b, "display").value_or(true);
        routes->later(r, [](QPointer<Station> self, QString artist, QString title, std::optional<Release> release,
                            std::optional<qsizetype> fix, bool display) -> QCoro::Task<HTTPResponse> {
            // The answer waits until the station has finished with the entry, and nothing of the
            // station is touched afterwards.
            co_await self->manual(artist, title, release, fix, display);
            co_return HTTPResponse::json(okJSON());
        }(self, artist, title, picked, fix, display), std::move(reply));
    });
}

}  // namespace

// Adds the three groups of rows to one table. The immediate handlers keep a plain reference to the
// station, so it must outlive every request the table still serves.
void addControlRoutes(RouteTable& table, Station& station) {
    overlayRows({table}, station);
    controlRows({table}, station);
    taskRows({table}, station);
}

}  // namespace groovra
