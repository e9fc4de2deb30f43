#pragma once

#include "fake_web_service.h"
#include "platform/music_platform.h"

#include <optional>
#include <vector>

namespace groovra::test {

// A music framework that answers as scripted and sends the signed requests to a loopback
// fake standing in for the Apple Music API.
class FakeMusicPlatform final : public MusicPlatform {
public:
    explicit FakeMusicPlatform(const FakeWebService& web) : endpoints(web.endpoints({ServiceEndpoints::appleMusicAPI})) {}

    Authorization status() const override { return current; }
    QCoro::Task<Authorization> request() override {
        ++requests;
        current = answer;
        co_return current;
    }
    QCoro::Task<QString> developerToken(bool ignoreCache) override {
        tokenFetches << ignoreCache;
        if (!token)
            throw ServiceError(QStringLiteral("MusicPlatform"), 3, QStringLiteral("The developer token could not be issued."),
                               QStringLiteral("developerTokenRequestFailed"));
        co_return *token;
    }
    QCoro::Task<QString> countryCode() override {
        if (!country) throw ServiceError(QStringLiteral("MusicPlatform"), 4, QStringLiteral("No storefront."));
        co_return *country;
    }
    QCoro::Task<Answer> data(Net::Request request) override {
        sent.push_back(request);
        if (failure) throw *failure;
        request.url = endpoints.route(ServiceEndpoints::appleMusicAPI, request.url);
        const Net::Response answer = co_await Net::send(std::move(request), endpoints);
        co_return Answer{answer.status, answer.data};
    }

    Authorization current = Authorization::notDetermined;
    Authorization answer = Authorization::authorized;  // what asking settles on
    std::optional<QString> token = QStringLiteral("t0k3n");
    std::optional<QString> country = QStringLiteral("de");
    std::optional<ServiceError> failure;  // every signed request fails with it
    int requests = 0;
    QList<bool> tokenFetches;  // ignoreCache of each
    std::vector<Net::Request> sent;

private:
    ServiceEndpoints endpoints;
};

}  // namespace groovra::test
