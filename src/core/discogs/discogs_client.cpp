/*
 * Runs release searches and a token check against the Discogs API as coroutines that share one
 * State through a shared_ptr, so work in flight can outlast the client object. A search looks in
 * the cache, then asks by artist and track, then falls back to free text, and keeps the list that
 * a usable answer gave. Both of its requests go through query, which takes a start slot, sends,
 * moves the next slot on from the answer's arrival and turns the JSON hits into releases. Search
 * reports failures as an empty list, while the token check throws them as ApiError.
 */
#include "discogs/discogs_client.h"

#include "discogs/discogs_token.h"
#include "model/brand.h"
#include "net/api_client.h"
#include "support/text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace groovra {

namespace {

constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;
constexpr double kIdleSeconds = 8;
constexpr double kRequestSeconds = 60;

QString numberText(const json::Json& value) {
    if (value.is_number_integer()) return QString::number(value.get<std::int64_t>());
    if (value.is_number_unsigned()) return QString::number(value.get<std::uint64_t>());
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d)) return {};
        // The bound lies just under 2^53 (about 9.007e15), up to which a double holds whole
        // numbers exactly, so the cast neither overflows nor loses digits: 1987.0 becomes "1987".
        if (d == std::trunc(d) && std::fabs(d) < 9e15) return QString::number(std::int64_t(d));
        // Seventeen significant digits are enough to read the same double back.
        return QString::number(d, 'g', 17);
    }
    return {};
}

// The texts of a list that holds only texts; none for anything else.
std::optional<QStringList> texts(const json::Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return std::nullopt;
    QStringList out;
    for (const auto& e : *it) {
        if (!e.is_string()) return std::nullopt;
        out << json::str(e.get_ref<const std::string&>());
    }
    // An empty array gives an engaged but empty list, so a caller must test for that before taking
    // first().
    return out;
}

// Qt's own words for a request that got no answer; they name the host at most, never a
// header, so the token cannot show.
QString transportText(Net::Failure failure, const QUrl& address) {
    switch (failure) {
    case Net::Failure::refused: return QStringLiteral("Connection refused");
    case Net::Failure::unreachable: return QStringLiteral("Host %1 not found").arg(address.host());
    case Net::Failure::timedOut: return QStringLiteral("Operation timed out");
    case Net::Failure::tls: return QStringLiteral("SSL handshake failed");
    case Net::Failure::notSent: return QStringLiteral("Protocol \"%1\" is unknown").arg(address.scheme());
    case Net::Failure::cancelled:
    case Net::Failure::tooLarge: return QStringLiteral("Operation canceled");
    // These leave the switch for the general text below it. Naming them instead of using a default
    // label lets the compiler warn when the enum gains a value.
    case Net::Failure::offMainThread:
    case Net::Failure::other:
    case Net::Failure::none: break;
    }
    return QStringLiteral("Network access is disabled.");
}

}  // namespace

// Nothing here is locked: the cache and nextAllowed rely on the coroutines all running on one
// thread.
struct DiscogsClient::State {
    ServiceContext context;
    ApiClient api;
    std::map<QString, std::vector<Release>> cache;
    // Lies in the past at the start, so the first request goes out without a wait.
    MonoTime nextAllowed = MonoTime::distantPast();

    explicit State(ServiceContext c)
        : context(c), api(c, ServiceEndpoints::discogsAPI, options()) {}

    static ApiClient::Options options() {
        ApiClient::Options o;
        o.label = QStringLiteral("Discogs");
        o.headers = {{QStringLiteral("User-Agent"), QString::fromLatin1(Brand::userAgent)}};
        o.retry.maxRetries = 0;  // a 429 pauses this client instead (see query)
        return o;
    }

    // Puts the token into the header as given, so callers normalize it first.
    Net::Request request(const QString& path, const QString& token) const {
        Net::Request r;
        r.url = api.url(path);
        r.idleTimeout = kIdleSeconds;
        r.timeout = kRequestSeconds;
        r.maxBytes = kMaxAnswerBytes;
        r.setHeader(QStringLiteral("Authorization"), QStringLiteral("Discogs token=") + token);
        return r;
    }

    // Takes the next slot before sleeping, so requests start in the order they asked.
    QCoro::Task<> waitTurn() {
        const MonoTime now = context.clock->monoNow();
        // Three calls at time 0 get the starts 0, 1.1 and 2.2. No suspension lies between reading
        // and moving nextAllowed, so two callers cannot get the same slot.
        const MonoTime start = std::max(now, nextAllowed);
        nextAllowed = start + kSpacing;
        if (start > now) co_await context.scheduler->sleep(start - now);
    }

    // One search request; none when it got no usable answer.
    static QCoro::Task<std::optional<std::vector<Release>>> query(std::shared_ptr<State> s, QString token,
                                                                  std::map<QString, QString> fields);
};

DiscogsClient::DiscogsClient(ServiceContext context) : state(std::make_shared<State>(std::move(context))) {}

DiscogsClient::~DiscogsClient() = default;

bool DiscogsClient::configured() const { return normalizedDiscogsToken(token).has_value(); }

// Not a coroutine itself: it reads the token at the call, then starts a lambda coroutine, so a
// token changed later does not affect a search already running.
QCoro::Task<std::vector<Release>> DiscogsClient::search(QString artist, QString title, int limit) {
    const std::optional<QString> signedWith = normalizedDiscogsToken(token);
    // The lambda captures nothing and takes its data as parameters, which are copied into the
    // coroutine frame. Captures would die with the temporary lambda at the first suspension.
    return [](std::shared_ptr<State> s, std::optional<QString> token, QString artist, QString title,
              int limit) -> QCoro::Task<std::vector<Release>> {
        if (!token) co_return {};
        // Works on a copy, so the cached list stays whole; a negative limit counts as 0 and gives
        // an empty list.
        const auto cut = [limit](std::vector<Release> list) {
            if (list.size() > size_t(std::max(limit, 0))) list.resize(size_t(std::max(limit, 0)));
            return list;
        };
        // The bar keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise share
        // one key.
        const QString key = text::lower(artist + u'|' + title);
        if (const auto hit = s->cache.find(key); hit != s->cache.end()) co_return cut(hit->second);

        const QString perPage = QString::number(limit);
        std::map<QString, QString> byTrack;
        byTrack[QStringLiteral("type")] = QStringLiteral("release");
        byTrack[QStringLiteral("artist")] = artist;
        byTrack[QStringLiteral("track")] = title;
        byTrack[QStringLiteral("per_page")] = perPage;
        const auto first = co_await State::query(s, *token, std::move(byTrack));
        // A failed first query and one without hits both go on to the free text search. After a
        // 429 that second request waits out the 30 s pause first.
        if (first && !first->empty()) {
            s->cache[key] = *first;
            co_return cut(*first);
        }
        std::map<QString, QString> freeText;
        freeText[QStringLiteral("type")] = QStringLiteral("release");
        freeText[QStringLiteral("q")] = artist + u' ' + title;
        freeText[QStringLiteral("per_page")] = perPage;
        const auto fallback = co_await State::query(s, *token, std::move(freeText));
        if (fallback) {
            // Stored even when empty, so a record that neither query finds is not asked for again.
            s->cache[key] = *fallback;
            co_return cut(*fallback);
        }
        // An empty first answer is not kept when the fallback failed: one network blip
        // would hide the record for the rest of the run.
        co_return {};
    }(state, signedWith, std::move(artist), std::move(title), limit);
}

// Returns nullopt for a failure and an empty list for an answer without hits; search caches the
// second but not the first. The shared_ptr parameter keeps State alive across the suspensions.
QCoro::Task<std::optional<std::vector<Release>>> DiscogsClient::State::query(std::shared_ptr<State> s, QString token,
                                                                             std::map<QString, QString> fields) {
    const Net::Request request = s->request(QStringLiteral("/database/search?") + Net::encode(fields), token);
    co_await s->waitTurn();
    const Net::Response answer = co_await s->api.send(request);
    // When a request reached Discogs is known only to lie before its answer: turns taken
    // from now on count from the answer, so a slow first connection cannot bring the next
    // request closer than the spacing. Turns already taken keep their slots.
    const MonoTime answered = s->context.clock->monoNow();
    const double pause = answer.status == 429 ? DiscogsClient::kRateLimitPause : DiscogsClient::kSpacing;
    // With an answer at 5.0, the next start is at least 6.1, or 35 after a 429. If waiting
    // searches have already moved nextAllowed to 7.7, max keeps 7.7 rather than pulling it back to
    // 6.1.
    s->nextAllowed = std::max(s->nextAllowed, answered + pause);
    if (answer.status == 429) co_return std::nullopt;
    // Requests that got no answer end here too, since their status is 0.
    if (answer.status != 200) co_return std::nullopt;
    const auto body = json::parse(answer.data);
    if (!body || !body->is_object()) co_return std::nullopt;
    const auto results = body->find("results");
    if (results == body->end() || !results->is_array()) co_return std::nullopt;
    // One entry that is not an object discards the whole answer, so it counts as a failure and is
    // not cached.
    const bool allObjects = std::all_of(results->begin(), results->end(), [](const json::Json& e) { return e.is_object(); });
    if (!allObjects) co_return std::nullopt;
    const QString site = s->context.endpoints.base(ServiceEndpoints::discogsSite);
    std::vector<Release> out;
    out.reserve(results->size());
    for (const auto& hit : *results) out.push_back(DiscogsClient::releaseFromHit(hit, site));
    co_return out;
}

// Sends at once: unlike query, it neither waits for a slot nor moves nextAllowed.
QCoro::Task<QString> DiscogsClient::verify() {
    // A token unfit for a header is not sent: the check goes out with none.
    const QString signedWith = normalizedDiscogsToken(token).value_or(QString());
    return [](std::shared_ptr<State> s, QString token) -> QCoro::Task<QString> {
        const Net::Request request = s->request(QStringLiteral("/oauth/identity"), token);
        const Net::Response answer = co_await s->api.send(request);
        if (answer.status == 0)
            throw ApiError(transportText(answer.failure, request.url), 0, std::nullopt, answer.failure);
        // A 200 without a text "username" drops through to the last throw and is reported with
        // code 200.
        if (answer.status == 200) {
            const json::Json body = Net::obj(answer.data);
            if (const auto name = body.find("username"); name != body.end() && name->is_string())
                co_return json::str(name->get_ref<const std::string&>());
        }
        if (answer.status == 401) throw ApiError(QStringLiteral("Discogs didn't accept that token."), 401);
        throw ApiError(QStringLiteral("Discogs answered with error %1.").arg(answer.status), answer.status);
    }(state, signedWith);
}

Release DiscogsClient::releaseFromHit(const json::Json& hit, const QString& site) {
    Release r;
    if (!hit.is_object()) return r;
    if (const auto id = hit.find("id"); id != hit.end() && id->is_number_integer()) r.id = id->get<std::int64_t>();

    const QString full = json::text(hit, "title");
    static const QString separator = QStringLiteral(" - ");
    // Splits at the first separator, and a hyphen without spaces does not count: "A-ha - Take On
    // Me - Live" gives artist "A-ha" and title "Take On Me - Live". Without a separator the artist
    // stays empty.
    if (const qsizetype at = full.indexOf(separator); at >= 0) {
        r.artist = full.left(at);
        r.title = full.mid(at + separator.size());
    } else {
        r.title = full;
    }
    if (const auto labels = texts(hit, "label"); labels && !labels->isEmpty()) r.label = labels->first();
    // The year is accepted as text or as a number; other JSON types give an empty string through
    // numberText.
    if (const auto year = hit.find("year"); year != hit.end())
        r.year = year->is_string() ? json::str(year->get_ref<const std::string&>()) : numberText(*year);
    r.country = json::text(hit, "country");
    r.catno = json::text(hit, "catno");
    // Keeps the first two entries: "Vinyl", "LP", "Album" becomes "Vinyl, LP".
    if (const auto formats = texts(hit, "format")) r.format = formats->mid(0, 2).join(QStringLiteral(", "));
    r.thumb = json::text(hit, "thumb");
    r.cover = json::text(hit, "cover_image");
    if (const auto uri = hit.find("uri"); uri != hit.end() && uri->is_string()) {
        const QString link = json::str(uri->get_ref<const std::string&>());
        r.url = link.startsWith(QLatin1String("http")) ? link : site + link;
    }
    // Discogs' placeholder picture is no picture.
    if (r.cover.endsWith(QLatin1String("spacer.gif"))) {
        // The test looks at the cover alone, but the thumbnail is dropped with it.
        r.cover.clear();
        r.thumb.clear();
    }
    return r;
}

}  // namespace groovra
