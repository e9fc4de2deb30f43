#pragma once

#include "discogs/release.h"
#include "net/service_context.h"
#include "support/json.h"
#include "support/error.h"
#include "support/time.h"

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace groovra {

// Why a collection copy failed; the message is the sentence shown as the collection status.
class DiscogsSyncError : public Error {
public:
    enum class Kind { userNotFound, isPrivate, server, noUsername, busy, tokenRejected, offline, rateLimited, badResponse, storage };

    static DiscogsSyncError userNotFound(const QString& name);
    static DiscogsSyncError isPrivate(const QString& name);
    static DiscogsSyncError server(int code);
    static DiscogsSyncError noUsername();
    static DiscogsSyncError busy();
    static DiscogsSyncError tokenRejected();
    static DiscogsSyncError offline();
    static DiscogsSyncError rateLimited();
    static DiscogsSyncError badResponse();
    static DiscogsSyncError storage();

    Kind kind() const { return kind_; }

private:
    DiscogsSyncError(Kind kind, const QString& text) : Error(text), kind_(kind) {}
    Kind kind_;
};

// A sync or fetch that was cancelled (shutdown, or the copy was cleared meanwhile).
class CancelledError : public Error {
public:
    CancelledError() : Error(QStringLiteral("The operation was cancelled.")) {}
};

// One track of a release's tracklist.
struct ReleaseTrack {
    QString position;
    QString title;
    QString artist;
    bool operator==(const ReleaseTrack&) const = default;
};

// The local copy of the user's Discogs collection (and wantlist).
class DiscogsCollection {
public:
    struct Stats {
        std::int64_t count = 0;       // owned releases
        std::int64_t wants = 0;       // wanted releases
        std::optional<Instant> last;  // the last completed copy
    };

    virtual ~DiscogsCollection() = default;

    // Five hours after a completed copy it is read again.
    static constexpr double refreshAfter = 18000;

    virtual std::int64_t count() const = 0;
    virtual Stats stats() const = 0;
    // No completed copy, or the last one more than refreshAfter before `now`.
    bool needsSync(Instant now) const {
        const Stats s = stats();
        return !s.last || now - *s.last > refreshAfter;
    }
    // Owned releases first, then wanted ones; empty for a query under 2 characters.
    virtual std::vector<Release> search(const QString& query, int limit) const = 0;
    virtual bool isWanted(std::int64_t releaseID) const = 0;
    // Copies the collection (and the wantlist when asked); returns how many releases came.
    // Throws DiscogsSyncError.
    virtual QCoro::Task<std::int64_t> sync(QString username, QString token, bool wantlist,
                                           std::function<void(std::int64_t done, std::int64_t total)> progress) = 0;
    // The release's tracks in order; empty when there are none or on failure.
    virtual QCoro::Task<std::vector<ReleaseTrack>> tracklist(std::int64_t releaseID, QString token) = 0;
    // Ends a running sync or tracklist fetch at once, storing nothing (shutdown).
    virtual void cancel() {}
};

// Stands in until the collection copy is built: always empty.
class NullDiscogsCollection final : public DiscogsCollection {
public:
    std::int64_t count() const override { return 0; }
    Stats stats() const override { return {}; }
    std::vector<Release> search(const QString&, int) const override { return {}; }
    bool isWanted(std::int64_t) const override { return false; }
    QCoro::Task<std::int64_t> sync(QString username, QString token, bool wantlist,
                                   std::function<void(std::int64_t, std::int64_t)> progress) override;
    QCoro::Task<std::vector<ReleaseTrack>> tracklist(std::int64_t releaseID, QString token) override;
};

}  // namespace groovra

namespace groovra {

namespace collection {
class CollectionDb;
}

// The copy kept in collection.sqlite, read from Discogs page by page. Requests and waits
// run as a task on the main thread; storing runs on a worker thread and is awaited, so
// nothing on the main thread waits for a large transaction. Searches see the old copy
// until the new one is committed.
class LocalDiscogsCollection final : public DiscogsCollection {
public:
    // `file` is created with its folder; the context gives transport, scheduler, clock,
    // log and the endpoints table (the Discogs API and site bases).
    LocalDiscogsCollection(const QString& file, ServiceContext context);
    ~LocalDiscogsCollection() override;
    LocalDiscogsCollection(const LocalDiscogsCollection&) = delete;
    LocalDiscogsCollection& operator=(const LocalDiscogsCollection&) = delete;

    // Request pacing, read when a request starts.
    double minInterval = 1.1;     // seconds between two requests
    double lowBudgetPause = 10;   // when Discogs reports fewer than 3 requests left
    double retryPause = 30;       // after a 429 without a usable Retry-After
    int maxRetries = 4;           // retries of one request after 429 answers

    std::int64_t count() const override;
    std::int64_t wantCount() const;
    Stats stats() const override;
    bool isSyncing() const;
    std::vector<Release> search(const QString& query, int limit) const override;
    bool isWanted(std::int64_t releaseID) const override;
    QCoro::Task<std::int64_t> sync(QString username, QString token, bool wantlist,
                                   std::function<void(std::int64_t done, std::int64_t total)> progress) override;
    QCoro::Task<std::vector<ReleaseTrack>> tracklist(std::int64_t releaseID, QString token) override;
    void cancel() override;
    // Empties the copy; a sync running now stores nothing.
    void clear();

    // One paced GET of the Discogs API (shared with the tracklist fetch): the status and
    // the answer's JSON object (empty for a non-200 answer without one). Throws
    // DiscogsSyncError (offline, rateLimited, badResponse) or CancelledError.
    QCoro::Task<std::pair<int, json::Json>> get(QString path, QString token);

    // The database, for the tracklist cache; its connections are used under their locks.
    collection::CollectionDb& database();
    // The Discogs web site, for release page addresses.
    QString siteBase() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared;
};

}  // namespace groovra
