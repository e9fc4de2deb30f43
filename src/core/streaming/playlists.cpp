#include "streaming/playlists.h"

#include "publish/outcome.h"

namespace groovra {

QCoro::Task<json::Json> Playlists::report(QString) {
    co_return json::Json{{"ok", false}, {"message", json::utf8(notAvailableYet(QStringLiteral("Creating playlists")))}};
}

QCoro::Task<ExportResult> Playlists::create(QString, QStringList) {
    co_return ExportResult::failure(notAvailableYet(QStringLiteral("Creating playlists")));
}

}  // namespace groovra
