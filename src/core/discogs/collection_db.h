#pragma once

#include "discogs/collection_row.h"
#include "discogs/release.h"
#include "support/async.h"
#include "support/sqlite.h"
#include "support/time.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace groovra::collection {

// One SQLite connection, used only while its lock is held.
class Connection {
public:
    bool isOpen() const { return open_; }
    // Runs fn(database) under the connection's lock.
    template <class F>
    auto with(F&& fn) {
        std::lock_guard<std::mutex> guard(mutex);
        return fn(db);
    }

private:
    friend class CollectionDb;
    std::mutex mutex;
    sqlite::Database db;
    std::atomic<bool> open_{false};  // set by a late open on another thread
};

using Arg = std::variant<std::monostate, std::int64_t, QString>;

// Runs one statement from the connection's statement cache with the arguments bound in
// order (never spliced into the text) and hands every row to onRow; false on any failure.
bool each(sqlite::Database& db, const QString& sql, const std::vector<Arg>& args,
          const std::function<void(const sqlite::Statement&)>& onRow);
// The same for a statement whose rows are not wanted.
bool run(sqlite::Database& db, const QString& sql, const std::vector<Arg>& args = {});
// Column 0 of the first row; none when the statement fails or yields no row.
std::optional<std::int64_t> firstInteger(sqlite::Database& db, const QString& sql, const std::vector<Arg>& args = {});
std::optional<QString> firstText(sqlite::Database& db, const QString& sql, const std::vector<Arg>& args = {});

// Thrown when a sync ends without storing because it was cancelled (shutdown, clear()).
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// The file collection.sqlite: a writer and a query-only reader over one WAL database, the
// cached counts and the small shared fields of the sync. Thread-safe; lock order is a
// connection's lock first, then `lock`, never the reverse.
class CollectionDb {
public:
    struct Stats {
        std::int64_t count = 0;
        std::int64_t wants = 0;
        std::optional<Instant> last;
    };
    static constexpr double refreshAfter = 18000;

    // Opens the file (creating its folder). A damaged file is moved aside as
    // "<file>.bad" and rebuilt; a busy, locked or unreadable one is left alone and the copy
    // runs without a database. `log` gets one line for either. It never waits for a lock:
    // a file another program holds locked is opened in the background once it is free.
    CollectionDb(const QString& file, LogFn log);
    ~CollectionDb();
    CollectionDb(const CollectionDb&) = delete;
    CollectionDb& operator=(const CollectionDb&) = delete;

    bool isOpen() const { return writer.isOpen() && reader.isOpen(); }
    const QString& file() const { return path; }

    Stats stats() const;
    bool needsSync(Instant now) const;

    // Empties the copy (releases, index, tracklists, last sync) and makes a running sync
    // store nothing.
    void clear();

    // Replaces the copy with `rows` in one transaction, with `now` as the last sync. Throws
    // DiscogsSyncError::storage (nothing changed), or Cancelled when clear() ran since
    // `started` was read or `cancel` is set.
    void store(const std::vector<Row>& rows, std::int64_t started, Instant now,
               const std::atomic<bool>* cancel = nullptr);

    // Owned releases first, then wanted ones; `siteBase` makes the release page address.
    std::vector<Release> search(const QString& query, int limit, const QString& siteBase);
    bool isWanted(std::int64_t id);

    // The connections, for the tracklist cache (each runs fn under the connection's lock).
    Connection& writerConnection() { return writer; }
    Connection& readerConnection() { return reader; }

    // The small shared fields, under `lock`.
    std::int64_t epoch() const;
    // Claims the one sync slot: false when a sync runs; sets `started` to the epoch.
    bool beginSync(std::int64_t& started);
    void endSync();
    bool isSyncing() const;
    // Reserves the next request slot at least `minInterval` after the previous one and
    // returns it.
    Instant reserveSlot(Instant now, double minInterval);
    // The next request waits at least until `until`.
    void holdUntil(Instant until);

private:
    // notOwn: a link or something else that is not a file of its own stands at the file's
    // name (or a companion's); like a damaged copy it is moved aside, what it leads to untouched.
    enum class Opened { ok, damaged, notOwn, unavailable };
    // `busyMs`: how long to wait for a lock while opening.
    Opened open(QString& why, int busyMs);
    void openWhenFree();
    void loadStats(sqlite::Database& db);

    QString path;
    Connection writer;
    Connection reader;

    mutable std::mutex lock;
    Instant nextAllowed = Instant::distantPast();
    bool syncing = false;
    std::int64_t epoch_ = 0;
    Stats stats_;

    int failedCode = 0;  // of the last open that failed
    std::mutex openerMutex;
    std::condition_variable openerWake;
    bool stopping = false;
    std::thread opener;
};

}  // namespace groovra::collection
