#include "model/set_log.h"

#include "model/loose.h"
#include "support/atomic_file.h"
#include "support/regular_file.h"
#include "support/text.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTime>
#include <cmath>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace groovra {

namespace {

// The set log never stores an offset that is negative or not a number.
double cleanOffset(double offset) { return std::isfinite(offset) && offset > 0 ? offset : 0; }

QString clockText(Instant t) { return t.localText(QStringLiteral("HH:mm:ss")); }

// Numeric order of two digit strings of any length, without overflow.
int compareDigits(QStringView a, QStringView b) {
    while (a.size() > 1 && a.front() == u'0') a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0') b = b.mid(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Set folders order by their start minute, then by the "-N" suffix as a number (a name
// without one counts as 1), so name-10 comes after name-9.
bool olderSetFolder(const QString& a, const QString& b) {
    const QStringView da = QStringView(a).left(15), db = QStringView(b).left(15);
    if (int c = da.compare(db)) return c < 0;
    const QStringView sa = a.size() > 16 ? QStringView(a).mid(16) : QStringView(u"1");
    const QStringView sb = b.size() > 16 ? QStringView(b).mid(16) : QStringView(u"1");
    if (int c = compareDigits(sa, sb)) return c < 0;
    return a < b;
}

// The folder a set started at `t0` gets under `parent`: named after its start, with the first
// free "-N". A folder that already holds a set is taken, and so is a name held by a stray file
// or a link (a set is never written through one).
QString freeSetFolder(const QDir& parent, Instant t0) {
    const QString base = t0.localText(QStringLiteral("yyyy-MM-dd_HHmm"));
    auto taken = [&](const QString& name) {
        const QString path = parent.filePath(name);
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
        return !S_ISDIR(st.st_mode) ||
               ::lstat(QFile::encodeName(path + QLatin1Char('/') + QLatin1String(TracklistFiles::jsonName)).constData(),
                       &st) == 0;
    };
    QString name = base;
    for (int n = 2; taken(name); ++n) name = base + QLatin1Char('-') + QString::number(n);
    return QDir::cleanPath(parent.absoluteFilePath(name));
}

// Closes the set folder's descriptor when a save is done with it.
struct FolderHandle {
    int fd = -1;
    ~FolderHandle() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

SetLog::SetLog(QString root, const Clock& clock) : root(std::move(root)), clock(clock) {}

bool SetLog::isRealFolder(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(QDir::cleanPath(path)).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SetLog::isSetFolderName(const QString& name) {
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{4}(-[0-9]+)?$"));
    if (!form.match(name).hasMatch()) return false;
    return QDate::fromString(name.left(10), QStringLiteral("yyyy-MM-dd")).isValid() &&
           QTime::fromString(name.mid(11, 4), QStringLiteral("HHmm")).isValid();
}

void SetLog::note(const QString& line) const {
    if (log) log(line);
}

void SetLog::end() {
    active_ = false;
    // The end is fixed now; saves after it (review edits, exports, quitting) keep it.
    ended_ = clock.now();
}

void SetLog::start(Instant t0, const QString& reason) {
    if (active_) {
        end();
        save();
        note(QStringLiteral("Set ended (new set)."));
    }
    t0_ = t0;
    dir_ = freeSetFolder(QDir(root), t0);
    tracks_.clear();
    reviewed_ = false;
    archive.reset();
    ended_.reset();
    active_ = true;
    note(QStringLiteral("Set started (") + reason + QStringLiteral("). Logging to ") + *dir_);
    save();
}

void SetLog::stop(const QString& reason) {
    if (!active_) return;
    end();
    save();
    note(QStringLiteral("Set ended (") + reason + QStringLiteral(")."));
}

bool SetLog::resume(double maxAge, Instant now) {
    if (active_) return false;
    const QDir rootDir(root);
    if (!rootDir.exists()) return false;
    QString newest;
    QStringList links;
    for (const QString& name : rootDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!isSetFolderName(name)) continue;
        if (!isRealFolder(rootDir.filePath(name))) {
            links << name;
            continue;
        }
        if (newest.isEmpty() || olderSetFolder(newest, name)) newest = name;
    }
    // A link named like a set is no set of this folder; it is named when it would have been
    // the one taken up.
    for (const QString& name : links)
        if (newest.isEmpty() || olderSetFolder(newest, name))
            note(QStringLiteral("Skipped ") + rootDir.filePath(name) +
                 QStringLiteral(" when picking up the last set: it is a link, not a folder"));
    if (newest.isEmpty()) return false;
    const QString folder = QDir::cleanPath(rootDir.absoluteFilePath(newest));
    // A set file that is there but cannot be taken up is named once: the set it holds
    // is left where it is, and the next set gets a folder of its own.
    const auto unreadable = [&](const QString& reason) {
        note(QStringLiteral("Couldn't pick up the set in ") + folder + QStringLiteral(": ") + reason);
        return false;
    };
    const QString path = QDir(folder).filePath(QString::fromLatin1(TracklistFiles::jsonName));
    QString why;
    const auto bytes = readRegularFile(path, -1, &why);
    if (!bytes) return why.isEmpty() ? false : unreadable(why);
    const auto file = TracklistFiles::decodeFile(*bytes);
    if (!file) return unreadable(QStringLiteral("tracklist.json is not a readable set file"));
    if (file->ended) return false;
    const auto start = TracklistFiles::parseIso(file->started);
    if (!start) return unreadable(QStringLiteral("the start time in tracklist.json does not read"));
    const double age = now - *start;
    if (!(age >= 0 && age < maxAge)) return false;
    dir_ = folder;
    t0_ = *start;
    tracks_.clear();
    for (const Track& t : file->tracks) tracks_.append(TracklistFiles::withoutControls(t));
    reviewed_ = file->reviewed.value_or(false);
    archive = file->archive;
    ended_.reset();
    active_ = true;
    note(QStringLiteral("Picked up the open set in ") + folder);
    return true;
}

Track SetLog::add(const Track& track, Instant at) {
    Track stored = TracklistFiles::withoutControls(track);
    stored.offset = t0_ ? cleanOffset(at - *t0_) : 0;
    stored.clock = clockText(at);
    tracks_.append(stored);
    save();
    return stored;
}

qsizetype SetLog::place(Track track, double offset) {
    track = TracklistFiles::withoutControls(std::move(track));
    track.offset = cleanOffset(offset);
    if (t0_) track.clock = clockText(*t0_ + track.offset);
    qsizetype index = 0;
    while (index < tracks_.size() && !(tracks_[index].offset > track.offset)) ++index;
    tracks_.insert(index, std::move(track));
    return index;
}

qsizetype SetLog::insert(Track track, double offset) {
    const qsizetype index = place(std::move(track), offset);
    save();
    return index;
}

void SetLog::insertAll(const QList<std::pair<Track, double>>& records) {
    for (const auto& [track, offset] : records) place(track, offset);
    save();
}

void SetLog::replace(qsizetype index, const Track& track) {
    if (index < 0 || index >= tracks_.size()) return;
    tracks_[index] = TracklistFiles::withoutControls(track);
    tracks_[index].offset = cleanOffset(track.offset);
    save();
}

void SetLog::setTime(qsizetype index, double offset) {
    if (index < 0 || index >= tracks_.size()) return;
    Track track = tracks_.takeAt(index);
    // The clock stays: it is when the record was actually heard.
    track.offset = cleanOffset(offset);
    qsizetype to = 0;
    while (to < tracks_.size() && !(tracks_[to].offset > track.offset)) ++to;
    tracks_.insert(to, std::move(track));
    save();
}

void SetLog::move(qsizetype index, qsizetype by) {
    const qsizetype n = tracks_.size();
    if (index < 0 || index >= n || by < -index || by > n - 1 - index) return;
    const qsizetype target = index + by;
    Track a = tracks_[index];
    Track b = tracks_[target];
    std::swap(a.offset, b.offset);
    std::swap(a.clock, b.clock);
    tracks_[index] = std::move(b);
    tracks_[target] = std::move(a);
    save();
}

void SetLog::edit(qsizetype index, const QString& artist, const QString& title) {
    if (index < 0 || index >= tracks_.size()) return;
    tracks_[index].artist = text::stripControls(artist);
    tracks_[index].title = text::stripControls(title);
    save();
}

void SetLog::enrich(const QString& key, const Track& given) {
    // Stored keys lost their control characters too.
    const QString stored = text::stripControls(key);
    const Track details = TracklistFiles::withoutControls(given);
    for (qsizetype i = tracks_.size() - 1; i >= 0; --i) {
        if (tracks_[i].key != stored) continue;
        Track& t = tracks_[i];
        for (auto member : {&Track::label, &Track::year, &Track::catno, &Track::country, &Track::album, &Track::discogsURL})
            if ((t.*member).isEmpty()) t.*member = details.*member;
        save();
        return;
    }
}

qsizetype SetLog::mergeDuplicates() {
    QSet<QString> seen;
    QList<Track> kept;
    kept.reserve(tracks_.size());
    for (const Track& t : tracks_) {
        const QString key = Loose::key(t.artist, t.title);
        if (seen.contains(key)) continue;
        seen.insert(key);
        kept.append(t);
    }
    const qsizetype dropped = tracks_.size() - kept.size();
    if (dropped > 0) {
        tracks_ = std::move(kept);
        save();
    }
    return dropped;
}

void SetLog::remove(qsizetype index) {
    if (index < 0 || index >= tracks_.size()) return;
    tracks_.removeAt(index);
    save();
}

void SetLog::markReviewed(bool reviewed) {
    reviewed_ = reviewed;
    save();
}

int SetLog::openFolder(QString* failure) {
    int fd = groovra::openFolder(*dir_);
    if (fd >= 0) return fd;
    // Checked at every save, not only when the set starts: whatever took the folder's place
    // is left as it is, and the set goes on in a folder of its own beside it.
    if (struct stat st {}; ::lstat(QFile::encodeName(*dir_).constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        const QString kind =
            S_ISREG(st.st_mode) && st.st_nlink == 1 ? QStringLiteral("a file") : strangeFileKind(*dir_);
        const QString old = *dir_;
        dir_ = freeSetFolder(QDir(QFileInfo(old).absolutePath()), *t0_);
        note(QStringLiteral("The set folder ") + old + QStringLiteral(" is ") + kind +
             QStringLiteral(" now; it is left as it is, and the set goes on in ") + *dir_);
    }
    // Also brings back a folder removed while its set was loaded: the set is in memory.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(*dir_).toStdString()), ec);
    if (!ec) fd = groovra::openFolder(*dir_);
    if (fd >= 0) return fd;
    *failure = QStringLiteral("Couldn't create ") + *dir_ + QStringLiteral(": ") +
               (ec ? QString::fromLocal8Bit(ec.message().c_str()) : QStringLiteral("not a folder"));
    note(*failure);
    return -1;
}

QString SetLog::write(int folder, const char* name, const QByteArray& bytes) {
    QString error;
    if (writeFileAtomicAt(folder, QString::fromLatin1(name), bytes, 0644, &error)) return {};
    const QString line = QStringLiteral("Couldn't write ") + QString::fromLatin1(name) + QStringLiteral(": ") + error;
    note(line);
    return line;
}

void SetLog::removeLeftovers(int folder) const {
    // What a save cut short by a kill left behind: the temporary files of the four set files.
    static const QRegularExpression leftover(
        QStringLiteral("^\\.(tracklist\\.json|tracklist\\.txt|youtube_chapters\\.txt|tracklist\\.csv)\\.tmp-[0-9a-f]+$"));
    const int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (leftover.match(QFile::decodeName(entry->d_name)).hasMatch()) ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

void SetLog::settle(const QString& problem, QStringList unsaved) {
    unsaved_ = std::move(unsaved);
    if (problem == saveProblem_) return;
    saveProblem_ = problem;
    if (onSaveProblem) onSaveProblem();
}

QStringList SetLog::save() {
    if (!dir_ || !t0_) return {};
    File file;
    file.started = TracklistFiles::isoText(*t0_);
    if (!active_) {
        if (!ended_) ended_ = clock.now();
        file.ended = TracklistFiles::isoText(*ended_);
    }
    file.reviewed = reviewed_;
    if (archive) file.archive = TracklistFiles::withoutControls(*archive);
    file.tracks = tracks_;
    static const char* const names[] = {TracklistFiles::jsonName, TracklistFiles::textName,
                                        TracklistFiles::chaptersName, TracklistFiles::csvName};
    QString problem;
    const FolderHandle folder{openFolder(&problem)};
    if (folder.fd < 0) {
        QStringList all;
        for (const char* name : names) all << QString::fromLatin1(name);
        settle(problem, all);
        return {};
    }
    removeLeftovers(folder.fd);
    QStringList unsaved, written, reasons;
    const auto attempt = [&](const char* name, const QByteArray& bytes) {
        const QString line = write(folder.fd, name, bytes);
        if (line.isEmpty()) {
            written << QString::fromLatin1(name);
            return;
        }
        problem = line;
        unsaved << QString::fromLatin1(name);
        const QString reason = line.mid(line.indexOf(QLatin1String(": ")) + 2);
        if (!reasons.contains(reason)) reasons << reason;
    };
    QString failedKey;
    if (const auto bytes = TracklistFiles::encodeFile(file, &failedKey)) {
        attempt(TracklistFiles::jsonName, *bytes);
    } else {
        problem = QStringLiteral("Couldn't write ") + QLatin1String(TracklistFiles::jsonName) +
                  QStringLiteral(": the set could not be encoded (") + failedKey + QStringLiteral(")");
        note(problem);
        unsaved << QString::fromLatin1(TracklistFiles::jsonName);
        reasons << QStringLiteral("the set could not be encoded (") + failedKey + QStringLiteral(")");
    }
    attempt(TracklistFiles::textName, tracklistText().toUtf8());
    attempt(TracklistFiles::chaptersName, chaptersText().toUtf8());
    attempt(TracklistFiles::csvName, csvText().toUtf8());
    // Every file not written is named, not just the last one tried.
    if (unsaved.size() > 1)
        problem = QStringLiteral("Couldn't write ") + unsaved.join(QStringLiteral(", ")) + QStringLiteral(": ") +
                  reasons.join(QStringLiteral("; "));
    settle(problem, unsaved);
    return written;
}

double SetLog::elapsed(Instant now) const { return active_ && t0_ ? now - *t0_ : 0; }

QString SetLog::stamp(const Track& track) const { return fmtTS(track.offset, TracklistFiles::longForm(tracks_)); }

bool SetLog::setArchive(const std::optional<ArchiveInfo>& info, const QString& folder) const {
    // Only a set folder directly under the sets root, after resolving links and "..".
    const QString rootPath = QFileInfo(root).canonicalFilePath();
    const QFileInfo target(QFileInfo(folder).canonicalFilePath());
    if (!isRealFolder(folder) || rootPath.isEmpty() || target.filePath().isEmpty() || !target.isDir() ||
        target.absolutePath() != rootPath ||
        !isSetFolderName(target.fileName()))
        return false;
    const QString path = QDir(target.filePath()).filePath(QString::fromLatin1(TracklistFiles::jsonName));
    const auto bytes = readRegularFile(path);
    if (!bytes || !TracklistFiles::decodeFile(*bytes)) return false;
    // Edit the stored document itself, so that members this version does not know survive.
    const auto doc = json::parse(*bytes);
    json::Json out = json::Json::object();
    auto putArchive = [&] {
        if (info) out["archive"] = json::encode(TracklistFiles::withoutControls(*info));
    };
    bool placed = false;
    for (auto it = doc->begin(); it != doc->end(); ++it) {
        if (it.key() == "archive" || (it.key() == "tracks" && !placed)) {
            putArchive();
            placed = true;
            if (it.key() == "archive") continue;
        }
        out[it.key()] = it.value();
    }
    return writeFileAtomic(path, json::dumpPretty(out) + '\n');
}

}  // namespace groovra
