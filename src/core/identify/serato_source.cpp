#include "identify/serato_source.h"

#include "identify/serato_database.h"
#include "identify/serato_session.h"
#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <sys/stat.h>

namespace groovra {

namespace {

// Session files hold one entry per track of a gig: a few hundred kilobytes at most. A file
// far beyond that is not read at all rather than loaded whole on the main thread.
constexpr qint64 kMaxSessionBytes = 64 * 1024 * 1024;

// "name|size|modification time": what tells that a file changed. An attribute that cannot
// be read counts as 0.
struct FileStamp {
    QString text;
    qint64 size = 0;
};

FileStamp stampOf(const QString& path) {
    struct stat st {};
    qint64 size = 0;
    long long secs = 0;
    long nanos = 0;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        size = qint64(st.st_size);
        secs = static_cast<long long>(st.st_mtim.tv_sec);
        nanos = st.st_mtim.tv_nsec;
    }
    const QString name = QFileInfo(path).fileName();
    return {name + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') +
                QString::asprintf("%lld.%09ld", secs, nanos),
            size};
}

// The number a session file is named by: an optional sign and decimal digits that fit
// 64 bits; anything else counts as 0.
std::int64_t sessionNumber(const QString& baseName) {
    const qsizetype digitsFrom = baseName.startsWith(QLatin1Char('-')) || baseName.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (baseName.size() <= digitsFrom) return 0;
    for (qsizetype i = digitsFrom; i < baseName.size(); ++i)
        if (baseName[i] < QLatin1Char('0') || baseName[i] > QLatin1Char('9')) return 0;
    bool ok = false;
    const qint64 n = baseName.toLongLong(&ok, 10);
    return ok ? n : 0;
}

}  // namespace

SeratoSource::SeratoSource(Scheduler& scheduler, QObject* parent) : QObject(parent), scheduler(scheduler) {}

SeratoSource::~SeratoSource() = default;

void SeratoSource::report(const QString& status) {
    if (onStatus) onStatus(status);
}

void SeratoSource::start() {
    stop();
    detect();
    primed = false;
    seen.clear();
    seenRemote.clear();
    lastStamp.clear();
    lastRemote.clear();
    remoteTick = 0;
    ticks = 0;
    remoteBusy = false;
    // The handle lives in this object, so the timer ends with it.
    timer = scheduler.every(kPollSeconds, [this] { poll(); });
    poll();
}

void SeratoSource::stop() {
    timer.cancel();
    ++run;
    report(QString());
}

SeratoInstall SeratoSource::detect() {
    install_ = SeratoInstall::detect(settings, places);
    return install_;
}

void SeratoSource::poll() {
    ++ticks;
    if (ticks % kDetectEveryPolls == 0 || install_.mode == QLatin1String("none")) detect();
    if (install_.mode == QLatin1String("sessions")) {
        pollSessions();
    } else if (install_.mode == QLatin1String("database")) {
        pollDatabase();
    } else if (install_.mode == QLatin1String("remote")) {
        pollRemote();
    } else {
        report(QString());
    }
}

void SeratoSource::pollSessions() {
    const QFileInfoList listed =
        QDir(install_.library)
            .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    QList<QFileInfo> files;
    for (const QFileInfo& info : listed)
        if (info.suffix() == QLatin1String("session")) files.append(info);
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return sessionNumber(a.completeBaseName()) < sessionNumber(b.completeBaseName());
    });
    report(install_.label());
    if (files.isEmpty()) {
        // Every play of a session file created later is new.
        primed = true;
        return;
    }
    const QString path = files.last().filePath();
    const FileStamp stamp = stampOf(path);
    if (stamp.text == lastStamp) return;

    if (stamp.size > kMaxSessionBytes) {
        lastStamp = stamp.text;
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;  // tried again at the next poll
    const QByteArray bytes = file.read(kMaxSessionBytes + 1);
    const bool failed = file.error() != QFileDevice::NoError;
    file.close();
    // A read cut short, or a file that changed while it was read, is tried again at the
    // next poll: its stamp is kept only once it has been read whole.
    if (failed || bytes.size() != stamp.size || stampOf(path).text != stamp.text) return;
    lastStamp = stamp.text;
    take(SeratoSession::parse(bytes));
}

void SeratoSource::pollDatabase() {
    report(install_.label());
    const QString& path = install_.library;
    const QString stamp = stampOf(path).text + stampOf(path + QStringLiteral("-wal")).text;
    if (stamp == lastStamp) return;
    const SeratoDatabase::Played played = SeratoDatabase::played(path);
    // A query cut short (a lock held past the busy time-out) runs again at the next poll
    // rather than at Serato's next write, which may be a whole track later.
    if (!played.complete) return;
    lastStamp = stamp;
    take(played.entries);
}

void SeratoSource::pollRemote() {
    ++remoteTick;
    if (remoteTick == 1) report(QStringLiteral("Serato playlist from the web"));
    if (remoteTick % kRemoteEveryPolls != 1 || remoteBusy) return;
    const QString address = settings.remoteURL;
    if (!QUrl(address, QUrl::StrictMode).isValid()) return;
    remoteBusy = true;
    detached(readPage(QPointer<SeratoSource>(this), run, address, fetch), log, QStringLiteral("Reading the Serato playlist page"));
}

QCoro::Task<> SeratoSource::readPage(QPointer<SeratoSource> self, std::uint64_t run, QString address,
                                     SeratoLivePlaylist::Fetch fetch) {
    std::optional<QString> html;
    if (fetch) html = co_await fetch(address);
    // A page of a run that has ended (stopped or started again) is not this run's news.
    if (!self || self->run != run) co_return;
    self->applyPage(html);
}

void SeratoSource::applyPage(const std::optional<QString>& html) {
    remoteBusy = false;
    if (!html) {
        report(QStringLiteral("Serato playlist from the web: the page could not be read"));
        return;
    }
    const SeratoLivePlaylist::Page page = SeratoLivePlaylist::page(*html);
    const bool wasPrimed = primed;
    primed = true;
    const Instant now = scheduler.clock().now();

    const bool usableIds = !page.ids.isEmpty() && std::all_of(page.ids.begin(), page.ids.end(), [](std::int64_t id) {
        return id >= 1;
    });
    if (usableIds) {
        report(QStringLiteral("Serato playlist from the web, %1 tracks").arg(page.ids.size()));
        QList<std::pair<std::int64_t, SeratoLivePlaylist::PageTrack>> fresh;
        for (qsizetype i = 0; i < page.ids.size() && i < page.tracks.size(); ++i)
            if (!seenRemote.contains(page.ids[i])) fresh.append({page.ids[i], page.tracks[i]});
        std::stable_sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QList<SeratoLivePlaylist::PageTrack> toReport;
        for (const auto& [id, track] : fresh) {
            if (seenRemote.contains(id)) continue;  // the same id twice on one page is one play
            seenRemote.insert(id);
            toReport.append(track);
        }
        if (!wasPrimed) return;
        for (const auto& t : toReport) {
            Track track(t.artist, t.title);
            track.source = QStringLiteral("serato");
            if (onTrack) onTrack(track, now);
        }
        return;
    }

    const auto newest = SeratoLivePlaylist::newest(*html);
    if (!newest) {
        report(QStringLiteral("Serato playlist from the web: no tracks on the page yet"));
        return;
    }
    const QString key = newest->artist + QLatin1Char('|') + newest->title;
    if (key == lastRemote) return;
    lastRemote = key;
    if (!wasPrimed) return;
    Track track(newest->artist, newest->title);
    track.source = QStringLiteral("serato");
    if (onTrack) onTrack(track, now);
}

void SeratoSource::take(const QList<SeratoEntry>& entries) {
    QList<std::pair<SeratoEntry, QString>> kept;
    for (const SeratoEntry& e : entries) {
        if (!e.played || e.title.isEmpty()) continue;
        if (std::any_of(settings.ignoredDecks.begin(), settings.ignoredDecks.end(),
                        [&](int deck) { return std::int64_t(deck) == e.deck; }))
            continue;
        // A start beyond any real date cannot be told apart from other plays: left out.
        auto id = e.id();
        if (!id) continue;
        kept.append({e, *id});
    }
    if (!primed) {
        primed = true;
        for (const auto& [e, id] : kept) seen.insert(id);
        return;
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
    for (const auto& [e, id] : kept) {
        if (seen.contains(id)) continue;
        seen.insert(id);
        Track track(e.artist, e.title);
        track.source = QStringLiteral("serato");
        track.album = e.album;
        track.label = e.label;
        track.year = e.year;
        track.bpm = e.bpm;
        track.songKey = e.key;
        track.deck = e.deck;
        track.filePath = e.path;
        // Read late (the program started mid-track, or the file was written late), a play
        // still counts as heard at most 30 seconds ago; a start ahead of the clock is now.
        const Instant now = scheduler.clock().now();
        Instant heard = now;
        if (e.start > Instant::distantPast()) heard = std::min(std::max(e.start, now - kLatestHeardSeconds), now);
        if (onTrack) onTrack(track, heard);
    }
}

}  // namespace groovra
