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
// store keeps secrets in memory for the rest of the process and logs only their names.
class Keyring : public SecretStore {
public:
    explicit Keyring(QString service = QString::fromLatin1(Brand::bundleID), LogFn log = {});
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

    QString service_;
    LogFn log;
    std::unique_ptr<Impl> impl;
    mutable std::mutex lock;
    bool failed = false;
    MemorySecrets memory;
    std::set<QString> namesLogged;
};

// The program's secret store: in memory when GROOVRA_HOME is set and not empty (nothing
// reaches the keyring), the keyring otherwise.
std::shared_ptr<SecretStore> openSecretStore(LogFn log = {});

}  // namespace groovra
