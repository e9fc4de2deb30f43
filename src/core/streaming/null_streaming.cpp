/*
 * Answers for services that are not available: ready() gives the "not available" sentence as its
 * value, create() throws it as an Error, look-ups find nothing and finish() reports false.
 */
#include "streaming/null_streaming.h"

#include "support/error.h"

namespace groovra {

QString streamingUnavailable(const QString& label) {
    return QStringLiteral("%1 playlists are not available in this version.").arg(label);
}

QCoro::Task<QString> NullTidalService::ready() { co_return streamingUnavailable(label()); }
QCoro::Task<std::vector<StreamHit>> NullTidalService::byISRC(QString) { co_return {}; }
QCoro::Task<std::vector<StreamHit>> NullTidalService::search(QString, QString) { co_return {}; }
QCoro::Task<QString> NullTidalService::create(QString, QString, QStringList) {
    throw Error(streamingUnavailable(label()));
    // Never reached, but it has to stay: co_return makes this function a coroutine, so the Error
    // is kept in the task and comes out at the caller's co_await. Without it the throw would
    // happen at the call itself.
    co_return QString();
}
QCoro::Task<bool> NullTidalService::finish(QString, QString, QString) { co_return false; }

QCoro::Task<QString> NullAppSignInService::ready() { co_return streamingUnavailable(label_); }
QCoro::Task<std::vector<StreamHit>> NullAppSignInService::byISRC(QString) { co_return {}; }
QCoro::Task<std::vector<StreamHit>> NullAppSignInService::search(QString, QString) { co_return {}; }
QCoro::Task<QString> NullAppSignInService::create(QString, QString, QStringList) {
    throw Error(streamingUnavailable(label_));
    co_return QString();
}
QCoro::Task<bool> NullAppSignInService::finish(QString, QString, QString) { co_return false; }

}  // namespace groovra
