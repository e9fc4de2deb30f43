/*
 * Signs in to YouTube with the user's own Google client, turns text searches into judged hits and
 * fills new playlists. connect() starts the browser sign-in and finish() completes it and reads
 * the user's channel; search() and create() then send their requests through call(). When one of
 * these requests is refused, quotaText() looks at the answer first, so that a used-up quota gets
 * its own sentence instead of a general failure. Both coroutines take a guard from signIn before
 * they first wait, because the service may be gone when an answer arrives.
 */
#include "streaming/youtube_service.h"

#include "model/live_settings.h"
#include "model/loose.h"
#include "streaming/lookup_answer.h"
#include "support/text.h"

#include <QRegularExpression>

namespace groovra {

namespace {

const QString kYouTubeScope = QStringLiteral("https://www.googleapis.com/auth/youtube");
const QString kSite = QStringLiteral("https://www.youtube.com");
constexpr qsizetype kYouTubeQueryLength = 200;
constexpr qsizetype kYouTubeNameLength = 150;
constexpr qsizetype kYouTubeDescriptionLength = 4000;
// The same number as maxResults in search(); hits() stops here even if an answer carries more.
constexpr size_t kMaxHits = 5;

// HTML entities in video titles, decoded in one pass: "&amp;lt;" stays "&lt;".
QString decodeEntities(const QString& title) {
    static const std::pair<QLatin1String, QChar> entities[] = {
        {QLatin1String("&amp;"), u'&'}, {QLatin1String("&#39;"), u'\''}, {QLatin1String("&quot;"), u'"'},
        {QLatin1String("&lt;"), u'<'},  {QLatin1String("&gt;"), u'>'}};
    QString out;
    out.reserve(title.size());
    // The index jumps past a whole entity once it is decoded, so its output is never read again:
    // in "&amp;lt;" the first five characters give "&", then "lt;" is copied letter by letter.
    for (qsizetype i = 0; i < title.size();) {
        bool replaced = false;
        if (title[i] == u'&')
            for (const auto& [entity, c] : entities)
                if (QStringView(title).mid(i).startsWith(entity)) {
                    out += c;
                    i += entity.size();
                    replaced = true;
                    break;
                }
        // An ampersand that starts none of the five entities is kept as it stands, as in "AT&T".
        if (!replaced) out += title[i++];
    }
    return out;
}

// Built outside the coroutines: GCC 12 cannot keep a brace-built JSON in a coroutine frame.
json::Json youtubePlaylistBody(const QString& title, const QString& description) {
    return json::Json{{"snippet", {{"title", json::utf8(title)}, {"description", json::utf8(description)}}},
                      {"status", {{"privacyStatus", "unlisted"}}}};
}

json::Json itemBody(const std::string& playlistID, const QString& videoID) {
    return json::Json{
        {"snippet", {{"playlistId", playlistID}, {"resourceId", {{"kind", "youtube#video"}, {"videoId", json::utf8(videoID)}}}}}};
}

}  // namespace

const QString YouTubeService::secretSlot = QStringLiteral("google-client-secret");
const QString YouTubeService::quotaUsedUp =
    QStringLiteral("YouTube's daily limit for your Google project is used up. It resets at midnight Pacific time.");

// The addresses are read from the base class's `context`, since `c` has already been moved from
// when these members are initialised.
YouTubeService::YouTubeService(ServiceContext c)
    : AppSignIn(std::move(c), QStringLiteral("youtube"), QStringLiteral("YouTube")),
      api(context.endpoints.base(ServiceEndpoints::youtubeAPI) + QStringLiteral("/youtube/v3")),
      authURL(context.endpoints.base(ServiceEndpoints::googleAccounts) + QStringLiteral("/o/oauth2/v2/auth")),
      tokenAddress(context.endpoints.base(ServiceEndpoints::googleOAuth) + QStringLiteral("/token")) {}

QString YouTubeService::trimmedID() const { return text::trimHorizontal(clientID); }

// A missing secret reads as an empty text, which configured() counts as not set up.
QString YouTubeService::clientSecret() const { return context.secrets->get(secretSlot).value_or(QString()); }

void YouTubeService::setClientSecret(const QString& value) {
    const QString secret = text::trimHorizontal(value);
    context.secrets->set(secretSlot, secret.isEmpty() ? std::nullopt : std::optional<QString>(secret));
}

bool YouTubeService::configured() const { return !trimmedID().isEmpty() && !clientSecret().isEmpty(); }

// The token request must carry the same client id as the sign-in page did, so this and connect()
// both use the trimmed one.
OAuthSession::Fields YouTubeService::tokenFields() const {
    return {{QStringLiteral("client_id"), trimmedID()}, {QStringLiteral("client_secret"), clientSecret()}};
}

Result<QString> YouTubeService::connect(const QString& redirect) {
    if (!configured()) return refuseSignIn(QStringLiteral("Paste your Google app's Client ID and secret first."));
    // Google hands out a refresh token only for offline access, and asking for consent again makes
    // it do so on a repeated sign-in too.
    return startSignIn(redirect, authURL,
                       {{QStringLiteral("response_type"), QStringLiteral("code")},
                        {QStringLiteral("client_id"), trimmedID()},
                        {QStringLiteral("scope"), kYouTubeScope},
                        {QStringLiteral("access_type"), QStringLiteral("offline")},
                        {QStringLiteral("prompt"), QStringLiteral("consent")}});
}

QCoro::Task<bool> YouTubeService::finish(QString code, QString state, QString redirect) {
    // The channel address is copied into the first callback, so building that request does not
    // need this object. The second callback fills in who signed in.
    return finishSignIn(std::move(code), std::move(state), std::move(redirect),
                        [me = api + QStringLiteral("/channels?part=snippet&mine=true")](const QString& access) {
                            return Net::json(QStringLiteral("GET"), me, std::nullopt, access);
                        },
                        [](const json::Json& answer, OAuthToken& token) {
                            const auto items = answer.find("items");
                            // An account without a channel has no first item; the token's userID
                            // and login then stay as they were.
                            if (items == answer.end() || !items->is_array() || items->empty() || !items->front().is_object())
                                return;
                            const json::Json& channel = items->front();
                            token.userID = json::text(channel, "id");
                            token.login = json::text(json::objectAt(channel, "snippet"), "title");
                        });
}

QCoro::Task<Done> YouTubeService::ready() {
    if (connected()) co_return Done();
    co_return fail(QStringLiteral("Connect YouTube in Settings, on the Sets tab, then press the button again."));
}

QCoro::Task<LookupResult> YouTubeService::byISRC(QString) { co_return std::vector<StreamHit>{}; }

QCoro::Task<LookupResult> YouTubeService::search(QString artist, QString title) {
    // The text is cut before it is percent-encoded, so the cut cannot split an escape.
    const QString query = Graphemes::left(artist + u' ' + title, kYouTubeQueryLength);
    const Lifeline::Guard alive = signIn.guard();
    const Net::Response answer = co_await call(
        QStringLiteral("GET"),
        api + QStringLiteral("/search?part=snippet&type=video&videoCategoryId=10&maxResults=5&q=") + text::percentEncodeAlnum(query));
    // A used-up quota refuses every search until midnight: that is the report's answer.
    if (answer.status == 403)
        if (const auto quota = quotaText(answer.data)) {
            // Only the note belongs to the service and needs it alive; the failure is returned
            // either way.
            if (alive) setNote(*quota);
            co_return groovra::fail(*quota);
        }
    // A 403 for another reason is read here like any other answer.
    co_return LookupAnswer::read(answer, QStringLiteral("YouTube"),
                                 [&](const json::Json& object) { return hits(object, artist, title); });
}

// Keeps the answer's order and returns videos that do not match as well, with `exact` false. An
// answer without an items array gives no hits.
std::vector<StreamHit> YouTubeService::hits(const json::Json& answer, const QString& artist, const QString& title) {
    static const QRegularExpression bracketed(QStringLiteral(R"([\(\[][^\)\]]*[\)\]])"));
    const QString x = Loose::clean(title);
    const QString y = Loose::clean(artist);
    std::vector<StreamHit> out;
    const auto items = answer.find("items");
    if (items == answer.end() || !items->is_array()) return out;
    for (const json::Json& item : *items) {
        // Counts accepted hits, so entries skipped for want of a video id do not use up a place.
        if (out.size() == kMaxHits) break;
        if (!item.is_object()) continue;
        const QString id = json::text(json::objectAt(item, "id"), "videoId");
        if (id.isEmpty()) continue;
        const json::Json snippet = json::objectAt(item, "snippet");
        StreamHit hit;
        hit.id = id;
        hit.title = decodeEntities(json::text(snippet, "title"));
        // YouTube's automatically made artist channels are named "<artist> - Topic"; without the
        // ending the channel name can be compared with the artist.
        hit.artist = json::text(snippet, "channelTitle").remove(QStringLiteral(" - Topic"));
        QString bare = hit.title;
        bare.replace(bracketed, QStringLiteral(" "));
        // Without brackets, "Blue (HD) Sky" can match the title "Blue Sky"; the full title is
        // searched as well for words that the stripping took out.
        const QString h = Loose::clean(bare) + u' ' + Loose::clean(hit.title);
        const QString k = Loose::clean(hit.artist);
        // Every text contains an empty one, hence the tests for emptiness: an empty title never
        // matches, an empty artist asks for nothing, and an empty channel name proves nothing. The
        // last test accepts a channel that names only part of the artist, such as "Ann" for "Ann
        // and Bob".
        hit.exact = !x.isEmpty() && h.contains(x) &&
                    (y.isEmpty() || h.contains(y) || k.contains(y) || (!k.isEmpty() && y.contains(k)));
        out.push_back(std::move(hit));
    }
    return out;
}

// Goes by the machine-readable reasons, in any letter case, so "quotaExceeded" counts. The result
// is the fixed sentence, not the server's own message.
std::optional<QString> YouTubeService::quotaText(const QByteArray& answer) {
    const json::Json error = json::objectAt(Net::obj(answer), "error");
    const auto list = error.find("errors");
    if (list == error.end() || !list->is_array()) return std::nullopt;
    for (const json::Json& entry : *list)
        if (text::lower(json::text(entry, "reason")).contains(QStringLiteral("quota"))) return quotaUsedUp;
    return std::nullopt;
}

QCoro::Task<Result<MadePlaylist>> YouTubeService::create(QString name, QString description, QStringList ids) {
    const json::Json playlist = youtubePlaylistBody(Graphemes::left(name, kYouTubeNameLength), Graphemes::left(description, kYouTubeDescriptionLength));
    const Lifeline::Guard alive = signIn.guard();
    const QString base = api;
    const Net::Response made =
        co_await call(QStringLiteral("POST"), base + QStringLiteral("/playlists?part=snippet,status"), playlist);
    const json::Json answer = Net::obj(made.data);
    // Without an id there is no link to give back, so this is a plain failure and not a partly
    // made playlist.
    if (made.status != 200 || json::text(answer, "id").isEmpty()) {
        if (const auto quota = quotaText(made.data)) co_return fail(*quota);
        co_return failed(QStringLiteral("The playlist"), made.status, made.data);
    }
    const std::string playlistID = answer["id"].get<std::string>();
    // The playlist exists from here on, so every later return carries its link, even when adding a
    // video fails.
    const QString link = kSite + QStringLiteral("/playlist?list=") + text::percentEncodeAlnum(json::str(playlistID));

    // Videos are added one after another, and `i` is also the number already added. If the second
    // of three fails, `i` is 1: one track is reported as done and the message names track 2. The
    // rest are not tried.
    for (qsizetype i = 0; i < ids.size(); ++i) {
        // Tested before each request, since the service may have gone during the previous wait.
        if (!alive) co_return MadePlaylist::partly(link, i, QStringLiteral("YouTube was switched off."));
        const json::Json item = itemBody(playlistID, ids[i]);
        const Net::Response added =
            co_await call(QStringLiteral("POST"), base + QStringLiteral("/playlistItems?part=snippet"), item);
        if (added.status == 200) continue;
        if (const auto quota = quotaText(added.data)) co_return MadePlaylist::partly(link, i, *quota);
        co_return MadePlaylist::partly(link, i,
                                       failed(QStringLiteral("Adding track ") + QString::number(i + 1), added.status, added.data).sentence);
    }
    // An empty list of ids also ends here, with an empty playlist counted as whole.
    co_return MadePlaylist::whole(link);
}

}  // namespace groovra
