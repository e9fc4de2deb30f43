/*
 * Turns the Station's view and the panel's own entry state into finished texts and flags, keeping
 * nothing between calls. Equal input therefore gives equal models, which lets a section skip a
 * redraw by comparing. The larger functions build on the small ones: nowPlayingModel() uses
 * lampRowModel(), which uses countdownText(), so the lamp row reads the same from the timer as
 * from a full redraw. Missing parts of the view become fallback texts, blanks or empty optionals.
 */
#include "panel/panel_model.h"

#include "common/phone_link.h"
#include "platform/platform_words.h"
#include "support/level_text.h"
#include "support/text.h"

#include <cmath>

namespace groovra {

namespace {

const QString kBlank = QStringLiteral(" ");

// A countdown longer than this is no card the overlay will really show.
constexpr double kLongestCountdown = 86400.0;

QString pair(const QString& artist, const QString& title) { return artist + QStringLiteral(" / ") + title; }

}  // namespace

QString setClockText(bool setActive, double elapsed) {
    return setActive ? fmtTS(elapsed, false) : QStringLiteral("--:--");
}

HeaderRowModel headerRowModel(const StationView& view) {
    HeaderRowModel m;
    const bool setActive = view.rows.active;
    m.clock = setClockText(setActive, view.rows.elapsed);
    m.setButton = setActive ? QStringLiteral("End set") : QStringLiteral("Start set");
    m.pauseButton = view.header.listening ? QStringLiteral("Pause detection") : QStringLiteral("Resume detection");
    m.pauseTip = PlatformWords::adapt(QStringLiteral("\u2303\u2325\u2318P"));
    return m;
}

// Rounds up, so 64.3 seconds becomes 65 and reads "ON SCREEN 1:05", and the last fraction of a
// second still reads 0:01 rather than 0:00.
QString countdownText(double secondsLeft) {
    const double left = std::ceil(secondsLeft);
    // These tests must come before the conversion to int, which is undefined for a NaN or a value
    // out of int's range. Exactly a day still passes and reads 1440:00, as minutes are not split
    // into hours.
    if (!std::isfinite(left) || left <= 0 || left > kLongestCountdown) return {};
    const int s = int(left);
    return QStringLiteral("ON SCREEN %1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString quietStatus(const QString& status) {
    static const QStringList routine{QStringLiteral("listening"), QStringLiteral("matched"), QStringLiteral("quiet"),
                                     QStringLiteral("paused"), QStringLiteral("starting")};
    // The match is exact and case-sensitive; a status not listed here, other than "no match",
    // passes through unchanged.
    if (routine.contains(status)) return {};
    if (status == u"no match") return QStringLiteral("No match.");
    return status;
}

LampRowModel lampRowModel(const HeaderView& header) {
    return LampRowModel{header.lamp, countdownText(header.onScreen)};
}

NowPlayingModel nowPlayingModel(const StationView& view) {
    NowPlayingModel m;
    m.lampRow = lampRowModel(view.header);
    // Points into `view` and is null without a current track, so each use below has a fallback.
    // The texts are copied into the model, which does not depend on the view afterwards.
    const RowView* cur = view.rows.current ? &view.rows.current->row : nullptr;
    m.artist = cur ? cur->artist : QStringLiteral("No track");
    m.title = cur ? cur->title : QString();
    m.marked = cur && cur->flagged ? QStringLiteral("Marked incorrect") : kBlank;
    m.art = cur ? cur->art : QString();
    // False without a track, and also once the record is marked incorrect, so it can be neither
    // shown again nor marked twice.
    m.redisplay = cur && !cur->flagged;
    m.incorrect = m.redisplay;
    if (view.b2b) m.dj = view.b2b->active == 2 ? view.b2b->dj2 : view.b2b->dj1;
    if (!view.rows.repeat.isEmpty()) m.repeat = view.rows.repeat;
    if (const std::optional<PickView>& s = view.fix.suggestion) m.suggestion = pair(s->artist, s->title);
    m.statusTip = quietStatus(view.header.status);
    // The tip stays truly empty in a routine state, while the line gets a blank: "listening" gives
    // an empty tip and a single space.
    m.status = m.statusTip.isEmpty() ? kBlank : m.statusTip;
    return m;
}

LevelModel levelModel(float level, const QString& inputLine) {
    LevelModel m;
    // Besides giving the meter a usable floor, this keeps NaN out of the model, since a NaN never
    // equals itself and would make two identical models differ.
    m.meter = std::isfinite(level) ? level : -120.0f;
    m.text = levelText(double(level));
    m.input = inputLine.isEmpty() ? QStringLiteral("No input") : inputLine;
    return m;
}

QString releaseDetails(const Release& r) {
    QStringList parts;
    // Empty parts are dropped before joining, so a release with only a year and a country reads
    // "1994 · UK" with no stray separators.
    for (const QString* p : {&r.label, &r.year, &r.country, &r.catno})
        if (!p->isEmpty()) parts << *p;
    return parts.join(QStringLiteral(" \u00B7 "));
}

ManualEntryModel manualEntryModel(const ManualEntryState& entry, const StationView& view,
                                  const std::optional<qsizetype>& pendingFix) {
    ManualEntryModel m;
    m.title = pendingFix ? QStringLiteral("Manual entry, correction") : QStringLiteral("Manual entry");
    const std::optional<FixView::Fix>& fix = view.fix.fix;
    // The index is checked against the rows of this same view before it is used; outside them the
    // correction block stays empty.
    if (fix && fix->i >= 0 && fix->i < view.rows.rows.size()) {
        // The row as it reads now, not as it was first heard.
        const RowView& row = view.rows.rows[fix->i];
        m.fixRow = qsizetype(fix->i);
        m.wrong = QStringLiteral("Marked incorrect: ") + pair(row.artist, row.title);
        for (const PickView& c : fix->candidates) m.candidates << pair(c.artist, c.title);
    }
    m.matches = !entry.results.empty();
    m.displayLabel = entry.searching ? QStringLiteral("Searching") : QStringLiteral("Display");
    m.displayEnabled = !entry.searching && !text::trimHorizontal(entry.artist).isEmpty() &&
                       !text::trimHorizontal(entry.title).isEmpty();
    m.fixLater = pendingFix.has_value();
    // At most five matches are listed; `matches` above is true for any number, and the rest stay
    // in the entry state.
    for (size_t i = 0; i < entry.results.size() && i < 5; ++i) {
        const Release& r = entry.results[i];
        m.rows.push_back(MatchRowModel{r.id, pair(r.artist, r.title), releaseDetails(r)});
    }
    return m;
}

TracklistModel tracklistModel(const RowsView& rows, const QString& note) {
    TracklistModel m;
    // The folder decides, not the row count: an open set without records reads "0 tracks", and "No
    // set" appears only when `dir` is absent.
    m.count = rows.dir ? QStringLiteral("%1 tracks").arg(rows.rows.size()) : QStringLiteral("No set");
    m.copy = rows.dir.has_value();
    m.open = m.copy;
    m.note = note.isEmpty() ? kBlank : note;
    return m;
}

PhoneModel phoneModel(const QString& phoneURL, bool online, const QString& portNote) {
    PhoneModel m;
    m.url = phoneLinkForAPhone(phoneURL, online);
    if (m.url.isEmpty()) m.noNetwork = noNetworkText();
    // An empty note stays an absent optional, because the section shows the line by presence.
    if (!portNote.isEmpty()) m.portNote = portNote;
    return m;
}

}  // namespace groovra
