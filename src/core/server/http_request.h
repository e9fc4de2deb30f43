#pragma once

#include "support/json.h"

#include <QByteArray>
#include <QString>
#include <map>

namespace groovra {

// One parsed request as the server hands it to its hooks.
struct HTTPRequest {
    QString method = QStringLiteral("GET");    // upper-cased
    QString path = QStringLiteral("/");        // percent-decoded
    std::map<QString, QString> query;          // decoded; a name without a value maps to ""; the last wins
    std::map<QString, QString> headers;        // names lower-cased, values trimmed; the last wins
    QByteArray body;                           // exactly Content-Length bytes
    // The peer is this machine and the Host header names it too (localhost, 127.x, [::1]): a
    // page from elsewhere that reaches us through the DJ's browser or a rebound DNS name
    // does not count.
    bool loopback = false;
    QString peer;                              // the peer's address, as text

    // A header by its lower-case name; empty when absent.
    QString header(const QString& name) const;
    // The body as a JSON object; an empty object when it is empty or not an object.
    ::groovra::json::Json json() const;

    bool operator==(const HTTPRequest&) const = default;
};

}  // namespace groovra
