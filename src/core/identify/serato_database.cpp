#include "identify/serato_database.h"

#include "support/sqlite.h"

#include <QFileInfo>
#include <cmath>

namespace groovra::SeratoDatabase {

namespace {

const char* const kQuery =
    "SELECT artist, name, album, bpm, key, year, deck, start_time FROM history_entry"
    " WHERE played = 1 AND session_id = ("
    "SELECT id FROM history_session WHERE end_time = -1 ORDER BY start_time DESC LIMIT 1)"
    " ORDER BY start_time ASC";

QString bpmText(double bpm) {
    // Anything beyond the 64-bit range is no tempo.
    if (!(bpm > 0) || bpm >= 9.2e18) return {};
    return QString::number(std::llround(bpm));
}

Instant startTime(double t) {
    if (!std::isfinite(t)) return Instant::fromSecs(0);
    return Instant::fromSecs(t > 1e11 ? t / 1000 : t);  // milliseconds in newer versions
}

}  // namespace

Played played(const QString& path) {
    Played result;
    sqlite::Database db;
    // An absolute path is never taken for a URI or a special name. Serato's own folder is read
    // only and may well be a link to a library on another disk: followed.
    const int opened = db.open(QFileInfo(path).absoluteFilePath(), SQLITE_OPEN_READONLY, Links::follow);
    if (opened != SQLITE_OK) {
        result.complete = !sqlite::isTransient(opened);
        return result;
    }
    db.setBusyTimeout(kBusyTimeoutMs);
    sqlite::Statement query = db.prepare(QString::fromLatin1(kQuery));
    if (!query.valid()) {
        result.complete = !sqlite::isTransient(query.code());
        return result;
    }
    while (query.next()) {
        SeratoEntry e;
        e.artist = query.text(0);
        e.title = query.text(1);
        e.album = query.text(2);
        e.bpm = bpmText(query.real(3));
        e.key = query.text(4);
        e.year = seratoYear(query.text(5));
        e.deck = query.int64(6);
        e.start = startTime(query.real(7));
        e.played = true;
        result.entries.append(std::move(e));
    }
    if (query.code() != SQLITE_DONE) result.complete = !sqlite::isTransient(query.code());
    return result;
}

}  // namespace groovra::SeratoDatabase
