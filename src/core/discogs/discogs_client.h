#pragma once

#include "discogs/release.h"
#include "support/text.h"

#include <QCoroTask>
#include <QString>
#include <vector>

namespace groovra {

// Release search on Discogs. The Station sets `token` from the settings after every change.
class DiscogsClient {
public:
    virtual ~DiscogsClient() = default;

    // The personal access token requests are signed with.
    QString token;
    // Discogs counts as set up when the token is not blank.
    bool configured() const { return !text::trimHorizontal(token).isEmpty(); }

    // At most `limit` releases, best first. Never fails: no token, nothing found and every
    // failure give an empty list.
    virtual QCoro::Task<std::vector<Release>> search(QString artist, QString title, int limit) = 0;
};

// Stands in until the Discogs client is built: finds nothing.
class NullDiscogsClient final : public DiscogsClient {
public:
    QCoro::Task<std::vector<Release>> search(QString artist, QString title, int limit) override;
};

}  // namespace groovra
