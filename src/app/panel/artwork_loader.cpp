/*
 * Turns an address into a decoded picture. load() clears the old picture, takes a new ticket and
 * starts fetch(), which awaits the transport and passes the bytes to decode(). A reply counts only
 * while its ticket is the current one, so the latest load() wins in whatever order replies arrive.
 */
#include "panel/artwork_loader.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <QUrl>

namespace groovra {

ArtworkLoader::ArtworkLoader(Net::Transport transport, QObject* parent)
    : QObject(parent), transport(std::move(transport)) {}

bool ArtworkLoader::fetchable(const QString& address) {
    if (address.isEmpty()) return false;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

QImage ArtworkLoader::decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kDecodeLimitMB);
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

void ArtworkLoader::load(const QString& address) {
    if (address == address_) return;
    address_ = address;
    const std::uint64_t ticket = ++ticket_;
    setImage(QImage());
    if (!fetchable(address)) return;
    detached(fetch(address, ticket), log, QStringLiteral("Cover download"));
}

QCoro::Task<> ArtworkLoader::fetch(QString address, std::uint64_t ticket) {
    const QPointer<ArtworkLoader> self(this);
    Net::Request request;
    request.url = QUrl(address, QUrl::StrictMode);
    request.timeout = kTimeout;
    request.idleTimeout = kTimeout;
    request.maxBytes = kMaxBytes;
    // Copied into the coroutine, so the callable survives if the loader is destroyed during the
    // await.
    const Net::Transport send = transport;
    const Net::Response response = co_await send(std::move(request));
    // The pointer is tested first, since ticket_ can't be read once the loader is gone. With loads
    // 1 and 2 in flight, reply 1 finds ticket_ at 2 and stops.
    if (!self || ticket != ticket_) co_return;
    if (!response.ok() || response.data.size() > kMaxBytes) co_return;
    setImage(decode(response.data));
}

void ArtworkLoader::setImage(QImage image) {
    // Null over null emits nothing, so a failed download after load() has cleared the picture
    // stays silent.
    if (image.isNull() && image_.isNull()) return;
    image_ = std::move(image);
    Q_EMIT imageChanged();
}

}  // namespace groovra
