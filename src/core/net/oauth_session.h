#pragma once

#include "net/net.h"
#include "net/oauth_token.h"
#include "net/service_context.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace groovra {

// One account's OAuth token at one service: kept in the secret store under its slot,
// refreshed shortly before it runs out, signed in through the browser (authorization code
// with PKCE) or a device code, and revoked. Main thread only; every call keeps what it
// needs alive, so the session may go away while its calls run.
class OAuthSession {
public:
    using Fields = std::map<QString, QString>;

    struct Config {
        QString slot;  // the secret store key: "twitch", "spotify", ...
        // The token is refreshed when this many seconds or fewer of its life remain.
        double refreshMargin = 120;
        // Every token request (code, refresh, device code) is a form POST of the grant's
        // fields and clientFields() to tokenURL, unless tokenRequest builds it otherwise.
        QUrl tokenURL;
        std::function<Fields()> clientFields = [] { return Fields{}; };
        std::function<Net::Request(const Fields& grant)> tokenRequest;
        // Browser sign-in: the authorization page and its own fields (client_id, scope,
        // response_type, ...); the redirect, state and challenge are added.
        QUrl authorizeURL;
        Fields authorizeFields;
        // Device sign-in: where the code is asked for, with clientFields() and these.
        QUrl deviceURL;
        Fields deviceFields;
        // Added to the poll interval on "slow_down" (RFC 8628 asks for 5 seconds).
        double slowDownStep = 5;
        // Revocation: a form POST of "token" and clientFields(); none when empty.
        QUrl revokeURL;
        // Called after a refresh was refused (400 or 401) and the token removed.
        std::function<void()> onRefused;
    };

    // The outcome of a code exchange or a device sign-in. The token is not kept yet: the
    // account looks its user up first and then calls keep().
    struct Grant {
        std::optional<OAuthToken> token;
        Net::Response answer;  // the last answer of the token endpoint
        bool staleState = false;  // the browser brought a state not pending: nothing was sent
    };

    // A device code on show.
    struct DeviceCode {
        QString deviceCode;
        QString userCode;
        QString verificationURI;  // empty when the service named none
        double interval = 5;      // seconds between polls
        Instant deadline;
    };
    struct DeviceStart {
        std::optional<DeviceCode> code;
        Net::Response answer;
    };

    OAuthSession(ServiceContext context, Config config);

    Config& config();
    const std::optional<OAuthToken>& token() const;

    // Replaces the token (none signs out) in memory and in the secret store. Any refresh or
    // device sign-in under way no longer changes it.
    void keep(std::optional<OAuthToken> token);

    // The access token to send: refreshed first when refreshMargin or less of its life
    // remains and there is a refresh token. Concurrent callers share one refresh. A refresh
    // that gets no answer, a 5xx or no access token keeps the token and gives the old access
    // token (the next call tries again); one refused with 400 or 401 removes the token and
    // gives none. None without a token.
    QCoro::Task<std::optional<QString>> validToken();

    // Starts a browser sign-in: new verifier and state (replacing any earlier ones) and the
    // authorization address to open.
    QUrl startBrowserSignIn(const QString& redirect);
    // Exchanges the code the browser brought back. A state that is empty or not the one
    // started gives no token and sends nothing; the state is used once.
    QCoro::Task<Grant> finishBrowserSignIn(QString code, QString state, QString redirect);
    // Forgets the pending browser sign-in (verifier and state), so its answer can no longer
    // complete it; a sign-out calls this.
    void cancelBrowserSignIn();

    // Asks for a device code; none unless the answer is 200 with device_code and user_code.
    // The interval is the answer's (at least 2 seconds; 5 without one), the deadline its
    // expires_in (1800 seconds without one).
    QCoro::Task<DeviceStart> startDeviceSignIn();
    // Polls the token endpoint every interval until the deadline: "authorization_pending"
    // and no answer poll again, "slow_down" too after adding slowDownStep; a 200 with an
    // access token ends with the token; anything else ends without one. The first poll goes
    // out one interval after the start; cancelDeviceSignIn() ends it at its next wake-up.
    QCoro::Task<Grant> pollDeviceSignIn(DeviceCode code, Fields extraFields = {});
    void cancelDeviceSignIn();

    // Signs out here at once, then asks the service to revoke the access token when there
    // is a revocation address. The service's answer, or none when nothing was sent.
    QCoro::Task<std::optional<Net::Response>> revoke();

    // The form POST of a grant to tokenURL (the default token request).
    static Net::Request formRequest(const QUrl& url, const Fields& fields);

private:
    struct Shared;
    struct Flight;
    static QCoro::Task<> refresh(std::shared_ptr<Shared> s, std::shared_ptr<Flight> flight, OAuthToken token);
    std::shared_ptr<Shared> shared;
};

}  // namespace groovra
