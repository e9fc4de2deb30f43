/*
 * Fetches a playlist page through the given transport and returns its text, or nothing when the
 * address, the status or the size does not fit. pageFetch() only packs the transport and endpoints
 * into a closure; each call of it starts a download() task.
 */
#include "identify/serato_page_fetch.h"

#include "identify/serato_live_playlist.h"
#include "model/brand.h"

#include <QUrl>

namespace groovra::SeratoLivePlaylist {

namespace {

QCoro::Task<std::optional<QString>> download(Net::Transport transport, ServiceEndpoints endpoints, QString address) {
    const QUrl url(address, QUrl::StrictMode);
    // Both checks come before the request is built, so a refused address causes no traffic.
    if (!valid(address) || !url.isValid()) co_return std::nullopt;
    Net::Request request;
    request.url = endpoints.route(ServiceEndpoints::serato, url);
    request.setHeader(QStringLiteral("User-Agent"), QString::fromLatin1(Brand::userAgent));
    request.timeout = kFetchTimeout;
    request.idleTimeout = kFetchTimeout;
    request.maxBytes = kMaxPageBytes;
    if (endpoints.hasTestEntry(ServiceEndpoints::serato))
        request.redirectHosts = {request.url.host()};
    else
        request.redirectHosts = {QString::fromLatin1(kHost), QStringLiteral("www.") + QString::fromLatin1(kHost)};
    const Net::Response answer = co_await transport(std::move(request));
    // A body of exactly kMaxPageBytes still passes.
    if (answer.status != 200 || answer.data.size() > kMaxPageBytes) co_return std::nullopt;
    co_return QString::fromUtf8(answer.data);
}

}  // namespace

Fetch pageFetch(Net::Transport transport, const ServiceEndpoints& endpoints) {
    // The task owns its copies, so it outlives whoever holds the closure.
    return [transport = std::move(transport), endpoints](QString address) {
        // The transport is copied and not moved, so the closure can be called again.
        return download(transport, endpoints, std::move(address));
    };
}

}  // namespace groovra::SeratoLivePlaylist
