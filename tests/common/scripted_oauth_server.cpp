/*
 * Plays an OAuth 2 server through POST routes on a FakeWebService. The token route records each
 * form and branches on its grant type; refresh and device-code grants use up scripted replies
 * first, and issue() makes a numbered token pair otherwise. The handlers read the public fields on
 * each request, so a test can change them midway. They also capture this object, so it must
 * outlive the requests sent to those routes.
 */
#include "scripted_oauth_server.h"

#include "net/pkce.h"
#include "support/json.h"

namespace groovra::test {

namespace {
// The name goes into the JSON unescaped, so it must hold no quotes or backslashes.
FakeWebService::Reply error(int status, const char* name) {
    return FakeWebService::Reply::json(status, QByteArray("{\"error\":\"") + name + "\"}");
}
}  // namespace

ScriptedOAuthServer::ScriptedOAuthServer(FakeWebService& w, QString path) : web(w), tokenPath(std::move(path)) {
    web.on(QStringLiteral("POST"), tokenPath,
           [this](const FakeWebService::Request& request) { return token(request); });
    web.on(QStringLiteral("POST"), QStringLiteral("/device"), [this](const FakeWebService::Request&) {
        json::Json answer{{"device_code", "device-1"},
                          {"user_code", "ABCD-EFGH"},
                          {"verification_uri", json::utf8(web.base() + QStringLiteral("/activate"))}};
        if (deviceInterval) answer["interval"] = *deviceInterval;
        if (deviceExpiresIn) answer["expires_in"] = *deviceExpiresIn;
        return FakeWebService::Reply::json(200, json::dumpCompact(answer));
    });
    // A route's last reply repeats, so this one entry answers every revocation.
    web.on(QStringLiteral("POST"), QStringLiteral("/revoke"), std::vector<FakeWebService::Reply>{{200, {}}});
}

FakeWebService::Reply ScriptedOAuthServer::issue() {
    // Raised first, so the first pair is access-1 and refresh-1. Scripted replies bypass this
    // count.
    ++issued;
    json::Json answer{{"access_token", "access-" + std::to_string(issued)},
                      {"refresh_token", "refresh-" + std::to_string(issued)},
                      {"token_type", "bearer"}};
    if (expiresIn) answer["expires_in"] = *expiresIn;
    return FakeWebService::Reply::json(200, json::dumpCompact(answer));
}

FakeWebService::Reply ScriptedOAuthServer::token(const FakeWebService::Request& request) {
    const auto fields = request.form();
    // Kept before any check, so refused grants are recorded too.
    grants.push_back(fields);
    const auto field = [&](const char* name) {
        const auto it = fields.find(QString::fromLatin1(name));
        return it == fields.end() ? QString() : it->second;
    };
    const QString grant = field("grant_type");
    if (grant == u"authorization_code") {
        // The challenge derived from the verifier must equal the stored one, which starts empty
        // and so has to be set before the exchange.
        if (field("code") != code || PKCE::challenge(field("code_verifier")) != challenge)
            return error(400, "invalid_grant");
        return issue();
    }
    if (grant == u"refresh_token") {
        if (!refreshReplies.empty()) {
            FakeWebService::Reply next = refreshReplies.front();
            refreshReplies.pop_front();
            return next;
        }
        return issue();
    }
    if (grant == u"urn:ietf:params:oauth:grant-type:device_code") {
        // Each scripted reply serves one poll: with a single pending error queued, the first poll
        // gets it and the second gets tokens.
        if (!pollReplies.empty()) {
            FakeWebService::Reply next = pollReplies.front();
            pollReplies.pop_front();
            return next;
        }
        return issue();
    }
    return error(400, "unsupported_grant_type");
}

}  // namespace groovra::test
