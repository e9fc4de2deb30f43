#pragma once

#include "net/api_client.h"
#include "net/net.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace groovra {

// The platform's music service framework: the user's permission to use their music
// account, the program's developer token, the account's storefront country, and requests
// to the music catalogue API signed on the user's behalf. Failures are ServiceErrors whose
// debug name is the framework's own name for the failure. Main thread only.
class MusicPlatform {
public:
    enum class Authorization { notDetermined, denied, restricted, authorized, unknown };

    // A signed request's answer: the HTTP status and the body.
    struct Answer {
        int status = 0;
        QByteArray data;
    };

    virtual ~MusicPlatform() = default;

    virtual Authorization status() const = 0;
    // Asks the user when nothing is settled yet; the status that results.
    virtual QCoro::Task<Authorization> request() = 0;
    // The developer token; `ignoreCache` fetches it anew.
    virtual QCoro::Task<QString> developerToken(bool ignoreCache) = 0;
    // The country code of the user's storefront.
    virtual QCoro::Task<QString> countryCode() = 0;
    // Sends the request with the tokens added.
    virtual QCoro::Task<Answer> data(Net::Request request) = 0;
    // False where the framework does not exist at all.
    virtual bool available() const { return true; }

    // "notDetermined", "denied", "restricted", "authorized" or "unknown".
    static QString word(Authorization status);

    // This machine's framework.
    static MusicPlatform& system();
};

// Linux has no such framework: access is "restricted" and asking never prompts; every
// other call fails with the sentence below. Never a made-up success.
class UnavailableMusicPlatform final : public MusicPlatform {
public:
    Authorization status() const override { return Authorization::restricted; }
    QCoro::Task<Authorization> request() override;
    QCoro::Task<QString> developerToken(bool ignoreCache) override;
    QCoro::Task<QString> countryCode() override;
    QCoro::Task<Answer> data(Net::Request request) override;
    bool available() const override { return false; }

    static QString sentence();
    static ServiceError error();
};

}  // namespace groovra
