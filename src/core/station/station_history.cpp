// The play history of earlier sets and the quiet repeat note it gives.
#include "station/station.h"

namespace groovra {

void Station::reloadHistory() {
    const RepeatSettings& r = settings_.repeatWarning;
    history_.load(setlog_->root, r.sets, r.days, setlog_->active() ? setlog_->dir() : std::nullopt, now());
}

QString Station::repeatNote(const Track& track) {
    return groovra::repeatNote(history_, settings_.repeatWarning, track, now());
}

void Station::neverWarn() {
    if (!current_) return;
    const QString entry = current_->artist + QStringLiteral(" / ") + current_->title;
    changeSettings([entry](AppSettings& s) {
        if (!s.repeatWarning.never.contains(entry)) s.repeatWarning.never.append(entry);
    });
    publish(repeatText_, QString());
    sendState();
}

}  // namespace groovra
