// Station operations whose behaviour belongs to features still to come: each keeps the
// program correct meanwhile (it refuses, finds nothing or does nothing) and keeps its
// final shape, so callers are wired already.
#include "station/station.h"

#include "support/text.h"

#include <QRegularExpression>

namespace groovra {

namespace {
QString notYet(const QString& what) { return what + QStringLiteral(" is not available in this version."); }
}  // namespace


// --- Exports, publishing and playlists --------------------------------------------------------

QStringList Station::exportButtons() const { return {}; }

QStringList Station::playlistKinds() const { return {}; }

// The checks run in a fixed order: the switch in Settings comes first, so with exports off the
// answer is the same whether or not there are tracks. Next come a set without a folder and a set
// without exportable tracks, which share one message. What passes both still fails, with the
// notYet() sentence.
ExportResult Station::export_(const QString&) {
    if (!settings_.exportsOn) return ExportResult::failure(QStringLiteral("Exports are switched off in Settings."));
    if (!setlog_->dir() || setlog_->exportTracks().isEmpty())
        return ExportResult::failure(QStringLiteral("No tracks to export."));
    return ExportResult::failure(notYet(QStringLiteral("That export")));
}

// Unlike export_(), this doesn't look at exportsOn, so switching exports off leaves its answers
// unchanged.
ExportResult Station::playlistFile(const QString&) {
    if (!setlog_->dir() || setlog_->exportTracks().isEmpty())
        return ExportResult::failure(QStringLiteral("No tracks to export."));
    return ExportResult::failure(QStringLiteral("Couldn't write playlist_import.csv."));
}

json::Json Station::savedSets(int) { return json::Json::array(); }

std::optional<QByteArray> Station::archiveQR(const QString&) { return std::nullopt; }

// There is no co_await in the body, so the task finishes with its refusal without ever suspending.
// The parameters are taken by value, so they live in the coroutine's own frame.
QCoro::Task<PublishOutcome> Station::publishSet(QString, QString, QString, QString, QString) {
    co_return PublishOutcome{false, {}, notYet(QStringLiteral("Publishing sets"))};
}

QCoro::Task<OkMessage> Station::unpublishSet(QString) {
    co_return OkMessage{false, notYet(QStringLiteral("Publishing sets"))};
}

// An empty object, where savedSets() gives an empty array: each keeps its own JSON type even with
// nothing to show.
json::Json Station::liveSnapshot() { return json::Json::object(); }

void Station::pollShouts() {}

void Station::showNextShout() {}

QCoro::Task<json::Json> Station::playlistReport(QString) {
    co_return json::Json{{"ok", false}, {"message", json::utf8(notYet(QStringLiteral("Creating playlists")))}};
}

QCoro::Task<ExportResult> Station::playlistCreate(QString, QStringList) {
    co_return ExportResult::failure(notYet(QStringLiteral("Creating playlists")));
}

}  // namespace groovra
