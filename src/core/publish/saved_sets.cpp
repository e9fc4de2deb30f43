// The saved sets as the control page lists them, their folders, slugs and QR codes.
#include "publish/set_archive.h"
#include "publish/saved_sets.h"

#include "model/live_settings.h"
#include "model/tracklist_files.h"
#include "publish/qr_code.h"
#include "support/text.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFile>
#include <algorithm>
#include <array>
#include <map>
#include <sys/stat.h>

namespace groovra {

// Reformats only a full timestamp with a fraction and a zone; anything else, the empty text
// included, comes back unchanged. With UTC as the local zone, "2024-05-01T20:15:00.000Z" reads "1
// May 2024, 20:15".
QString SetArchive::whenText(const QString& started) {
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d+(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(started).hasMatch()) return started;
    const auto at = SetLog::parseIso(started);
    return at ? at->localText(QStringLiteral("d MMM yyyy, HH:mm")) : started;
}

namespace SavedSets {

std::optional<Summary> read(const QString& folder) {
    struct Cached {
        std::array<qint64, 5> identity{};
        std::optional<Summary> summary;
    };
    // Shared by all callers without a lock, which is why reading is bound to one thread. A folder
    // whose file has gone loses its entry.
    static std::map<QString, Cached> cache;
    const QString path = QDir(folder).filePath(QString::fromLatin1(TracklistFiles::jsonName));
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        cache.erase(folder);
        return std::nullopt;
    }
    // Taken before the file is read: if the file is replaced in between, the newer content is
    // stored under the older identity, so the next call sees a difference and reads again.
    const std::array<qint64, 5> identity{qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
                                         qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec)};
    if (const auto it = cache.find(folder); it != cache.end() && it->second.identity == identity)
        return it->second.summary;
    // A file that does not decode is remembered too, as an empty summary, and is not tried again
    // until its identity changes.
    Cached entry{identity, std::nullopt};
    if (const auto file = TracklistFiles::readFile(folder)) {
        const auto count = std::count_if(file->tracks.begin(), file->tracks.end(), [](const Track& t) { return !t.flagged; });
        entry.summary = Summary{file->started, qint64(count), file->archive};
    }
    cache[folder] = entry;
    return entry.summary;
}

}  // namespace SavedSets

QString SetArchive::root() const { return context.setlog().root; }



bool SetArchive::ready() const { return context.settings().live.relayReady(); }

// Turns an id into the canonical path of a set folder, or none. The id has to be one plain folder
// name, so separators, "..", a leading dot and control characters are refused before the disk is
// touched.
std::optional<QString> SetArchive::setDir(const QString& id) const {
    if (id.isEmpty() || id.contains(u'/') || id.contains(QStringLiteral("..")) || id.startsWith(u'.')) return std::nullopt;
    if (std::any_of(id.begin(), id.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return std::nullopt;
    const QString folder = QDir(root()).filePath(id);
    // A link is never a set folder, wherever it leads (the set log neither writes nor resumes one).
    if (!SetLog::isRealFolder(folder)) return std::nullopt;
    if (!QFileInfo(QDir(folder).filePath(QString::fromLatin1(TracklistFiles::jsonName))).isFile()) return std::nullopt;
    // A link named like a set must not lead out of the sets root.
    const QFileInfo resolved(QFileInfo(folder).canonicalFilePath());
    const QString rootPath = QFileInfo(root()).canonicalFilePath();
    // The parent of the resolved folder must be the resolved root itself, so only direct children
    // pass. Both sides are canonical, which lets the root be reached through a link. An empty root
    // path means the root does not exist.
    if (rootPath.isEmpty() || !resolved.isDir() || resolved.absolutePath() != rootPath) return std::nullopt;
    return resolved.filePath();
}

// Reduces a text to a-z, 0-9 and single dashes, at most 60 characters. Working by grapheme makes
// an accented letter one dash whether it is stored composed or decomposed: "Café Nights!" gives
// "caf-nights". The result is empty when no character is kept.
QString SetArchive::tidy(const QString& text) {
    QString marked;
    for (const QString& c : Graphemes::split(text::lower(text))) {
        const bool kept = c.size() == 1 && ((c[0] >= u'a' && c[0] <= u'z') || (c[0] >= u'0' && c[0] <= u'9'));
        marked += kept ? c : QStringLiteral("-");
    }
    // Skipping empty parts collapses runs of dashes and drops those at the ends; the cut to 60 can
    // leave a new one at the end, which the loop removes.
    QString out = marked.split(u'-', Qt::SkipEmptyParts).join(u'-').left(60);
    while (out.endsWith(u'-')) out.chop(1);
    return out;
}

QString SetArchive::slug(const QString& show, const QString& episode, const QString& folder) {
    const QString s = tidy(show);
    const QString e = tidy(episode);
    if (s.isEmpty() && e.isEmpty()) return tidy(folder);
    if (s.isEmpty()) return tidy(QStringLiteral("episode-") + e);
    // The show gives way so that the episode survives the 60-character cut: with episode "12" it
    // keeps 57 characters, and 57 + 1 + 2 = 60. A 60-character episode leaves no room for the
    // show, and tidy() drops the leading dash.
    if (!e.isEmpty()) return tidy(s.left(std::max<qsizetype>(0, 59 - e.size())) + u'-' + e);
    // Without an episode, the start of the folder name tells sets of one show apart: 49 + 1 + 10 =
    // 60.
    return tidy(s.left(49) + u'-' + Graphemes::left(folder, 10));
}

json::Json SetArchive::savedSets(int limit) const {
    json::Json out = json::Json::array();
    QStringList names = QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return n.startsWith(u'.'); }),
                names.end());
    std::sort(names.begin(), names.end());
    const SetLog& log = context.setlog();
    const QString openDir = log.active() && log.dir() ? QFileInfo(*log.dir()).canonicalFilePath() : QString();
    int looked = 0;
    // Walks the names in descending order. The limit bounds the names looked at, skipped ones
    // included, so fewer entries than `limit` can come back even when more sets exist.
    for (auto it = names.crbegin(); it != names.crend() && looked < limit; ++it, ++looked) {
        const QString folder = QDir(root()).filePath(*it);
        // A link to a folder elsewhere is no set of this folder: only what setDir() would open.
        if (!setDir(*it)) continue;
        const auto file = SavedSets::read(folder);
        if (!file) continue;
        const qint64 count = file->count;
        const bool open = !openDir.isEmpty() && QFileInfo(folder).canonicalFilePath() == openDir;
        // A set without unflagged tracks is listed only while it is the open one.
        if (count == 0 && !open) continue;
        json::Json entry = {{"id", json::utf8(*it)},
                            {"started", json::utf8(file->started)},
                            {"count", count},
                            {"open", open},
                            {"when", json::utf8(whenText(file->started))}};
        if (file->archive && !file->archive->slug.isEmpty()) entry["archive"] = json::encode(*file->archive);
        out.push_back(std::move(entry));
    }
    return out;
}

std::optional<QByteArray> SetArchive::qr(const QString& id) const {
    const auto dir = setDir(id);
    if (!dir) return std::nullopt;
    const auto file = TracklistFiles::readFile(*dir);
    if (!file || !file->archive || !file->archive->url.startsWith(QStringLiteral("https://"))) return std::nullopt;
    // The largest QR code has 177 modules, so the image is at most 185 * 16 = 2960 pixels wide,
    // within the limit of png().
    return QRCode::png(file->archive->url, 16);
}

}  // namespace groovra
