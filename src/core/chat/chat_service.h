#pragma once

#include "model/chat_account_state.h"
#include "net/account.h"
#include "net/net.h"
#include "support/async.h"
#include "support/json.h"
#include "support/lifeline.h"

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

    // True when the message needs no second post: the service took it, or it went out and
    // the answer never came, so it may be in chat already. False sends it again later.
    virtual QCoro::Task<bool> send(QString text) = 0;
    virtual QCoro::Task<bool> setTitle(QString title) = 0;

    // Expires with the service: how a task that outlives it can tell.
    Lifeline::Guard lifetime() const { return life.guard(); }

    // How long the service asked to be left alone (its Retry-After, in seconds) when it
    // refused the last post; none when it did not say.
    std::optional<double> retryAfter() const { return retryAfter_; }

protected:
    // Whether a request that got no answer may have reached the service all the same: it
    // went out before the connection broke, timed out or was cut, or its answer was too long.
    static bool mayHaveArrived(const Net::Response& answer) {
        if (answer.status != 0) return false;
        switch (answer.failure) {
        case Net::Failure::timedOut:
        case Net::Failure::tooLarge:
        case Net::Failure::cancelled:
        case Net::Failure::other: return true;
        default: return false;
        }
    }

    std::optional<double> retryAfter_;

private:
    Lifeline life;
};

// A signed-in chat account as the Station starts, stops and shows it.
class ChatAccount : public ChatService, public Account {
public:
    QString name() const override = 0;
    bool connected() const override = 0;
    bool signedIn() const override { return false; }

    // What the account shows of itself; stateJSON() is its state-message form.
    virtual ChatAccountState state() const = 0;
    virtual json::Json stateJSON() const = 0;
    // Begins reading chat; does nothing while running; needs a sign-in to do anything.
    virtual void start() = 0;
    // Stops reading chat and closes the connection; the sign-in stays.
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

// The Twitch account.
class TwitchChat : public ChatAccount {
public:
    QString name() const override { return QStringLiteral("twitch"); }
    QString label() const override { return QStringLiteral("Twitch"); }
    // Keep the stream title up to date (asks for that permission at the next sign-in).
    bool wantTitle = false;
    // Closes the chat socket without planning a reconnection, keeping the sign-in; the
    // running flag stays set (stop() clears it).
    virtual void closeSocket() = 0;
    using PendingSignIn = DeviceCode;
    // The sign-in allows keeping the stream title.
    virtual bool hasTitlePermission() const { return false; }
    json::Json stateJSON() const final { return state().twitchJSON(); }
};

// The Kick account, signed in through the relay.
class KickChat : public ChatAccount {
public:
    QString name() const override { return QStringLiteral("kick"); }
    QString label() const override { return QStringLiteral("Kick"); }
    std::optional<SignInRegistry::Redirect> redirect() const override { return SignInRegistry::Redirect::localhost; }
    // The relay address, trimmed of "/" and spaces.
    QString relay;
    json::Json stateJSON() const final { return state().kickJSON(); }
};

}  // namespace groovra
