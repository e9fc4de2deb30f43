// Reviewing a set, running or ended: renaming and retiming rows, adding a missing record,
// moving rows, merging repeats and marking the set reviewed.
#include "station/station.h"

#include "support/text.h"

#include <cmath>

namespace groovra {

void Station::afterReview() {
    publish(pendingFix_, std::nullopt);
    publish(candidates_, QList<Track>());
    if (setlog_->active() && !setlog_->tracks().isEmpty() && current_) publish(current_, setlog_->tracks().last());
    refresh();
}

void SetReview::edit(qsizetype index, const QString& artist, const QString& title, std::optional<double> offset) {
    if (index < 0 || index >= station.setlog_->tracks().size() || artist.isEmpty() || title.isEmpty()) return;
    // A refused time refuses the whole edit.
    if (offset && !withinSet(*offset)) return;
    const Track old = station.setlog_->tracks()[index];
    if (artist != old.artist || title != old.title) {
        Track renamed = old;
        renamed.artist = artist;
        renamed.title = title;
        renamed.key.clear();  // rebuilt from the new names
        correct(index, renamed, false);
    }
    if (offset && withinSet(*offset) && std::fabs(*offset - old.offset) >= 0.5) {
        const QList<Track>& rows = station.setlog_->tracks();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i].offset == old.offset && rows[i].artist == artist && rows[i].title == title) {
                station.setlog_->setTime(i, *offset);
                break;
            }
        }
    }
    station.afterReview();
}

bool SetReview::withinSet(double offset) const {
    if (!std::isfinite(offset) || offset < 0) return false;
    double length = 0;
    if (const auto t0 = station.setlog_->started()) {
        if (station.setlog_->active())
            length = station.stationClock->now() - *t0;
        else if (const auto end = station.setlog_->ended())
            length = *end - *t0;
    }
    for (const Track& t : station.setlog_->tracks()) length = std::max(length, t.offset);
    return offset <= length;
}

void SetReview::add(const QString& artist, const QString& title, double offset) {
    // Without a set there is nothing to add to: the row would live nowhere but in memory.
    if (artist.isEmpty() || title.isEmpty() || !station.setlog_->dir() || !withinSet(offset)) return;
    Track track(artist, title);
    track.source = QStringLiteral("manual");
    track.key = track.defaultKey();
    station.setlog_->insert(std::move(track), offset);
    station.afterReview();
}

void SetReview::move(qsizetype index, qsizetype by) {
    station.setlog_->move(index, by);
    station.afterReview();
}

qsizetype SetReview::merge() {
    const qsizetype removed = station.setlog_->mergeDuplicates();
    station.afterReview();
    return removed;
}

void SetReview::done(bool on) {
    station.setlog_->markReviewed(on);
    station.refresh();
}

std::optional<double> SetReview::seconds(const QString& text) {
    const QStringList pieces = text.split(u':', Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.size() > 3) return std::nullopt;
    double total = 0;
    for (const QString& piece : pieces) {
        bool ok = false;
        const double value = text::trimHorizontal(piece).toDouble(&ok);
        // "inf", "nan" and numbers too large for a double are no time.
        if (!ok || !std::isfinite(value)) return std::nullopt;
        total = total * 60 + value;
    }
    if (!std::isfinite(total)) return std::nullopt;
    return total;
}


}  // namespace groovra
