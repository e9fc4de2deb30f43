/*
 * Builds an API client for one lookup, sends a single song search and takes the cover address and
 * album name from the first result. Each check on the answer's shape ends in an empty ArtAndAlbum,
 * so a caller can't tell the kinds of miss apart.
 */
#include "discogs/itunes.h"

#include "model/brand.h"
#include "net/api_client.h"

namespace groovra::ITunes {

namespace {
constexpr double kSeconds = 5;
constexpr qint64 kMaxSearchBytes = 1024 * 1024;
}  // namespace

QCoro::Task<ArtAndAlbum> lookupWith(ServiceContext context, QString artist, QString title) {
    ApiClient::Options options;
    options.label = QStringLiteral("iTunes");
    options.headers = {{QStringLiteral("User-Agent"), QString::fromLatin1(Brand::userAgent)}};
    // With no retries the time limits below apply to a single attempt, not to a series.
    options.retry.maxRetries = 0;
    const ApiClient api(std::move(context), ServiceEndpoints::itunes, std::move(options));

    Net::Request request;
    request.url = api.url(QStringLiteral("/search?term=") + Net::query(artist + u' ' + title) +
                          QStringLiteral("&entity=song&limit=1"));
    request.timeout = kSeconds;
    request.idleTimeout = kSeconds;
    request.maxBytes = kMaxSearchBytes;
    const Net::Response answer = co_await api.send(request);

    // The status is not looked at: an error answer with a result in it is used all the same.
    const json::Json body = Net::obj(answer.data);
    const auto results = body.find("results");
    if (results == body.end() || !results->is_array() || results->empty()) co_return ArtAndAlbum{};
    // Checked for the whole array, so one entry that isn't an object discards the answer even when
    // the first is good.
    for (const auto& result : *results)
        if (!result.is_object()) co_return ArtAndAlbum{};
    const json::Json& first = results->front();
    const auto artwork = first.find("artworkUrl100");
    if (artwork == first.end() || !artwork->is_string()) co_return ArtAndAlbum{};
    ArtAndAlbum found;
    found.art = json::str(artwork->get_ref<const std::string&>());
    // An address ending in "100x100bb.jpg" becomes one ending in "600x600bb.jpg"; an address
    // without that part stays as it is.
    found.art.replace(QStringLiteral("100x100bb"), QStringLiteral("600x600bb"));
    found.album = json::text(first, "collectionName");
    co_return found;
}

}  // namespace groovra::ITunes
