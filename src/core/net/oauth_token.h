#pragma once

#include "model/secret_store.h"
#include "support/json.h"
#include "support/time.h"

#include <QString>
#include <optional>

namespace groovra {

// A service sign-in, kept as JSON text in the secret store under the account's name:
// {"access", "refresh", "expires", "userID", "login", "extra"}, with "expires" in seconds
// from 2001-01-01 00:00 UTC.
struct OAuthToken {
    QString access;
    QString refresh;
    // A token whose answer carried no lifetime never expires.
    Instant expires = Instant::distantFuture();
    QString userID;
    QString login;
    QString extra;

    bool operator==(const OAuthToken&) const = default;

    // The stored token, or nullopt when there is none, it does not decode (all six keys
    // with their types are required) or its access token is empty. Removes nothing.
    static std::optional<OAuthToken> load(SecretStore& secrets, const QString& name);
    // Stores the token under `name`; a token that cannot be encoded removes what is stored.
    void save(SecretStore& secrets, const QString& name) const;

    // Applies a token-endpoint answer (as Net::obj gives it) received at `now`: a text
    // "access_token" replaces the access token, a non-empty "refresh_token" the refresh
    // token, a numeric "expires_in" sets the expiry from `now`. Nothing else changes.
    void take(const json::Json& response, Instant now);

    // Whether the access token is gone or goes within `margin` seconds of `now`, so it
    // must be refreshed before use. At the expiry instant itself it counts as expired.
    bool expiresWithin(Instant now, double margin = 0) const { return expires - now <= margin; }
};

}  // namespace groovra
