#pragma once

#include "streaming/app_sign_in.h"

namespace groovra {

// Spotify through the Web API, signed in with the user's own app (a public client: no
// secret). Finds tracks by ISRC or by cleaned artist and title, and makes private playlists.
class SpotifyService final : public AppSignIn {
public:
    explicit SpotifyService(ServiceContext context);

    QString kind() const override { return QStringLiteral("spotify"); }
    QString label() const override { return QStringLiteral("Spotify"); }

    // Bases from the endpoints table: the Web API (with /v1) and the accounts service.
    QString api;
    QString accounts;

    bool configured() const override;
    Result<QString> connect(const QString& redirect) override;
    QCoro::Task<bool> finish(QString code, QString state, QString redirect) override;

    QCoro::Task<Done> ready() override;
    QCoro::Task<LookupResult> byISRC(QString isrc) override;
    QCoro::Task<LookupResult> search(QString artist, QString title) override;
    // The link to the new private playlist.
    QCoro::Task<Result<MadePlaylist>> create(QString name, QString description, QStringList ids) override;

    // The hits of a search answer.
    static std::vector<StreamHit> hits(const json::Json& answer);

protected:
    OAuthSession::Fields tokenFields() const override;
    QString tokenURL() const override { return accounts + QStringLiteral("/api/token"); }

private:
    QString trimmedID() const;
    QCoro::Task<LookupResult> lookUp(QString query);
};

}  // namespace groovra
