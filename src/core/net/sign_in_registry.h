#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

namespace groovra {

// The services that sign in through the browser and come back to the local web server at
// /auth/<name>: each with its label, the form of its redirect address and its finish step.
class SignInRegistry {
public:
    // Where the browser is sent back: "http://localhost:<port>" or "http://127.0.0.1:<port>",
    // as the address registered with the service has it.
    enum class Redirect { localhost, loopbackIP };

    // What the browser brought back to /auth/<name>, with the redirect address the sign-in
    // was started with.
    struct Callback {
        QString code;
        QString state;
        QString error;
        QString redirect;
    };
    // Completes the sign-in; true when the account is signed in.
    using Finish = std::function<QCoro::Task<bool>(Callback)>;

    struct Entry {
        QString name;   // "kick": the route is /auth/kick
        QString label;  // "Kick", as the pages name the service
        Redirect redirect = Redirect::localhost;
        Finish finish;
    };

    // Adds or replaces the entry of its name.
    void add(Entry entry);
    // The entry for a request path, "/auth/<name>" exactly; none for anything else.
    const Entry* forPath(const QString& path) const;
    const Entry* find(const QString& name) const;
    // Every registered name, sorted.
    QStringList names() const;

    // The redirect address of a service with the web server on `port`, or empty for a
    // name that is not registered.
    QString redirectAddress(const QString& name, int port) const;

private:
    std::map<QString, Entry> entries;
};

}  // namespace groovra
