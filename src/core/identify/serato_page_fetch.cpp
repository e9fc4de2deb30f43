#include "identify/serato_page_fetch.h"

#include "identify/serato_live_playlist.h"
#include "model/brand.h"

#include <QUrl>

namespace groovra::SeratoLivePlaylist {

namespace {

QCoro::Task<std::optional<QString>> download(Net::Transport transport, QString address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!valid(address) || !url.isValid()) co_return std::nullopt;
    Net::Request request;
    request.url = url;
    request.setHeader(QStringLiteral("User-Agent"), QString::fromLatin1(Brand::userAgent));
    request.timeout = kFetchTimeout;
    request.idleTimeout = kFetchTimeout;
    request.maxBytes = kMaxPageBytes;
    request.redirectHosts = {QString::fromLatin1(kHost), QStringLiteral("www.") + QString::fromLatin1(kHost)};
    const Net::Response answer = co_await transport(std::move(request));
    if (answer.status != 200 || answer.data.size() > kMaxPageBytes) co_return std::nullopt;
    co_return QString::fromUtf8(answer.data);
}

}  // namespace

Fetch pageFetch(Net::Transport transport) {
    // The task owns its copy of the transport, so it outlives whoever holds the closure.
    return [transport = std::move(transport)](QString address) { return download(transport, std::move(address)); };
}

}  // namespace groovra::SeratoLivePlaylist
