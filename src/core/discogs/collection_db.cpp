/*
 * Keeps a local SQLite copy of a record collection and searches it. One connection writes and
 * another reads, so searches go on while store() replaces the contents in one transaction. The
 * constructor opens the file, sets a damaged one aside, or leaves a thread waiting when another
 * program holds the lock. A sync calls beginSync(), passes the epoch it got to store(), and ends
 * with endSync(); clear() raises the epoch, so older results are refused. Counts, epoch and
 * request times are shared under lock, apart from the connections' own mutexes.
 */
#include "discogs/collection_db.h"

#include "discogs/discogs_collection.h"
#include "support/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cmath>
#include <cstdio>

namespace groovra::collection {

namespace {

// The rowid in fts is the release id, which ties the index to the table. The version is set last:
// if an earlier statement fails on a new file, the version isn't 1 and the next open() starts
// afresh. The script runs on each open, hence IF NOT EXISTS.
const QString kSchema = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS releases(id INTEGER PRIMARY KEY, owned INTEGER NOT NULL, wanted INTEGER NOT NULL,\n"
    "    artist TEXT, title TEXT, label TEXT, year TEXT, catno TEXT, format TEXT, thumb TEXT, cover TEXT);\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS fts USING fts5(artist, title, label, catno, catkey, tier,\n"
    "    tokenize='unicode61', prefix='2 3 4');\n"
    "CREATE TABLE IF NOT EXISTS tracks(id INTEGER PRIMARY KEY, json TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);\n"
    "PRAGMA user_version=1;");

const QString kInsertRelease = QStringLiteral(
    "INSERT INTO releases(id, owned, wanted, artist, title, label, year, catno, format, thumb, cover) "
    "VALUES(?,?,?,?,?,?,?,?,?,?,?)");
const QString kInsertIndex =
    QStringLiteral("INSERT INTO fts(rowid, artist, title, label, catno, catkey, tier) VALUES(?,?,?,?,?,?,?)");
// The weights follow the column order: artist and title 3, label 1, catno and catkey 2. bm25 gives
// better matches lower values, so ascending order puts the best first, and id settles ties. The
// inner limit bounds the scoring work for broad words: matches beyond 2000 aren't ranked.
const QString kTop = QStringLiteral(
    "SELECT id FROM (SELECT rowid AS id, bm25(fts, 3.0, 3.0, 1.0, 2.0, 2.0) AS score FROM fts WHERE fts MATCH ? "
    "LIMIT 2000)\nORDER BY score, id LIMIT ?");

// A failure that a later start may not see again (another process holds the file, no
// permission, a full disk): the file is left alone.
bool isPassing(int code) {
    // Extended codes keep the basic one in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_FULL:
    case SQLITE_AUTH:
    case SQLITE_INTERRUPT:
    case SQLITE_NOLFS:
        return true;
    // Other codes, such as SQLITE_CORRUPT or SQLITE_NOTADB, make open() report damage, and the
    // constructor then moves the file away.
    default:
        return false;
    }
}

// Writes the fewest digits that read back as the same double, so the sync time survives its trip
// through text.
QString shortest(double seconds) { return QString::number(seconds, 'g', QLocale::FloatingPointShortest); }

}  // namespace

// Runs one statement, calls onRow for each row and returns true if it ran to its end. When it
// returns false, rows may already have been handed over, so callers that need a whole answer must
// check the result.
bool each(sqlite::Database& db, const QString& sql, const std::vector<Arg>& args,
          const std::function<void(const sqlite::Statement&)>& onRow) {
    sqlite::Statement* st = db.cached(sql);
    if (!st) return false;
    // SQLite numbers its parameters from 1.
    int index = 1;
    for (const Arg& a : args) {
        if (const auto* n = std::get_if<std::int64_t>(&a))
            st->bind(index, *n);
        else if (const auto* t = std::get_if<QString>(&a))
            st->bind(index, *t);
        else
            st->bindNull(index);
        ++index;
    }
    int code;
    while ((code = st->step()) == SQLITE_ROW)
        if (onRow) onRow(*st);
    // The statement is kept for reuse, so it must be left reset and without old values. An
    // unfinished one would also hold its read transaction open.
    st->reset();
    st->clearBindings();
    return code == SQLITE_DONE;
}

bool run(sqlite::Database& db, const QString& sql, const std::vector<Arg>& args) { return each(db, sql, args, {}); }

// Gives the first column of the first row. No row and a failed statement both give none, so the
// caller can't tell them apart.
std::optional<std::int64_t> firstInteger(sqlite::Database& db, const QString& sql, const std::vector<Arg>& args) {
    std::optional<std::int64_t> out;
    const bool ok = each(db, sql, args, [&](const sqlite::Statement& s) {
        if (!out) out = s.int64(0);
    });
    return ok ? out : std::nullopt;
}

std::optional<QString> firstText(sqlite::Database& db, const QString& sql, const std::vector<Arg>& args) {
    std::optional<QString> out;
    const bool ok = each(db, sql, args, [&](const sqlite::Statement& s) {
        if (!out) out = s.text(0);
    });
    return ok ? out : std::nullopt;
}

CollectionDb::CollectionDb(const QString& file, LogFn log) : path(file) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QString why;
    // The first try doesn't wait for locks, which keeps start-up short. Damage leads to one more
    // try on a new file; a passing failure leaves the file where it is.
    Opened opened = open(why, 0);
    if (opened == Opened::damaged || opened == Opened::notOwn) {
        const QString bad = file + QStringLiteral(".bad");
        // What an earlier failure left under the .bad name is removed first, with its side files,
        // so one set-aside file is kept at most.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
            QFile::remove(bad + suffix);
        // A plain rename: never a copy, which would read through a link.
        const bool moved = ::rename(QFile::encodeName(file).constData(), QFile::encodeName(bad).constData()) == 0;
        if (!moved) QFile::remove(file);
        // The side files belong to the file just moved. A leftover write-ahead log beside a new
        // database could be applied to it.
        for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
            QFile::remove(file + suffix);
        if (log)
            log(QStringLiteral("The Discogs collection copy %1 (%2); %3 and it is rebuilt by the next sync.")
                    .arg(opened == Opened::notOwn ? QStringLiteral("is not a file of its own")
                                                  : QStringLiteral("was damaged"),
                         why,
                         moved ? QStringLiteral("it is kept as ") + QFileInfo(bad).fileName()
                               : QStringLiteral("it is deleted")));
        opened = open(why, 0);
    }
    if (opened != Opened::ok) {
        if (log)
            log(QStringLiteral("The Discogs collection copy can't be opened (%1); Groovra runs without it.").arg(why));
        // Locked by another program: the start does not wait for it, the copy follows.
        const int code = failedCode & 0xff;
        // Other passing failures start no thread; the copy stays closed.
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) opener = std::thread([this] { openWhenFree(); });
        return;
    }
    // Counts are read before the open flags are set, the same order openWhenFree() keeps.
    writer.with([&](sqlite::Database& db) { loadStats(db); });
    writer.open_ = reader.open_ = true;
}

CollectionDb::~CollectionDb() {
    {
        std::lock_guard<std::mutex> guard(openerMutex);
        // Set under the mutex so the waiting thread can't miss it between its check and its sleep.
        // The join must come before the members the thread uses are destroyed.
        stopping = true;
    }
    openerWake.notify_all();
    if (opener.joinable()) opener.join();
}

void CollectionDb::openWhenFree() {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(openerMutex);
            // Wakes after a second to try again, or at once when the destructor sets stopping.
            if (openerWake.wait_for(guard, std::chrono::seconds(1), [this] { return stopping; })) return;
        }
        // Both connections are replaced by open(), so both mutexes are held, taken together to
        // rule out a deadlock. That is why the database is passed straight to loadStats() below.
        std::scoped_lock both(writer.mutex, reader.mutex);
        QString why;
        const Opened opened = open(why, 0);
        if (opened == Opened::ok) {
            // Open only once the counts are in: a reader never sees an open copy counting 0.
            loadStats(writer.db);
            writer.open_ = reader.open_ = true;
            return;
        }
        const int code = failedCode & 0xff;
        // Just a lock is worth another round. With any other failure the thread ends and the copy
        // stays closed.
        if (opened != Opened::unavailable || (code != SQLITE_BUSY && code != SQLITE_LOCKED)) return;
    }
}

// Opens and checks both connections, or leaves both closed with the reason in why. The result
// tells the caller what to do with the file: keep it, move it aside or use it.
CollectionDb::Opened CollectionDb::open(QString& why, int busyMs) {
    writer.open_ = reader.open_ = false;
    writer.db.close();
    reader.db.close();
    Opened failure = Opened::unavailable;
    const auto fail = [&](sqlite::Database& db, int code) {
        // The message is read before the connection is closed, as it belongs to that connection.
        why = db.errorMessage();
        failedCode = code;
        // A refused file is judged first, whatever its code; then passing codes leave the file
        // alone and the rest count as damage.
        failure = db.refused() ? Opened::notOwn : isPassing(code) ? Opened::unavailable : Opened::damaged;
        writer.db.close();
        reader.db.close();
        return failure;
    };
    // SQLite's own files beside the copy are written as freely as the copy itself.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        if (const QString kind = strangeFileKind(path + suffix); !kind.isEmpty()) {
            why = QFileInfo(path).fileName() + suffix + QStringLiteral(" is ") + kind;
            failedCode = SQLITE_CANTOPEN;
            return Opened::notOwn;
        }
    }
    // NOMUTEX turns off SQLite's own locking of a connection, so a connection must not be used by
    // two threads at once.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    sqlite::Database& w = writer.db;
    if (int code = w.open(path, flags); code != SQLITE_OK) return fail(w, code);
    w.setBusyTimeout(busyMs);
    // Write-ahead logging lets the reader see the last committed state while the writer is busy.
    if (int code = w.exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL")); code != SQLITE_OK)
        return fail(w, code);
    // A sound file gives the single row "ok". A bad one also runs without an SQL error, so its
    // rows must be compared and not just the result of each().
    QStringList check;
    if (!each(w, QStringLiteral("PRAGMA quick_check(1)"), {}, [&](const sqlite::Statement& s) { check << s.text(0); }))
        return fail(w, w.errorCode());
    if (check != QStringList{QStringLiteral("ok")}) {
        why = QStringLiteral("the integrity check said: ") + check.join(QStringLiteral("; "));
        writer.db.close();
        return Opened::damaged;
    }
    const auto version = firstInteger(w, QStringLiteral("PRAGMA user_version"));
    if (!version) return fail(w, w.errorCode());
    // A new file reports 0 and comes here too, where the drops find nothing. Tables of another
    // version aren't converted: meta goes with them, so needsSync() asks for a fresh sync.
    if (*version != 1) {
        const int code = w.exec(QStringLiteral("DROP TABLE IF EXISTS releases; DROP TABLE IF EXISTS fts; "
                                               "DROP TABLE IF EXISTS tracks; DROP TABLE IF EXISTS meta"));
        if (code != SQLITE_OK) return fail(w, code);
    }
    if (int code = w.exec(kSchema); code != SQLITE_OK) return fail(w, code);

    sqlite::Database& r = reader.db;
    if (int code = r.open(path, flags); code != SQLITE_OK) return fail(r, code);
    r.setBusyTimeout(busyMs);
    // Writes through this connection now fail, which keeps changes on the writer.
    if (int code = r.exec(QStringLiteral("PRAGMA query_only=1")); code != SQLITE_OK) return fail(r, code);
    // Both tables are read once as a trial. search() ignores failed statements, so an unreadable
    // index would otherwise look like an empty result.
    if (!run(r, QStringLiteral("SELECT COUNT(*) FROM releases")) || !run(r, QStringLiteral("SELECT rowid FROM fts LIMIT 1")))
        return fail(r, r.errorCode());
    // Once open, a write in progress elsewhere is waited for as before.
    w.setBusyTimeout(3000);
    r.setBusyTimeout(3000);
    return Opened::ok;
}

// Reads the counts and sync time from the file and publishes them together. A failed count becomes
// 0, and a missing or unreadable time stays empty. A release both owned and wanted is in both
// counts.
void CollectionDb::loadStats(sqlite::Database& db) {
    Stats s;
    s.count = firstInteger(db, QStringLiteral("SELECT COUNT(*) FROM releases WHERE owned = 1")).value_or(0);
    s.wants = firstInteger(db, QStringLiteral("SELECT COUNT(*) FROM releases WHERE wanted = 1")).value_or(0);
    if (const auto text = firstText(db, QStringLiteral("SELECT value FROM meta WHERE key = 'lastSync'"))) {
        bool ok = false;
        const double secs = text->toDouble(&ok);
        if (ok && std::isfinite(secs)) s.last = Instant::fromSecs(secs);
    }
    // The queries are done by now, so stats() callers never wait for the disk.
    std::lock_guard<std::mutex> guard(lock);
    stats_ = s;
}

CollectionDb::Stats CollectionDb::stats() const {
    std::lock_guard<std::mutex> guard(lock);
    return stats_;
}

bool CollectionDb::needsSync(Instant now) const {
    const Stats s = stats();
    // A copy without a sync time is due; an age of exactly refreshAfter isn't yet.
    return !s.last || now - *s.last > refreshAfter;
}

void CollectionDb::clear() {
    if (!writer.isOpen()) return;
    writer.with([&](sqlite::Database& db) {
        {
            std::lock_guard<std::mutex> guard(lock);
            // Raised while the writer is held, so store() sees it either before its check or not
            // until its commit. A sync begun at epoch 4 is refused once this makes it 5.
            ++epoch_;
        }
        if (db.exec(QStringLiteral("BEGIN IMMEDIATE; DELETE FROM releases; DELETE FROM fts; DELETE FROM tracks; "
                                   "DELETE FROM meta; COMMIT")) != SQLITE_OK)
            db.exec(QStringLiteral("ROLLBACK"));
        loadStats(db);
    });
}

// Replaces the whole collection with rows, or leaves the old one as it was. It throws Cancelled
// for a stopped or outdated sync and a storage error for a failed write. Saved tracks aren't
// touched.
void CollectionDb::store(const std::vector<Row>& rows, std::int64_t started, Instant now,
                         const std::atomic<bool>* cancel) {
    if (!writer.isOpen()) throw DiscogsSyncError::storage();
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    writer.with([&](sqlite::Database& db) {
        // Checked inside the writer, so clear() can't slip in between this test and the writing.
        if (epoch() != started || cancelled()) throw Cancelled();
        if (db.exec(QStringLiteral("BEGIN IMMEDIATE")) != SQLITE_OK) throw DiscogsSyncError::storage();
        bool ok = db.exec(QStringLiteral("DELETE FROM releases; DELETE FROM fts")) == SQLITE_OK;
        bool stopped = false;
        for (size_t i = 0; ok && i < rows.size(); ++i) {
            // Looks at the flag on rows 0, 1024, 2048 and so on, which keeps a long import
            // stoppable at little cost.
            if (i % 1024 == 0 && cancelled()) {
                stopped = true;
                break;
            }
            const Row& row = rows[i];
            const Release& r = row.release;
            // Table and index rows are written as a pair under the same id. Ids must be unique in
            // rows: a repeated one breaks the primary key, and the whole store is rolled back.
            ok = run(db, kInsertRelease,
                     {r.id, std::int64_t(row.owned), std::int64_t(row.wanted), r.artist, r.title, r.label, r.year,
                      r.catno, r.format, r.thumb, r.cover}) &&
                 run(db, kInsertIndex,
                     {r.id, row.artistText, fold(r.title), row.labelText, row.catText, row.catKey,
                      row.owned ? QStringLiteral("xown") : QStringLiteral("xwant")});
        }
        // The sync time is part of the same transaction, so it can't claim a sync whose rows were
        // lost.
        ok = ok && !stopped &&
             run(db, QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('lastSync', ?)"), {shortest(now.secs)});
        if (ok && cancelled()) stopped = true;
        ok = ok && !stopped && db.exec(QStringLiteral("COMMIT")) == SQLITE_OK;
        if (!ok) {
            db.exec(QStringLiteral("ROLLBACK"));
            if (stopped) throw Cancelled();
            throw DiscogsSyncError::storage();
        }
        loadStats(db);
    });
}

// Finds owned releases first and fills the remaining places with wanted ones. With a limit of 10
// and 7 owned matches, at most 3 wants follow. One that is both is indexed as owned, so it appears
// once.
std::vector<Release> CollectionDb::search(const QString& query, int limit, const QString& siteBase) {
    std::vector<Release> out;
    if (limit <= 0) return out;
    if (graphemeCount(query.trimmed()) < 2) return out;
    const std::optional<QString> m = matchQuery(query);
    if (!m || !reader.isOpen()) return out;
    reader.with([&](sqlite::Database& db) {
        std::vector<std::int64_t> ids;
        const auto top = [&](const QString& tier, int n) {
            // The column list keeps the user's words away from the tier column, which is matched
            // by its own term.
            const QString match = QStringLiteral("tier:") + tier + QStringLiteral(" AND {artist title label catno catkey}:(") +
                                  *m + u')';
            each(db, kTop, {match, std::int64_t(n)}, [&](const sqlite::Statement& s) { ids.push_back(s.int64(0)); });
        };
        top(QStringLiteral("xown"), limit);
        if (int(ids.size()) < limit) top(QStringLiteral("xwant"), limit - int(ids.size()));
        // The rows are fetched one id at a time, which keeps the ranking order; an id that is no
        // longer in the table is skipped.
        for (const std::int64_t id : ids) {
            each(db,
                 QStringLiteral("SELECT artist, title, label, year, catno, format, thumb, cover FROM releases WHERE id = ?"),
                 {id}, [&](const sqlite::Statement& s) {
                     Release r;
                     r.id = id;
                     r.artist = s.text(0);
                     r.title = s.text(1);
                     r.label = s.text(2);
                     r.year = s.text(3);
                     r.catno = s.text(4);
                     r.format = s.text(5);
                     r.thumb = s.text(6);
                     r.cover = s.text(7);
                     r.url = siteBase + QStringLiteral("/release/") + QString::number(id);
                     out.push_back(std::move(r));
                 });
        }
    });
    return out;
}

bool CollectionDb::isWanted(std::int64_t id) {
    // A closed copy, an unknown id and a failed query all give false.
    if (!reader.isOpen()) return false;
    return reader.with([&](sqlite::Database& db) {
        bool found = false;
        each(db, QStringLiteral("SELECT 1 FROM releases WHERE id = ? AND wanted = 1"), {id},
             [&](const sqlite::Statement&) { found = true; });
        return found;
    });
}

std::int64_t CollectionDb::epoch() const {
    std::lock_guard<std::mutex> guard(lock);
    return epoch_;
}

// Lets one sync run at a time. After true the caller must call endSync() on every way out, or
// later syncs are refused; started is what store() compares. epoch_ is read directly, since
// epoch() would lock the same mutex again.
bool CollectionDb::beginSync(std::int64_t& started) {
    std::lock_guard<std::mutex> guard(lock);
    if (syncing) return false;
    syncing = true;
    started = epoch_;
    return true;
}

void CollectionDb::endSync() {
    std::lock_guard<std::mutex> guard(lock);
    syncing = false;
}

bool CollectionDb::isSyncing() const {
    std::lock_guard<std::mutex> guard(lock);
    return syncing;
}

// Books the next request time and returns it without waiting; the caller waits. With now at 100,
// the next free time at 103 and an interval of 1, it returns 103 and the next caller gets 104.
// Idle time isn't saved up: a free time in the past gives now.
Instant CollectionDb::reserveSlot(Instant now, double minInterval) {
    std::lock_guard<std::mutex> guard(lock);
    const Instant slot = std::max(nextAllowed, now);
    nextAllowed = slot + minInterval;
    return slot;
}

void CollectionDb::holdUntil(Instant until) {
    std::lock_guard<std::mutex> guard(lock);
    // Moves the next free time later, never earlier; slots already handed out stay as they are.
    nextAllowed = std::max(nextAllowed, until);
}

}  // namespace groovra::collection
