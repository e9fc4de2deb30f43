#include "publish/set_archive.h"

namespace groovra {

json::Json SetArchive::savedSets(int) { return json::Json::array(); }

std::optional<QByteArray> SetArchive::qr(const QString&) { return std::nullopt; }

QCoro::Task<PublishOutcome> SetArchive::publish(QString, QString, QString, QString, QString) {
    co_return PublishOutcome{false, {}, notAvailableYet(QStringLiteral("Publishing sets"))};
}

QCoro::Task<OkMessage> SetArchive::unpublish(QString) {
    co_return OkMessage{false, notAvailableYet(QStringLiteral("Publishing sets"))};
}

}  // namespace groovra
