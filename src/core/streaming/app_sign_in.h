#pragma once

#include "net/api_client.h"
#include "net/oauth_session.h"
#include "net/service_context.h"
#include "streaming/streaming_service.h"
#include "support/scheduler.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace groovra {

// What Spotify and YouTube share: the user's own app signed in through the browser
// (authorization code with PKCE, loopback redirect), the token kept in the secret store
// under `slot` and refreshed when 120 s or less of it remain, and authenticated JSON calls
// sent again once after a 429. Main thread only.
class AppSignIn : public AppSignInService {
public:
    AppSignIn(ServiceContext context, QString slot, QString name);
    ~AppSignIn() override;
    AppSignIn(const AppSignIn&) = delete;
    AppSignIn& operator=(const AppSignIn&) = delete;

    bool connected() const override { return session.token().has_value(); }
    QString statusText() const override;
    // Signs out here at once (the grant is not revoked) and forgets a sign-in under way.
    void disconnect() override;

    const std::optional<OAuthToken>& token() const { return session.token(); }
    const QString& note() const { return note_; }

    // A usable access token, refreshed first when due; none without a sign-in.
    QCoro::Task<std::optional<QString>> access();
    // One authenticated JSON request to a full address: 401 without sending when there is
    // no token; a 429 is sent again once, 2 s later, with the same token.
    QCoro::Task<Net::Response> call(QString method, QString address, std::optional<json::Json> body = std::nullopt);

    // The error a playlist creation throws for a failed answer.
    static ServiceError fail(const QString& domain, const QString& label, int status, const QByteArray& data);

protected:
    // The client identification every token request carries.
    virtual OAuthSession::Fields tokenFields() const = 0;
    virtual QString tokenURL() const = 0;

    // A new browser sign-in at `authorizeURL` with the service's own fields; the redirect,
    // state and challenge are added.
    QString startSignIn(const QString& redirect, const QString& authorizeURL, OAuthSession::Fields fields);
    // Shows `text` (the service asks for its client id first) and gives no address.
    std::optional<QString> refuseSignIn(const QString& text);
    // Completes a sign-in: the code exchange, then one GET of `accountAddress` whose 200
    // answer `readAccount` turns into the token's user id and login.
    QCoro::Task<bool> finishSignIn(QString code, QString state, QString redirect, QString accountAddress,
                                   std::function<void(const json::Json&, OAuthToken&)> readAccount);
    // A note shown in the status line without telling onChange (the quota note).
    void setNote(const QString& text) { note_ = text; }
    // Expires with this object, for tasks that come back to it.
    std::weak_ptr<bool> lifetime() const { return alive; }

    ServiceContext context;
    const QString slot;
    const QString name;

private:
    // Tells onChange at the next turn of the loop.
    void changed();

    OAuthSession session;
    ApiClient client;
    QString note_;
    Timer changeTimer;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace groovra
