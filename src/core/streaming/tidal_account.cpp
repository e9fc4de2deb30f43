#include "streaming/tidal_account.h"

#include "model/live_settings.h"
#include "streaming/lookup_answer.h"
#include "support/text.h"

#include <map>
#include <utility>

#ifndef GROOVRA_TIDAL_CLIENT_ID
#define GROOVRA_TIDAL_CLIENT_ID ""
#endif

namespace groovra {

namespace {

const QString kSlot = QStringLiteral("tidal");
const QString kType = QStringLiteral("application/vnd.api+json");
const QString kScope = QStringLiteral("user.read playlists.read playlists.write");
constexpr double kRefreshMargin = 120;
constexpr qsizetype kBatch = 50;

ApiClient::Options apiOptions() {
    ApiClient::Options o;
    o.label = QStringLiteral("TIDAL");
    // One more try after a 429, two seconds later; anything else is the answer.
    o.retry.maxRetries = 1;
    o.retry.serverErrors = false;
    o.retry.honourRetryAfter = false;
    o.retry.pause = 2;
    return o;
}

// The member `key` of an object from outside when it is an object; else an empty one.
json::Json member(const json::Json& object, const char* key) {
    if (!object.is_object()) return json::Json::object();
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : json::Json::object();
}

// The array `key` of an object from outside; empty when missing or of another type.
json::Json list(const json::Json& object, const char* key) {
    if (!object.is_object()) return json::Json::array();
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : json::Json::array();
}

// The text member `key` of an object from outside; none when missing or of another type.
std::optional<QString> textMember(const json::Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return json::str(it->get_ref<const std::string&>());
}

// A refused creation step as the report shows it.
ServiceError failure(const QString& step, int status) {
    QString sentence;
    if (status == 0)
        sentence = QStringLiteral("no connection.");
    else if (status == 401)
        sentence = QStringLiteral("sign in again in Settings.");
    else
        sentence = step + QStringLiteral(" answered error ") + QString::number(status) + u'.';
    return ServiceError(QStringLiteral("TIDAL"), status, sentence);
}

}  // namespace

QString TidalAccount::builtInClientID() { return QStringLiteral(GROOVRA_TIDAL_CLIENT_ID); }

TidalAccount::TidalAccount(ServiceContext c)
    : context(std::move(c)),
      session(context,
              [] {
                  OAuthSession::Config k;
                  k.slot = kSlot;
                  k.refreshMargin = kRefreshMargin;
                  return k;
              }()),
      api(context, ServiceEndpoints::tidalAPI, apiOptions()) {
    clientID = context.endpoints.clientID(ServiceEndpoints::tidalApp, builtInClientID());
    OAuthSession::Config& k = session.config();
    k.tokenURL = QUrl(context.endpoints.base(ServiceEndpoints::tidalAuth) + QStringLiteral("/v1/oauth2/token"));
    k.authorizeURL = QUrl(context.endpoints.base(ServiceEndpoints::tidalLogin) + QStringLiteral("/authorize"));
    // The session asks for these only from this account's own calls, before it awaits.
    k.clientFields = [this, here = std::weak_ptr<const bool>(alive)] {
        if (here.expired()) return OAuthSession::Fields{};
        return OAuthSession::Fields{{QStringLiteral("client_id"), clientID}};
    };
    k.onRefused = [this, here = std::weak_ptr<const bool>(alive)] {
        if (here.expired()) return;
        note = QStringLiteral("TIDAL signed Groovra out. Connect again.");
        onChange();
    };
}

void TidalAccount::changed() {
    if (changeTimer.active()) return;
    changeTimer = context.scheduler->after(0, [this] { onChange(); });
}

std::optional<QString> TidalAccount::connectURL(const QString& redirect) {
    if (clientID.isEmpty()) {
        note = QStringLiteral("TIDAL sign-in isn't set up in this build.");
        changed();
        return std::nullopt;
    }
    note.clear();
    session.config().authorizeFields = {{QStringLiteral("client_id"), clientID},
                                        {QStringLiteral("response_type"), QStringLiteral("code")},
                                        {QStringLiteral("scope"), kScope}};
    const QUrl url = session.startBrowserSignIn(redirect);
    if (!url.isValid()) return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

QCoro::Task<bool> TidalAccount::finish(QString code, QString state, QString redirect) {
    const std::weak_ptr<const bool> here = alive;
    const OAuthSession::Grant grant = co_await session.finishBrowserSignIn(code, state, redirect);
    if (here.expired() || grant.staleState) co_return false;
    if (!grant.token) {
        note = QStringLiteral("TIDAL sign-in didn't finish (%1).")
                   .arg(grant.answer.status == 0 ? QStringLiteral("no connection")
                                                 : QStringLiteral("error ") + QString::number(grant.answer.status));
        onChange();
        co_return false;
    }
    OAuthToken token = *grant.token;
    const Net::Transport transport = context.transport;
    const Net::Response me = co_await transport(request(QStringLiteral("GET"), QStringLiteral("/users/me"), std::nullopt, token.access));
    if (here.expired()) co_return false;
    if (me.status == 200) {
        const json::Json data = member(Net::obj(me.data), "data");
        const json::Json attributes = member(data, "attributes");
        token.userID = json::text(data, "id");
        token.login = json::text(attributes, "username");
        token.extra = json::text(attributes, "country");
    }
    session.keep(token);
    note.clear();
    log(QStringLiteral("TIDAL: signed in"));
    onChange();
    co_return true;
}

void TidalAccount::disconnect() {
    session.keep(std::nullopt);
    session.cancelBrowserSignIn();
    note.clear();
    changed();
}

QString TidalAccount::statusText() const {
    if (!note.isEmpty()) return note;
    const std::optional<OAuthToken>& token = session.token();
    if (!token) return QStringLiteral("Not connected.");
    return token->login.isEmpty() ? QStringLiteral("Connected.") : QStringLiteral("Connected as ") + token->login + u'.';
}

QCoro::Task<std::optional<QString>> TidalAccount::access() {
    // The session keeps what its refresh needs, so this may end after the account.
    OAuthSession s = session;
    co_return co_await s.validToken();
}

Net::Request TidalAccount::request(const QString& method, const QString& path, const std::optional<json::Json>& body,
                                   const QString& access) const {
    return Net::json(method, api.url(QStringLiteral("/v2") + path).toString(QUrl::FullyEncoded), body, access,
                     {{QStringLiteral("Accept"), kType}}, kType);
}

QCoro::Task<Net::Response> TidalAccount::call(QString method, QString path, std::optional<json::Json> body) {
    const std::weak_ptr<const bool> here = alive;
    const std::optional<QString> bearer = co_await access();
    if (here.expired()) co_return Net::Response::failed(Net::Failure::cancelled);
    if (!bearer) co_return Net::Response(401);
    const ApiClient client = api;
    co_return co_await client.send(request(method, path, body, *bearer));
}

QString TidalAccount::country() const {
    const std::optional<OAuthToken>& token = session.token();
    const QString code = token && !token->extra.isEmpty() ? token->extra : QStringLiteral("US");
    return text::percentEncodeAlnum(code);
}

QCoro::Task<QString> TidalAccount::ready() {
    co_return connected() ? QString() : QStringLiteral("Connect TIDAL in Settings, on the Sets tab, then press the button again.");
}

QCoro::Task<LookupResult> TidalAccount::byISRC(QString isrc) {
    const QString path = QStringLiteral("/tracks?filter%5Bisrc%5D=") + text::percentEncodeAlnum(isrc) +
                         QStringLiteral("&countryCode=") + country() + QStringLiteral("&include=artists");
    const Net::Response answer = co_await call(QStringLiteral("GET"), path);
    co_return LookupAnswer::read(answer, QStringLiteral("TIDAL"), [](const json::Json& object) { return hits(object); });
}

QCoro::Task<LookupResult> TidalAccount::search(QString artist, QString title) {
    const QString query = Graphemes::left(artist + u' ' + title, 250);
    const QString path = QStringLiteral("/searchResults?filter%5Bquery%5D=") + text::percentEncodeAlnum(query) +
                         QStringLiteral("&countryCode=") + country() + QStringLiteral("&include=tracks,tracks.artists");
    const Net::Response answer = co_await call(QStringLiteral("GET"), path);
    co_return LookupAnswer::read(answer, QStringLiteral("TIDAL"), [](const json::Json& object) { return searchHits(object); });
}

std::vector<StreamHit> TidalAccount::searchHits(const json::Json& object) {
    json::Json resource = json::Json::object();
    if (const auto data = object.find("data"); data != object.end()) {
        if (data->is_array() && !data->empty() && data->front().is_object())
            resource = data->front();
        else if (data->is_object())
            resource = *data;
    }
    QStringList order;
    for (const json::Json& ref : list(member(member(resource, "relationships"), "tracks"), "data"))
        if (const auto id = textMember(ref, "id")) order << *id;
    return hits(object, order.isEmpty() ? std::nullopt : std::optional<QStringList>(order));
}

std::vector<StreamHit> TidalAccount::hits(const json::Json& answer, const std::optional<QStringList>& order) {
    const auto textID = [](const json::Json& resource) { return textMember(resource, "id"); };
    const json::Json included = list(answer, "included");
    std::map<QString, QString> artists;
    for (const json::Json& resource : included) {
        if (!resource.is_object() || json::text(resource, "type") != u"artists") continue;
        if (const auto id = textID(resource)) artists[*id] = json::text(member(resource, "attributes"), "name");
    }

    std::vector<json::Json> resources;
    for (const json::Json& resource : list(answer, "data")) resources.push_back(resource);
    resources.insert(resources.end(), included.begin(), included.end());

    std::map<QString, StreamHit> made;
    QStringList reading;
    for (const json::Json& resource : resources) {
        if (!resource.is_object() || json::text(resource, "type") != u"tracks") continue;
        const auto id = textID(resource);
        if (!id || made.count(*id)) continue;
        const json::Json attributes = member(resource, "attributes");
        QString title = json::text(attributes, "title");
        if (const QString version = json::text(attributes, "version"); !version.isEmpty())
            title += QStringLiteral(" (") + version + u')';
        QStringList names;
        for (const json::Json& ref : list(member(member(resource, "relationships"), "artists"), "data")) {
            const auto artist = textID(ref);
            if (!artist) continue;
            const auto name = artists.find(*artist);
            if (name != artists.end() && !name->second.isEmpty()) names << name->second;
        }
        made.emplace(*id, StreamHit{*id, names.join(QStringLiteral(", ")), title, false});
        reading << *id;
    }

    std::vector<StreamHit> out;
    for (const QString& id : order ? *order : reading)
        if (const auto hit = made.find(id); hit != made.end()) out.push_back(hit->second);
    return out;
}

QCoro::Task<QString> TidalAccount::create(QString name, QString description, QStringList ids) {
    const QString site = context.endpoints.base(ServiceEndpoints::tidalSite);
    const json::Json body = {{"data",
                              {{"type", "playlists"},
                               {"attributes",
                                {{"name", json::utf8(Graphemes::left(name, 250))},
                                 {"description", json::utf8(Graphemes::left(description, 500))},
                                 {"accessType", "UNLISTED"}}}}}};
    const Net::Response made = co_await call(QStringLiteral("POST"), QStringLiteral("/playlists"), body);
    const json::Json data = member(Net::obj(made.data), "data");
    const std::optional<QString> id = textMember(data, "id");
    if ((made.status != 200 && made.status != 201) || !id) throw failure(QStringLiteral("Making the playlist"), made.status);
    // Into an address as one path segment, whatever TIDAL sent.
    const QString playlist = text::percentEncodeAlnum(*id);

    for (qsizetype start = 0; start < ids.size(); start += kBatch) {
        json::Json items = json::Json::array();
        for (const QString& track : ids.mid(start, kBatch)) items.push_back({{"id", json::utf8(track)}, {"type", "tracks"}});
        const json::Json batch = {{"data", std::move(items)}, {"meta", {{"onDuplicates", "ADD"}}}};
        const Net::Response added = co_await call(
            QStringLiteral("POST"), QStringLiteral("/playlists/") + playlist + QStringLiteral("/relationships/items"), batch);
        if (added.status != 200 && added.status != 201 && added.status != 204)
            throw failure(QStringLiteral("Adding tracks"), added.status);
    }

    for (const json::Json& link : list(member(data, "attributes"), "externalLinks")) {
        if (!link.is_object() || json::text(member(link, "meta"), "type") != u"TIDAL_SHARING") continue;
        if (const auto href = textMember(link, "href")) co_return *href;
        break;
    }
    co_return site + QStringLiteral("/playlist/") + playlist;
}

}  // namespace groovra
