#pragma once

#include "fake_web_service.h"
#include "launch.h"
#include "net/pkce.h"
#include "scripted_oauth_server.h"
#include "streaming/spotify_service.h"
#include "streaming/youtube_service.h"
#include "test_support.h"

#include <QUrlQuery>
#include <gtest/gtest.h>
#include <memory>
#include <type_traits>

namespace groovra::test {

using Reply = FakeWebService::Reply;

inline Reply jsonReply(int status, const json::Json& body) { return Reply::json(status, json::dumpCompact(body)); }

// A Spotify or YouTube service on a manual scheduler whose every address (accounts, token,
// API) is one scripted loopback server; the token endpoint checks PKCE and scripts refreshes.
template <class Service>
struct AppFixture {
    static constexpr bool spotify = std::is_same_v<Service, SpotifyService>;

    FakeWebService web;
    ScriptedOAuthServer oauth{web, spotify ? QStringLiteral("/api/token") : QStringLiteral("/token")};
    ManualScheduler scheduler;
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
    std::unique_ptr<Service> service;
    QStringList logs;   // the service's own lines
    QStringList served;  // the context's (the API client's)
    int changes = 0;

    const QString slot = spotify ? QStringLiteral("spotify") : QStringLiteral("youtube");
    const QString redirect = QStringLiteral("http://127.0.0.1:8788/auth/") + slot;
    const QString api = spotify ? QStringLiteral("/v1") : QStringLiteral("/youtube/v3");

    AppFixture() = default;

    ServiceContext context() {
        ServiceContext c(secrets);
        c.endpoints = web.endpoints({ServiceEndpoints::spotifyAccounts, ServiceEndpoints::spotifyAPI,
                                     ServiceEndpoints::googleAccounts, ServiceEndpoints::googleOAuth,
                                     ServiceEndpoints::youtubeAPI});
        c.transport = Net::transport(c.endpoints);
        c.scheduler = &scheduler;
        c.clock = &scheduler.clock();
        c.log = [this](const QString& line) { served << line; };
        return c;
    }

    // The service over the secrets as they stand, configured.
    Service& make() {
        service = std::make_unique<Service>(context());
        service->clientID = QStringLiteral("client-1");
        if constexpr (!spotify) service->setClientSecret(QStringLiteral("s3cret"));
        service->log = [this](const QString& line) { logs << line; };
        service->onChange = [this] { ++changes; };
        return *service;
    }

    // A stored sign-in with `left` seconds to live (none: never runs out).
    void store(std::optional<double> left = std::nullopt, const QString& refresh = QStringLiteral("refresh-0")) {
        OAuthToken t;
        t.access = QStringLiteral("access-0");
        t.refresh = refresh;
        if (left) t.expires = scheduler.clock().now() + *left;
        t.userID = QStringLiteral("dj-1");
        t.login = QStringLiteral("DJ One");
        t.save(*secrets, slot);
    }
    std::optional<OAuthToken> stored() { return OAuthToken::load(*secrets, slot); }

    template <typename T>
    std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task, int ms = 5000) {
        auto out = launch(std::move(task));
        EXPECT_TRUE(runUntil([&] { return out->done; }, ms));
        return out;
    }
    template <typename T>
    T await(QCoro::Task<T> task) {
        return given(run(std::move(task))->value);
    }
    // The sentence of the failure a task gave or the error it threw ("" for neither).
    template <typename T>
    QString error(QCoro::Task<T> task) {
        const auto out = run(std::move(task));
        if (out->error) return out->error->message();
        if constexpr (requires { out->value->error(); })
            if (out->value) return out->value->error();
        return QString();
    }

    // Starts a sign-in, lets the token endpoint expect its challenge, and gives the query.
    QUrlQuery begin() {
        const auto url = service->connect(redirect);
        EXPECT_TRUE(url);
        const QUrlQuery query{QUrl(url.valueOr(QString()))};
        oauth.challenge = query.queryItemValue(QStringLiteral("code_challenge"));
        return query;
    }
    bool signIn() {
        const QUrlQuery query = begin();
        return await(service->finish(oauth.code, query.queryItemValue(QStringLiteral("state")), redirect));
    }

    // The requests that went to an API path (the query aside), in order.
    std::vector<FakeWebService::Request> to(const QString& method, const QString& path) const {
        std::vector<FakeWebService::Request> out;
        for (const auto& r : web.requests)
            if (r.method == method && r.pathOnly() == api + path) out.push_back(r);
        return out;
    }
    void on(const QString& method, const QString& path, std::vector<Reply> replies) {
        web.on(method, api + path, std::move(replies));
    }
};

inline json::Json bodyOf(const FakeWebService::Request& r) { return json::parse(r.body).value_or(nullptr); }

}  // namespace groovra::test
