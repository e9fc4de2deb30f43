#pragma once

#include "fake_web_service.h"

#include <QString>
#include <QUrl>
#include <deque>
#include <map>

namespace groovra::test {

// An OAuth 2 authorization server on a FakeWebService: POST /token (authorization code
// with PKCE, refresh token, device code), POST /device and POST /revoke. Tokens it issues
// are "access-<n>" and "refresh-<n>", counting from 1. The token endpoint may sit at
// another path (Spotify's is /api/token).
class ScriptedOAuthServer {
public:
    explicit ScriptedOAuthServer(FakeWebService& web, QString tokenPath = QStringLiteral("/token"));

    QUrl tokenURL() const { return web.url(tokenPath); }
    QUrl deviceURL() const { return web.url(QStringLiteral("/device")); }
    QUrl revokeURL() const { return web.url(QStringLiteral("/revoke")); }
    QUrl authorizeURL() const { return web.url(QStringLiteral("/authorize")); }

    // The lifetime of the tokens it issues; none leaves expires_in out.
    std::optional<double> expiresIn = 3600;
    // The code the browser brings back, and the challenge it was asked with (a code
    // exchange must carry the verifier of this challenge).
    QString code = QStringLiteral("the-code");
    QString challenge;
    // Answers to refresh grants, in order; when none are left a new token is issued.
    std::deque<FakeWebService::Reply> refreshReplies;
    // Answers to device-code polls, in order; when none are left a new token is issued.
    std::deque<FakeWebService::Reply> pollReplies;
    // The device answer's interval and lifetime; none leaves them out.
    std::optional<double> deviceInterval = 5;
    std::optional<double> deviceExpiresIn = 600;

    // The form fields of every request to /token, in order.
    std::vector<std::map<QString, QString>> grants;
    int issued = 0;

    FakeWebService& web;
    const QString tokenPath;

private:
    FakeWebService::Reply token(const FakeWebService::Request& request);
    FakeWebService::Reply issue();
};

}  // namespace groovra::test
