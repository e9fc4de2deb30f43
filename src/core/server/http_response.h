#pragma once

#include "support/json.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace groovra {

// One answer. The server always closes the connection after it.
struct HTTPResponse {
    int status = 200;
    QString type = QStringLiteral("text/plain; charset=utf-8");
    QByteArray body;
    // Further headers, written after the standard ones.
    std::vector<std::pair<QString, QString>> headers;

    static HTTPResponse text(const QString& text, int status = 200);
    // Compact JSON as "application/json"; a value that cannot be written gives "{}" with the
    // status unchanged.
    static HTTPResponse json(const ::groovra::json::Json& value, int status = 200);

    // Compact JSON text, or nothing when the value holds a number that is not finite.
    static std::optional<QByteArray> compactJSON(const ::groovra::json::Json& value);
    // The phrase of the status line ("OK" for any status without its own).
    static QString reason(int status);
    // The bytes on the wire: status line, the four headers, the body.
    QByteArray bytes() const;

    bool operator==(const HTTPResponse&) const = default;
};

}  // namespace groovra
