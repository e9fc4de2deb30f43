#pragma once

#include "model/chat_account_state.h"
#include "support/async.h"
#include "support/json.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace groovra {

// One chat connection that can receive and post; the chat engine knows accounts this way.
class ChatService {
public:
    using MessageFn = std::function<void(const QString& user, const QString& text)>;

    virtual ~ChatService() = default;

    virtual QString name() const = 0;      // "twitch" or "kick"
    virtual bool connected() const = 0;    // can post now
    MessageFn onMessage;                   // incoming chat, on the main thread

    virtual QCoro::Task<bool> send(QString text) = 0;
    virtual QCoro::Task<bool> setTitle(QString title) = 0;

    // Expires with the service: how a task that outlives it can tell.
    std::weak_ptr<const bool> lifetime() const { return alive; }

    // How long the service asked to be left alone (its Retry-After, in seconds) when it
    // refused the last post; none when it did not say.
    std::optional<double> retryAfter() const { return retryAfter_; }

protected:
    std::optional<double> retryAfter_;

private:
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
};

// A signed-in chat account as the Station starts, stops and shows it.
class ChatAccount : public ChatService {
public:
    LogFn log = [](const QString&) {};
    std::function<void()> onChange = [] {};

    virtual QString statusText() const = 0;
    // What the account shows of itself; stateJSON() is its state-message form.
    virtual ChatAccountState state() const = 0;
    virtual json::Json stateJSON() const = 0;
    // Begins reading chat; does nothing while running; needs a sign-in to do anything.
    virtual void start() = 0;
    // Stops reading chat and closes the connection; the sign-in stays.
    virtual void stop() = 0;
    // Signs out: forgets the token and its stored secret.
    virtual void disconnect() = 0;
    virtual bool running() const = 0;
    // A token is held; off for an account that cannot tell.
    virtual bool signedIn() const { return false; }
};

// The Twitch account.
class TwitchChat : public ChatAccount {
public:
    QString name() const override { return QStringLiteral("twitch"); }
    // Keep the stream title up to date (asks for that permission at the next sign-in).
    bool wantTitle = false;
    // Closes the chat socket without planning a reconnection, keeping the sign-in; the
    // running flag stays set (stop() clears it).
    virtual void closeSocket() = 0;
    // A device sign-in waiting for the user: the code and the address to enter it at.
    struct PendingSignIn {
        QString code;
        QString url;
        bool operator==(const PendingSignIn&) const = default;
    };
    virtual std::optional<PendingSignIn> pending() const { return std::nullopt; }
    // The sign-in allows keeping the stream title.
    virtual bool hasTitlePermission() const { return false; }
    // Starts the device sign-in and the chat connection; returns at once.
    virtual void connect() = 0;
    json::Json stateJSON() const final { return state().twitchJSON(); }
};

// The Kick account, signed in through the relay.
class KickChat : public ChatAccount {
public:
    QString name() const override { return QStringLiteral("kick"); }
    // The relay address, trimmed of "/" and spaces.
    QString relay;
    // The sign-in address for the browser, or nothing (statusText then says why).
    virtual std::optional<QString> connectURL(const QString& redirect) = 0;
    // Completes a browser sign-in; true when the account is signed in.
    virtual QCoro::Task<bool> finish(QString code, QString state, QString redirect) = 0;
    json::Json stateJSON() const final { return state().kickJSON(); }
};

}  // namespace groovra
