#pragma once

#include "net/sign_in_registry.h"
#include "support/async.h"
#include "support/result.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace groovra {

// A signed-in account at an outside service, as the Station lists, shows, connects and
// disconnects it: the chat accounts and the streaming services alike. Main thread only.
class Account {
public:
    virtual ~Account() = default;

    // Told (never during a call into the account) when what it shows changed.
    std::function<void()> onChange = [] {};
    LogFn log = [](const QString&) {};

    // The sign-in's name: the secret slot, the /auth/<name> route and the remote commands'
    // prefix ("twitch", "kick", "tidal", "spotify", "youtube").
    virtual QString name() const = 0;
    // As the user reads it: "Twitch", "TIDAL", ...
    virtual QString label() const = 0;
    virtual QString statusText() const = 0;
    virtual bool connected() const = 0;
    // A token is held (an account may hold one and still not be connected).
    virtual bool signedIn() const { return connected(); }
    // What a sign-in needs set up first is set up (a client id, a secret).
    virtual bool configured() const { return true; }

    // How a browser sign-in comes back to the local server; none for a device sign-in.
    virtual std::optional<SignInRegistry::Redirect> redirect() const { return std::nullopt; }
    // Starts a new sign-in, ending any under way. A browser sign-in gives the address to
    // open (the browser comes back to `redirect`); a device sign-in gives "" and shows its
    // code through pending(). The failure's sentence is also the status line.
    virtual Result<QString> connect(const QString& redirect) = 0;
    // Completes a browser sign-in with the callback's code and state and the redirect
    // address that started it; true when the account is signed in.
    virtual QCoro::Task<bool> finish(QString code, QString state, QString redirect) {
        (void)code, (void)state, (void)redirect;
        co_return false;
    }
    // Signs out: the token and its stored secret are forgotten, a sign-in under way ends
    // without keeping what it brings.
    virtual void disconnect() = 0;

    // A client secret kept only in the secret store (Google's app); none for the others.
    virtual QString clientSecret() const { return {}; }
    virtual void setClientSecret(const QString& value) { (void)value; }

    // A device sign-in waiting for the user: the code and the address to enter it at.
    struct DeviceCode {
        QString code;
        QString url;
        bool operator==(const DeviceCode&) const = default;
    };
    virtual std::optional<DeviceCode> pending() const { return std::nullopt; }
};

}  // namespace groovra
