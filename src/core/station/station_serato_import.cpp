// A finished Serato live playlist turned into an ended set of its own, ready for review
// and the exports.
#include "station/station.h"
#include "station/station_services.h"
#include "identify/serato_source.h"
#include "publish/outcome.h"

#include "identify/serato_live_playlist.h"

#include <QPointer>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>

namespace groovra {

namespace {
const QString kSetOpen = QStringLiteral("A set is open. Press END SET first, then import.");
}  // namespace

// Works in three stages: check the address, fetch and parse the page, then write its tracks as a
// set that is started and stopped in one go. Each refusal comes before setlog_->start(), so a
// failed import leaves the log as it was.
QCoro::Task<OkMessage> Station::importSeratoPlaylist(QString url) {
    const QString address = url.trimmed();
    if (!SeratoLivePlaylist::valid(address) || !QUrl(address, QUrl::StrictMode).isValid())
        co_return OkMessage{false, QStringLiteral("Paste the address of a Serato playlist. It starts with ") +
                                       QLatin1String(SeratoLivePlaylist::kPrefix)};
    if (setlog_->active()) co_return OkMessage{false, kSetOpen};

    // The station can be destroyed while the page loads. After the co_await, no member may be
    // touched until this pointer has been checked.
    const QPointer<Station> self(this);
    const SeratoLivePlaylist::Fetch fetch = services_->serato->fetch;
    std::optional<QString> html;
    if (fetch) html = co_await fetch(address);
    // self is tested first because stopped is itself a member. An unset fetch function leaves html
    // empty and so ends here too.
    if (!self || stopped || !html)
        co_return OkMessage{false, QStringLiteral("The page could not be read. Check the address and your connection, "
                                                  "and that the playlist is public.")};
    const SeratoLivePlaylist::Page page = SeratoLivePlaylist::page(*html, QTimeZone::systemTimeZone());
    if (page.tracks.isEmpty())
        co_return OkMessage{false, QStringLiteral("No tracks on that page. Use the address of one playlist, not the "
                                                  "list of playlists, and make it public in Serato.")};
    // Asked a second time because a set may have been started while the fetch was suspended.
    if (setlog_->active()) co_return OkMessage{false, kSetOpen};

    // The set lasts until a minute after its latest track.
    double last = 0;
    for (const auto& t : page.tracks) last = std::max(last, t.offset);
    // A start time on the page wins. Without one, a latest track at 3600 seconds puts the start
    // 3660 seconds before now, so that track falls a minute ago.
    const Instant t0 = page.started ? *page.started : now() - (last + 60);
    const QString reason = QStringLiteral("serato import");
    setlog_->start(t0, reason);
    QList<std::pair<Track, double>> rows;
    rows.reserve(page.tracks.size());
    for (const auto& t : page.tracks) {
        Track track(t.artist, t.title);
        track.source = QStringLiteral("serato");
        rows.append({std::move(track), t.offset});
    }
    setlog_->insertAll(rows);
    if (setlog_->active()) setlog_->stop(reason);

    // Nothing of the previous set may point into this one.
    publish(current_, std::nullopt);
    publish(pendingFix_, std::nullopt);
    publish(candidates_, QList<Track>());
    publish(suggestion_, std::nullopt);
    publish(repeatText_, QString());
    alternates.clear();
    // Comes after the fields above are cleared, so the refresh works from the imported set alone.
    refresh();

    const qsizetype n = page.tracks.size();
    const QString from = page.name.isEmpty() ? QString() : QStringLiteral(" from ") + page.name;
    log(QStringLiteral("Serato playlist imported: %1 tracks").arg(n) + from);
    // Only exactly one track takes the singular. Zero can't reach this line, since an empty page
    // was refused above.
    const QString count = n == 1 ? QStringLiteral("1 track") : QStringLiteral("%1 tracks").arg(n);
    co_return OkMessage{true, count + QStringLiteral(" imported") + from +
                                  QStringLiteral(". The set is ready for REVIEW SET and the exports.")};
}

}  // namespace groovra
