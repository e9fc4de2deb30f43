#include "platform/music_platform.h"

namespace groovra {

QString MusicPlatform::word(Authorization status) {
    switch (status) {
    case Authorization::notDetermined:
        return QStringLiteral("notDetermined");
    case Authorization::denied:
        return QStringLiteral("denied");
    case Authorization::restricted:
        return QStringLiteral("restricted");
    case Authorization::authorized:
        return QStringLiteral("authorized");
    case Authorization::unknown:
        // Leaves the switch for the final return, which also covers a value outside the enum.
        break;
    }
    return QStringLiteral("unknown");
}

MusicPlatform& MusicPlatform::system() {
    // Created on the first call and shared by all callers afterwards.
    static UnavailableMusicPlatform platform;
    return platform;
}

QString UnavailableMusicPlatform::sentence() { return QStringLiteral("Apple Music isn't available on Linux."); }

ServiceError UnavailableMusicPlatform::error() {
    return ServiceError(QStringLiteral("MusicPlatform"), 1, sentence(), QStringLiteral("unavailable"));
}

QCoro::Task<MusicPlatform::Authorization> UnavailableMusicPlatform::request() { co_return Authorization::restricted; }

QCoro::Task<QString> UnavailableMusicPlatform::developerToken(bool) {
    // The co_return after the throw is never reached, but it makes this a coroutine: the error is
    // held in the task and reaches the caller at co_await.
    throw error();
    co_return QString();
}

QCoro::Task<QString> UnavailableMusicPlatform::countryCode() {
    throw error();
    co_return QString();
}

QCoro::Task<MusicPlatform::Answer> UnavailableMusicPlatform::data(Net::Request) {
    throw error();
    co_return Answer{};
}

}  // namespace groovra
