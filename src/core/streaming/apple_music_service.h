#pragma once

#include "platform/music_platform.h"
#include "streaming/streaming_service.h"

namespace groovra {

// Apple Music playlists through the platform's music framework: no sign-in of our own.
class AppleMusicService final : public StreamingService {
public:
    // The failure of a playlist refused until the user accepts Apple Music's privacy notice.
    static const QString privacyNotice;

    explicit AppleMusicService(MusicPlatform& platform = MusicPlatform::system()) : platform(platform) {}

    // Where failed look-ups are told.
    LogFn log = [](const QString&) {};

    QString kind() const override { return QStringLiteral("apple"); }
    QString label() const override { return QStringLiteral("Apple Music"); }
    // Access, then a fresh developer token, then (once) the storefront.
    QCoro::Task<Done> ready() override;
    // In the storefront read by ready(); empty on every failure.
    QCoro::Task<LookupResult> byISRC(QString isrc) override;
    QCoro::Task<LookupResult> search(QString artist, QString title) override;
    // Apple Music gives no link: "" when made.
    QCoro::Task<Result<MadePlaylist>> create(QString name, QString description, QStringList ids) override;

private:
    MusicPlatform& platform;
    QString storefront;  // the country code, kept from the first ready() that reads it
};

}  // namespace groovra
