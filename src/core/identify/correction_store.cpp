/*
 * Keeps corrections in a map, loaded once from a JSON file at construction and written back whole
 * by each remember or forget. A fix sits under the wrong track's own key and under a loose key
 * made from its artist and title, so lookup can fall back from one to the other. load notes in
 * `unreadable` why a file couldn't be used, and save acts on that before it overwrites anything.
 */
#include "identify/correction_store.h"

#include "model/loose.h"
#include "support/atomic_file.h"
#include "support/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

namespace groovra {

namespace {
bool isLooseKey(const QString& key) { return key.startsWith(QLatin1Char('~')); }
}  // namespace

CorrectionStore::CorrectionStore(QString file, LogFn log, const Clock& clock)
    : file_(std::move(file)), log(std::move(log)), clock(clock) {
    load();
}

QString CorrectionStore::defaultFile(const FileLocations& locations) {
    return QDir(locations.supportDir()).filePath(QStringLiteral("corrections.json"));
}

void CorrectionStore::load() {
    QString why;
    const auto bytes = readRegularFile(file_, -1, &why);
    if (!bytes) {
        // With no reason given, `unreadable` stays unset and the store simply starts empty.
        if (!why.isEmpty()) unreadable = why;
        return;
    }
    const auto parsed = json::parse(*bytes);
    if (!parsed) {
        unreadable = QStringLiteral("not valid JSON");
        return;
    }
    // Decoded into a separate map, so a failed decode leaves `fixes` empty instead of half filled.
    std::map<QString, Fix> read;
    if (!json::decodeStrict(*parsed, read)) {
        unreadable = QStringLiteral("an entry is incomplete");
        return;
    }

    // Loose keys follow the cleaning rules of this version, so a fix remembered under an
    // older rule is still found; on a clash the newer fix wins.
    for (auto& [key, fix] : read) {
        if (!isLooseKey(key)) {
            fixes.emplace(key, fix);
            continue;
        }
        const QString loose = Loose::key(fix.wrongArtist, fix.wrongTitle);
        auto [it, added] = fixes.try_emplace(loose, fix);
        // Comparing the stamps as text works because they run from year to second at a fixed
        // width. With equal stamps the entry met first stays.
        if (!added && fix.saved > it->second.saved) it->second = fix;
    }
}

void CorrectionStore::save() {
    const QByteArray bytes = json::dumpPretty(json::encode(fixes), true);

    // When this returns false the file isn't written, and the change lives in memory only.
    if (!moveAsideBeforeSave(file_, unreadable, QStringLiteral("Corrections"), log)) return;

    QDir().mkpath(QFileInfo(file_).absolutePath());
    writeFileAtomic(file_, bytes);
}

void CorrectionStore::remember(const Track& wrong, const Track& right) {
    const Instant now = Instant::fromSecs(std::floor(clock.now().secs));
    const Fix fix{wrong.artist,
                  wrong.title,
                  right.artist,
                  right.title,
                  right.art,
                  right.label,
                  right.year,
                  right.catno,
                  QLocale::c().toString(now.toDateTime(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))};
    // Assigned, not inserted, so a second correction of the same record replaces the first.
    if (!wrong.key.isEmpty()) fixes[wrong.key] = fix;
    fixes[Loose::key(wrong.artist, wrong.title)] = fix;
    save();
}

std::optional<Track> CorrectionStore::lookup(const QString& key, const QString& artist, const QString& title) const {
    auto it = key.isEmpty() ? fixes.end() : fixes.find(key);
    if (it == fixes.end()) it = fixes.find(Loose::key(artist, title));
    if (it == fixes.end()) return std::nullopt;
    const Fix& fix = it->second;
    Track t(fix.artist, fix.title);
    t.art = fix.art;
    t.label = fix.label;
    t.year = fix.year;
    t.catno = fix.catno;
    t.source = QStringLiteral("corrected");
    return t;
}

void CorrectionStore::forget(const QString& artist, const QString& title) {
    const QString loose = Loose::key(artist, title);
    // An exact key can't be compared with the names, so the loose key is worked out again from the
    // wrong artist and title of each entry.
    std::erase_if(fixes, [&](const auto& entry) {
        return entry.first == loose || Loose::key(entry.second.wrongArtist, entry.second.wrongTitle) == loose;
    });
    save();
}

}  // namespace groovra
