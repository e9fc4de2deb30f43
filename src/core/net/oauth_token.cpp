/*
 * Carries a sign-in between the secret store's JSON text and an OAuthToken in memory. load and
 * save mirror each other through Stored, and both shift the expiry by the same epoch offset. take
 * changes only the token in memory, so what it applies is stored once save is called.
 */
#include "net/oauth_token.h"

namespace groovra {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the epoch of the stored expiry.
constexpr double kReferenceEpoch = 978307200.0;

// save fills this by position, so the member order matters: five of the six are QString, and
// swapping two of them would still compile.
struct Stored {
    QString access;
    QString refresh;
    double expires = 0;
    QString userID;
    QString login;
    QString extra;

    static auto jsonFields() {
        using json::field;
        return std::tuple{
            field("access", &Stored::access), field("refresh", &Stored::refresh),
            field("expires", &Stored::expires), field("userID", &Stored::userID),
            field("login", &Stored::login), field("extra", &Stored::extra),
        };
    }
};

}  // namespace

std::optional<OAuthToken> OAuthToken::load(SecretStore& secrets, const QString& name) {
    const auto text = secrets.get(name);
    if (!text) return std::nullopt;
    const auto parsed = json::parse(text->toUtf8());
    if (!parsed) return std::nullopt;
    Stored s;
    if (!json::decodeStrict(*parsed, s) || s.access.isEmpty()) return std::nullopt;
    return OAuthToken{s.access, s.refresh, Instant::fromSecs(s.expires + kReferenceEpoch), s.userID, s.login, s.extra};
}

void OAuthToken::save(SecretStore& secrets, const QString& name) const {
    const auto j = json::tryEncode(Stored{access, refresh, expires.secs - kReferenceEpoch, userID, login, extra});
    // Removing the entry keeps an older token from being loaded later in place of this one.
    if (!j) {
        secrets.set(name, std::nullopt);
        return;
    }
    secrets.set(name, QString::fromUtf8(json::dumpCompact(*j)));
}

void OAuthToken::take(const json::Json& response, Instant now) {
    if (!response.is_object()) return;
    if (auto it = response.find("access_token"); it != response.end() && it->is_string())
        access = json::str(it->get_ref<const std::string&>());
    if (auto it = response.find("refresh_token"); it != response.end() && it->is_string() &&
                                                  !it->get_ref<const std::string&>().empty())
        refresh = json::str(it->get_ref<const std::string&>());
    // With now at 1000 and an expires_in of 3600 the expiry becomes 4600; without the field the
    // earlier expiry stays.
    if (auto it = response.find("expires_in"); it != response.end() && it->is_number())
        expires = now + it->get<double>();
}

}  // namespace groovra
