/*
 * Signs in to TIDAL, looks tracks up and creates playlists through its JSON:API interface. Answers
 * there are split: tracks name their artists by id and the names sit in a separate "included"
 * list, so hits() joins the two and searchHits() adds the ranking. finish() keeps the user's
 * country in the token's `extra`, and country() puts it into the look-ups. API requests are built
 * by request(), which adds the version prefix and media type. create() makes the playlist first
 * and then fills it in batches, watching a guard in case the service goes away between requests.
 */
#include "streaming/tidal_account.h"

#include "model/live_settings.h"
#include "streaming/lookup_answer.h"
#include "support/text.h"

#include <map>
#include <utility>

#ifndef GROOVRA_TIDAL_CLIENT_ID
// Applies only when the build has not defined the client id itself; builtInClientID() needs a
// string literal either way.
#define GROOVRA_TIDAL_CLIENT_ID ""
#endif

namespace groovra {

namespace {

const QString kSlot = QStringLiteral("tidal");
// Passed to Net::json twice in request(), once as the Accept header and once as its last argument.
const QString kType = QStringLiteral("application/vnd.api+json");
const QString kTidalScope = QStringLiteral("user.read playlists.read playlists.write");
// The number of tracks create() puts into one request.
constexpr qsizetype kBatch = 50;

// A refused creation step as the report shows it.
Failure refused(const QString& step, int status) {
    // Status 0 means no answer arrived, so there is no number to show. The texts are full
    // sentences because Playlists::create() puts them after its own words; a 500 reads "Making the
    // playlist answered error 500."
    if (status == 0) return fail(QStringLiteral("no connection."));
    if (status == 401) return fail(QStringLiteral("sign in again in Settings."));
    return fail(step + QStringLiteral(" answered error ") + QString::number(status) + u'.');
}

}  // namespace

QString TidalAccount::builtInClientID() { return QStringLiteral(GROOVRA_TIDAL_CLIENT_ID); }

TidalAccount::TidalAccount(ServiceContext c)
    : AppSignIn(std::move(c), kSlot, QStringLiteral("TIDAL"), ServiceEndpoints::tidalAPI),
      api(context, ServiceEndpoints::tidalAPI) {
    // Read from the inherited `context`, since `c` was moved into the base. The endpoints table is
    // asked with the compiled-in id passed along.
    clientID = context.endpoints.clientID(ServiceEndpoints::tidalApp, builtInClientID());
}

// Tokens, the browser login and the API each have their own base in the endpoints table.
QString TidalAccount::tokenURL() const {
    return context.endpoints.base(ServiceEndpoints::tidalAuth) + QStringLiteral("/v1/oauth2/token");
}

// A fragment without a full stop, unlike the sentences of refused(): "no connection" or, for a
// 400, "error 400".
QString TidalAccount::exchangeDetail(const Net::Response& answer) const {
    return answer.status == 0 ? QStringLiteral("no connection") : QStringLiteral("error ") + QString::number(answer.status);
}

Result<QString> TidalAccount::connect(const QString& redirect) {
    if (clientID.isEmpty()) {
        const QString text = QStringLiteral("TIDAL sign-in isn't set up in this build.");
        // The reason goes to the sign-in note as well as to the caller, so the status text can
        // show it too.
        signIn.tellLater(text);
        return fail(text);
    }
    return startSignIn(redirect, context.endpoints.base(ServiceEndpoints::tidalLogin) + QStringLiteral("/authorize"),
                       {{QStringLiteral("client_id"), clientID},
                        {QStringLiteral("response_type"), QStringLiteral("code")},
                        {QStringLiteral("scope"), kTidalScope}});
}

// The profile request is given the access token explicitly and does not go through call(). The
// second step then copies id, user name and country from the answer into the token.
QCoro::Task<bool> TidalAccount::finish(QString code, QString state, QString redirect) {
    return finishSignIn(std::move(code), std::move(state), std::move(redirect),
                        [this](const QString& access) {
                            return request(QStringLiteral("GET"), QStringLiteral("/users/me"), std::nullopt, access);
                        },
                        [](const json::Json& me, OAuthToken& token) {
                            const json::Json data = json::objectAt(me, "data");
                            const json::Json attributes = json::objectAt(data, "attributes");
                            token.userID = json::text(data, "id");
                            token.login = json::text(attributes, "username");
                            // The token has no field of its own for the country; country() reads
                            // it back from here.
                            token.extra = json::text(attributes, "country");
                        });
}

Net::Request TidalAccount::request(const QString& method, const QString& path, const std::optional<json::Json>& body,
                                   const QString& access) const {
    // Paths arrive already percent-encoded, and FullyEncoded keeps them so when the address is
    // turned back into text. A decoded form could let a character from a title act as a separator.
    return Net::json(method, api.url(QStringLiteral("/v2") + path).toString(QUrl::FullyEncoded), body, access,
                     {{QStringLiteral("Accept"), kType}}, kType);
}

QCoro::Task<Net::Response> TidalAccount::call(QString method, QString path, std::optional<json::Json> body) {
    return send(request(method, path, body));
}

// Gives the country code ready for a query string, with US when there is no token or the profile
// named no country.
QString TidalAccount::country() const {
    const std::optional<OAuthToken>& token = this->token();
    const QString code = token && !token->extra.isEmpty() ? token->extra : QStringLiteral("US");
    return text::percentEncodeAlnum(code);
}

QCoro::Task<Done> TidalAccount::ready() {
    if (connected()) co_return Done();
    co_return fail(QStringLiteral("Connect TIDAL in Settings, on the Sets tab, then press the button again."));
}

QCoro::Task<LookupResult> TidalAccount::byISRC(QString isrc) {
    // %5B and %5D are the square brackets of filter[isrc]. Without include=artists the answer
    // would lack the resources from which hits() takes the artist names.
    const QString path = QStringLiteral("/tracks?filter%5Bisrc%5D=") + text::percentEncodeAlnum(isrc) +
                         QStringLiteral("&countryCode=") + country() + QStringLiteral("&include=artists");
    const Net::Response answer = co_await call(QStringLiteral("GET"), path);
    // The reader captures nothing and hits() is static, so the answer can still be read when the
    // service has gone during the wait.
    co_return LookupAnswer::read(answer, QStringLiteral("TIDAL"), [](const json::Json& object) { return hits(object); });
}

QCoro::Task<LookupResult> TidalAccount::search(QString artist, QString title) {
    // The artist comes first, so a cut at 250 takes the end of the title. It happens before
    // encoding, so no escape sequence is split.
    const QString query = Graphemes::left(artist + u' ' + title, 250);
    // Asks for the tracks and, one level further, their artists; both come back in "included".
    const QString path = QStringLiteral("/searchResults?filter%5Bquery%5D=") + text::percentEncodeAlnum(query) +
                         QStringLiteral("&countryCode=") + country() + QStringLiteral("&include=tracks,tracks.artists");
    const Net::Response answer = co_await call(QStringLiteral("GET"), path);
    co_return LookupAnswer::read(answer, QStringLiteral("TIDAL"), [](const json::Json& object) { return searchHits(object); });
}

// The search result is a resource whose "tracks" relationship lists ids in ranking order, while
// the tracks themselves lie in "included". This collects that order and leaves the rest to hits().
std::vector<StreamHit> TidalAccount::searchHits(const json::Json& object) {
    json::Json resource = json::Json::object();
    if (const auto data = object.find("data"); data != object.end()) {
        // "data" is accepted as a list, of which the first entry counts, or as a single object. In
        // other shapes the resource stays empty and no order is found.
        if (data->is_array() && !data->empty() && data->front().is_object())
            resource = data->front();
        else if (data->is_object())
            resource = *data;
    }
    QStringList order;
    for (const json::Json& ref : json::arrayAt(json::objectAt(json::objectAt(resource, "relationships"), "tracks"), "data"))
        if (const auto id = json::textAt(ref, "id")) order << *id;
    // Without a ranking, nullopt makes hits() use the order of the answer; an empty list would
    // instead select nothing.
    return hits(object, order.isEmpty() ? std::nullopt : std::optional<QStringList>(order));
}

// Works in two passes: artist names by id first, then the tracks, because a track can stand before
// its artists in the answer.
std::vector<StreamHit> TidalAccount::hits(const json::Json& answer, const std::optional<QStringList>& order) {
    const auto textID = [](const json::Json& resource) { return json::textAt(resource, "id"); };
    const json::Json included = json::arrayAt(answer, "included");
    std::map<QString, QString> artists;
    for (const json::Json& resource : included) {
        if (!resource.is_object() || json::text(resource, "type") != u"artists") continue;
        if (const auto id = textID(resource)) artists[*id] = json::text(json::objectAt(resource, "attributes"), "name");
    }

    std::vector<json::Json> resources;
    for (const json::Json& resource : json::arrayAt(answer, "data")) resources.push_back(resource);
    // An ISRC look-up has its tracks in "data" and a search has them in "included". Reading one
    // after the other serves both, and a track present in both is taken from "data".
    resources.insert(resources.end(), included.begin(), included.end());

    std::map<QString, StreamHit> made;
    // The map sorts by id, so the order of reading is kept separately.
    QStringList reading;
    for (const json::Json& resource : resources) {
        if (!resource.is_object() || json::text(resource, "type") != u"tracks") continue;
        const auto id = textID(resource);
        // A track without an id is unusable, and for a repeated id the first copy wins.
        if (!id || made.count(*id)) continue;
        const json::Json attributes = json::objectAt(resource, "attributes");
        QString title = json::text(attributes, "title");
        // The version is part of what the user sees: "Song" with version "Remix" becomes "Song
        // (Remix)".
        if (const QString version = json::text(attributes, "version"); !version.isEmpty())
            title += QStringLiteral(" (") + version + u')';
        QStringList names;
        for (const json::Json& ref : json::arrayAt(json::objectAt(json::objectAt(resource, "relationships"), "artists"), "data")) {
            const auto artist = textID(ref);
            if (!artist) continue;
            const auto name = artists.find(*artist);
            // References to artists that were not included or have no name are skipped, so the
            // joined text has no empty parts.
            if (name != artists.end() && !name->second.isEmpty()) names << name->second;
        }
        made.emplace(*id, StreamHit{*id, names.join(QStringLiteral(", ")), title, false});
        reading << *id;
    }

    std::vector<StreamHit> out;
    // A given order also filters. With order 7, 3, 9 and tracks 3, 7, 8 the result is 7, 3: 9 has
    // no data and 8 was not ranked.
    for (const QString& id : order ? *order : reading)
        if (const auto hit = made.find(id); hit != made.end()) out.push_back(hit->second);
    return out;
}

QCoro::Task<Result<MadePlaylist>> TidalAccount::create(QString name, QString description, QStringList ids) {
    // Read before the first await, together with the guard, because the link is built when this
    // object may be gone.
    const QString site = context.endpoints.base(ServiceEndpoints::tidalSite);
    const Lifeline::Guard alive = signIn.guard();
    // Name and description are cut to 250 and 500 graphemes. The playlist is created as unlisted.
    const json::Json body = {{"data",
                              {{"type", "playlists"},
                               {"attributes",
                                {{"name", json::utf8(Graphemes::left(name, 250))},
                                 {"description", json::utf8(Graphemes::left(description, 500))},
                                 {"accessType", "UNLISTED"}}}}}};
    const Net::Response made = co_await call(QStringLiteral("POST"), QStringLiteral("/playlists"), body);
    const json::Json data = json::objectAt(Net::obj(made.data), "data");
    const std::optional<QString> id = json::textAt(data, "id");
    // The id is required as well as the status, since the batches below post to an address
    // containing it. This is the only exit that reports that no playlist was made.
    if ((made.status != 200 && made.status != 201) || !id) co_return refused(QStringLiteral("Making the playlist"), made.status);
    // Into an address as one path segment, whatever TIDAL sent.
    const QString playlist = text::percentEncodeAlnum(*id);
    QString link = site + QStringLiteral("/playlist/") + playlist;
    // The first sharing link replaces the built address. If that entry has no text href the built
    // one stays, and later entries are not looked at.
    for (const json::Json& shared : json::arrayAt(json::objectAt(data, "attributes"), "externalLinks")) {
        if (!shared.is_object() || json::text(json::objectAt(shared, "meta"), "type") != u"TIDAL_SHARING") continue;
        if (const auto href = json::textAt(shared, "href")) link = *href;
        break;
    }

    // `start` doubles as the count of confirmed tracks. For 120 ids the batches begin at 0, 50 and
    // 100, so a refusal of the last one reports 100.
    for (qsizetype start = 0; start < ids.size(); start += kBatch) {
        // Comes before call(), which uses this object; the link and the count are locals and stay
        // valid.
        if (!alive) co_return MadePlaylist::partly(link, start, QStringLiteral("TIDAL was switched off."));
        json::Json items = json::Json::array();
        for (const QString& track : ids.mid(start, kBatch)) items.push_back({{"id", json::utf8(track)}, {"type", "tracks"}});
        // "ADD" asks for tracks already in the playlist to be added again, which keeps repeats in
        // the picks, including those that fall into different batches.
        const json::Json batch = {{"data", std::move(items)}, {"meta", {{"onDuplicates", "ADD"}}}};
        const Net::Response added = co_await call(
            QStringLiteral("POST"), QStringLiteral("/playlists/") + playlist + QStringLiteral("/relationships/items"), batch);
        // 204 also counts as success here because nothing is read from the answer; making the
        // playlist needs a body with the id.
        if (added.status != 200 && added.status != 201 && added.status != 204)
            co_return MadePlaylist::partly(link, start, refused(QStringLiteral("Adding tracks"), added.status).sentence);
    }
    co_return MadePlaylist::whole(link);
}

}  // namespace groovra
