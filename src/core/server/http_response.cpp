/*
 * Builds the answer to a request and turns it into the bytes to send. The factories fix the
 * content type and encode the payload; bytes() then joins the status line, the fixed headers, the
 * extra ones and the body in one buffer. JSON is first searched for infinities and NaN, because
 * the format has no way to write them.
 */
#include "server/http_response.h"

#include <cmath>

namespace groovra {

namespace {
// Goes down through arrays and objects; one bad number at any depth rejects the whole value.
bool finite(const json::Json& j) {
    if (j.is_number_float()) return std::isfinite(j.get<double>());
    if (j.is_structured()) {
        for (const auto& item : j) {
            if (!finite(item)) return false;
        }
    }
    return true;
}
}  // namespace

HTTPResponse HTTPResponse::text(const QString& text, int status) {
    return HTTPResponse{status, QStringLiteral("text/plain; charset=utf-8"), text.toUtf8(), {}};
}

HTTPResponse HTTPResponse::json(const json::Json& value, int status) {
    return HTTPResponse{status, QStringLiteral("application/json"), compactJSON(value).value_or(QByteArrayLiteral("{}")), {}};
}

std::optional<QByteArray> HTTPResponse::compactJSON(const json::Json& value) {
    if (!finite(value)) return std::nullopt;
    return json::dumpCompact(value);
}

QString HTTPResponse::reason(int status) {
    switch (status) {
    case 101: return QStringLiteral("Switching Protocols");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 413: return QStringLiteral("Payload Too Large");
    case 500: return QStringLiteral("Server Error");
    default: return QStringLiteral("OK");
    }
}

QByteArray HTTPResponse::bytes() const {
    QByteArray out;
    out.reserve(160 + body.size());
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status).toUtf8() + "\r\n";
    out += "Content-Type: " + type.toUtf8() + "\r\n";
    // The length counts encoded bytes, not characters: a body of "é" has length 2. A reader relies
    // on it to find the end of the body.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) {
        // A header must stay one line.
        if (name.contains(u'\r') || name.contains(u'\n') || value.contains(u'\r') || value.contains(u'\n')) continue;
        out += name.toUtf8() + ": " + value.toUtf8() + "\r\n";
    }
    out += "\r\n";
    out += body;
    return out;
}

}  // namespace groovra
