/*
 * Keeps one entry per sign-in name. redirectAddress() writes the address the browser returns to
 * and forPath() finds the entry from its path; both use kPrefix, so they stay in step.
 */
#include "net/sign_in_registry.h"

namespace groovra {

namespace {
const QString kPrefix = QStringLiteral("/auth/");
}  // namespace

void SignInRegistry::add(Entry entry) {
    // Copied first, because the entry is moved from in the next call.
    const QString name = entry.name;
    entries.insert_or_assign(name, std::move(entry));
}

// The pointer stays valid while other names are added; adding the same name overwrites the entry
// behind it.
const SignInRegistry::Entry* SignInRegistry::find(const QString& name) const {
    const auto it = entries.find(name);
    return it == entries.end() ? nullptr : &it->second;
}

const SignInRegistry::Entry* SignInRegistry::forPath(const QString& path) const {
    if (!path.startsWith(kPrefix)) return nullptr;
    // "/auth/kick/" looks up "kick/" and finds nothing.
    return find(path.mid(kPrefix.size()));
}

QStringList SignInRegistry::names() const {
    QStringList out;
    for (const auto& [name, entry] : entries) out << name;
    return out;
}

QString SignInRegistry::redirectAddress(const QString& name, int port) const {
    const Entry* entry = find(name);
    if (!entry) return {};
    const QString host = entry->redirect == Redirect::localhost ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
    return QStringLiteral("http://%1:%2%3%4").arg(host, QString::number(port), kPrefix, name);
}

}  // namespace groovra
