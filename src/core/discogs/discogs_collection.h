#pragma once

#include "discogs/release.h"
#include "support/error.h"
#include "support/time.h"

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <functional>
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

    virtual std::int64_t count() const = 0;
    virtual Stats stats() const = 0;
    // Owned releases first, then wanted ones; empty for a query under 2 characters.
    virtual std::vector<Release> search(const QString& query, int limit) const = 0;
    virtual bool isWanted(std::int64_t releaseID) const = 0;
    // Copies the collection (and the wantlist when asked); returns how many releases came.
    // Throws DiscogsSyncError.
    virtual QCoro::Task<std::int64_t> sync(QString username, QString token, bool wantlist,
                                           std::function<void(std::int64_t done, std::int64_t total)> progress) = 0;
    // The release's tracks in order; empty when there are none or on failure.
    virtual QCoro::Task<std::vector<ReleaseTrack>> tracklist(std::int64_t releaseID, QString token) = 0;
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
