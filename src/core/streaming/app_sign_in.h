#pragma once

#include "net/account_sign_in.h"
#include "net/api_client.h"
#include "net/service_context.h"
#include "streaming/streaming_service.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace groovra {

// What TIDAL, Spotify and YouTube share: a browser sign-in (authorization code with PKCE,
// loopback redirect), the token kept in the secret store under the account's name and
// refreshed when 120 s or less of it remain, and authenticated calls sent again once after
// a 429. Main thread only.
class AppSignIn : public AppSignInService {
public:
    // `slot`: the account's name and secret slot; `api`: the endpoints table's entry the
    // calls go to (full addresses need none).
    AppSignIn(ServiceContext context, QString slot, QString label, QString api = {});
    ~AppSignIn() override;
    AppSignIn(const AppSignIn&) = delete;
    AppSignIn& operator=(const AppSignIn&) = delete;

    QString name() const override { return slot; }
    bool connected() const override { return signIn.token().has_value(); }
    QString statusText() const override { return signIn.statusText(); }
    // Signs out here at once (the grant is not revoked) and ends a sign-in under way.
    void disconnect() override { signIn.signOut(); }

    const std::optional<OAuthToken>& token() const { return signIn.token(); }
    const QString& note() const { return signIn.note(); }

    // A usable access token, refreshed first when due; none without a sign-in.
    QCoro::Task<std::optional<QString>> access();
    // One authenticated JSON request to a full address: 401 without sending when there is
    // no token; a 429 is sent again once, 2 s later, with the same token.
    QCoro::Task<Net::Response> call(QString method, QString address, std::optional<json::Json> body = std::nullopt);
    // The same for a request built by the service (the bearer is added).
    QCoro::Task<Net::Response> send(Net::Request request);

    // The failure of a playlist creation for a failed answer.
    static Failure failed(const QString& label, int status, const QByteArray& data);

protected:
    // The client identification every token request carries.
    virtual OAuthSession::Fields tokenFields() const = 0;
    virtual QString tokenURL() const = 0;
    // Why a code exchange failed, for the note "<label> sign-in didn't finish (<why>).".
    virtual QString exchangeDetail(const Net::Response& answer) const;

    // A new browser sign-in at `authorizeURL` with the service's own fields; the redirect,
    // state and challenge are added.
    QString startSignIn(const QString& redirect, const QString& authorizeURL, OAuthSession::Fields fields);
    // Shows `text` (the service asks for its client id first) and gives it as the failure.
    Failure refuseSignIn(const QString& text);
    // Completes a sign-in: the code exchange, then the request `whoAmI` makes with the new
    // access token, whose 200 answer `readAccount` turns into the token's user id and login.
    QCoro::Task<bool> finishSignIn(QString code, QString state, QString redirect,
                                   std::function<Net::Request(const QString& access)> whoAmI,
                                   std::function<void(const json::Json&, OAuthToken&)> readAccount);
    // A note shown in the status line without telling onChange (the quota note).
    void setNote(const QString& text) { signIn.setNote(text); }

    ServiceContext context;
    const QString slot;
    const QString serviceLabel;
    AccountSignIn signIn;

private:
    ApiClient client;
};

}  // namespace groovra
