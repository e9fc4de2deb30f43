#pragma once

#include "net/net.h"
#include "net/service_context.h"
#include "support/json.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace groovra {

namespace Relay {

// The secret-store key of the bearer every relay request presents.
inline const QString secretKey = QStringLiteral("live-secret");

// Percent-encodes the UTF-8 of a query value or link part, keeping Unicode letters, marks
// and digits and "-", ".", "_", "~" as they are.
QString encode(const QString& text);

// A relay answer: its status (0 when none came) and its body read as a JSON object (an
// empty object for anything else).
struct Answer {
    int status = 0;
    json::Json body = json::Json::object();

    // The body's "error" text, when it has one.
    std::optional<QString> error() const;
    // The sentence for a failed call: the relay's own "error", "No connection to the
    // relay." or "The relay answered error <status>.".
    QString sentence() const;
};

}  // namespace Relay

// What every relay call shares: the relay secret, the request form and the transport.
// Copies share one secret, so the bearer stays the same for the whole run.
class RelayFrame {
public:
    explicit RelayFrame(ServiceContext context);

    // The stored secret when it has at least 32 characters; otherwise the one made for this
    // run (43 characters from 32 random bytes), stored again on every call until storing
    // works, so a failing store never makes each call present a new bearer.
    QString secret() const;

    // `method` to `base` + `path` (path and an already encoded query) with the JSON body,
    // the bearer secret and a 60-second limit. An address that does not parse goes to one
    // that cannot be reached, and fails like a missing connection.
    Net::Request request(const QString& method, const QString& base, const QString& path,
                         const std::optional<json::Json>& body = std::nullopt) const;

    // Sends it and reads the answer. Never throws; keeps what it needs alive by itself.
    QCoro::Task<Relay::Answer> send(Net::Request request) const;
    QCoro::Task<Relay::Answer> call(const QString& method, const QString& base, const QString& path,
                                    const std::optional<json::Json>& body = std::nullopt) const {
        return send(request(method, base, path, body));
    }

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
};

}  // namespace groovra
