/*
 * Turns the exported tracks of a set into a playlist in two separate calls. report() runs them
 * through PlaylistMatcher and returns JSON rows to pick from; create() sends the picked ids to the
 * service and words the outcome for the user. Nothing is saved between the two, so create() works
 * only from the kind and ids it is given. Both can resume after this object or the service is
 * gone: services are held as Watched handles, report() tests `alive` after its awaits, and
 * create() copies what it needs beforehand.
 */
#include "streaming/playlists.h"

#include "model/live_settings.h"
#include "streaming/apple_music_service.h"
#include "streaming/lookup_answer.h"
#include "streaming/playlist_matcher.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace groovra {

namespace {

// Counted in graphemes, not in QString code units, so an emoji or an accented letter weighs one.
constexpr qsizetype kDescriptionLimit = 900;

json::Json refusal(const QString& error) { return json::Json{{"ok", false}, {"error", json::utf8(error)}}; }

}  // namespace

Playlists::Playlists(ControllerContext c, const std::vector<StreamingService*>& list, std::function<QString()> name)
    : context(std::move(c)), playlistName(std::move(name)) {
    // Null entries are dropped here; the rest are held as watched handles, which do not own the
    // service.
    for (StreamingService* s : list)
        if (s) services.push_back(s->watched());
}

Watched<StreamingService> Playlists::streaming(const QString& kind) const {
    // The handle is tested before kind() is called, because a service can go away while its entry
    // stays in the list.
    for (const Watched<StreamingService>& s : services)
        if (s && s->kind() == kind) return s;
    return {};
}

// The checks that need no network come first, so an unknown kind, switched-off exports or an empty
// set is refused without asking the service anything.
QCoro::Task<json::Json> Playlists::report(QString kind) {
    const Watched<StreamingService> service = streaming(kind);
    if (!service) co_return refusal(QStringLiteral("Unknown service."));
    // Copied now because the sentences after the awaits still need the name when the service
    // itself is gone.
    const QString label = service->label();
    if (!context.settings().exportsOn) co_return refusal(QStringLiteral("Exports are switched off in Settings."));
    const QList<Track> tracks = context.setlog().exportTracks();
    if (tracks.isEmpty()) co_return refusal(QStringLiteral("No tracks to export."));

    // A weak pointer held in the coroutine frame outlives this object. It expires when `alive` is
    // destroyed, so it has to be tested after an await and before `context` or `playlistName` is
    // used.
    const std::weak_ptr<bool> here = alive;
    // A refusal the DJ mends by connecting the service again says where.
    const auto connect = [&kind](const QString& error) {
        json::Json out = refusal(error);
        out["connect"] = json::utf8(kind);
        return out;
    };
    const Done usable = co_await service->ready();
    // With the owner gone the answer is a bare refusal without a sentence.
    if (here.expired()) co_return json::Json{{"ok", false}};
    if (!usable) co_return connect(usable.error());
    // This object can survive while the service does not, so the handle needs its own test after
    // the wait.
    if (!service) co_return refusal(LookupAnswer::unreachable(label));
    const Result<std::vector<PlaylistRow>> found = co_await PlaylistMatcher::match(tracks, service, context.log);
    if (here.expired()) co_return json::Json{{"ok", false}};
    if (!found) {
        // The cause is recognised by comparing sentences: the matcher's error has to equal
        // signInRefused() for this label exactly, or the user gets the refusal without the
        // "connect" hint.
        if (found.error() == LookupAnswer::signInRefused(label)) co_return connect(found.error());
        co_return refusal(found.error());
    }
    const std::vector<PlaylistRow>& rows = found.value();

    json::Json list = json::Json::array();
    int matched = 0, possible = 0, missing = 0;
    // The final branch takes every status other than the two named, so the three counts add up to
    // the number of rows: 10 rows with 6 matched and 3 possible give 1 missing.
    for (const PlaylistRow& row : rows) {
        list.push_back(row.json());
        if (row.status == u"matched")
            ++matched;
        else if (row.status == u"possible")
            ++possible;
        else
            ++missing;
    }
    co_return json::Json{{"ok", true},
                         {"service", json::utf8(label)},
                         {"kind", json::utf8(kind)},
                         {"name", json::utf8(playlistName())},
                         {"rows", std::move(list)},
                         {"matched", matched},
                         {"possible", possible},
                         {"missing", missing}};
}

// Has three outcomes: all tracks went in, the playlist exists but is incomplete, or none was made.
// Only the first is a success.
QCoro::Task<ExportResult> Playlists::create(QString kind, QStringList ids) {
    const Watched<StreamingService> service = streaming(kind);
    if (!service) co_return ExportResult::failure(QStringLiteral("Unknown service."));
    // Done before the emptiness test, so a list of nothing but empty ids is refused, and
    // ids.size() in the later sentences counts real picks only.
    ids.removeIf([](const QString& id) { return id.isEmpty(); });
    if (ids.isEmpty()) co_return ExportResult::failure(QStringLiteral("No tracks were picked."));
    // Name, description and label are read before the await; after it the code uses only locals
    // and static texts, which is why no `alive` test follows.
    const QString name = playlistName();
    const QString description = playlistDescription();
    const QString label = service->label();

    const Result<MadePlaylist> made = co_await service->create(name, description, ids);
    if (made && made->stopped.isEmpty()) {
        ExportResult r;
        r.done = QStringLiteral("Done. \"") + name + QStringLiteral("\" is in your ") + label +
                 QStringLiteral(" library with ") + QString::number(ids.size()) + QStringLiteral(" tracks.");
        r.link = made->link;
        co_return r;
    }
    if (made) {
        // The playlist exists: pressing again would make a second one of the same name.
        ExportResult r = ExportResult::failure(
            QStringLiteral("\"") + name + QStringLiteral("\" is in your ") + label + QStringLiteral(" library, but ") + label +
            QStringLiteral(" confirmed only ") + QString::number(made->confirmed) + QStringLiteral(" of ") +
            QString::number(ids.size()) + QStringLiteral(" tracks: ") + made->stopped +
            QStringLiteral(" Open the playlist to see what is in it; making it again would make a second one."));
        r.link = made->link;
        co_return r;
    }
    // This one error is told apart by its exact text, because the user can clear it in the Music
    // app; it gets steps instead of the general sentence.
    if (made.error() == AppleMusicService::privacyNotice) {
        ExportResult r = ExportResult::failure(AppleMusicService::privacyNotice);
        r.steps = QStringList{QStringLiteral("Open the Music app."), QStringLiteral("Accept the Apple Music notice it shows."),
                              QStringLiteral("Come back and press Apple Music again.")};
        co_return r;
    }
    co_return ExportResult::failure(label + QStringLiteral(" didn't take the playlist: ") + made.error());
}

QString Playlists::playlistDescription() const {
    const SetLog& log = context.setlog();
    // One track at offset 3600 or later puts all lines in the long time form, so they stay
    // uniform. The test runs over tracks(), not over the exported list used below.
    const bool longForm =
        std::any_of(log.tracks().begin(), log.tracks().end(), [](const Track& t) { return t.offset >= 3600; });
    const QList<Track> tracks = log.exportTracks();
    QString text;
    qsizetype length = 0;  // in user-perceived characters
    qsizetype left = 0;
    for (qsizetype n = 0; n < tracks.size(); ++n) {
        const Track& t = tracks[n];
        const QString line = fmtTS(t.offset, longForm) + u' ' + t.artist + QStringLiteral(" - ") + t.title;
        const qsizetype size = Graphemes::count(line);
        // The extra 1 is the line break. With 880 used, a line of 19 makes exactly 900 and fits,
        // while one of 20 makes 901 and ends the list. Later, shorter lines are not tried, so the
        // text always covers the first tracks without gaps.
        if (length + size + 1 > kDescriptionLimit) {
            // Line n itself did not fit, so it counts as left out: stopping at n = 25 of 40 leaves
            // 15.
            left = tracks.size() - n;
            break;
        }
        if (!text.isEmpty()) {
            text += u'\n';
            ++length;
        }
        text += line;
        length += size;
    }
    // Added after the limit was applied, so this closing line comes on top of the 900.
    if (left > 0) text += QStringLiteral("\nand ") + QString::number(left) + QStringLiteral(" more");
    return text;
}

}  // namespace groovra
