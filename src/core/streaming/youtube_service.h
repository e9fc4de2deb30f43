#pragma once

#include "streaming/app_sign_in.h"

namespace groovra {

// YouTube playlists through the Data API, signed in with the user's own Google "Desktop
// app" client: its id from the settings, its secret from the secret store. Finds videos in
// the music category by text only and judges each against the track; makes unlisted
// playlists one video at a time; says so in plain words when the daily quota is used up.
class YouTubeService final : public AppSignIn {
public:
    // Where the client secret is kept in the secret store.
    static const QString secretSlot;
    static const QString quotaUsedUp;

    explicit YouTubeService(ServiceContext context);

    QString kind() const override { return QStringLiteral("ytplaylist"); }
    QString label() const override { return QStringLiteral("YouTube"); }

    // From the endpoints table: the Data API base (with /youtube/v3), Google's
    // authorization page and token endpoint.
    QString api;
    QString authURL;
    QString tokenAddress;

    // A client id (trimmed) and a stored client secret.
    bool configured() const override;
    QString clientSecret() const override;
    // Trimmed of spaces and tabs; an empty value removes the stored one.
    void setClientSecret(const QString& value) override;
    Result<QString> connect(const QString& redirect) override;
    QCoro::Task<bool> finish(QString code, QString state, QString redirect) override;

    QCoro::Task<Done> ready() override;
    // YouTube has no ISRC look-up: always empty, nothing sent.
    QCoro::Task<LookupResult> byISRC(QString isrc) override;
    QCoro::Task<LookupResult> search(QString artist, QString title) override;
    // The link to the new unlisted playlist.
    QCoro::Task<Result<MadePlaylist>> create(QString name, QString description, QStringList ids) override;

    // The hits of a search answer, judged against the track.
    static std::vector<StreamHit> hits(const json::Json& answer, const QString& artist, const QString& title);
    // The quota sentence when the answer says the quota is used up.
    static std::optional<QString> quotaText(const QByteArray& answer);

protected:
    OAuthSession::Fields tokenFields() const override;
    QString tokenURL() const override { return tokenAddress; }

private:
    QString trimmedID() const;
};

}  // namespace groovra
