/*
 * Signs in to Spotify, searches its catalogue and creates playlists over HTTP. The sign-in flow
 * and token live in the AppSignIn base; the code here supplies the addresses, the fields and the
 * reading of the answers. finish() stores the user id in the token, and create() cannot work
 * without it because the id is part of the address it posts to. Both look-ups go through lookUp()
 * and hits(). After an await the service may be gone, so create() keeps copies and a guard from
 * `signIn`.
 */
#include "streaming/spotify_service.h"

#include "model/live_settings.h"
#include "model/loose.h"
#include "streaming/lookup_answer.h"
#include "support/text.h"

namespace groovra {

namespace {

const QString kSpotifyScope = QStringLiteral("playlist-modify-private playlist-modify-public");
const QString kPlayer = QStringLiteral("https://open.spotify.com");
constexpr qsizetype kSpotifyQueryLength = 200;
constexpr qsizetype kSpotifyNameLength = 100;
constexpr qsizetype kSpotifyDescriptionLength = 300;
// The most track ids put into one request; create() splits longer lists.
constexpr qsizetype kChunk = 100;

bool isText(const json::Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string();
}

// Built outside the coroutine: GCC 12 cannot keep a brace-built JSON in its frame.
json::Json spotifyPlaylistBody(const QString& name, const QString& description) {
    // "public" is sent as false explicitly, so the playlist is private whatever the default is.
    return json::Json{{"name", json::utf8(name)}, {"description", json::utf8(description)}, {"public", false}};
}

// Turns bare ids into track URIs, so "abc" becomes "spotify:track:abc". Order and repeats are
// kept.
json::Json urisBody(const QStringList& ids) {
    json::Json uris = json::Json::array();
    for (const QString& id : ids) uris.push_back(json::utf8(QStringLiteral("spotify:track:") + id));
    return json::Json{{"uris", uris}};
}

}  // namespace

// `c` has been moved into the base by the time the members are initialised, so the addresses are
// read from the inherited `context`.
SpotifyService::SpotifyService(ServiceContext c)
    : AppSignIn(std::move(c), QStringLiteral("spotify"), QStringLiteral("Spotify")),
      api(context.endpoints.base(ServiceEndpoints::spotifyAPI) + QStringLiteral("/v1")),
      accounts(context.endpoints.base(ServiceEndpoints::spotifyAccounts)) {}

// The client ID is trimmed at each use and the field stays as entered. configured(), connect() and
// tokenFields() share this, so they cannot disagree about whether an ID is present or which one is
// sent.
QString SpotifyService::trimmedID() const { return text::trimHorizontal(clientID); }

bool SpotifyService::configured() const { return !trimmedID().isEmpty(); }

OAuthSession::Fields SpotifyService::tokenFields() const { return {{QStringLiteral("client_id"), trimmedID()}}; }

Result<QString> SpotifyService::connect(const QString& redirect) {
    const QString id = trimmedID();
    if (id.isEmpty()) return refuseSignIn(QStringLiteral("Paste your Spotify app's Client ID first."));
    return startSignIn(redirect, accounts + QStringLiteral("/authorize"),
                       {{QStringLiteral("response_type"), QStringLiteral("code")},
                        {QStringLiteral("client_id"), id},
                        {QStringLiteral("scope"), kSpotifyScope}});
}

// Hands the base two steps: how to ask for the user's profile with the new access token, and how
// to copy that profile into the token. The profile address is captured by value, so the first step
// does not depend on this object.
QCoro::Task<bool> SpotifyService::finish(QString code, QString state, QString redirect) {
    return finishSignIn(std::move(code), std::move(state), std::move(redirect),
                        [me = api + QStringLiteral("/me")](const QString& access) {
                            return Net::json(QStringLiteral("GET"), me, std::nullopt, access);
                        },
                        [](const json::Json& me, OAuthToken& token) {
                            token.userID = json::text(me, "id");
                            // A profile may have a null display name; the user id then stands in,
                            // which is why userID is set first.
                            token.login = isText(me, "display_name") ? json::text(me, "display_name") : token.userID;
                        });
}

// Looks only at the stored connection and sends nothing, so a sign-in that Spotify no longer
// accepts shows up at the first real request.
QCoro::Task<Done> SpotifyService::ready() {
    if (connected()) co_return Done();
    co_return fail(QStringLiteral("Connect Spotify in Settings, on the Sets tab, then press the button again."));
}

QCoro::Task<LookupResult> SpotifyService::byISRC(QString isrc) {
    // lookUp() takes its query by value, so the text stays alive in that coroutine after this
    // plain function has returned.
    return lookUp(QStringLiteral("isrc:") + isrc);
}

QCoro::Task<LookupResult> SpotifyService::search(QString artist, QString title) {
    // The title comes first, so when the query is too long the cut below takes the end of the
    // artist.
    const QString query = QStringLiteral("track:") + Loose::clean(title) + QStringLiteral(" artist:") + Loose::clean(artist);
    // Cut before percent-encoding, so the limit applies to the readable text and no escape
    // sequence is split.
    return lookUp(Graphemes::left(query, kSpotifyQueryLength));
}

QCoro::Task<LookupResult> SpotifyService::lookUp(QString query) {
    // Encoding the query keeps an "&" or "#" in a title from ending the q parameter early.
    const Net::Response answer = co_await call(
        QStringLiteral("GET"), api + QStringLiteral("/search?type=track&limit=5&q=") + text::percentEncodeAlnum(query));
    // Only the answer is read from here on: the service may be gone.
    co_return LookupAnswer::read(answer, QStringLiteral("Spotify"), [](const json::Json& object) { return hits(object); });
}

// An answer of an unexpected shape gives an empty list, the same as no match, not an error.
std::vector<StreamHit> SpotifyService::hits(const json::Json& answer) {
    std::vector<StreamHit> out;
    const auto tracks = answer.find("tracks");
    if (tracks == answer.end() || !tracks->is_object()) return out;
    const auto items = tracks->find("items");
    if (items == tracks->end() || !items->is_array()) return out;
    for (const json::Json& item : *items) {
        // Counts accepted hits, so skipped items do not use up the five places.
        if (out.size() == 5) break;
        // Without an id the track could not be added to a playlist later.
        if (!item.is_object() || json::text(item, "id").isEmpty()) continue;
        StreamHit hit;
        hit.id = json::text(item, "id");
        hit.title = json::text(item, "name");
        QStringList artists;
        // Entries without a text name are passed over; the others are joined in the order sent, as
        // in "A, B".
        if (const auto list = item.find("artists"); list != item.end() && list->is_array())
            for (const json::Json& artist : *list)
                if (isText(artist, "name")) artists << json::text(artist, "name");
        hit.artist = artists.join(QStringLiteral(", "));
        out.push_back(std::move(hit));
    }
    return out;
}

QCoro::Task<Result<MadePlaylist>> SpotifyService::create(QString name, QString description, QStringList ids) {
    const QString userID = token() ? token()->userID : QString();
    // With no token or no user id there is no address to post to, so this fails as a 401 before
    // any request is sent.
    if (userID.isEmpty()) co_return failed(label(), 401, {});
    const Lifeline::Guard alive = signIn.guard();
    // The address and the guard are taken before the first await, since members must not be read
    // once the service is gone.
    const QString base = api;
    QString details = description;
    // Line breaks become separators, so "a\nb" is sent as "a | b". This lengthens the text and
    // therefore has to happen before the cut to 300.
    details.replace(u'\n', QStringLiteral(" | "));
    const json::Json playlist =
        spotifyPlaylistBody(Graphemes::left(name, kSpotifyNameLength), Graphemes::left(details, kSpotifyDescriptionLength));
    const Net::Response made = co_await call(
        QStringLiteral("POST"), base + QStringLiteral("/users/") + text::percentEncodeAlnum(userID) + QStringLiteral("/playlists"),
        playlist);
    const json::Json answer = Net::obj(made.data);
    // A success status without an id is treated as a failure too, because tracks cannot be added
    // without it. Past this point the playlist exists, so the remaining exits return a
    // MadePlaylist, not an error.
    if ((made.status != 200 && made.status != 201) || !isText(answer, "id"))
        co_return failed(QStringLiteral("The playlist"), made.status, made.data);
    // The id goes into a path: encoded, so an odd one cannot reach another address.
    const QString id = text::percentEncodeAlnum(json::text(answer, "id"));
    // The built address is the fallback; the one Spotify sends replaces it when present.
    QString link = kPlayer + QStringLiteral("/playlist/") + id;
    if (const auto links = answer.find("external_urls"); links != answer.end() && isText(*links, "spotify"))
        link = json::text(*links, "spotify");

    // `start` is also the number of tracks already confirmed. With 250 ids the requests begin at
    // 0, 100 and 200; if the third is refused, 200 are reported as confirmed.
    for (qsizetype start = 0; start < ids.size(); start += kChunk) {
        // Tested before each call() because that call uses this object, which may have gone during
        // the previous wait.
        if (!alive) co_return MadePlaylist::partly(link, start, QStringLiteral("Spotify was switched off."));
        const Net::Response added = co_await call(
            QStringLiteral("POST"), base + QStringLiteral("/playlists/") + id + QStringLiteral("/tracks"), urisBody(ids.mid(start, kChunk)));
        if (added.status != 200 && added.status != 201)
            co_return MadePlaylist::partly(link, start, failed(QStringLiteral("Adding tracks"), added.status, added.data).sentence);
    }
    co_return MadePlaylist::whole(link);
}

}  // namespace groovra
