/*
 * Keeps secrets in a map in memory, with one mutex held through each lookup and change so that
 * threads take turns.
 */
#include "model/secret_store.h"

namespace groovra {

std::optional<QString> MemorySecrets::get(const QString& name) {
    std::lock_guard guard(lock);
    auto it = items.find(name);
    if (it == items.end()) return std::nullopt;
    return it->second;
}

void MemorySecrets::set(const QString& name, const std::optional<QString>& value) {
    std::lock_guard guard(lock);
    if (value)
        items[name] = *value;
    else
        items.erase(name);
}

}  // namespace groovra
