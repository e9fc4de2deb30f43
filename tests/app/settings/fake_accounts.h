#pragma once

// Chat accounts, a chat engine and streaming services whose state a test sets; each change
// it makes is announced through onChange, as the real ones do.

#include "chat/chat_engine.h"
#include "chat/chat_service.h"
#include "model/secret_store.h"
#include "streaming/streaming_service.h"
#include "support/result.h"

#include <QStringList>
#include <memory>
#include <optional>

namespace groovra::test {

class FakeTwitch final : public TwitchChat {
public:
    bool connected() const override { return signedIn_; }
    QCoro::Task<bool> send(QString) override { co_return false; }
    QCoro::Task<bool> setTitle(QString) override { co_return false; }
    QString statusText() const override { return status; }
    ChatAccountState state() const override {
        ChatAccountState s;
        s.signedIn = s.connected = signedIn_;
        s.status = status;
        s.titlePermission = titlePermission;
        return s;
    }
    void start() override {}
    void stop() override {}
    bool running() const override { return false; }
    void closeSocket() override {}
    bool signedIn() const override { return signedIn_; }
    std::optional<PendingSignIn> pending() const override { return pending_; }
    bool hasTitlePermission() const override { return titlePermission; }
    // Each connect gives the next code at `grantURL`.
    Result<QString> connect(const QString&) override {
        ++connects;
        pending_ = PendingSignIn{QStringLiteral("CODE-%1").arg(connects), grantURL};
        status = QStringLiteral("Go to twitch.tv/activate and enter ") + pending_->code + u'.';
        onChange();
        return QString();
    }
    void disconnect() override {
        ++disconnects;
        signedIn_ = false;
        status = QStringLiteral("Not connected.");
        onChange();
    }
    void signIn(bool withTitle) {
        pending_.reset();
        signedIn_ = true;
        titlePermission = withTitle;
        status = QStringLiteral("Connected as dj_ana.");
        onChange();
    }

    QString status = QStringLiteral("Not connected.");
    QString grantURL = QStringLiteral("https://www.twitch.tv/activate");
    std::optional<PendingSignIn> pending_;
    bool signedIn_ = false;
    bool titlePermission = false;
    int connects = 0;
    int disconnects = 0;
};

class FakeKick final : public KickChat {
public:
    bool connected() const override { return token; }
    QCoro::Task<bool> send(QString) override { co_return false; }
    QCoro::Task<bool> setTitle(QString) override { co_return false; }
    QString statusText() const override { return status; }
    ChatAccountState state() const override { return {}; }
    void start() override {}
    void stop() override {}
    bool running() const override { return false; }
    void disconnect() override {
        token = false;
        onChange();
    }
    Result<QString> connect(const QString& redirect) override {
        redirects << redirect;
        if (address) return *address;
        status = QStringLiteral("Set an https relay address on the Sets tab first.");
        onChange();
        return fail(status);
    }

    QString status = QStringLiteral("Not connected.");
    std::optional<QString> address;
    QStringList redirects;
    bool token = false;
};

// Reports the support text a test sets; counts the posts asked of it.
class FakeChatEngine final : public ChatEngine {
public:
    void add(ChatService*) override {}
    void handle(const StationEvent&) override {}
    void tick() override {}
    void postSupport() override { ++supports; }
    QString supportText() const override { return support; }
    int queued() const override { return 0; }

    QString support;
    int supports = 0;
};

// What the streaming services share: a status, a connection, the addresses asked for.
struct FakeSignIn {
    QString status = QStringLiteral("Not connected.");
    bool connected = false;
    QStringList redirects;
    int disconnects = 0;
};

class FakeTidal final : public AppSignInService {
public:
    QString kind() const override { return QStringLiteral("tidal"); }
    QString name() const override { return QStringLiteral("tidal"); }
    QString label() const override { return QStringLiteral("TIDAL"); }
    std::optional<SignInRegistry::Redirect> redirect() const override { return SignInRegistry::Redirect::localhost; }
    QCoro::Task<Done> ready() override { co_return Done(); }
    QCoro::Task<LookupResult> byISRC(QString) override { co_return std::vector<StreamHit>{}; }
    QCoro::Task<LookupResult> search(QString, QString) override { co_return std::vector<StreamHit>{}; }
    QCoro::Task<Result<QString>> create(QString, QString, QStringList) override { co_return Result<QString>(QString()); }
    Result<QString> connect(const QString& redirect) override {
        my.redirects << redirect;
        return QStringLiteral("https://login.tidal.example/authorize?x=1");
    }
    QString statusText() const override { return my.status; }
    bool connected() const override { return my.connected; }
    void disconnect() override {
        ++my.disconnects;
        my.connected = false;
        onChange();
    }
    FakeSignIn my;
};

// Spotify (no secret) or YouTube (configured only with a client secret in `secrets`).
class FakeApp final : public AppSignInService {
public:
    FakeApp(QString kind, std::shared_ptr<SecretStore> secrets = nullptr) : kind_(std::move(kind)), secrets(std::move(secrets)) {}
    QString kind() const override { return kind_; }
    QString name() const override { return kind_ == u"ytplaylist" ? QStringLiteral("youtube") : kind_; }
    QString label() const override { return kind_; }
    QCoro::Task<Done> ready() override { co_return Done(); }
    QCoro::Task<LookupResult> byISRC(QString) override { co_return std::vector<StreamHit>{}; }
    QCoro::Task<LookupResult> search(QString, QString) override { co_return std::vector<StreamHit>{}; }
    QCoro::Task<Result<QString>> create(QString, QString, QStringList) override { co_return Result<QString>(QString()); }
    bool configured() const override {
        return !clientID.trimmed().isEmpty() && (!secrets || !clientSecret().isEmpty());
    }
    QString statusText() const override { return my.status; }
    bool connected() const override { return my.connected; }
    Result<QString> connect(const QString& redirect) override {
        my.redirects << redirect;
        return QStringLiteral("https://accounts.example/authorize?client_id=") + clientID.trimmed();
    }
    void disconnect() override {
        ++my.disconnects;
        my.connected = false;
        onChange();
    }
    QString clientSecret() const override {
        return secrets ? secrets->get(QStringLiteral("google-client-secret")).value_or(QString()) : QString();
    }
    void setClientSecret(const QString& value) override {
        if (!secrets) return;
        const QString trimmed = value.trimmed();
        if (trimmed.isEmpty())
            secrets->set(QStringLiteral("google-client-secret"), std::nullopt);
        else
            secrets->set(QStringLiteral("google-client-secret"), trimmed);
        onChange();
    }
    FakeSignIn my;

private:
    QString kind_;
    std::shared_ptr<SecretStore> secrets;
};

}  // namespace groovra::test
