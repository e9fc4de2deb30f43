#pragma once

#include "model/app_settings.h"
#include "model/file_locations.h"
#include "model/secret_store.h"
#include "support/async.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace groovra {

// Keeps the settings in settings.json (sorted keys, mode 0600, replaced atomically) and
// their secrets in the secret store. Main thread only.
class SettingsStore {
public:
    explicit SettingsStore(std::shared_ptr<FileLocations> locations, LogFn log = {});

    // Where the settings secrets go; until it is set they live only in memory.
    void setSecrets(std::shared_ptr<SecretStore> secrets);
    void setLog(LogFn fn) { log = std::move(fn); }

    // The settings to start with: the file over the defaults, the secrets from the secret
    // store, a new control key when there is none. Never fails. A file that could not be
    // read is moved aside before anything replaces it. What the Settings window could not
    // have stored is held as an import holds it, one log line per key.
    AppSettings load();
    // Writes the secrets that changed to the secret store and the rest to the file.
    // Failures are logged, never thrown.
    void save(const AppSettings& settings);

    // The settings export: no secrets, no `onboarded`. Empty when it cannot be made.
    static QByteArray exportData(const AppSettings& settings);
    // An export laid over `current`: changes only what the file carries, never the control
    // key, the Discogs token or `onboarded`. Values the Settings window could not set are
    // held to its ranges, each with a line to `log`. Throws Error when the file cannot be read.
    static AppSettings importData(const QByteArray& data, const AppSettings& current, const LogFn& log = {});

    // A new control key: 12 characters from "abcdefghjkmnpqrstuvwxyz23456789", each drawn
    // uniformly from the system's secure random source.
    static QString newToken();
    // Whether `key` has the form newToken() gives.
    static bool isToken(const QString& key);

    const QString& file() const { return file_; }
    const FileLocations& locations() const { return *locations_; }

private:
    std::shared_ptr<FileLocations> locations_;
    QString file_;
    std::shared_ptr<SecretStore> secrets;
    LogFn log;
    // What the secret store holds, as last read or written, per AppSettings::secrets().
    std::array<std::optional<QString>, 3> known;
    // Why the file on disk could not be read; set until it has been moved aside.
    std::optional<QString> unreadable;
};

// One network interface address as the system lists it.
struct InterfaceAddress {
    QString interface;
    QString address;  // numeric text
    bool ipv4 = false;
    bool up = false;
    bool loopback = false;
};

// The machine's IPv4 address on the local network, for the phone link: an interface that
// is up, not loopback, IPv4 and not link-local, skipping virtual bridges and tunnels
// (docker, veth, br-, virbr, tun, utun, bridge); the interface of the default route wins.
// nullopt when there is none.
std::optional<QString> lanIP();
std::optional<QString> pickLanAddress(const std::vector<InterfaceAddress>& entries,
                                      const QString& defaultRouteInterface = {});
// The interface of the IPv4 default route with the lowest metric, from the text of
// /proc/net/route; empty when there is none.
QString defaultRouteInterface(const QString& procNetRoute);

}  // namespace groovra
