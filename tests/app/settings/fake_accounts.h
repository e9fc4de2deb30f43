/*
 * Supplies doubles for the accounts and the chat engine, built on shared base doubles and
 * overriding the parts that tests vary. Connecting or signing in sets the fields first and calls
 * onChange last, so a listener reads the finished state. Fields that a test writes directly
 * announce nothing, so the test has to call onChange or cause a refresh itself.
 */
#pragma once

// Chat accounts, a chat engine and streaming services whose state a test sets; each change
// it makes is announced through onChange, as the real ones do.

#include "chat/chat_engine.h"
#include "chat/chat_service.h"
#include "account_double.h"
#include "recording_chat.h"
#include "recording_streaming.h"
#include "model/secret_store.h"
#include "streaming/streaming_service.h"
#include "support/result.h"

#include <QStringList>
#include <memory>
#include <optional>

namespace groovra::test {

class FakeTwitch final : public ChatDouble<TwitchChat> {
public:
    ChatAccountState state() const override {
        ChatAccountState s;
        // One flag drives both values, so this fake cannot be signed in with its connection down.
        s.signedIn = s.connected = connected_;
        s.status = status;
        s.titlePermission = titlePermission;
        return s;
    }
    void closeSocket() override {}
    bool signedIn() const override { return connected_; }
    std::optional<PendingSignIn> pending() const override { return pending_; }
    bool hasTitlePermission() const override { return titlePermission; }
    // Each connect gives the next code at `grantURL`.
    Result<QString> connect(const QString& redirect) override {
        note(redirect);
        // Counted before the code is made, so the first code is CODE-1 and a repeated connect
        // gives a new one.
        ++connects;
        pending_ = PendingSignIn{QStringLiteral("CODE-%1").arg(connects), grantURL};
        // The text names a fixed page whatever grantURL holds, so a test can change the address
        // without changing this sentence.
        status = QStringLiteral("Go to twitch.tv/activate and enter ") + pending_->code + u'.';
        onChange();
        // No address is handed back to open at once; the page to visit is held in pending_ beside
        // the code.
        return QString();
    }
    void disconnect() override {
        // Set before the base disconnect, so the text is in place for whoever reacts to it.
        // titlePermission keeps its last value.
        status = QStringLiteral("Not connected.");
        ChatDouble::disconnect();
    }
    // The pending grant is dropped first, so that no old code is offered beside a signed-in
    // account.
    void signIn(bool withTitle) {
        pending_.reset();
        connected_ = true;
        titlePermission = withTitle;
        status = QStringLiteral("Connected as dj_ana.");
        onChange();
    }

    QString grantURL = QStringLiteral("https://www.twitch.tv/activate");
    std::optional<PendingSignIn> pending_;
    bool titlePermission = false;
    int connects = 0;
};

class FakeKick final : public ChatDouble<KickChat> {
public:
    // Stays at its defaults even when connected_ is true, so code that reads only this state does
    // not see the sign-in.
    ChatAccountState state() const override { return {}; }
    // Without an address the refusal shows in the status line.
    Result<QString> connect(const QString& redirect) override {
        // A refusal is announced here and the call still goes on to the base, so the redirect is
        // recorded either way.
        if (!address) {
            status = QStringLiteral("Set an https relay address on the Sets tab first.");
            onChange();
        }
        return ChatDouble::connect(redirect);
    }
};

// Reports the support text a test sets; counts the posts asked of it.
class FakeChatEngine final : public ChatEngine {
public:
    void add(ChatService*) override {}
    void handle(const StationEvent&) override {}
    void tick() override {}
    void postSupport() override { ++supports; }
    // A test that changes this text must make the tab ask again, as nothing signals the change.
    QString supportText() const override { return support; }
    int queued() const override { return 0; }

    QString support;
    int supports = 0;
};

class FakeTidal final : public TidalDouble {
public:
    // The address is there from the start, whereas a FakeKick refuses until a test gives it one.
    FakeTidal() { address = QStringLiteral("https://login.tidal.example/authorize?x=1"); }
};

// Spotify (no secret) or YouTube (configured only with a client secret in `secrets`).
class FakeApp final : public AccountDouble<AppSignInService> {
public:
    // The store decides the behaviour: without one no client secret is needed, with one
    // configured() asks for it too.
    FakeApp(QString kind, std::shared_ptr<SecretStore> secrets = nullptr) : kind_(std::move(kind)), secrets(std::move(secrets)) {}
    QString kind() const override { return kind_; }
    QString name() const override { return kind_ == u"ytplaylist" ? QStringLiteral("youtube") : kind_; }
    QString label() const override { return kind_; }
    QCoro::Task<Done> ready() override { co_return Done(); }
    // An empty list is a successful lookup with no hits, not an error; search() does the same.
    QCoro::Task<LookupResult> byISRC(QString) override { co_return std::vector<StreamHit>{}; }
    QCoro::Task<LookupResult> search(QString, QString) override { co_return std::vector<StreamHit>{}; }
    QCoro::Task<Result<MadePlaylist>> create(QString, QString, QStringList) override { co_return MadePlaylist::whole({}); }
    bool configured() const override {
        // A client ID made of spaces counts as missing. The secret is looked up just when there is
        // a store.
        return !clientID.trimmed().isEmpty() && (!secrets || !clientSecret().isEmpty());
    }
    Result<QString> connect(const QString& redirect) override {
        note(redirect);
        // The address is returned even when configured() is false; the ID is trimmed here too.
        return QStringLiteral("https://accounts.example/authorize?client_id=") + clientID.trimmed();
    }
    QString clientSecret() const override {
        return secrets ? secrets->get(QStringLiteral("google-client-secret")).value_or(QString()) : QString();
    }
    void setClientSecret(const QString& value) override {
        if (!secrets) return;
        // " abc " is stored as "abc", and a blank value removes the entry instead of storing it.
        // Without a store the call changes and announces nothing.
        const QString trimmed = value.trimmed();
        if (trimmed.isEmpty())
            secrets->set(QStringLiteral("google-client-secret"), std::nullopt);
        else
            secrets->set(QStringLiteral("google-client-secret"), trimmed);
        onChange();
    }

private:
    QString kind_;
    std::shared_ptr<SecretStore> secrets;
};

}  // namespace groovra::test
