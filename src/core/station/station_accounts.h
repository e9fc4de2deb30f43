#pragma once

#include "support/result.h"

#include <QString>

namespace groovra {

class Station;

// What the windows and the remotes do with an account (Twitch, Kick, TIDAL, Spotify,
// YouTube), by its name; what the accounts show is in the view.
class StationAccounts {
public:
    explicit StationAccounts(Station& station) : station(station) {}

    // Starts a sign-in: the address for the browser, or "" for a device sign-in (the view
    // then shows its code). Fails off port 8788 for a browser sign-in, for a name that is no
    // account, or with the account's own sentence.
    Result<QString> connect(const QString& name) const;
    // Signs the account out.
    void disconnect(const QString& name) const;
    // A client secret kept only in the secret store (YouTube's Google app); "" for none.
    QString clientSecret(const QString& name) const;
    void setClientSecret(const QString& name, const QString& value) const;

private:
    Station& station;
};

}  // namespace groovra
