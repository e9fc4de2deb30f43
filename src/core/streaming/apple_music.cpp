/*
 * Builds the addresses and JSON bodies for Apple Music and hands them to MusicPlatform to send. A
 * look-up goes through address(), get() and hits(): an address under the configured base, one GET,
 * then the songs copied out of the answer. createPlaylist() posts its own body and reads the new
 * id back. Nothing is kept between calls, so the caller passes the storefront code to each
 * look-up. check() runs the steps in order, because the look-up needs the storefront and the test
 * playlist needs the song that was found.
 */
#include "streaming/apple_music.h"

#include "net/service_endpoints.h"

#include <QDebug>
#include <exception>
#include <optional>

namespace groovra::AppleMusic {

namespace {

QUrl address(const QString& path, const std::vector<std::pair<QString, QString>>& query = {}) {
    QString url = ServiceEndpoints::shared().base(ServiceEndpoints::appleMusicAPI) + path;
    QStringList items;
    // Keys are encoded as well as values, because a key such as "filter[isrc]" holds brackets.
    for (const auto& [key, value] : query) items << Net::query(key) + u'=' + Net::query(value);
    if (!items.isEmpty()) url += u'?' + items.join(u'&');
    // StrictMode gives an invalid QUrl for malformed text instead of quietly repairing it, so each
    // part has to be encoded before it gets here.
    return QUrl(url, QUrl::StrictMode);
}

// The storefront as one path segment.
QString catalog(const QString& storefront, const char* what) {
    return QStringLiteral("/v1/catalog/") + Net::query(storefront) + u'/' + QLatin1String(what);
}

// "data" when it is a non-empty array of objects.
const json::Json* songs(const json::Json& holder) {
    if (!holder.is_object()) return nullptr;
    const auto data = holder.find("data");
    if (data == holder.end() || !data->is_array() || data->empty()) return nullptr;
    // One item that is not an object rejects the whole list. hits() relies on this: it calls
    // value() on each item, which throws on anything but an object.
    for (const json::Json& item : *data)
        if (!item.is_object()) return nullptr;
    // The pointer leads into `holder` and is good only while that lives; hits() copies the texts
    // out before it returns.
    return &*data;
}

}  // namespace

QString statusText(const MusicPlatform& platform) { return MusicPlatform::word(platform.status()); }

QCoro::Task<bool> authorize(MusicPlatform& platform) {
    co_return co_await platform.request() == MusicPlatform::Authorization::authorized;
}

// Only the length leaves this function, so the self-test can show that a token was issued without
// printing the token itself.
QCoro::Task<qsizetype> developerTokenLength(MusicPlatform& platform) {
    const QString token = co_await platform.developerToken(true);
    co_return token.size();
}

QCoro::Task<QString> storefront(MusicPlatform& platform, std::function<void(const QString&)> log) {
    std::optional<QString> code;
    try {
        code = co_await platform.countryCode();
    } catch (const std::exception& e) {
        // An empty `log` is allowed and has to be tested for, as calling an empty std::function
        // throws, and that would escape from this handler.
        if (log) log(QStringLiteral("Apple Music: couldn't read the storefront country, using \"us\": ") + ServiceError::description(e));
    }
    co_return code.value_or(QStringLiteral("us"));
}

// What platform.data throws passes through to the caller. An answer that is no JSON object becomes
// an empty object, from which hits() takes no songs.
QCoro::Task<json::Json> get(MusicPlatform& platform, QUrl url) {
    Net::Request request;
    request.url = std::move(url);
    request.timeout = 60;
    const MusicPlatform::Answer answer = co_await platform.data(std::move(request));
    co_return Net::obj(answer.data);
}

std::vector<Hit> hits(const json::Json& answer) {
    const json::Json* list = songs(answer);
    // A look-up by ISRC has its songs at the top; a search nests them. For {"results": {"songs":
    // {"data": [x]}}} the first call finds no "data" and gives null, so the list comes from the
    // inner "songs" and one Hit results. An empty "data" at the top also leads to this second try.
    if (!list && answer.is_object()) {
        const auto results = answer.find("results");
        if (results != answer.end() && results->is_object()) {
            const auto found = results->find("songs");
            if (found != results->end()) list = songs(*found);
        }
    }
    std::vector<Hit> out;
    if (!list) return out;
    for (const json::Json& item : *list) {
        // json::text reads anything but an object as having no such text.
        const json::Json a = item.value("attributes", json::Json());
        // The values follow the order of Hit's fields: id, artist, title, url.
        out.push_back({json::text(item, "id"), json::text(a, "artistName"), json::text(a, "name"), json::text(a, "url")});
    }
    return out;
}

QCoro::Task<std::vector<Hit>> byISRC(MusicPlatform& platform, QString isrc, QString storefront) {
    const QUrl url = address(catalog(storefront, "songs"), {{QStringLiteral("filter[isrc]"), isrc}});
    co_return hits(co_await get(platform, url));
}

// Artist and title go out as one search term, and the answer is limited to five songs, in the
// order the service ranks them.
QCoro::Task<std::vector<Hit>> search(MusicPlatform& platform, QString artist, QString title, QString storefront) {
    const QUrl url = address(catalog(storefront, "search"), {{QStringLiteral("term"), artist + u' ' + title},
                                                             {QStringLiteral("types"), QStringLiteral("songs")},
                                                             {QStringLiteral("limit"), QStringLiteral("5")}});
    co_return hits(co_await get(platform, url));
}

QCoro::Task<QString> createPlaylist(MusicPlatform& platform, QString name, QString description, QStringList songIDs) {
    json::Json body{{"attributes", {{"name", json::utf8(name)}, {"description", json::utf8(description)}}}};
    // Without songs the "relationships" member is left out altogether, and the request asks for an
    // empty playlist.
    if (!songIDs.isEmpty()) {
        json::Json data = json::Json::array();
        for (const QString& id : songIDs) data.push_back({{"id", json::utf8(id)}, {"type", "songs"}});
        body["relationships"] = {{"tracks", {{"data", std::move(data)}}}};
    }
    Net::Request request =
        Net::json(QStringLiteral("POST"), address(QStringLiteral("/v1/me/library/playlists")).toString(), body);
    request.timeout = 60;
    const MusicPlatform::Answer answer = co_await platform.data(std::move(request));
    const json::Json made = Net::obj(answer.data);
    const auto data = made.find("data");
    // Each test guards the next step: front() on an empty array is undefined, and
    // get<std::string>() throws on an id of another type. An answer that fails one of them ends at
    // the throw below.
    if (data != made.end() && data->is_array() && !data->empty()) {
        const json::Json& first = data->front();
        if (first.is_object()) {
            const auto id = first.find("id");
            if (id != first.end() && id->is_string()) co_return json::str(id->get<std::string>());
        }
    }
    // The status alone does not decide success: a 201 whose body names no id also ends here, as
    // "Apple Music answered 201 and no playlist id."
    throw ServiceError(QStringLiteral("AppleMusic"), answer.status,
                       QStringLiteral("Apple Music answered %1 and no playlist id.").arg(answer.status));
}

QCoro::Task<int> check(MusicPlatform& platform, QString isrc, bool makePlaylist,
                       std::function<void(const QString&)> print) {
    print(QStringLiteral("authorization before: ") + statusText(platform));
    if (!co_await authorize(platform)) {
        print(QStringLiteral("authorization: ") + statusText(platform) + QStringLiteral(". Stopping."));
        co_return 4;
    }
    print(QStringLiteral("authorization: authorized"));

    // The steps that can throw share a pattern: the optional stays empty when the call throws, the
    // handler only stores the reason in `failure`, and the code after it prints the line and picks
    // the exit code.
    std::optional<qsizetype> length;
    QString failure;
    try {
        length = co_await developerTokenLength(platform);
    } catch (const std::exception& e) {
        failure = ServiceError::description(e);
    }
    if (!length) {
        print(QStringLiteral("developer token: FAILED ") + failure);
        co_return 3;
    }
    print(QStringLiteral("developer token: issued, %1 characters").arg(*length));

    // Standard output carries the self-test's own lines only.
    const QString store = co_await storefront(platform, [](const QString& line) { qWarning().noquote() << line; });
    print(QStringLiteral("storefront: ") + store);

    std::optional<std::vector<Hit>> found;
    try {
        found = co_await byISRC(platform, isrc, store);
    } catch (const std::exception& e) {
        failure = ServiceError::description(e);
    }
    if (!found) {
        print(QStringLiteral("catalog by ISRC: FAILED ") + failure);
        co_return 5;
    }
    // A look-up that worked but found nothing shares exit code 5 with one that failed; only the
    // printed line tells them apart.
    if (found->empty()) {
        print(QStringLiteral("catalog by ISRC ") + isrc + QStringLiteral(": no result"));
        co_return 5;
    }
    const Hit first = found->front();
    print(QStringLiteral("catalog by ISRC ") + isrc + QStringLiteral(": ") + first.artist + QStringLiteral(" / ") +
          first.title + QStringLiteral(" (id ") + first.id + u')');
    if (!makePlaylist) co_return 0;

    // From here on the test changes the user's library, which is why it runs only on request.
    std::optional<QString> made;
    const QStringList ids(first.id);
    try {
        made = co_await createPlaylist(platform, QStringLiteral("Groovra test"),
                                       QStringLiteral("Made by Groovra to check Apple Music. Safe to delete."), ids);
    } catch (const std::exception& e) {
        failure = ServiceError::description(e);
    }
    if (!made) {
        print(QStringLiteral("playlist: FAILED ") + failure);
        co_return 6;
    }
    print(QStringLiteral("playlist: created, library id ") + *made);
    co_return 0;
}

}  // namespace groovra::AppleMusic
