#pragma once

#include "model/brand.h"
#include "model/secret_store.h"
#include "support/async.h"

#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace groovra {

// The desktop keyring (Secret Service over D-Bus, through libsecret's synchronous calls).
// One item per (service, name), labelled "Groovra: <name>". A write replaces the item in
// place, so a failed write leaves the old value. When the keyring cannot be reached the
// store keeps secrets in memory for the rest of the process and logs only their names;
// the one exception is the control key (a key for this network only), which then lives in
// `controlKeyFile` (mode 0600) when one is given, so that the phone link outlasts a restart;
// when the keyring answers again, the key from that file moves into it and the link stays.
class Keyring : public SecretStore {
public:
    explicit Keyring(QString service = QString::fromLatin1(Brand::bundleID), LogFn log = {},
                     QString controlKeyFile = {});
    ~Keyring() override;
    Keyring(const Keyring&) = delete;
    Keyring& operator=(const Keyring&) = delete;

    std::optional<QString> get(const QString& name) override;
    void set(const QString& name, const std::optional<QString>& value) override;

    // False once the keyring failed and secrets went to memory instead.
    bool reachable() const;
    const QString& service() const { return service_; }

private:
    struct Impl;
    bool ensureOpen();
    void fallBack(const QString& why);
    void noteInMemory(const QString& name);
    bool inFile(const QString& name) const;
    // The key in controlKeyFile when that is this user's own private file holding one;
    // otherwise nothing, with why in `problem` (empty when there is no file).
    std::optional<QString> keyInFile(QString* problem);
    std::optional<QString> readFile();
    // With the keyring answering again, the key kept in the file while it did not is the one
    // the phone has: stored in the keyring (over `inKeyring`), the file removed, one log line.
    std::optional<QString> takeOverFile(const std::optional<QString>& inKeyring);
    // Stores over the item of that name, or removes every item of it; false with the
    // keyring's reason otherwise.
    bool store(const QString& name, const QString& value, QString* why);
    bool clear(const QString& name, QString* why);
    std::optional<QString> fromMemory(const QString& name);
    void writeFile(const std::optional<QString>& value);
    void noteFile();

    QString service_;
    LogFn log;
    QString controlKeyFile;
    bool fileNoted = false;
    bool fileTakenOver = false;
    std::unique_ptr<Impl> impl;
    mutable std::mutex lock;
    bool failed = false;
    MemorySecrets memory;
    std::set<QString> namesLogged;
};

// The program's secret store: in memory when GROOVRA_HOME is set and not empty (nothing
// reaches the keyring), the keyring otherwise, with "control-key" in the support folder as
// the control key's place when the keyring does not answer.
std::shared_ptr<SecretStore> openSecretStore(LogFn log = {});

}  // namespace groovra
