#pragma once

#include <QString>
#include <map>
#include <mutex>
#include <optional>

namespace groovra {

// Named secrets (tokens, keys, passwords), never kept in a settings file. Safe to call from
// any thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<QString> get(const QString& name) = 0;
    // An absent value removes the secret.
    virtual void set(const QString& name, const std::optional<QString>& value) = 0;
};

// Secrets held for the life of the process only. An empty text is kept as an empty text;
// callers treat it as absent.
class MemorySecrets : public SecretStore {
public:
    std::optional<QString> get(const QString& name) override;
    void set(const QString& name, const std::optional<QString>& value) override;

private:
    std::map<QString, QString> items;
    std::mutex lock;
};

}  // namespace groovra
