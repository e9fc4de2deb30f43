#include "publish/exports.h"

#include "publish/outcome.h"

namespace groovra {

QStringList Exports::buttons() const { return {}; }

ExportResult Exports::run(const QString&) {
    if (!context.settings().exportsOn) return ExportResult::failure(QStringLiteral("Exports are switched off in Settings."));
    const SetLog& log = context.setlog();
    if (!log.dir() || log.exportTracks().isEmpty()) return ExportResult::failure(QStringLiteral("No tracks to export."));
    return ExportResult::failure(notAvailableYet(QStringLiteral("That export")));
}

ExportResult Exports::playlistFile(const QString&) {
    const SetLog& log = context.setlog();
    if (!log.dir() || log.exportTracks().isEmpty()) return ExportResult::failure(QStringLiteral("No tracks to export."));
    return ExportResult::failure(QStringLiteral("Couldn't write playlist_import.csv."));
}

}  // namespace groovra
