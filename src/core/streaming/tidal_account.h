#pragma once

#include "net/api_client.h"
#include "streaming/app_sign_in.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace groovra {

// TIDAL with the program's own client id: browser sign-in (PKCE, no secret), the catalogue
// in the account's country and unlisted playlists, over TIDAL's JSON:API. Main thread only.
class TidalAccount final : public AppSignIn {
public:
    // The client id this build was made with (empty: TIDAL sign-in is off).
    static QString builtInClientID();

    explicit TidalAccount(ServiceContext context);

    QString kind() const override { return QStringLiteral("tidal"); }
    QString label() const override { return QStringLiteral("TIDAL"); }
    std::optional<SignInRegistry::Redirect> redirect() const override { return SignInRegistry::Redirect::localhost; }

    // Sign-in.
    Result<QString> connect(const QString& redirect) override;
    QCoro::Task<bool> finish(QString code, QString state, QString redirect) override;

    // One JSON:API request to `path` under the API's /v2.
    Net::Request request(const QString& method, const QString& path, const std::optional<json::Json>& body,
                         const QString& access = {}) const;
    // One authorised request, sent again once after 2 s when TIDAL answers 429; signed out
    // it answers 401 without sending.
    QCoro::Task<Net::Response> call(QString method, QString path, std::optional<json::Json> body = std::nullopt);

    // The catalogue and playlists.
    QCoro::Task<Done> ready() override;
    QCoro::Task<LookupResult> byISRC(QString isrc) override;
    QCoro::Task<LookupResult> search(QString artist, QString title) override;
    QCoro::Task<Result<MadePlaylist>> create(QString name, QString description, QStringList ids) override;

    // The tracks of a JSON:API answer with their included artists, in `order` when given
    // (ids without a track left out), else in reading order; the first track of an id wins.
    static std::vector<StreamHit> hits(const json::Json& answer, const std::optional<QStringList>& order = std::nullopt);
    // The tracks of a search answer, in the order of its result's relationship.
    static std::vector<StreamHit> searchHits(const json::Json& answer);

protected:
    OAuthSession::Fields tokenFields() const override { return {{QStringLiteral("client_id"), clientID}}; }
    QString tokenURL() const override;
    QString exchangeDetail(const Net::Response& answer) const override;

private:
    // The catalogue country, ready to go into an address.
    QString country() const;

    ApiClient api;  // addresses only: calls go through the sign-in's client
};

}  // namespace groovra
