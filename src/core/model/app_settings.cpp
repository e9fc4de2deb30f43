/*
 * Converts the settings to JSON and back. Decoding parses the bytes, lays them over the encoded
 * defaults and decodes the result strictly, so a file holding a few keys still yields a full
 * record. Going outward, the table of secrets decides what is taken out. Unreadable input throws
 * Error, while a failed outward encoding returns nullopt.
 */
#include "model/app_settings.h"

#include "support/error.h"

namespace groovra {

namespace {
// A null third entry marks a secret at the top level; otherwise it names the key inside the
// object. A secret without a row here would stay in outwardJson's result.
const AppSettings::Secret kSecrets[] = {
    {"control-token", "token", nullptr, [](AppSettings& s) -> QString& { return s.token; }},
    {"discogs-token", "discogsToken", nullptr, [](AppSettings& s) -> QString& { return s.discogsToken; }},
    {"obs-password", "obs", "password", [](AppSettings& s) -> QString& { return s.obs.password; }},
};
}  // namespace

std::span<const AppSettings::Secret> AppSettings::secrets() { return kSecrets; }

const QStringList AppSettings::secretKeys{QStringLiteral("token"), QStringLiteral("discogsToken")};

std::optional<json::Json> AppSettings::outwardJson(QString* failedKey) const {
    auto j = json::tryEncode(*this, failedKey);
    if (!j) return std::nullopt;
    for (const auto& secret : kSecrets) {
        if (!secret.subKey) {
            j->erase(secret.key);
            continue;
        }
        auto it = j->find(secret.key);
        if (it != j->end() && it->is_object()) it->erase(secret.subKey);
    }
    return j;
}

void AppSettings::sanitize() {
    look.afterJsonDecode();
    b2b.afterJsonDecode();
}

json::Json AppSettings::merge(const json::Json& defaults, const json::Json& saved) {
    if (saved.is_null()) return defaults;
    // Arrays are replaced whole, not joined: a saved [3] over the default [1, 2] gives [3].
    if (!defaults.is_object() || !saved.is_object()) return saved;
    json::Json result = defaults;
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        // Skipped so that a null cannot overwrite: {"port": null} over 8787 keeps 8787, and a null
        // under an unknown key is not added.
        if (it.value().is_null()) continue;
        auto mine = result.find(it.key());
        if (mine != result.end())
            *mine = merge(*mine, it.value());
        else
            result[it.key()] = it.value();
    }
    return result;
}

std::optional<json::Json> AppSettings::parseTop(const QByteArray& data) {
    auto j = json::parse(data);
    if (!j || !(j->is_object() || j->is_array())) return std::nullopt;
    return j;
}

AppSettings AppSettings::decodeJson(const json::Json& saved, const AppSettings& defaults) {
    QString badKey;
    auto base = json::tryEncode(defaults, &badKey);
    if (!base) throw Error(QStringLiteral("The settings could not be read: %1 is not a number.").arg(badKey));
    AppSettings result;
    auto r = json::decodeStrict(merge(*base, saved), result);
    if (!r) throw Error(QStringLiteral("The settings could not be read: %1 has the wrong type.").arg(r.key));
    return result;
}

AppSettings AppSettings::decode(const QByteArray& data, const AppSettings& defaults) {
    auto saved = parseTop(data);
    if (!saved) throw Error(QStringLiteral("The settings could not be read: the file is not JSON."));
    return decodeJson(*saved, defaults);
}

}  // namespace groovra
