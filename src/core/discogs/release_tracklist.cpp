/*
 * Answers a request for a release's tracks from the database or, failing that, from Discogs, and
 * keeps the fetched list for the next call. releaseTracklist drives the path: a stored row goes
 * through decodeTracklist, while a network answer goes through tracklistEntries, and
 * encodeTracklist then makes the text for the tracks table. Both readers check the shape of the
 * JSON before they take values from it.
 */
#include "discogs/release_tracklist.h"

#include "discogs/collection_db.h"
#include "discogs/collection_row.h"
#include "discogs/release.h"

#include <cmath>
#include <exception>

namespace groovra::collection {

namespace {

// Null gives false, so the result of json::member can be handed over unchecked. An empty array
// counts as a list, which is why add tests for that separately.
bool isObjectList(const json::Json* value) {
    if (!value || !value->is_array()) return false;
    for (const auto& e : *value)
        if (!e.is_object()) return false;
    return true;
}

// Recursion depth is bounded by the JSON reader's nesting limit.
void add(const json::Json& item, const QString& releaseArtist, std::vector<ReleaseTrack>& out) {
    const json::Json* subs = json::member(item, "sub_tracks");
    if (isObjectList(subs) && !subs->empty()) {
        // The sub-tracks replace their parent: its title, position and artists are dropped, and a
        // sub-track without artists falls back to the release's, not the parent's.
        for (const auto& sub : *subs) add(sub, releaseArtist, out);
        return;
    }
    const QString title = textOf(item, "title");
    if (textOf(item, "type_") == u"heading" || title.isEmpty()) return;
    QString artist = artists(json::member(item, "artists"));
    if (artist.isEmpty()) artist = releaseArtist;
    out.push_back({textOf(item, "position"), title, artist});
}

}  // namespace

std::vector<ReleaseTrack> tracklistEntries(const json::Json& release) {
    std::vector<ReleaseTrack> out;
    if (!release.is_object()) return out;
    const json::Json* list = json::member(release, "tracklist");
    if (!isObjectList(list)) return out;
    const QString releaseArtist = artists(json::member(release, "artists"));
    for (const auto& item : *list) add(item, releaseArtist, out);
    return out;
}

std::optional<QString> encodeTracklist(const std::vector<ReleaseTrack>& entries) {
    json::Json list = json::Json::array();
    for (const ReleaseTrack& t : entries)
        list.push_back(json::Json::array({json::utf8(t.position), json::utf8(t.title), json::utf8(t.artist)}));
    try {
        return QString::fromUtf8(json::dumpCompact(list));
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<ReleaseTrack> decodeTracklist(const QString& stored) {
    const auto doc = json::parse(stored.toUtf8());
    if (!doc || !doc->is_array()) return {};
    std::vector<ReleaseTrack> out;
    for (const auto& inner : *doc) {
        // A wrong type discards even the tracks already gathered, while a wrong length costs only
        // that entry: [["A1","x","y"],["B"]] gives one track, [["A1","x","y"],[2]] gives none.
        if (!inner.is_array()) return {};
        for (const auto& e : inner)
            if (!e.is_string()) return {};
        if (inner.size() != 3) continue;
        out.push_back({json::str(inner[0].get_ref<const std::string&>()), json::str(inner[1].get_ref<const std::string&>()),
                       json::str(inner[2].get_ref<const std::string&>())});
    }
    return out;
}

// The database pointer and the id are taken by value, so both stay valid while the coroutine is
// suspended on the request.
QCoro::Task<std::vector<ReleaseTrack>> releaseTracklist(std::shared_ptr<CollectionDb> db, std::int64_t releaseID,
                                                        ReleaseGet get, LogFn log) {
    const QString select = QStringLiteral("SELECT json FROM tracks WHERE id = ?");
    std::optional<QString> stored;
    if (db->readerConnection().isOpen())
        stored = db->readerConnection().with([&](sqlite::Database& d) { return firstText(d, select, {releaseID}); });
    if (stored) co_return decodeTracklist(*stored);
    // Only the request needs a positive id; the lookup above takes any value.
    if (releaseID <= 0) co_return {};

    std::pair<int, json::Json> answer;
    try {
        answer = co_await get(QStringLiteral("/releases/") + QString::number(releaseID));
    } catch (const std::exception& e) {
        log(QStringLiteral("Discogs: the tracklist of release %1 wasn't read, %2").arg(releaseID).arg(QString::fromUtf8(e.what())));
        co_return {};
    } catch (...) {
        log(QStringLiteral("Discogs: the tracklist of release %1 wasn't read").arg(releaseID));
        co_return {};
    }
    const auto& [status, object] = answer;
    // An empty tracklist array passes this test and is stored as "[]", so the next call can be
    // answered without a request. A refused answer stores nothing, and the next call asks again.
    if (status != 200 || !object.is_object() || object.empty() || !isObjectList(json::member(object, "tracklist")))
        co_return {};
    std::vector<ReleaseTrack> entries = tracklistEntries(object);
    // Storing is optional: when the text can't be made or the writer is closed, the entries still
    // go back to the caller.
    if (const auto text = encodeTracklist(entries); text && db->writerConnection().isOpen()) {
        const QString insert = QStringLiteral("INSERT OR REPLACE INTO tracks(id, json) VALUES(?, ?)");
        db->writerConnection().with([&](sqlite::Database& d) { return run(d, insert, {releaseID, *text}); });
    }
    co_return entries;
}

}  // namespace groovra::collection
