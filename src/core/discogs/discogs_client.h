#pragma once

#include "discogs/release.h"
#include "net/service_context.h"
#include "support/json.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <vector>

namespace groovra {

// Release search and the token check on the Discogs API. One per program; the Station sets
// `token` from the settings after every change. Main thread only.
//
// Searches are answered from a cache by lower-cased artist and title for the life of the
// client, and the client's own requests start at least 1.1 s apart (30 s after a 429), each
// taking its turn before it waits, so they go out in the order they were asked for. A turn
// taken after an answer came is also at least 1.1 s after that answer.
class DiscogsClient {
public:
    explicit DiscogsClient(ServiceContext context);
    virtual ~DiscogsClient();
    DiscogsClient(const DiscogsClient&) = delete;
    DiscogsClient& operator=(const DiscogsClient&) = delete;

    // The personal access token requests are signed with.
    QString token;
    // Discogs counts as set up when the token, trimmed, is not empty and fit for a header.
    bool configured() const;

    // At most `limit` releases, best first. Never fails: no token, nothing found and every
    // failure give an empty list.
    virtual QCoro::Task<std::vector<Release>> search(QString artist, QString title, int limit);

    // The Discogs user name that owns the token. Throws ApiError with the sentence to show:
    // a refused token, any other status (its code), an unreadable answer (code 200), or no
    // answer (the connection's own text, status 0).
    virtual QCoro::Task<QString> verify();

    // One search hit as a release; `site` is the web site's address for relative links.
    static Release releaseFromHit(const json::Json& hit, const QString& site);

    // Spacing between request starts, and the pause after a "too many requests" answer.
    static constexpr double kSpacing = 1.1;
    static constexpr double kRateLimitPause = 30;

private:
    struct State;
    std::shared_ptr<State> state;
};

}  // namespace groovra
