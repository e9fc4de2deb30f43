#pragma once

#include "net/api_client.h"
#include "net/oauth_session.h"
#include "net/service_context.h"
#include "streaming/streaming_service.h"
#include "support/scheduler.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace groovra {

// TIDAL with the program's own client id: browser sign-in (PKCE, no secret), the catalogue
// in the account's country and unlisted playlists, over TIDAL's JSON:API. Main thread only.
class TidalAccount final : public TidalService {
public:
    // The client id this build was made with (empty: TIDAL sign-in is off).
    static QString builtInClientID();

    explicit TidalAccount(ServiceContext context);
    TidalAccount(const TidalAccount&) = delete;
    TidalAccount& operator=(const TidalAccount&) = delete;

    // TIDAL's public client id for this program; tests give a made-up one.
    QString clientID;

    // Sign-in.
    std::optional<QString> connectURL(const QString& redirect) override;
    QCoro::Task<bool> finish(QString code, QString state, QString redirect) override;
    void disconnect() override;
    QString statusText() const override;
    bool connected() const override { return session.token().has_value(); }
    // The access token to send now, refreshed first when it is about to run out; none when
    // signed out.
    QCoro::Task<std::optional<QString>> access();
    const std::optional<OAuthToken>& token() const { return session.token(); }

    // One JSON:API request to `path` under the API's /v2.
    Net::Request request(const QString& method, const QString& path, const std::optional<json::Json>& body,
                         const QString& access) const;
    // One authorised request, sent again once after 2 s when TIDAL answers 429; signed out
    // it answers 401 without sending.
    QCoro::Task<Net::Response> call(QString method, QString path, std::optional<json::Json> body = std::nullopt);

    // The catalogue and playlists.
    QCoro::Task<QString> ready() override;
    QCoro::Task<LookupResult> byISRC(QString isrc) override;
    QCoro::Task<LookupResult> search(QString artist, QString title) override;
    QCoro::Task<QString> create(QString name, QString description, QStringList ids) override;

    // The tracks of a JSON:API answer with their included artists, in `order` when given
    // (ids without a track left out), else in reading order; the first track of an id wins.
    static std::vector<StreamHit> hits(const json::Json& answer, const std::optional<QStringList>& order = std::nullopt);
    // The tracks of a search answer, in the order of its result's relationship.
    static std::vector<StreamHit> searchHits(const json::Json& answer);

private:
    // The catalogue country, ready to go into an address.
    QString country() const;
    // Tells onChange at the next turn of the loop.
    void changed();

    ServiceContext context;
    OAuthSession session;
    ApiClient api;
    QString note;
    Timer changeTimer;
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
};

}  // namespace groovra
